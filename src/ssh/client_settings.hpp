#pragma once
// The settings every SSH connection is opened with, and how they are handed
// to libssh. The algorithm lists are in order of preference; libssh offers
// only what it implements, so each list is filtered to those names first.

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::ssh {

enum class AlgorithmKind { KeyExchange, HostKey, Cipher, Mac, Compression };

struct AlgorithmList {
    AlgorithmKind kind;
    std::span<const std::string_view> names;
};

inline constexpr std::string_view key_exchange_algorithms[] = {
    "mlkem768x25519-sha256",
    "curve25519-sha256",
    "curve25519-sha256@libssh.org",
    "diffie-hellman-group-exchange-sha256",
    "diffie-hellman-group18-sha512",
    "diffie-hellman-group17-sha512",
    "diffie-hellman-group16-sha512",
    "diffie-hellman-group15-sha512",
    "diffie-hellman-group14-sha256",
    // Markers; libssh adds the client ones itself and knows no others.
    "ext-info-c",
    "ext-info-s",
    "kex-strict-c-v00@openssh.com",
    "kex-strict-s-v00@openssh.com",
};

inline constexpr std::string_view host_key_algorithms[] = {
    "ssh-ed25519",  "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521",
    "rsa-sha2-512", "rsa-sha2-256",        "ssh-rsa",
};

inline constexpr std::string_view cipher_algorithms[] = {
    "chacha20-poly1305@openssh.com", "aes256-gcm@openssh.com", "aes256-ctr", "aes192-ctr", "aes128-ctr",
};

inline constexpr std::string_view mac_algorithms[] = {
    "hmac-sha2-512-etm@openssh.com",
    "hmac-sha2-256-etm@openssh.com",
    "hmac-sha2-512",
    "hmac-sha2-256",
};

inline constexpr std::string_view compression_algorithms[] = {"none", "zlib", "zlib@openssh.com"};

struct ClientSettings {
    std::uint64_t rekey_bytes = 1'073'741'824;  // libssh applies one limit to each direction
    std::chrono::seconds rekey_time{3600};
    std::chrono::seconds inactivity_timeout{3600};
    std::uint32_t max_packet_size = 32'768;  // libssh's own channel packet size, not settable
};

// The names of one list that this libssh implements, in the list's order.
[[nodiscard]] std::vector<std::string_view> supported_algorithms(AlgorithmKind kind,
                                                                std::span<const std::string_view> names);

// Comma-joined supported names: what libssh is offered.
[[nodiscard]] std::string offered_algorithms(AlgorithmKind kind, std::span<const std::string_view> names);

// Puts the settings, the algorithm lists and the user name on a new session.
// Reading ~/.ssh/config is switched off. Errors carry libssh's text.
[[nodiscard]] std::expected<void, std::string> apply_client_settings(ssh_session session,
                                                                     const ClientSettings& settings,
                                                                     const std::string& user);

}  // namespace ondrel::ssh
