/*
 * Keeps a document in memory in step with a file that other processes may also write. Opening
 * merges the file into a fresh document; saving takes the lock, merges in what the file gained and
 * replaces it when the document holds more; reloading merges a changed file without writing it.
 * The stored heads say what the file contains, while two remembered file identities say which
 * version was last looked at and which was merged, so an unchanged file need not be parsed again.
 * A file that cannot be parsed is renamed, not overwritten, and only while the lock is held.
 */
#include "vorn/ui/persist.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "vorn/fs/files.hpp"
#include "vorn/fs/paths.hpp"

namespace vorn::ui::persist {

namespace {

std::string os_error(int error) { return std::error_code(error, std::generic_category()).message(); }

// An exclusive advisory lock on the lock file beside the document, held
// while a save reads, merges and replaces the file, so that two savers
// cannot both merge the same old state and drop each other's changes.
class FileLock {
public:
    [[nodiscard]] static std::expected<FileLock, PersistError> acquire(const std::filesystem::path& path) {
        // Close-on-exec matters because an flock lock belongs to the open file description: a
        // program started meanwhile would inherit the descriptor and keep the lock held after this
        // process closed its own.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return std::unexpected(PersistError{fmt::format("cannot open lock file {}: {}", path.string(), os_error(errno))});
        }
        // Blocks until the current holder lets go; a signal that interrupts the wait is not a
        // failure, so the call is made again.
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                ::close(fd);
                return std::unexpected(PersistError{fmt::format("cannot lock {}: {}", path.string(), os_error(error))});
            }
        }
        return FileLock(fd);
    }
    // The source is left with -1, so that just one of the two objects closes the descriptor and
    // the lock lasts until then.
    FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock& operator=(FileLock&&) = delete;
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

using fs::FileContent;

// The file's bytes and status, none when it does not exist.
std::expected<std::optional<FileContent>, PersistError> read_document_file(const std::filesystem::path& path) {
    auto content = fs::read_file_with_status(path);
    if (content) return std::optional<FileContent>(std::move(*content));
    // A missing file is an ordinary state, such as a first start, so it comes back as an empty
    // optional and not as an error.
    if (content.error() == std::errc::no_such_file_or_directory) return std::optional<FileContent>{};
    return std::unexpected(
        PersistError{fmt::format("cannot read document file {}: {}", path.string(), content.error().message())});
}

std::expected<doc::Document, doc::LoadError> parse(const FileContent& content, const doc::ActorId& actor) {
    return doc::Document::load(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.bytes.data()), content.bytes.size()),
        actor);
}

// rename(2) that fails with EEXIST instead of replacing. Where the file system
// has no such rename (NFS answers EINVAL), a hard link and an unlink do the
// same: link(2) never replaces either.
int rename_no_replace(const std::filesystem::path& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Other errors, EEXIST among them, go to the caller through errno; move_aside relies on EEXIST
    // to pick another name.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    // The link gave the file a second name. If the old one cannot be removed, the new one is taken
    // back, and the caller sees the errno of the first unlink.
    if (::unlink(from.c_str()) != 0) {
        int error = errno;
        ::unlink(to.c_str());
        errno = error;
        return -1;
    }
    return 0;
}

// Moves an unreadable file to "{path}.unreadable-{UTC time}" (with "-2", "-3"
// … when that exists), never replacing anything, and logs both paths.
std::expected<void, PersistError> move_aside(const std::filesystem::path& path, std::string_view reason) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = fmt::format("{}.unreadable-{}", path.string(), stamp);
    // The first attempt uses the bare name, the second appends "-2", and so on up to "-999"; only
    // a name already taken leads to another try.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string aside = attempt == 1 ? base : fmt::format("{}-{}", base, attempt);
        if (rename_no_replace(path, aside) == 0) {
            spdlog::warn("document file {} could not be read ({}); moved it to {} and started without it",
                         path.string(), reason, aside);
            return {};
        }
        if (errno != EEXIST) {
            int error = errno;
            spdlog::error("document file {} could not be read ({}) nor moved to {}: {}", path.string(), reason, aside,
                          os_error(error));
            return std::unexpected(PersistError{fmt::format("document file {} could not be read ({}) nor moved aside: {}",
                                                            path.string(), reason, os_error(error))});
        }
    }
    return std::unexpected(PersistError{fmt::format("document file {} could not be read ({}) nor moved aside",
                                                    path.string(), reason)});
}

// Removes what savers killed midway left; the caller holds the lock, so no
// saver is at work. A failure only leaves the leftovers for the next time.
void remove_leftovers(const std::filesystem::path& path) {
    auto removed = fs::remove_stale_temporaries(path);
    if (!removed) {
        spdlog::warn("cannot look for leftover temporary files beside {}: {}", path.string(), removed.error().message());
        return;
    }
    for (const auto& leftover : *removed) spdlog::info("removed {}, left by a save that did not finish", leftover.string());
}

}  // namespace

// Tells file versions apart without reading their bytes: a replacement by rename usually brings
// another inode, and a write in place shows in the size or the modification time, compared down to
// the nanosecond.
bool PersistedDocument::FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

bool PersistedDocument::changed_since_save() const { return file_heads_.lacks_some_of(document_.heads()); }

std::expected<PersistedDocument, PersistError> open() {
    auto data = fs::data_dir();
    if (!data) {
        return std::unexpected(PersistError{"no per-user data directory (neither XDG_DATA_HOME nor HOME is set)"});
    }
    return open_file(*data / "vorn" / "ondrel" / document_file_name);
}

std::expected<PersistedDocument, PersistError> open_file(const std::filesystem::path& path) {
    PersistedDocument persisted(path);
    persisted.lock_path_ = path.string() + ".lock";
    if (auto dir = fs::create_private_dir(path.parent_path()); !dir) {
        return std::unexpected(PersistError{fmt::format("cannot create document directory {}: {}",
                                                        path.parent_path().string(), dir.error().message())});
    }
    // Taken before the file is read and held until the function returns, so no other saver can
    // replace the file between a failed parse and its move aside.
    auto lock = FileLock::acquire(persisted.lock_path_);
    if (lock) {
        remove_leftovers(path);
    } else {
        // The document may still be read; only saving needs the lock.
        persisted.read_only_ = lock.error().message;
        spdlog::warn("document {} opened for reading only, changes cannot be saved: {}", path.string(),
                     lock.error().message);
    }
    auto content = read_document_file(path);
    if (!content) return std::unexpected(content.error());
    if (*content) {
        const auto& status = (*content)->status;
        auto loaded = parse(**content, persisted.document_.actor_id());
        if (loaded) {
            persisted.file_heads_ = loaded->heads();
            persisted.document_.merge(std::move(*loaded));
            persisted.last_seen_ = PersistedDocument::FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
            // Both identities are set because the content was taken in. The read-only branch below
            // sets just the first, so reload_and_merge skips the same bytes while a later save
            // still reads them.
            persisted.merged_ = persisted.last_seen_;
        } else if (persisted.read_only_) {
            // Without the lock a saver may be replacing it; either way it stays.
            spdlog::warn("document file {} could not be read ({}); left in place", path.string(),
                         loaded.error().message);
            persisted.last_seen_ = PersistedDocument::FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
        } else if (auto moved = move_aside(path, loaded.error().message); !moved) {
            return std::unexpected(moved.error());
        }
    }
    return persisted;
}

std::expected<void, PersistError> PersistedDocument::save() {
    document_.commit();
    auto lock = FileLock::acquire(lock_path_);
    if (!lock) {
        // A document opened without the lock can still be saved when it has nothing new: that
        // succeeds without touching the file. With changes, the lock error is reported.
        if (!read_only_) return std::unexpected(lock.error());
        if (!changed_since_save()) return {};
        return std::unexpected(PersistError{fmt::format("changes cannot be saved: {}", lock.error().message)});
    }
    if (read_only_) {
        spdlog::info("document {} can be saved again", path_.string());
        read_only_.reset();
    }
    remove_leftovers(path_);
    // Stays empty when there is no file or it was moved aside, so the document's heads count as
    // missing from it and the file is written below.
    doc::Heads on_disk;
    struct ::stat status {};
    // The stat is made under the lock, so a match still holds at the write below, and the file
    // need not be read or parsed.
    if (merged_ && ::stat(path_.c_str(), &status) == 0 &&
        *merged_ == FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim}) {
        // The file holds what this document already took in; only what
        // changed here is new.
        on_disk = file_heads_;
    } else if (auto content = read_document_file(path_); !content) {
        return std::unexpected(content.error());
    } else if (*content) {
        auto loaded = parse(**content, document_.actor_id());
        if (loaded) {
            on_disk = loaded->heads();
            document_.merge(std::move(*loaded));
        } else if (auto moved = move_aside(path_, loaded.error().message); !moved) {
            return std::unexpected(moved.error());
        }
    }
    // After the merge the document contains what the file had, so replacing the file loses
    // nothing; when the file already has the document's heads, the write is skipped.
    if (on_disk.lacks_some_of(document_.heads())) {
        const auto bytes = document_.save();
        if (auto written = fs::replace_file(path_, bytes, 0600); !written) {
            return std::unexpected(PersistError{fmt::format("cannot write document file {}: {}", path_.string(),
                                                            written.error().message())});
        }
        on_disk = document_.heads();
    }
    file_heads_ = std::move(on_disk);
    // What is there now is what was written or merged in, under the lock.
    if (::stat(path_.c_str(), &status) == 0) {
        last_seen_ = FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
        merged_ = last_seen_;
    } else {
        merged_.reset();
    }
    return {};
}

// Works without the lock in the usual case and takes it when the bytes cannot be parsed. True
// means that the merge changed the document, false that there was nothing to take in.
std::expected<bool, PersistError> PersistedDocument::reload_and_merge() {
    struct ::stat status {};
    if (::stat(path_.c_str(), &status) != 0) {
        if (errno == ENOENT) return false;
        return std::unexpected(PersistError{fmt::format("cannot read document file {}: {}", path_.string(), os_error(errno))});
    }
    if (last_seen_ && *last_seen_ == FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim}) {
        return false;
    }
    auto content = read_document_file(path_);
    if (!content) return std::unexpected(content.error());
    if (!*content) return false;
    auto loaded = parse(**content, document_.actor_id());
    if (!loaded) {
        // Decide under the lock: a saver may have replaced the file since.
        auto lock = FileLock::acquire(lock_path_);
        if (!lock && read_only_) {
            // Not ours to move; read again when it changes.
            last_seen_ = FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
            return false;
        }
        if (!lock) return std::unexpected(lock.error());
        // Read a second time because the first bytes were taken without the lock; a file replaced
        // since then may parse now, and is then merged as usual.
        content = read_document_file(path_);
        if (!content) return std::unexpected(content.error());
        if (!*content) return false;
        loaded = parse(**content, document_.actor_id());
        if (!loaded) {
            if (auto moved = move_aside(path_, loaded.error().message); !moved) return std::unexpected(moved.error());
            // The file is gone from its path, so what was known of it is forgotten; the next save
            // finds no match and starts from empty heads.
            last_seen_.reset();
            merged_.reset();
            file_heads_ = {};
            return false;
        }
    }
    file_heads_ = loaded->heads();
    const bool changed = document_.merge(std::move(*loaded));
    // The status that came with the bytes, not the earlier stat: were the file replaced between
    // the two, the older identity would describe content that was not merged.
    const auto& seen = (*content)->status;
    last_seen_ = FileIdentity{seen.st_dev, seen.st_ino, seen.st_size, seen.st_mtim};
    merged_ = last_seen_;
    return changed;
}

}  // namespace vorn::ui::persist
