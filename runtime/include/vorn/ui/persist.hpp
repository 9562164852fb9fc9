#pragma once
// The application's document on disk: $XDG_DATA_HOME/vorn/ondrel/document.vdoc
// (else ~/.local/share/…), the directory created with mode 0700, the file
// written with mode 0600, every save a whole-file atomic replacement.
//
// Several instances of the application may share the file. A save first
// merges what is on disk into the document and writes the union, under an
// exclusive lock on a lock file beside it, so no instance loses another's
// changes; `reload_and_merge`, called about once a second, brings in what
// the others saved since.
//
// A document file that cannot be read (truncated, corrupt, another version)
// is never overwritten: it is moved aside to a name with the time
// ("document.vdoc.unreadable-20261219T031600Z"), both paths are logged, and
// the document starts (or goes on) without it.
//
// A save that dies midway leaves its temporary file beside the document; the
// next open or save, holding the lock, removes such leftovers of this file.
//
// A document in a directory where the lock file cannot be made (one the user
// may not write) is opened for reading only: `read_only` says why, a warning
// is logged, nothing on disk is changed, and a save that has changes to write
// fails with that reason until the lock can be had again.

#include <sys/stat.h>

#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/ui/doc.hpp"

namespace vorn::ui::persist {

inline constexpr std::string_view document_file_name = "document.vdoc";

struct PersistError {
    std::string message;
};

class PersistedDocument {
public:
    // Queries.
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] doc::Document& document() { return document_; }
    [[nodiscard]] const doc::Document& document() const { return document_; }
    // Whether the document holds changes the file has not seen yet.
    [[nodiscard]] bool changed_since_save() const;
    // Why changes cannot be saved; nothing while they can.
    [[nodiscard]] const std::optional<std::string>& read_only() const { return read_only_; }

    // Changes.
    // Commits the open transaction, merges the file's state in and, when the
    // file then still lacks something, replaces it with the merged state.
    [[nodiscard]] std::expected<void, PersistError> save();
    // Merges the file's state in when the file changed since it was last
    // read or written; answers whether the document changed.
    [[nodiscard]] std::expected<bool, PersistError> reload_and_merge();

private:
    friend std::expected<PersistedDocument, PersistError> open_file(const std::filesystem::path& path);

    struct FileIdentity {
        ::dev_t device = 0;
        ::ino_t inode = 0;
        ::off_t size = 0;
        std::timespec modified{};
        bool operator==(const FileIdentity& other) const;
    };

    explicit PersistedDocument(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
    std::filesystem::path lock_path_;
    doc::Document document_;
    doc::Heads file_heads_;
    std::optional<FileIdentity> last_seen_;
    // The file whose whole state the document holds: a save finding it
    // unchanged need not read it again.
    std::optional<FileIdentity> merged_;
    std::optional<std::string> read_only_;
};

// Opens the application's document under the per-user data directory.
[[nodiscard]] std::expected<PersistedDocument, PersistError> open();
// Opens the document kept in `path` (its directory is created when missing).
[[nodiscard]] std::expected<PersistedDocument, PersistError> open_file(const std::filesystem::path& path);

}  // namespace vorn::ui::persist
