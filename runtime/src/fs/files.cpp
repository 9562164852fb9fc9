/*
 * Replaces and reads files through POSIX calls and hands their errno back as an error code.
 * replace_file fills a uniquely named temporary beside the target, syncs it, renames it over the
 * target and syncs the directory, so whoever opens the path gets the old content or the new, not a
 * mix. A crash on the way can leave the temporary behind; remove_stale_temporaries finds it by the
 * same prefix and length. Reading takes status and bytes from one descriptor, and
 * create_private_dir makes a directory with mode 0700.
 */
#include "vorn/fs/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

namespace vorn::fs {

namespace {

// Call it right after the failing call, before another one can overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Closes the descriptor when it goes, unless released.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        // Negative after a failed open or an earlier close(), when there is nothing to close.
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Closes now, reporting the error close(2) may give for delayed writes.
    [[nodiscard]] std::expected<void, std::error_code> close() {
        int fd = fd_;
        // Given up before the call, so the destructor does not close the number again even if
        // close fails; Linux frees it either way, and another thread may already have it.
        fd_ = -1;
        if (::close(fd) != 0) {
            return std::unexpected(last_error());
        }
        return {};
    }

private:
    int fd_;
};

// write may take less than it is given: of 10,000 bytes it may accept 4,096, and the next turn
// then offers the remaining 5,904 from there. Empty input makes no call and succeeds.
std::expected<void, std::error_code> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_error());
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Syncing a file does not cover its directory entry; this makes a rename in `dir` last through a
// crash.
std::expected<void, std::error_code> sync_directory(const std::filesystem::path& dir) {
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::unexpected(last_error());
    }
    if (::fsync(fd.get()) != 0) {
        return std::unexpected(last_error());
    }
    return fd.close();
}

// mkstemp's six replaced characters.
constexpr std::string_view temporary_suffix = "XXXXXX";

// ".{file name}.tmp-": hidden, and tied to the file it replaces.
std::string temporary_prefix(const std::filesystem::path& path) {
    // Appended piecewise: gcc 12 at -O3 misreads operator+ chains (-Wrestrict).
    std::string leaf = ".";
    // "settings.json" gives ".settings.json.tmp-".
    leaf += path.filename().string();
    leaf += ".tmp-";
    return leaf;
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
    std::filesystem::path dir = path.parent_path();
    // A bare name such as "a.txt" has an empty parent path, which open and the directory iterator
    // would not accept.
    return dir.empty() ? std::filesystem::path(".") : dir;
}

}  // namespace

std::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes, ::mode_t mode) {
    // A path ending in a slash, such as "dir/", has no file name, and neither has an empty one.
    if (!path.has_filename()) {
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    }
    // The temporary has to be in the target's own directory, because rename does not work across
    // file systems.
    const std::filesystem::path dir = directory_of(path);
    // Unique, so two writers never share a temporary file.
    std::string leaf = temporary_prefix(path);
    leaf += temporary_suffix;
    std::string temp_name = (dir / leaf).string();
    // mkstemp writes the characters it chose into temp_name, so the later unlink and rename use
    // the real name.
    int raw_fd = ::mkstemp(temp_name.data());
    if (raw_fd < 0) {
        return std::unexpected(last_error());
    }
    FileDescriptor fd(raw_fd);
    // The error is passed in as a value, read before unlink runs and can change errno.
    auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
        ::unlink(temp_name.c_str());
        return std::unexpected(error);
    };
    // mkstemp creates the file for its owner alone. fchmod sets `mode` exactly, without the umask,
    // and does so before the rename, so the target does not show up with the wrong mode.
    if (::fchmod(fd.get(), mode) != 0) {
        return fail(last_error());
    }
    if (auto written = write_all(fd.get(), bytes); !written) {
        return fail(written.error());
    }
    // The data must be on disk before the name points to it; otherwise a crash after the rename
    // could leave an empty or partial file in place of the old one.
    if (::fsync(fd.get()) != 0) {
        return fail(last_error());
    }
    // Closed before the rename, so that a delayed write error still leaves the old file untouched.
    if (auto closed = fd.close(); !closed) {
        return fail(closed.error());
    }
    if (::rename(temp_name.c_str(), path.c_str()) != 0) {
        return fail(last_error());
    }
    // An error from here comes after the rename: the new content is in place, but it may not last
    // through a crash.
    return sync_directory(dir);
}

std::expected<void, std::error_code> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                                  ::mode_t mode) {
    return replace_file(path,
                        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                      bytes.size()),
                        mode);
}

std::expected<std::vector<std::filesystem::path>, std::error_code> remove_stale_temporaries(
    const std::filesystem::path& path) {
    const std::string prefix = temporary_prefix(path);
    auto is_ours = [&](std::string_view name) {
        // For "a.txt" the prefix has 11 characters, so a match has 17, the last six being letters
        // or digits. The match cannot tell a left-over from a temporary in use, so no writer of
        // `path` may be at work meanwhile.
        if (name.size() != prefix.size() + temporary_suffix.size() || !name.starts_with(prefix)) return false;
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    };
    std::vector<std::filesystem::path> removed;
    std::error_code error;
    std::filesystem::directory_iterator entries(directory_of(path), error);
    if (error) return std::unexpected(error);
    for (const auto& entry : entries) {
        if (!is_ours(entry.path().filename().string())) continue;
        struct stat status {};
        // lstat does not follow links, so a symbolic link or directory with a matching name is
        // left alone.
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        if (::unlink(entry.path().c_str()) != 0) {
            // Someone else removed it first; it is skipped and not listed as removed here.
            if (errno == ENOENT) continue;
            return std::unexpected(last_error());
        }
        removed.push_back(entry.path());
    }
    return removed;
}

std::expected<FileContent, std::error_code> read_file_with_status(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::unexpected(last_error());
    }
    FileContent content;
    // Asked of the descriptor, not the path, so status and bytes belong to the same file even if
    // the path is replaced meanwhile.
    if (::fstat(fd.get(), &content.status) != 0) {
        return std::unexpected(last_error());
    }
    // Read straight into the text, made as long as the file says plus one
    // byte to see its end in: a file of megabytes then costs neither the
    // regrowth of the text nor a copy through a buffer. Grows when the file
    // does meanwhile.
    constexpr std::size_t chunk = 64 * 1024;
    // Pipes and many files under /proc report size 0 although they have content; those start with
    // one chunk.
    const bool sized = S_ISREG(content.status.st_mode) && content.status.st_size > 0;
    std::size_t used = 0;
    content.bytes.resize(sized ? static_cast<std::size_t>(content.status.st_size) + 1 : chunk);
    for (;;) {
        // Must come before the read: with no space left, read would be asked for 0 bytes, return 0
        // and look like the end. A 100-byte file gets 101 bytes, so its second read finds the end
        // without growing; if it grew meanwhile, the full 101 become 65,637.
        if (used == content.bytes.size()) {
            content.bytes.resize(used + std::max(used, chunk));
        }
        ssize_t n = ::read(fd.get(), content.bytes.data() + used, content.bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_error());
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    // Cuts off the unused tail, including the extra byte.
    content.bytes.resize(used);
    return content;
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
    auto content = read_file_with_status(path);
    if (!content) {
        return std::unexpected(content.error());
    }
    return std::move(content->bytes);
}

std::expected<void, std::error_code> create_private_dir(const std::filesystem::path& path) {
    struct stat status {};
    // lstat looks at the path itself, so a symbolic link is refused with not_a_directory even if
    // it leads to a directory.
    if (::lstat(path.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            return std::unexpected(std::make_error_code(std::errc::not_a_directory));
        }
        return {};
    }
    if (errno != ENOENT) {
        return std::unexpected(last_error());
    }
    std::error_code error;
    // The root directory is its own parent, and a bare name has none. Missing parents get the
    // default mode under the umask; only the last directory is made 0700.
    if (path.has_parent_path() && path.parent_path() != path) {
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            return std::unexpected(error);
        }
    }
    if (::mkdir(path.c_str(), 0700) != 0) {
        // Another process may have made it in the meantime; that is fine.
        if (errno != EEXIST) {
            return std::unexpected(last_error());
        }
        // Runs the checks again, because what appeared in the meantime may not be a directory.
        return create_private_dir(path);
    }
    // mkdir's mode passes through the umask; 0700 is wanted exactly.
    if (::chmod(path.c_str(), 0700) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

}  // namespace vorn::fs
