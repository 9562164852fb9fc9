#pragma once
// The floor the worker is held against: libssh on one thread in blocking
// mode, no queues, no event loop of ours. Same sshd, same pty and shell
// requests as the worker.

#include <libssh/libssh.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace ondrel::bench {

struct BareTarget {
    std::uint16_t port = 0;
    std::string user;
    std::filesystem::path client_key;
    std::string host_key_fingerprint;  // "SHA256:...", checked before authenticating
};

class BareLibssh {
public:
    // Connects, checks the host key, authenticates and starts a shell on a
    // pty; exits the benchmark on any failure (a reference that cannot run
    // has no figure).
    explicit BareLibssh(const BareTarget& target);
    ~BareLibssh();
    BareLibssh(const BareLibssh&) = delete;
    BareLibssh& operator=(const BareLibssh&) = delete;

    void write(const std::string& text);
    void read_until(const std::string& needle);
    // Reads until the channel ends; the number of bytes.
    std::size_t drain_to_end();
    // One byte to `cat` and its echo back; microseconds.
    double round_trip();

private:
    ssh_session session_ = nullptr;
    ssh_channel channel_ = nullptr;
};

}  // namespace ondrel::bench
