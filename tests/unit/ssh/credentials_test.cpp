/*
 * Checks how a login method, the environment and the key files on disk lead to a set of SSH
 * credentials. The fixture points HOME at a fresh temporary directory and unsets the password, key
 * and passphrase variables, so a developer's own settings don't decide a result. Tests then lay
 * further variables or files over that base, build the paths with default_key_candidates() and
 * pass them to resolve_credentials(). The variables must be in place before those calls. The last
 * test stands apart and covers the Secret type that holds the password and the passphrase.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "paths.hpp"
#include "ssh/credentials.hpp"

namespace ondrel::ssh {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Creates missing parent directories first, since an ofstream doesn't make them. The unnamed
// stream closes at the end of its statement, so the one-byte file is complete on return.
void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path).put('k');
}

// The working directory for the length of one test.
class ScopedWorkingDirectory {
public:
    // The old directory is saved in the initialiser list, before the body switches; saving it
    // afterwards would make the destructor return to the new one.
    explicit ScopedWorkingDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

class SshCredentialsTest : public ::testing::Test {
protected:
    // Must stay above home_env: members are initialised in declaration order, and home_env reads
    // home.path().
    TempDir home;
    ScopedEnv password{"ONDREL_SSH_PASSWORD", std::nullopt};
    ScopedEnv key{"ONDREL_SSH_KEY", std::nullopt};
    ScopedEnv passphrase{"ONDREL_SSH_KEY_PASSPHRASE", std::nullopt};
    ScopedEnv home_env{"HOME", home.path().string()};
};

TEST_F(SshCredentialsTest, DefaultCandidatesAreEd25519ThenEcdsaUnderHome) {
    EXPECT_EQ(default_key_candidates(),
              (std::vector<std::filesystem::path>{home / ".ssh/id_ed25519", home / ".ssh/id_ecdsa"}));
    // With HOME unset the same two names come back without a prefix, as relative paths.
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(default_key_candidates(),
              (std::vector<std::filesystem::path>{".ssh/id_ed25519", ".ssh/id_ecdsa"}));
}

TEST_F(SshCredentialsTest, PasswordComesFromTheEnvironmentOnly) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> password;  // none: the error
    };
    // An empty variable counts as a password that is set. The bytes ff fe can't occur in UTF-8,
    // and such a value ends in the same error as an unset variable.
    const Case cases[] = {
        {"s3cret", "s3cret"},
        {"", ""},
        {std::string("\xff\xfe", 2), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    touch(home / ".ssh/id_ed25519");  // key files play no part for a password profile
    for (const auto& c : cases) {
        ScopedEnv value("ONDREL_SSH_PASSWORD", c.value);
        // The key candidates are passed in although one of them exists, to show that the password
        // method doesn't fall back to it.
        auto credentials = resolve_credentials(SshAuthMethod::Password, default_key_candidates());
        if (!c.password) {
            ASSERT_FALSE(credentials);
            EXPECT_EQ(credentials.error(), "no SSH password: set ONDREL_SSH_PASSWORD");
            continue;
        }
        ASSERT_TRUE(credentials) << credentials.error();
        const auto* password = credentials->get_if<SshCredentials::Password>();
        ASSERT_NE(password, nullptr);
        EXPECT_EQ(password->password.view(), *c.password);
    }
}

// The method decides which source counts: with a password set but no key present, a public-key
// profile fails instead of switching to the password.
TEST_F(SshCredentialsTest, KeyProfileIgnoresThePassword) {
    ScopedEnv value("ONDREL_SSH_PASSWORD", "s3cret");
    auto credentials = resolve_credentials(SshAuthMethod::PublicKey, default_key_candidates());
    ASSERT_FALSE(credentials);
    EXPECT_EQ(credentials.error(), "no SSH key: set ONDREL_SSH_KEY or add ~/.ssh/id_ed25519");
}

TEST_F(SshCredentialsTest, KeyPathIsTheVariableOrTheFirstExistingCandidate) {
    struct Case {
        std::optional<std::string> key_env;
        std::vector<std::string> existing;  // below home
        std::optional<std::string> expected;
    };
    // The variable wins when it holds valid UTF-8, even if its path doesn't exist. A value with
    // the byte ff is passed over, so the last case ends at the id_ecdsa candidate.
    const Case cases[] = {
        {std::nullopt, {".ssh/id_ed25519", ".ssh/id_ecdsa"}, ".ssh/id_ed25519"},
        {std::nullopt, {".ssh/id_ecdsa"}, ".ssh/id_ecdsa"},
        {std::nullopt, {}, std::nullopt},
        // Not checked here: the worker reports a missing file when it loads it.
        {"/nowhere/key", {}, "/nowhere/key"},
        {std::string("/bad-\xff", 6), {".ssh/id_ecdsa"}, ".ssh/id_ecdsa"},
    };
    for (const auto& c : cases) {
        // A new directory for each case keeps key files of an earlier case from being found. HOME
        // has to point there before default_key_candidates() runs.
        TempDir dir;
        ScopedEnv home_here("HOME", dir.path().string());
        for (const auto& name : c.existing) touch(dir / name);
        ScopedEnv key_env("ONDREL_SSH_KEY", c.key_env);
        auto credentials = resolve_credentials(SshAuthMethod::PublicKey, default_key_candidates());
        if (!c.expected) {
            ASSERT_FALSE(credentials);
            EXPECT_EQ(credentials.error(), "no SSH key: set ONDREL_SSH_KEY or add ~/.ssh/id_ed25519");
            continue;
        }
        ASSERT_TRUE(credentials) << credentials.error();
        const auto* key_file = credentials->get_if<SshCredentials::KeyFile>();
        ASSERT_NE(key_file, nullptr);
        // "/nowhere/key" is compared as it stands, while ".ssh/id_ecdsa" is first joined to this
        // case's directory.
        const std::filesystem::path expected =
            c.expected->starts_with("/") ? std::filesystem::path(*c.expected) : dir / *c.expected;
        EXPECT_EQ(key_file->path, expected);
    }
}

// The link's target doesn't exist, so the first candidate is skipped. The second is a directory,
// yet it is chosen: the search asks whether a path exists, not whether it is a regular file.
TEST_F(SshCredentialsTest, ABrokenLinkIsNoCandidateButADirectoryIs) {
    std::filesystem::create_directories(home / ".ssh");
    std::filesystem::create_symlink(home / "missing", home / ".ssh/id_ed25519");
    std::filesystem::create_directory(home / ".ssh/id_ecdsa");
    auto credentials = resolve_credentials(SshAuthMethod::PublicKey, default_key_candidates());
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->get_if<SshCredentials::KeyFile>()->path, home / ".ssh/id_ecdsa");
}

TEST_F(SshCredentialsTest, WithoutHomeTheCandidatesAreRelativeToTheWorkingDirectory) {
    TempDir work;
    touch(work / ".ssh/id_ecdsa");
    // Declared after work, so it is destroyed first and the process leaves the directory before
    // work goes away.
    ScopedWorkingDirectory here(work.path());
    ScopedEnv no_home("HOME", std::nullopt);
    auto credentials = resolve_credentials(SshAuthMethod::PublicKey, default_key_candidates());
    ASSERT_TRUE(credentials);
    // The chosen path stays relative; it isn't made absolute with the working directory.
    EXPECT_EQ(credentials->get_if<SshCredentials::KeyFile>()->path, std::filesystem::path(".ssh/id_ecdsa"));
}

TEST_F(SshCredentialsTest, PassphraseIsOptionalAndMayBeEmpty) {
    touch(home / ".ssh/id_ed25519");
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> passphrase;
    };
    // An empty passphrase stays distinct from none. In the last case c3 announces a two-byte
    // character but 28 is no continuation byte, so the passphrase is dropped while the key is
    // still resolved.
    const Case cases[] = {
        {"words", "words"},
        {"", ""},
        {std::nullopt, std::nullopt},
        {std::string("\xc3\x28", 2), std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnv value("ONDREL_SSH_KEY_PASSPHRASE", c.value);
        auto credentials = resolve_credentials(SshAuthMethod::PublicKey, default_key_candidates());
        ASSERT_TRUE(credentials);
        const auto& passphrase = credentials->get_if<SshCredentials::KeyFile>()->passphrase;
        ASSERT_EQ(passphrase.has_value(), c.passphrase.has_value());
        if (passphrase) {
            EXPECT_EQ(passphrase->view(), *c.passphrase);
        }
    }
}

TEST(SshSecret, WipeAndMoveLeaveNothingBehind) {
    Secret secret("hunter2");
    EXPECT_EQ(secret.view(), "hunter2");
    EXPECT_STREQ(secret.c_str(), "hunter2");
    // Moving must empty the source, so that the text isn't left in two objects.
    Secret moved(std::move(secret));
    EXPECT_EQ(moved.view(), "hunter2");
    EXPECT_EQ(secret.view(), "");  // NOLINT(bugprone-use-after-move): Secret defines its moved-from state
    moved.wipe();
    EXPECT_EQ(moved.view(), "");
    // After a wipe, c_str() still yields a terminated empty string, not a null pointer.
    EXPECT_STREQ(moved.c_str(), "");
}

}  // namespace
}  // namespace ondrel::ssh
