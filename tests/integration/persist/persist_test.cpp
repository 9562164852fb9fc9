/*
 * Exercises the on-disk side of the connections document: where it is stored, how separate
 * instances merge through one file, and what happens to damaged, unreadable or leftover files.
 * Tests edit the in-memory document through the connection functions, call save or
 * reload_and_merge, then compare the set of profile names, often after opening the path again to
 * see what reached the disk. Files set aside as unreadable are found by scanning the directory.
 * The concurrent case runs two helper processes held at a pipe handshake, so that their saves
 * overlap. Tests that check warnings swap spdlog's default logger for a ring buffer and put the
 * previous one back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "doc/connections.hpp"
#include "paths.hpp"
#include "vorn/fs/files.hpp"
#include "vorn/ui/persist.hpp"

// Handed to posix_spawn so that the helpers run with this process's environment.
extern char** environ;

namespace {

using ondrel::testing::ScopedEnv;
using ondrel::testing::TempDir;
using vorn::ui::persist::PersistedDocument;

// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky, so a
// plain private file compares equal to 0600. If stat fails, the zeroed struct makes the result 0
// beside the recorded failure.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Each call makes a new id, so two profiles of the same name are still separate connections. A
// test that later deletes one must keep the returned value for its id.
ondrel::app::ConnectionProfile profile(std::string name) {
    ondrel::app::ConnectionProfile p;
    p.id = ondrel::uuid::Uuid::generate_v4();
    p.name = std::move(name);
    p.host = "10.0.0.1";
    p.port = 22;
    return p;
}

// Reads the instance's in-memory document, not the file. Being a set, the result ignores order and
// folds equal names into one.
std::set<std::string> names(const PersistedDocument& persisted) {
    std::set<std::string> out;
    for (const auto& p : ondrel::doc::load_connections(persisted.document())) out.insert(p.name);
    return out;
}

// Directory order is unspecified, so callers assert that there is exactly one entry before they
// use the first.
std::vector<std::filesystem::path> set_aside(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().find(".unreadable-") != std::string::npos) out.push_back(entry.path());
    }
    return out;
}

TEST(Persist, OpenUsesThePrivateDataDirectory) {
    TempDir home;
    ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
    auto persisted = vorn::ui::persist::open();
    ASSERT_TRUE(persisted) << persisted.error().message;
    const auto dir = home / "data" / "vorn" / "ondrel";
    EXPECT_EQ(persisted->path(), dir / "document.vdoc");
    EXPECT_EQ(mode_of(dir), 0700u);
    // Opening creates the directory but no document file; the first save does that.
    EXPECT_FALSE(std::filesystem::exists(persisted->path()));
    ondrel::doc::upsert_connection(persisted->document(), profile("a"));
    EXPECT_TRUE(persisted->changed_since_save());
    ASSERT_TRUE(persisted->save());
    EXPECT_FALSE(persisted->changed_since_save());
    EXPECT_EQ(mode_of(persisted->path()), 0600u);

    // With XDG_DATA_HOME unset the path falls back to .local/share under HOME, which is pointed at
    // the temporary directory so that the user's real home is not used.
    ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home_env("HOME", home.path().string());
    auto fallback = vorn::ui::persist::open();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->path(), home / ".local/share/vorn/ondrel/document.vdoc");
}

TEST(Persist, TwoInstancesKeepEachOthersChanges) {
    TempDir dir;
    const auto path = dir / "document.vdoc";
    auto first = vorn::ui::persist::open_file(path);
    // Both open before any file exists, so the second knows nothing of the first's save until it
    // merges.
    auto second = vorn::ui::persist::open_file(path);
    ASSERT_TRUE(first && second);
    auto kept = profile("kept");
    ondrel::doc::upsert_connection(first->document(), kept);
    ondrel::doc::upsert_connection(first->document(), profile("from first"));
    ASSERT_TRUE(first->save());
    // The second saves without having reloaded: its save merges.
    ondrel::doc::upsert_connection(second->document(), profile("from second"));
    ASSERT_TRUE(second->save());
    // Saving also brings the file's changes into the saver's own memory: the second lists both of
    // the first's profiles without a reload.
    EXPECT_EQ(names(*second), (std::set<std::string>{"kept", "from first", "from second"}));

    auto reloaded = first->reload_and_merge();
    ASSERT_TRUE(reloaded);
    // True means that the reload changed the document. Afterwards memory and file agree, so
    // nothing is left to save, and an immediate second reload returns false.
    EXPECT_TRUE(*reloaded);
    EXPECT_EQ(names(*first), names(*second));
    EXPECT_FALSE(first->changed_since_save());
    EXPECT_FALSE(first->reload_and_merge().value());

    // A deletion travels too and is not undone by the other's next save.
    ondrel::doc::delete_connection(first->document(), kept.id);
    ASSERT_TRUE(first->save());
    ondrel::doc::upsert_connection(second->document(), profile("later"));
    ASSERT_TRUE(second->save());
    EXPECT_EQ(names(*second), (std::set<std::string>{"from first", "from second", "later"}));
    EXPECT_TRUE(first->reload_and_merge().value());
    EXPECT_EQ(names(*first), names(*second));

    // A save with nothing new leaves the file alone.
    struct stat before {};
    // The inode number tells whether the path still names the same file; a save that put a new
    // file in its place would change it.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(first->save());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

// A plain record that releases nothing itself: the test must reap pid and close both descriptors.
// to_child is the write end of the helper's stdin, from_child the read end of its stdout.
struct Child {
    pid_t pid = -1;
    int to_child = -1;
    int from_child = -1;
};

// Starts the helper with its stdin and stdout on two pipes. The parent closes the ends the helper
// uses; if it kept the write end of the output pipe, reading from a helper that had died would
// block instead of reaching end of file.
Child spawn_helper(const std::filesystem::path& path, const std::string& prefix, int count) {
    int in[2];
    int out[2];
    // Close-on-exec keeps the second helper from inheriting the pipe ends of the first. The copies
    // that dup2 places on descriptors 0 and 1 do not carry the flag, so those stay open in the
    // helper.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string helper = PERSIST_SAVE_HELPER;
    std::string path_text = path.string();
    std::string count_text = std::to_string(count);
    // argv takes mutable pointers, hence the local strings, which must live until posix_spawn
    // returns.
    char* argv[] = {helper.data(), path_text.data(), const_cast<char*>(prefix.c_str()), count_text.data(), nullptr};
    Child child;
    EXPECT_EQ(posix_spawn(&child.pid, helper.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    child.to_child = in[1];
    child.from_child = out[0];
    return child;
}

// Reads byte by byte so that nothing after the newline is consumed. End of file or an error also
// ends the line: a helper that exits before writing gives an empty string, which fails the
// comparison with "ready".
std::string read_line(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

// Blocks until the process ends. A death by signal gives -1, which no exit status can equal, as
// those run from 0 to 255.
int wait_exit(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Persist, TwoProcessesSavingAtTheSameTimeBothSurvive) {
    TempDir dir;
    const auto path = dir / "document.vdoc";
    constexpr int per_process = 15;
    // From no file at all: both create the connections map at once.
    Child a = spawn_helper(path, "a", per_process);
    Child b = spawn_helper(path, "b", per_process);
    // A helper writes "ready" after it has opened the document, so once both lines are read, both
    // hold a document opened before any save. Releasing either one earlier would let it save
    // before the other had opened.
    EXPECT_EQ(read_line(a.from_child), "ready");
    EXPECT_EQ(read_line(b.from_child), "ready");
    ASSERT_EQ(::write(a.to_child, "go\n", 3), 3);
    ASSERT_EQ(::write(b.to_child, "go\n", 3), 3);
    EXPECT_EQ(wait_exit(a.pid), 0);
    EXPECT_EQ(wait_exit(b.pid), 0);
    for (int fd : {a.to_child, a.from_child, b.to_child, b.from_child}) ::close(fd);

    auto persisted = vorn::ui::persist::open_file(path);
    ASSERT_TRUE(persisted);
    // With 15 saves each, the file must hold 30 names, a-0 to a-14 and b-0 to b-14; a save that
    // overwrote the other's instead of merging would lose some.
    std::set<std::string> expected;
    for (int i = 0; i < per_process; ++i) {
        expected.insert("a-" + std::to_string(i));
        expected.insert("b-" + std::to_string(i));
    }
    EXPECT_EQ(names(*persisted), expected);
    // Neither process took the other's file for a damaged one in the middle of a save.
    EXPECT_TRUE(set_aside(dir.path()).empty());
}

TEST(Persist, AnUnreadableFileIsMovedAsideNotOverwritten) {
    // The last entry gives its length explicitly because the literal contains NUL bytes, at which
    // a string built from the bare pointer would end.
    const std::string damaged[] = {
        "",                            // empty
        "{\"connections\":{}}",        // not a document file
        std::string("VORNDOC\n\x02\0\0\0\0\0\0\0\0\0\0\0", 20),  // another version
    };
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    for (const auto& content : damaged) {
        TempDir dir;
        const auto path = dir / "document.vdoc";
        ASSERT_TRUE(vorn::fs::replace_file(path, content, 0600));
        // Damaged content does not fail the open: it yields an empty, usable document, and the
        // bytes survive under the other name.
        auto persisted = vorn::ui::persist::open_file(path);
        ASSERT_TRUE(persisted) << persisted.error().message;
        EXPECT_TRUE(ondrel::doc::load_connections(persisted->document()).empty());
        auto aside = set_aside(dir.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(vorn::fs::read_file(aside[0]).value(), content);
        // The newest log entry must name both the original path and the new one, so that a user
        // can find the old content.
        auto logged = sink->last_formatted(1);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(path.string()), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find(aside[0].string()), std::string::npos) << logged[0];
        EXPECT_FALSE(std::filesystem::exists(path));

        ondrel::doc::upsert_connection(persisted->document(), profile("fresh"));
        ASSERT_TRUE(persisted->save());
        EXPECT_EQ(vorn::fs::read_file(aside[0]).value(), content);
        auto reopened = vorn::ui::persist::open_file(path);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(names(*reopened), std::set<std::string>{"fresh"});
    }
    spdlog::set_default_logger(previous);
}

TEST(Persist, ATruncatedFileSeenOnReloadIsMovedAsideAndTheDocumentKept) {
    TempDir dir;
    const auto path = dir / "document.vdoc";
    auto persisted = vorn::ui::persist::open_file(path);
    ASSERT_TRUE(persisted);
    ondrel::doc::upsert_connection(persisted->document(), profile("mine"));
    ASSERT_TRUE(persisted->save());
    const std::string whole = vorn::fs::read_file(path).value();
    // Half of a valid file, so the beginning is genuine and the damage lies in the missing rest.
    const std::string truncated = whole.substr(0, whole.size() / 2);
    ASSERT_TRUE(vorn::fs::replace_file(path, truncated, 0600));

    // False, since nothing could be merged from the damaged file.
    EXPECT_FALSE(persisted->reload_and_merge().value());
    auto aside = set_aside(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(vorn::fs::read_file(aside[0]).value(), truncated);
    EXPECT_EQ(names(*persisted), std::set<std::string>{"mine"});
    // No edit was made since the last save, yet the document counts as changed because its file
    // has been moved away. Otherwise the next save would find nothing to do and "mine" would exist
    // in memory alone.
    EXPECT_TRUE(persisted->changed_since_save());
    ASSERT_TRUE(persisted->save());
    auto reopened = vorn::ui::persist::open_file(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(names(*reopened), std::set<std::string>{"mine"});
    EXPECT_EQ(set_aside(dir.path()).size(), 1u);
}

TEST(Persist, AFileThatCannotBeReadIsAnErrorAndLeftAlone) {
    // Unlike damaged content, a failed read says nothing about the file, so
    // it is neither moved nor replaced.
    TempDir dir;
    const auto path = dir / "document.vdoc";
    // A directory at the path makes reading fail for every user, root included, which file
    // permissions would not.
    std::filesystem::create_directory(path);
    auto persisted = vorn::ui::persist::open_file(path);
    ASSERT_FALSE(persisted);
    EXPECT_NE(persisted.error().message.find("Is a directory"), std::string::npos) << persisted.error().message;
    EXPECT_TRUE(set_aside(dir.path()).empty());
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(Persist, LeftoversOfSavesThatDiedAreRemovedByTheNextOpenOrSave) {
    TempDir dir;
    const auto path = dir / "document.vdoc";
    // What a saver killed midway leaves, and look-alikes that are not its own.
    const std::string leftover = ".document.vdoc.tmp-a1B2c3";
    // Each name misses the pattern in one way: five characters after the dash, seven, another
    // document's name, no leading dot, and a character that is neither letter nor digit. What gets
    // removed has exactly six letters or digits there.
    const std::vector<std::string> kept{".document.vdoc.tmp-a1B2c", ".document.vdoc.tmp-a1B2c3d",
                                        ".other.vdoc.tmp-a1B2c3", "document.vdoc.tmp-a1B2c3",
                                        ".document.vdoc.tmp-a-B2c3"};
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    for (const auto& name : kept) ASSERT_TRUE(vorn::fs::replace_file(dir / name, "x", 0600));
    // This name does fit the pattern, but it belongs to a directory, and those are left alone.
    std::filesystem::create_directory(dir / ".document.vdoc.tmp-Dir123");
    ASSERT_TRUE(vorn::fs::replace_file(dir / leftover, "half a save", 0600));

    auto persisted = vorn::ui::persist::open_file(path);
    ASSERT_TRUE(persisted) << persisted.error().message;
    EXPECT_FALSE(std::filesystem::exists(dir / leftover));
    const auto logged = sink->last_formatted(1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find((dir / leftover).string()), std::string::npos) << logged[0];
    for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / ".document.vdoc.tmp-Dir123"));

    // One left while this instance runs goes with its next save.
    ASSERT_TRUE(vorn::fs::replace_file(dir / ".document.vdoc.tmp-ZZ9zz9", "half a save", 0600));
    // The edit gives the save something to write.
    ondrel::doc::upsert_connection(persisted->document(), profile("a"));
    ASSERT_TRUE(persisted->save());
    EXPECT_FALSE(std::filesystem::exists(dir / ".document.vdoc.tmp-ZZ9zz9"));
    for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    spdlog::set_default_logger(previous);
}

// Where no lock file can be made the document is still read, says that it
// cannot be saved, and nothing on disk changes. Root may write anywhere, so
// a directory standing where the lock file belongs makes it unusable for
// everyone; a directory without write permission does so for other users.
TEST(Persist, WithoutALockFileTheDocumentOpensForReadingOnly) {
    enum class Blocker { DirectoryInTheWay, UnwritableDirectory };
    std::vector<Blocker> blockers{Blocker::DirectoryInTheWay};
    if (::geteuid() != 0) blockers.push_back(Blocker::UnwritableDirectory);
    for (auto blocker : blockers) {
        TempDir dir;
        const auto home = dir / "vorn";
        const auto path = home / "document.vdoc";
        {
            auto writer = vorn::ui::persist::open_file(path);
            ASSERT_TRUE(writer) << writer.error().message;
            ondrel::doc::upsert_connection(writer->document(), profile("kept"));
            ASSERT_TRUE(writer->save());
        }
        const std::string before = vorn::fs::read_file(path).value();
        const auto lock = home / "document.vdoc.lock";
        // The writer leaves its lock file behind. It has to go in both cases: a directory cannot
        // be created over it, and in an unwritable directory an existing lock file could still be
        // opened, since directory permissions govern creating entries.
        std::filesystem::remove(lock);
        if (blocker == Blocker::DirectoryInTheWay) {
            std::filesystem::create_directory(lock);
        } else {
            // Read and search permission remain, so the document itself can still be opened.
            ASSERT_EQ(::chmod(home.c_str(), 0500), 0);
        }

        auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
        auto previous = spdlog::default_logger();
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
        auto persisted = vorn::ui::persist::open_file(path);
        spdlog::set_default_logger(previous);
        ASSERT_TRUE(persisted) << persisted.error().message;
        EXPECT_EQ(names(*persisted), std::set<std::string>{"kept"});
        // read_only holds the reason as text while the document cannot be saved, and is empty
        // otherwise.
        ASSERT_TRUE(persisted->read_only());
        EXPECT_NE(persisted->read_only()->find("cannot open lock file"), std::string::npos) << *persisted->read_only();
        const auto logged = sink->last_formatted(1);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("changes cannot be saved"), std::string::npos) << logged[0];

        EXPECT_TRUE(persisted->save()) << "nothing to save is no failure";
        EXPECT_FALSE(persisted->reload_and_merge().value());
        // Editing in memory still works. The refused save keeps the edit, which the later save
        // then writes.
        ondrel::doc::upsert_connection(persisted->document(), profile("new"));
        auto refused = persisted->save();
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message.find("changes cannot be saved"), std::string::npos) << refused.error().message;
        EXPECT_EQ(vorn::fs::read_file(path).value(), before);

        // Once the lock can be had again, the change is saved.
        if (blocker == Blocker::DirectoryInTheWay) {
            std::filesystem::remove(lock);
        } else {
            ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
        }
        // The save tries the lock again by itself, so the instance need not be reopened, and
        // success clears the read-only state.
        ASSERT_TRUE(persisted->save());
        EXPECT_FALSE(persisted->read_only());
        auto reopened = vorn::ui::persist::open_file(path);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(names(*reopened), (std::set<std::string>{"kept", "new"}));
    }
}

}  // namespace
