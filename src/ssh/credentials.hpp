#pragma once
// The one authentication method of an SSH session, found when the session
// starts: a password from the environment, or a private-key file (named by
// the environment or one of the user's usual key files) with an optional
// passphrase. Nothing here is stored; the value moves into the worker.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssh/secret.hpp"

namespace ondrel::ssh {

class SshCredentials {
public:
    struct Password {
        Secret password;
    };
    struct KeyFile {
        std::filesystem::path path;
        std::optional<Secret> passphrase;
    };
    using Value = std::variant<Password, KeyFile>;

    SshCredentials(Password password) : value_(std::move(password)) {}
    SshCredentials(KeyFile key_file) : value_(std::move(key_file)) {}

    [[nodiscard]] const Value& value() const { return value_; }
    [[nodiscard]] Value& value() { return value_; }
    template <typename T>
    [[nodiscard]] const T* get_if() const { return std::get_if<T>(&value_); }
    template <typename T>
    [[nodiscard]] T* get_if() { return std::get_if<T>(&value_); }

private:
    Value value_;
};

// Which secret a profile authenticates with.
enum class SshAuthMethod { Password, PublicKey };

// The default private-key names, in the order they are tried.
inline constexpr std::string_view default_key_names[] = {"id_ed25519", "id_ecdsa"};

// `home`/.ssh/`name` for each default name, in order.
[[nodiscard]] std::vector<std::filesystem::path> default_identity_paths(const std::filesystem::path& home);

// The default key paths under $HOME (relative to the current directory when
// HOME is unset).
[[nodiscard]] std::vector<std::filesystem::path> default_key_candidates();

// Reads ONDREL_SSH_PASSWORD for password profiles; ONDREL_SSH_KEY (else the
// first candidate that exists) and ONDREL_SSH_KEY_PASSPHRASE for key profiles.
[[nodiscard]] std::expected<SshCredentials, std::string> resolve_credentials(
    SshAuthMethod method, std::span<const std::filesystem::path> candidates);

}  // namespace ondrel::ssh
