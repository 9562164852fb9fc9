#pragma once
// Whole-file operations with the operating system's errors as values.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vorn::fs {

// Replaces the file at `path` with exactly `bytes` and the permission bits
// `mode` (the umask does not apply), so that a reader sees either the old
// file or the new one, never a mix: a temporary file in the same directory is
// written and synced, renamed over the target, and the directory is synced.
// A symbolic link at `path` is replaced, not followed. On failure the target
// is untouched and the temporary file is removed.
[[nodiscard]] std::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                               std::span<const std::uint8_t> bytes,
                                                               ::mode_t mode);
[[nodiscard]] std::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                               std::string_view bytes, ::mode_t mode);

// Removes the temporary files that `replace_file` of `path` leaves when its
// process dies mid-write (".{file name}.tmp-" and six letters or digits,
// regular files only) and answers the paths removed. Only for a caller that
// knows no other writer of `path` is at work, such as the holder of a lock
// every writer takes.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, std::error_code> remove_stale_temporaries(
    const std::filesystem::path& path);

// The whole content of a file (symbolic links followed).
[[nodiscard]] std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// The whole content of a file and the status of the file it was read from
// (taken from the same open descriptor, so the two always belong together).
struct FileContent {
    std::string bytes;
    struct ::stat status {};
};
[[nodiscard]] std::expected<FileContent, std::error_code> read_file_with_status(const std::filesystem::path& path);

// Creates `path` with every missing ancestor (ancestors with the default mode,
// 0777 less the umask) and gives the last directory the mode 0700 when this
// call created it. An existing directory is left as it is; an existing entry
// that is not a directory is the error "not a directory".
[[nodiscard]] std::expected<void, std::error_code> create_private_dir(const std::filesystem::path& path);

}  // namespace vorn::fs
