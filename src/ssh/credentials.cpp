/*
 * Picks the secret an SSH session logs in with, from environment variables and the disk. A
 * password request needs its variable alone; a key request settles on a path, first from the
 * environment, then from the caller's candidates. Key files are looked up but not opened, so a
 * wrong passphrase goes unnoticed here.
 */
#include "ssh/credentials.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "text/text.hpp"

namespace ondrel::ssh {

namespace {

// An environment variable as text: absent when unset or not valid UTF-8.
std::optional<std::string_view> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string_view text(value);
    if (!text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

// Succeeds for whatever stat can reach, following symlinks; read permission on the file itself is
// not tested.
bool status_readable(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

std::vector<std::filesystem::path> default_identity_paths(const std::filesystem::path& home) {
    std::vector<std::filesystem::path> paths;
    for (std::string_view name : default_key_names) {
        paths.push_back(home / ".ssh" / name);
    }
    return paths;
}

std::vector<std::filesystem::path> default_key_candidates() {
    const char* home = std::getenv("HOME");
    // With HOME unset the first candidate becomes .ssh/id_ed25519.
    return default_identity_paths(home != nullptr ? std::filesystem::path(home) : std::filesystem::path());
}

std::expected<SshCredentials, std::string> resolve_credentials(SshAuthMethod method,
                                                               std::span<const std::filesystem::path> candidates) {
    if (method == SshAuthMethod::Password) {
        auto password = env_text("ONDREL_SSH_PASSWORD");
        if (!password) return std::unexpected("no SSH password: set ONDREL_SSH_PASSWORD");
        return SshCredentials(SshCredentials::Password{Secret(*password)});
    }

    std::optional<std::filesystem::path> path;
    // A named path wins without a look at the disk, so a missing file does not fall back to the
    // candidates.
    if (auto named = env_text("ONDREL_SSH_KEY")) {
        path = std::filesystem::path(*named);
    } else {
        for (const auto& candidate : candidates) {
            if (status_readable(candidate)) {
                path = candidate;
                break;
            }
        }
    }
    if (!path) return std::unexpected("no SSH key: set ONDREL_SSH_KEY or add ~/.ssh/id_ed25519");

    std::optional<Secret> passphrase;
    // Unset or invalid UTF-8 leaves the passphrase absent, which is not an error.
    if (auto text = env_text("ONDREL_SSH_KEY_PASSPHRASE")) passphrase.emplace(*text);
    return SshCredentials(SshCredentials::KeyFile{std::move(*path), std::move(passphrase)});
}

}  // namespace ondrel::ssh
