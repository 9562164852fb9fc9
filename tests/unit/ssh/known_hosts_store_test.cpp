/*
 * Checks the file of pinned host keys: what load() accepts, how check() judges a key, how trust()
 * and forget() alter the file, and where store_path() puts it. The PinStore tests pass a path in a
 * private temporary directory straight to these calls, and read the file or its mode back to see
 * whether it was written. The PinStorePath tests choose the location through environment variables
 * instead. Throughout, a store that is open to others or isn't a regular file is refused and left
 * as it was, not repaired.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "paths.hpp"
#include "ssh/host_key_problem.hpp"
#include "ssh/known_hosts_records.hpp"

namespace ondrel::ssh {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The two identities differ in both algorithm and fingerprint, so swapping them is a change of key
// for the same host.
const HostKeyIdentity key_a{"ssh-ed25519", "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"};
const HostKeyIdentity key_b{"ecdsa-sha2-nistp256", "SHA256:Jb0nC3Mf0hT0XbI0pYkZ3p3G1u3dFqsFQ4uK2H2a1xY"};

constexpr const char* group_other_parent = "SSH host-key store parent must not be accessible to group or other users";
constexpr const char* group_other_file = "SSH host-key store must not be accessible to group or other users";
constexpr const char* no_parent = "SSH host-key store has no private parent directory";

::mode_t mode_of(const std::filesystem::path& path) {
    // lstat describes a link itself, not its target. The mask drops the file type but keeps the
    // set-id and sticky bits along with the permissions.
    struct ::stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mode is set with chmod because the umask may narrow the mode a file is created with. The
// unnamed stream has closed by then, so the bytes are already written.
void write(const std::filesystem::path& path, const std::string& bytes, ::mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

class PinStore : public ::testing::Test {
protected:
    TempDir dir;  // 0700, as a private parent must be
    // Only a path at first: no file exists until a test or trust() makes one, which the tests for
    // a missing store rely on.
    std::filesystem::path file = dir / "known-hosts.json";
};

TEST_F(PinStore, NoFileMeansEveryKeyNeedsTrustAndForgettingWritesNothing) {
    auto pins = KnownHosts::load(file);
    ASSERT_TRUE(pins) << pins.error();
    EXPECT_TRUE(pins->entries.empty());
    // A missing file loads as an empty store, so the problem is NeedsTrust with the offered key,
    // not a load error.
    EXPECT_EQ(KnownHosts::check(*pins, "host", 22, key_a), HostKeyProblem(HostKeyProblem::NeedsTrust{key_a}));
    auto removed = KnownHosts::forget(file, "host", 22);
    ASSERT_TRUE(removed);
    // Success holding false means that no pin matched; an error would mean that the store couldn't
    // be used.
    EXPECT_FALSE(*removed);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PinStore, FirstTrustCreatesAPrivateFileWithOnePin) {
    ASSERT_TRUE(KnownHosts::trust(file, "host", 22, key_a));
    EXPECT_EQ(mode_of(file), 0600u);
    // The whole file is compared, so the pin must be written in the same form that
    // to_pretty_json() gives.
    EXPECT_EQ(read(file), (KnownHosts{{KnownHostEntry{"host", 22, key_a}}}).to_pretty_json());
    auto pins = KnownHosts::load(file);
    ASSERT_TRUE(pins);
    EXPECT_EQ(KnownHosts::check(*pins, "host", 22, key_a), std::nullopt);
    // The pinned key comes first in Changed, the offered one second.
    EXPECT_EQ(KnownHosts::check(*pins, "host", 22, key_b), HostKeyProblem(HostKeyProblem::Changed{key_a, key_b}));
}

TEST_F(PinStore, RetrustingTheSameKeyWritesNothingAndAnotherKeyIsRefused) {
    ASSERT_TRUE(KnownHosts::trust(file, "host", 22, key_a));
    // A mode change nobody else makes shows whether the file was rewritten.
    ::chmod(file.c_str(), 0400);
    // The pin is already there, so this succeeds without writing. A newly created store has mode
    // 0600, so the 0400 set above would be lost if the file were replaced.
    EXPECT_TRUE(KnownHosts::trust(file, "host", 22, key_a));
    EXPECT_EQ(mode_of(file), 0400u);
    const std::string before = read(file);
    // trust() doesn't replace a pin with another key: a forget() has to come first, which keeps a
    // changed key from being accepted in one step.
    auto refused = KnownHosts::trust(file, "host", 22, key_b);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "a different trusted host key already exists; forget it before retrusting");
    EXPECT_EQ(read(file), before);
}

TEST_F(PinStore, ForgetThenTrustReplacesAChangedPinAtTheEnd) {
    ASSERT_TRUE(KnownHosts::trust(file, "host", 22, key_a));
    ASSERT_TRUE(KnownHosts::trust(file, "other", 22, key_a));
    auto removed = KnownHosts::forget(file, "host", 22);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(*removed);
    ASSERT_TRUE(KnownHosts::trust(file, "host", 22, key_b));
    auto pins = KnownHosts::load(file);
    ASSERT_TRUE(pins);
    // "host" was added first, but forgetting it leaves "other" alone in the list and the new pin
    // is appended behind it.
    EXPECT_EQ(pins->entries,
              (std::vector<KnownHostEntry>{{"other", 22, key_a}, {"host", 22, key_b}}));
}

TEST_F(PinStore, HostAndPortMatchExactly) {
    ASSERT_TRUE(KnownHosts::trust(file, "Host", 22, key_a));
    auto pins = KnownHosts::load(file);
    ASSERT_TRUE(pins);
    EXPECT_EQ(KnownHosts::check(*pins, "host", 22, key_a), HostKeyProblem(HostKeyProblem::NeedsTrust{key_a}));
    // The same name on another port has no pin of its own, so it needs trust and doesn't count as
    // changed.
    EXPECT_EQ(KnownHosts::check(*pins, "Host", 2222, key_a), HostKeyProblem(HostKeyProblem::NeedsTrust{key_a}));
    ASSERT_TRUE(KnownHosts::trust(file, "host", 22, key_b));
    ASSERT_TRUE(KnownHosts::trust(file, "Host", 2222, key_b));
    pins = KnownHosts::load(file);
    ASSERT_TRUE(pins);
    // "Host" on 22, "host" on 22 and "Host" on 2222 are three separate pins, so key_b on the last
    // two doesn't clash with key_a.
    EXPECT_EQ(pins->entries.size(), 3u);
}

TEST_F(PinStore, DuplicatePinsJudgeByTheFirstAndForgetRemovesAll) {
    // trust() doesn't add a second key for a host and port, so the duplicate is written by hand.
    KnownHosts edited{{{"host", 22, key_a}, {"keep", 22, key_b}, {"host", 22, key_b}}};
    write(file, edited.to_pretty_json());
    auto pins = KnownHosts::load(file);
    ASSERT_TRUE(pins);
    EXPECT_EQ(KnownHosts::check(*pins, "host", 22, key_a), std::nullopt);
    // key_b equals the third entry, but the search stops at the first "host" entry, which holds
    // key_a, and reports a change.
    EXPECT_EQ(KnownHosts::check(*pins, "host", 22, key_b), HostKeyProblem(HostKeyProblem::Changed{key_a, key_b}));
    // Both "host" entries must go; if just the first were removed, key_b would silently become the
    // trusted key.
    auto removed = KnownHosts::forget(file, "host", 22);
    ASSERT_TRUE(removed && *removed);
    pins = KnownHosts::load(file);
    ASSERT_TRUE(pins);
    EXPECT_EQ(pins->entries, (std::vector<KnownHostEntry>{{"keep", 22, key_b}}));
}

TEST_F(PinStore, BadFilesAreRefusedAndLeftAlone) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
        std::string error;  // empty: any JSON reader text
    };
    // Good content for the mode and link cases, so that the refusal can't come from the JSON.
    const std::string valid = KnownHosts{{{"host", 22, key_a}}}.to_pretty_json();
    const Case cases[] = {
        {"empty file", [&](auto& p) { write(p, ""); }, ""},
        {"not JSON", [&](auto& p) { write(p, "{\"entries\": [}"); }, ""},
        {"group readable", [&](auto& p) { write(p, valid, 0640); }, group_other_file},
        {"other readable", [&](auto& p) { write(p, valid, 0604); }, group_other_file},
        {"symbolic link", [&](auto& p) {
             // The target is valid and has mode 0600, which leaves the link itself as the reason
             // for the refusal.
             write(dir / "real.json", valid);
             std::filesystem::create_symlink(dir / "real.json", p);
         }, "SSH host-key store must be a regular file"},
        {"directory", [&](auto& p) { std::filesystem::create_directory(p); },
         "SSH host-key store must be a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all also clears the directory case, and for the symbolic link it removes the
        // link, not the target.
        std::filesystem::remove_all(file);
        c.make(file);
        // is_regular_file follows links, so in the link case the bytes of real.json are saved and
        // compared. For a directory there is nothing to read.
        const auto before = std::filesystem::is_regular_file(file) ? read(file) : std::string();
        auto pins = KnownHosts::load(file);
        ASSERT_FALSE(pins);
        if (!c.error.empty()) {
            EXPECT_EQ(pins.error(), c.error);
        } else {
            EXPECT_FALSE(pins.error().empty());
        }
        // Both changing calls must fail as well; starting again from an empty store would lose the
        // existing pins.
        EXPECT_FALSE(KnownHosts::trust(file, "new", 22, key_b));
        EXPECT_FALSE(KnownHosts::forget(file, "host", 22));
        if (std::filesystem::is_regular_file(file)) {
            EXPECT_EQ(read(file), before);
        }
    }
}

TEST_F(PinStore, SetIdAndStickyBitsAreNotLookedAt) {
    // 07600 is set-user-id, set-group-id and sticky on top of owner read and write. The group and
    // other bits are clear, and those decide.
    write(file, KnownHosts{}.to_pretty_json(), 07600);
    EXPECT_TRUE(KnownHosts::load(file));
}

TEST(PinStorePath, NamedPathsWithoutAPrivateParentAreRefused) {
    TempDir dir;
    const auto open_dir = dir / "open";
    std::filesystem::create_directory(open_dir);
    ::chmod(open_dir.c_str(), 0755);
    const auto link_dir = dir / "link";
    // The link leads to the private directory itself, so the refusal comes from the parent being a
    // link, not from its target's mode.
    std::filesystem::create_directory_symlink(dir.path(), link_dir);
    struct Case {
        std::string value;
        std::string error;  // empty: accepted
    };
    // A bare file name, the root and an empty value all count as having no private parent. An
    // empty variable is thus an error and doesn't select the default location.
    const Case cases[] = {
        {"known-hosts.json", no_parent},
        {"/", no_parent},
        {"", no_parent},
        {(open_dir / "pins.json").string(), group_other_parent},
        {(link_dir / "pins.json").string(), "SSH host-key store parent must be a real directory"},
        {(dir / "missing" / "pins.json").string(), std::strerror(ENOENT)},
        {(dir / "pins.json").string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ScopedEnv named("ONDREL_SSH_KNOWN_HOSTS", c.value);
        auto path = KnownHosts::store_path();
        if (c.error.empty()) {
            ASSERT_TRUE(path) << path.error();
            EXPECT_EQ(*path, std::filesystem::path(c.value));
        } else {
            ASSERT_FALSE(path);
            EXPECT_EQ(path.error(), c.error);
        }
    }
    // A directory named by the user isn't created when it is missing, unlike the default one in
    // the next test.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(PinStorePath, DefaultDirectoryIsCreatedPrivateUnderTheStateDirectory) {
    TempDir state;
    ScopedEnv unnamed("ONDREL_SSH_KNOWN_HOSTS", std::nullopt);
    // Neither "deep" nor "state" exists yet, so the missing levels above the store's directory
    // have to be created too.
    ScopedEnv xdg("XDG_STATE_HOME", (state / "deep" / "state").string());
    auto path = KnownHosts::store_path();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, state / "deep/state/vorn/ondrel/known-hosts.json");
    EXPECT_EQ(mode_of(state / "deep/state/vorn/ondrel"), 0700u);
    // store_path() prepares the directory only; the file appears with the first trust().
    EXPECT_FALSE(std::filesystem::exists(*path));
}

TEST(PinStorePath, ExistingOpenDirectoryIsRefusedAndNotChanged) {
    TempDir state;
    std::filesystem::create_directories(state / "vorn/ondrel");
    ::chmod((state / "vorn/ondrel").c_str(), 0750);
    ScopedEnv unnamed("ONDREL_SSH_KNOWN_HOSTS", std::nullopt);
    ScopedEnv xdg("XDG_STATE_HOME", state.path().string());
    auto path = KnownHosts::store_path();
    ASSERT_FALSE(path);
    // An existing directory with mode 0750 is refused, not tightened to 0700, and the mode check
    // below confirms that it was left alone.
    EXPECT_EQ(path.error(), group_other_parent);
    EXPECT_EQ(mode_of(state / "vorn/ondrel"), 0750u);
}

// With the named path, the state directory and HOME all unset, there is an error instead of a
// fallback to the working directory.
TEST(PinStorePath, NoStateDirectoryAtAll) {
    ScopedEnv unnamed("ONDREL_SSH_KNOWN_HOSTS", std::nullopt);
    ScopedEnv xdg("XDG_STATE_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    auto path = KnownHosts::store_path();
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "no private state directory is available for SSH host trust");
}

}  // namespace
}  // namespace ondrel::ssh
