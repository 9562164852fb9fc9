/*
 * Checks the path lookup and file helpers of vorn::fs against the real file system and
 * environment. The file tests work in a temporary directory and mostly set up their input with
 * replace_file, so a failure there also shows up in the tests of reading. Results are then checked
 * from outside the library as well, through lstat, directory listings and a pipe.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "paths.hpp"
#include "vorn/fs/files.hpp"
#include "vorn/fs/paths.hpp"

namespace {

using ondrel::testing::ScopedEnv;
using ondrel::testing::TempDir;

// Uses lstat so that a symbolic link would report its own mode, not its target's. The mask drops
// the file type bits and keeps the permissions with setuid, setgid and sticky. A failed lstat is
// recorded without stopping the test, and the zeroed struct then gives 0.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(VornFsPaths, XdgVariablesThenHome) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<std::filesystem::path> expected;
    };
    // An empty or relative XDG value counts as unset and falls back to HOME; a relative HOME gives
    // no directory at all.
    const Case cases[] = {
        {"/x/data", "/home/u", "/x/data"},
        {std::nullopt, "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {"relative/dir", "/home/u", "/home/u/.local/share"},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "not/absolute", std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        // Both XDG variables get the same value, so one table serves data_dir and state_dir.
        ScopedEnv state("XDG_STATE_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(vorn::fs::data_dir(), c.expected);
        auto expected_state = c.expected;
        // Only the HOME fallback differs between the two: /home/u/.local/share becomes
        // /home/u/.local/state, while /x/data stays as it is.
        if (expected_state && expected_state->string().ends_with(".local/share")) {
            expected_state = expected_state->parent_path() / "state";
        }
        EXPECT_EQ(vorn::fs::state_dir(), expected_state);
    }
}

TEST(VornFsFiles, ReplaceWritesExactBytesAndModeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto path = dir / "file.json";
    // With the umask cleared, any permission bits requested beyond 0600 would show in the result.
    const mode_t old_umask = ::umask(0);
    ASSERT_TRUE(vorn::fs::replace_file(path, std::string_view("first"), 0600));
    ::umask(old_umask);
    EXPECT_EQ(mode_of(path), 0600u);
    ASSERT_TRUE(vorn::fs::replace_file(path, std::string_view("second\n"), 0640));
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(vorn::fs::read_file(path).value(), "second\n");
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++count;
    // A temporary file left by either write would make this 2 or more.
    EXPECT_EQ(count, 1u);
}

TEST(VornFsFiles, ReplaceReplacesASymbolicLinkInsteadOfFollowingIt) {
    TempDir dir;
    const auto target = dir / "target";
    ASSERT_TRUE(vorn::fs::replace_file(target, std::string_view("keep"), 0600));
    std::filesystem::create_symlink(target, dir / "link");
    ASSERT_TRUE(vorn::fs::replace_file(dir / "link", std::string_view("new"), 0600));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
    // Had the write gone through the link, the target would now hold "new".
    EXPECT_EQ(vorn::fs::read_file(target).value(), "keep");
}

TEST(VornFsFiles, ReadTakesTheWholeFileWhateverItsStatusSays) {
    TempDir dir;
    // Empty, one byte, and longer than a read at a time by some bytes.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3 * 64 * 1024 + 5}}) {
        std::string bytes(size, '\0');
        // The pattern repeats every 251 bytes, which does not divide 64 KiB: offset 65536 holds
        // 175 where offset 0 holds 0, so lost or swapped blocks change the content.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
        const auto path = dir / ("file-" + std::to_string(size));
        ASSERT_TRUE(vorn::fs::replace_file(path, std::string_view(bytes), 0600));
        auto read = vorn::fs::read_file_with_status(path);
        ASSERT_TRUE(read) << size;
        EXPECT_EQ(read->bytes, bytes) << size;
        EXPECT_EQ(read->status.st_size, static_cast<off_t>(size));
    }
    // A pipe, whose status gives no size, longer than a read at a time: read
    // until the writer closes it.
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string streamed(200'000, 'p');
    // Needs its own thread, since opening a pipe for writing blocks until a reader opens it. A
    // write may take only part of the data, so the loop goes on from `at`.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        for (std::size_t at = 0; fd >= 0 && at < streamed.size();) {
            const ssize_t n = ::write(fd, streamed.data() + at, streamed.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        if (fd >= 0) ::close(fd);
    });
    auto piped = vorn::fs::read_file(fifo);
    // Joined before the assertion, because ASSERT_TRUE returns on failure and destroying a
    // joinable thread ends the process.
    writer.join();
    ASSERT_TRUE(piped);
    EXPECT_EQ(*piped, streamed);
}

TEST(VornFsFiles, FailuresAreOperatingSystemErrors) {
    TempDir dir;
    // The parent "no" does not exist, and replace_file must report that rather than create it.
    auto missing_dir = vorn::fs::replace_file(dir / "no" / "file", std::string_view("x"), 0600);
    ASSERT_FALSE(missing_dir);
    EXPECT_EQ(missing_dir.error(), std::errc::no_such_file_or_directory);
    auto read = vorn::fs::read_file(dir / "absent");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "No such file or directory");
}

TEST(VornFsFiles, CreatePrivateDirMakesAncestorsAndLeavesExistingDirectories) {
    TempDir dir;
    const auto leaf = dir / "a" / "b" / "c";
    ASSERT_TRUE(vorn::fs::create_private_dir(leaf));
    EXPECT_EQ(mode_of(leaf), 0700u);
    // A mode other than 0700 shows whether the second call resets a directory that already exists.
    std::filesystem::permissions(leaf, std::filesystem::perms(0750));
    ASSERT_TRUE(vorn::fs::create_private_dir(leaf));
    EXPECT_EQ(mode_of(leaf), 0750u);
    ASSERT_TRUE(vorn::fs::replace_file(dir / "file", std::string_view("x"), 0600));
    auto not_dir = vorn::fs::create_private_dir(dir / "file");
    ASSERT_FALSE(not_dir);
    EXPECT_EQ(not_dir.error(), std::errc::not_a_directory);
}

}  // namespace
