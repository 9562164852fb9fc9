#pragma once
// A real OpenSSH sshd for tests: listens on a free 127.0.0.1 port with its
// own configuration, host keys (ed25519, ecdsa, rsa) and authorized keys in a
// temporary directory, logs to a file there, and is stopped by its pid.
// It needs root (pty shells, the test account) and /run/sshd.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "paths.hpp"

namespace ondrel::testing {

// The account the fixture creates (idempotently) for logins.
struct SshTestAccount {
    static constexpr const char* user = "ondrel-ssh-test";
    static constexpr const char* password = "ondrel-test-pw-7Qx";
};

struct SshdOptions {
    // Host key types offered, in the server's order ("ed25519", "ecdsa", "rsa").
    std::vector<std::string> host_keys = {"ed25519", "ecdsa", "rsa"};
    // Extra sshd_config lines.
    std::vector<std::string> extra_config;
};

class SshdServer {
public:
    // Why a test cannot use a real sshd here (not root, no sshd), or nothing.
    static std::optional<std::string> unavailable_reason();

    explicit SshdServer(SshdOptions options = {});
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;
    SshdServer& operator=(const SshdServer&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

    // The public host key file of one type ("ed25519", ...).
    std::filesystem::path host_public_key(const std::string& type) const;
    // "SHA256:..." of a public key file, as ssh-keygen computes it.
    static std::string fingerprint_of(const std::filesystem::path& public_key);

    // A new client key pair in the server's directory whose public half is
    // authorized for the test account; returns the private key's path.
    std::filesystem::path add_client_key(const std::string& type, const std::string& passphrase = "");

    // Everything the server logged so far.
    std::string log() const;

    void stop();

private:
    void write_config(const SshdOptions& options);
    void launch();

    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    int key_count_ = 0;
};

// Runs a command through /bin/sh; throws when it fails.
void run_checked(const std::string& command);

}  // namespace ondrel::testing
