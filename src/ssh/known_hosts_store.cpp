// The pin store: where the file lives, how it and its directory are checked,
// and how pins are read, judged, added and removed. Every call reads the file
// afresh; only trust and forget write it, each as one atomic replacement.

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ssh/host_key_problem.hpp"
#include "ssh/known_hosts_records.hpp"
#include "vorn/fs/files.hpp"
#include "vorn/fs/paths.hpp"

namespace ondrel::ssh {

namespace {

constexpr std::string_view file_name = "known-hosts.json";
constexpr ::mode_t file_mode = 0600;
// Mask of the permission bits that must all be clear on the file and on its directory.
constexpr ::mode_t group_or_other = 0077;

std::string os_error(int code) { return std::strerror(code); }

// The status of a path itself, a symbolic link not followed.
std::expected<struct ::stat, int> link_status(const std::filesystem::path& path) {
    struct ::stat status {};
    // lstat reports on the link itself, so a symbolic link fails the S_ISDIR and S_ISREG tests of
    // the callers even when its target would pass.
    if (::lstat(path.c_str(), &status) != 0) return std::unexpected(errno);
    return status;
}

// Compares host byte for byte, so "Example" and "example" are different pins. When a pair occurs
// twice, the earlier entry counts. The result points into pins.entries and must not be used after
// that vector changes.
const KnownHostEntry* first_pin(const KnownHosts& pins, std::string_view host, std::uint16_t port) {
    for (const auto& entry : pins.entries) {
        if (entry.host == host && entry.port == port) return &entry;
    }
    return nullptr;
}

}  // namespace

std::expected<std::filesystem::path, std::string> KnownHosts::store_path() {
    // A set variable decides alone: if its path is refused, the error is returned and the default
    // location is not tried. That includes a variable set to nothing, whose empty path check_path
    // refuses.
    if (const char* named = std::getenv("ONDREL_SSH_KNOWN_HOSTS")) {
        std::filesystem::path path(named);
        if (auto checked = check_path(path); !checked) return std::unexpected(checked.error());
        return path;
    }
    auto state = vorn::fs::state_dir();
    if (!state) return std::unexpected("no private state directory is available for SSH host trust");
    const auto dir = *state / "vorn" / "ondrel";
    if (auto status = link_status(dir); !status) {
        // Only a missing directory is created; another failure, such as a denied lookup, is
        // reported as it is.
        if (status.error() != ENOENT) return std::unexpected(os_error(status.error()));
        if (auto created = vorn::fs::create_private_dir(dir); !created) {
            return std::unexpected(created.error().message());
        }
    }
    // Runs for a directory just created as well as for one that was already there.
    if (auto checked = check_parent(dir); !checked) return std::unexpected(checked.error());
    auto path = dir / file_name;
    if (auto checked = check_path(path); !checked) return std::unexpected(checked.error());
    return path;
}

std::expected<void, std::string> KnownHosts::check_parent(const std::filesystem::path& dir) {
    auto status = link_status(dir);
    if (!status) return std::unexpected(os_error(status.error()));
    if (!S_ISDIR(status->st_mode)) return std::unexpected("SSH host-key store parent must be a real directory");
    return permission_error(*status, "SSH host-key store parent");
}

std::expected<void, std::string> KnownHosts::check_path(const std::filesystem::path& path) {
    // "/" and "" have no parent; a bare file name has an empty one.
    if (path.empty() || !path.has_relative_path() || path.parent_path().empty()) {
        return std::unexpected("SSH host-key store has no private parent directory");
    }
    // The parent is judged first and must exist, while the file itself may be absent.
    if (auto parent = check_parent(path.parent_path()); !parent) return parent;
    auto status = link_status(path);
    if (!status) {
        // No file yet is a valid state: load then gives an empty store, and the first trust
        // creates the file.
        if (status.error() == ENOENT) return {};
        return std::unexpected(os_error(status.error()));
    }
    if (!S_ISREG(status->st_mode)) return std::unexpected("SSH host-key store must be a regular file");
    return permission_error(*status, "SSH host-key store");
}

std::expected<void, std::string> KnownHosts::permission_error(const struct ::stat& status, std::string_view label) {
    // For example, mode 0644 leaves 0044 under the mask and is refused, while 0600 leaves 0 and
    // passes.
    if ((status.st_mode & group_or_other) != 0) {
        return std::unexpected(std::string(label) + " must not be accessible to group or other users");
    }
    return {};
}

std::expected<KnownHosts, std::string> KnownHosts::load(const std::filesystem::path& path) {
    if (auto checked = check_path(path); !checked) return std::unexpected(checked.error());
    auto bytes = vorn::fs::read_file(path);
    if (!bytes) {
        // check_path lets a missing file through, so its absence shows up here and means no pins.
        if (bytes.error() == std::errc::no_such_file_or_directory) return KnownHosts{};
        return std::unexpected(bytes.error().message());
    }
    auto pins = KnownHosts::parse(*bytes);
    // Content that does not parse is an error and not an empty store. Otherwise the next trust
    // would replace the file and lose the pins in it.
    if (!pins) return std::unexpected(pins.error().display());
    return std::move(*pins);
}

std::expected<void, std::string> KnownHosts::save(const std::filesystem::path& path, const KnownHosts& pins) {
    if (auto checked = check_path(path); !checked) return checked;
    if (auto replaced = vorn::fs::replace_file(path, pins.to_pretty_json(), file_mode); !replaced) {
        return std::unexpected(replaced.error().message());
    }
    // Checks the file now in place. An error from this line comes after the replacement, so the
    // new pins may already be on disk.
    return check_path(path);
}

// Gives nullopt only when the first pin for the host and port equals observed in both algorithm
// and fingerprint. Works on the pins passed in and reads no file.
std::optional<HostKeyProblem> KnownHosts::check(const KnownHosts& pins, std::string_view host, std::uint16_t port,
                                                HostKeyIdentity observed) {
    const KnownHostEntry* pin = first_pin(pins, host, port);
    if (pin == nullptr) return HostKeyProblem(HostKeyProblem::NeedsTrust{std::move(observed)});
    if (pin->identity == observed) return std::nullopt;
    return HostKeyProblem(HostKeyProblem::Changed{pin->identity, std::move(observed)});
}

std::expected<void, std::string> KnownHosts::trust(const std::filesystem::path& path, std::string_view host,
                                                   std::uint16_t port, const HostKeyIdentity& identity) {
    auto pins = load(path);
    if (!pins) return std::unexpected(pins.error());
    if (const KnownHostEntry* pin = first_pin(*pins, host, port)) {
        // Trusting the same identity again succeeds without writing. A different one is refused,
        // so a changed key is replaced only by forget followed by trust.
        if (pin->identity == identity) return {};
        return std::unexpected("a different trusted host key already exists; forget it before retrusting");
    }
    pins->entries.push_back(KnownHostEntry{std::string(host), port, identity});
    return save(path, *pins);
}

std::expected<bool, std::string> KnownHosts::forget(const std::filesystem::path& path, std::string_view host,
                                                    std::uint16_t port) {
    auto pins = load(path);
    if (!pins) return std::unexpected(pins.error());
    // Removes every match, not just the first. If a duplicate stayed behind, it would become the
    // first pin and the host would still be trusted.
    const auto removed = std::erase_if(
        pins->entries, [&](const KnownHostEntry& entry) { return entry.host == host && entry.port == port; });
    // false means there was nothing to forget, and the file is left untouched.
    if (removed == 0) return false;
    if (auto saved = save(path, *pins); !saved) return std::unexpected(saved.error());
    return true;
}

}  // namespace ondrel::ssh
