/*
 * Drives one shell over libssh with blocking calls on the calling thread. The constructor goes
 * through connecting, the host key check, login and the shell request in that order, so a finished
 * object has a usable channel. All reading methods take from that same channel, and what one of
 * them consumes is gone for the next. The failures checked here end the process through fail().
 */
#include "bare_libssh.hpp"

#include "ssh/known_hosts_records.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace ondrel::bench {

namespace {

// std::exit doesn't unwind the stack, so no BareLibssh destructor runs for a local object. The
// session is null only when ssh_new() failed and there is no error text to ask for.
[[noreturn]] void fail(ssh_session session, const std::string& what) {
    std::cerr << "bare libssh: " << what << ": " << (session != nullptr ? ssh_get_error(session) : "") << "\n";
    std::exit(1);
}

std::string fingerprint(ssh_session session) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK) fail(session, "server key");
    std::string result = ssh::HostKeyIdentity::of_key(key).fingerprint;
    ssh_key_free(key);
    return result;
}

}  // namespace

BareLibssh::BareLibssh(const BareTarget& target) : session_(ssh_new()) {
    if (session_ == nullptr) fail(nullptr, "ssh_new");
    // Turns off libssh's reading of configuration files, so the machine's SSH settings can't
    // change the connection. It has to be set before ssh_connect().
    const int no = 0;
    const unsigned int port = target.port;
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session_, SSH_OPTIONS_USER, target.user.c_str());
    if (ssh_connect(session_) != SSH_OK) fail(session_, "connect");
    if (fingerprint(session_) != target.host_key_fingerprint) fail(session_, "host key does not match its pin");
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(target.client_key.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
        fail(session_, "client key");
    }
    const int auth = ssh_userauth_publickey(session_, nullptr, key);
    ssh_key_free(key);
    if (auth != SSH_AUTH_SUCCESS) fail(session_, "authentication");
    channel_ = ssh_channel_new(session_);
    if (channel_ == nullptr || ssh_channel_open_session(channel_) != SSH_OK ||
        ssh_channel_request_pty_size(channel_, "xterm-256color", 80, 24) != SSH_OK ||
        ssh_channel_request_shell(channel_) != SSH_OK) {
        fail(session_, "shell");
    }
}

BareLibssh::~BareLibssh() {
    ssh_disconnect(session_);  // frees the channel
    ssh_free(session_);
}

void BareLibssh::write(const std::string& text) {
    // A short write counts as a failure and isn't continued.
    if (ssh_channel_write(channel_, text.data(), static_cast<std::uint32_t>(text.size())) !=
        static_cast<int>(text.size())) {
        fail(session_, "write");
    }
}

void BareLibssh::read_until(const std::string& needle) {
    // Kept across reads because the needle may straddle two chunks. Bytes behind it in the last
    // chunk are dropped.
    std::string seen;
    char buffer[4096];
    while (seen.find(needle) == std::string::npos) {
        const int n = ssh_channel_read(channel_, buffer, sizeof buffer, 0);
        if (n <= 0) fail(session_, "read");
        seen.append(buffer, static_cast<std::size_t>(n));
    }
}

std::size_t BareLibssh::drain_to_end() {
    std::vector<char> buffer(65'536);
    std::size_t total = 0;
    while (true) {
        const int n = ssh_channel_read(channel_, buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0);
        if (n == SSH_ERROR) fail(session_, "read");
        // Zero bytes alone don't end the loop; the channel must also have reached its end.
        if (n == 0 && ssh_channel_is_eof(channel_) != 0) break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

double BareLibssh::round_trip() {
    const auto start = std::chrono::steady_clock::now();
    write("k");
    char buffer[64];
    while (true) {
        const int n = ssh_channel_read(channel_, buffer, sizeof buffer, 0);
        if (n <= 0) fail(session_, "read");
        // Other bytes are skipped, but a 'k' left over from earlier output would end the timing
        // early, so such output should be read first.
        if (std::find(buffer, buffer + n, 'k') != buffer + n) break;
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace ondrel::bench
