/*
 * Runs a private sshd for a test. The constructor prepares the login account, the host keys and an
 * authorized_keys file, then writes a configuration and launches the server, repeating these last
 * two steps with a new port when the server does not come up. A non-negative pid_ means a child
 * that has accepted a connection; launch sets it, stop clears it, and the constructor's retry loop
 * depends on it. Keys and configuration must exist before launch, and clients can be authorized
 * afterwards through add_client_key.
 */
#include "sshd_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ondrel::testing {

namespace {

constexpr const char* sshd_binary = "/usr/sbin/sshd";
constexpr auto ready_timeout = std::chrono::seconds(10);

// Single quotes keep the shell from expanding anything, but cannot contain a single quote
// themselves. Each one therefore closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Reads until the pipe ends before calling pclose, which waits for the command and gives its
// status. A non-zero status throws, so a caller only gets the output of a command that succeeded.
std::string capture(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    if (::pclose(pipe) != 0) throw std::runtime_error("command failed: " + command);
    return out;
}

bool accepts_connections(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Creates the login account once per machine; several test processes may
// race here, so the check and the change run under one lock.
void ensure_test_account() {
    const std::string user = SshTestAccount::user;
    // The semicolon ends the "id or useradd" part, so chpasswd runs even when the account exists
    // and sets the expected password again. The user and password are quoted twice, once for the
    // inner sh and once for the shell that starts flock.
    run_checked("flock /run/lock/ondrel-ssh-test-account.lock sh -c " +
                shell_quote("id -u " + user + " >/dev/null 2>&1 || useradd -m -s /bin/bash " + user +
                            "; echo " + shell_quote(user + ":" + SshTestAccount::password) +
                            " | chpasswd"));
}

}  // namespace

void run_checked(const std::string& command) {
    // This is a wait status, not a plain exit code: exit code 1 arrives as 256, and a failure to
    // start the shell as -1. Comparing with zero covers them all.
    int status = std::system(command.c_str());
    if (status != 0) throw std::runtime_error("command failed: " + command);
}

std::optional<std::string> SshdServer::unavailable_reason() {
    if (::geteuid() != 0) return "sshd tests need root (pty shells, the test account)";
    if (::access(sshd_binary, X_OK) != 0) return "no /usr/sbin/sshd (openssh-server)";
    return std::nullopt;
}

SshdServer::SshdServer(SshdOptions options) {
    if (auto reason = unavailable_reason()) throw std::runtime_error(*reason);
    ::mkdir("/run/sshd", 0755);
    ensure_test_account();
    // The test account reads the authorized keys below this directory.
    std::filesystem::permissions(dir(), std::filesystem::perms(0755));
    // The keys are made once, ahead of the port loop, so a retry on another port keeps the same
    // host identity. Only rsa is given an explicit size.
    for (const auto& type : options.host_keys) {
        auto key = dir() / ("ssh_host_" + type + "_key");
        run_checked("ssh-keygen -q -t " + type + (type == "rsa" ? " -b 2048" : "") + " -N '' -f " +
                    shell_quote(key.string()));
    }
    // The file is created now so that its mode is set once; add_client_key appends to it, which
    // leaves the mode as it is.
    std::ofstream(dir() / "authorized_keys").close();
    std::filesystem::permissions(dir() / "authorized_keys", std::filesystem::perms(0644));

    // A port that was free a moment ago may be taken by the time sshd binds.
    for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
        // Port and configuration go together: each attempt picks a port and rewrites sshd_config
        // with it before launching. At most three attempts are made, and a failed one leaves pid_
        // negative.
        port_ = free_loopback_port();
        write_config(options);
        launch();
    }
    if (pid_ < 0) {
        std::string check;
        try {
            check = capture(std::string(sshd_binary) + " -t -f " + shell_quote((dir() / "sshd_config").string()) + " 2>&1");
        } catch (const std::exception& error) {
            check = error.what();
        }
        throw std::runtime_error("sshd did not start:\n" + log() + check);
    }
}

SshdServer::~SshdServer() { stop(); }

void SshdServer::write_config(const SshdOptions& options) {
    std::ofstream config(dir() / "sshd_config");
    config << "Port " << port_ << "\n"
           << "ListenAddress 127.0.0.1\n";
    for (const auto& type : options.host_keys) config << "HostKey " << (dir() / ("ssh_host_" + type + "_key")).string() << "\n";
    config << "PidFile " << (dir() / "sshd.pid").string() << "\n"
           << "AuthorizedKeysFile " << (dir() / "authorized_keys").string() << "\n"
           << "UsePAM no\n"
           << "StrictModes no\n"
           << "PasswordAuthentication yes\n"
           << "KbdInteractiveAuthentication no\n"
           << "PubkeyAuthentication yes\n"
           << "PermitRootLogin no\n"
           << "AllowUsers " << SshTestAccount::user << "\n"
           << "UseDNS no\n"
           << "PrintMotd no\n"
           << "PrintLastLog no\n"
           << "MaxStartups 100\n"
           << "LogLevel DEBUG1\n";
    // These lines come last, and sshd keeps the first value of a single-valued keyword. They can
    // add settings, but cannot override one above such as LogLevel.
    for (const auto& line : options.extra_config) config << line << "\n";
}

void SshdServer::launch() {
    // The paths are built before the fork because the child of a possibly multi-threaded process
    // should not allocate memory; between fork and exec it makes only plain system calls.
    const auto config = (dir() / "sshd_config").string();
    const auto log_file = (dir() / "sshd.log").string();
    const auto stderr_file = (dir() / "sshd.stderr").string();
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int null = ::open("/dev/null", O_RDWR);
        // Appending keeps the error output of earlier attempts, so log() shows why each of them
        // failed.
        int errors = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(errors >= 0 ? errors : null, 2);
        ::execl(sshd_binary, sshd_binary, "-D", "-f", config.c_str(), "-E", log_file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The limit holds for one attempt, so a constructor whose three launches all time out takes
    // about 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + ready_timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return;  // exited: try another port
        if (accepts_connections(port_)) {
            // With -D sshd stays in the foreground instead of forking away, so the child's pid is
            // the server's own and stop can signal and reap it.
            pid_ = child;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// May be called early by a test and again by the destructor; clearing pid_ makes the second call
// do nothing rather than signal a pid that may have been reused. Waiting for the exit also means
// the directory is removed only after the server has ended.
void SshdServer::stop() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::filesystem::path SshdServer::host_public_key(const std::string& type) const {
    return dir() / ("ssh_host_" + type + "_key.pub");
}

std::string SshdServer::fingerprint_of(const std::filesystem::path& public_key) {
    std::istringstream line(capture("ssh-keygen -l -E sha256 -f " + shell_quote(public_key.string())));
    std::string bits, fingerprint;
    // ssh-keygen -l prints the key size, the fingerprint and then the comment, so the second word
    // is the one wanted.
    line >> bits >> fingerprint;
    return fingerprint;
}

std::filesystem::path SshdServer::add_client_key(const std::string& type, const std::string& passphrase) {
    // The counter keeps names apart, for example client_1_rsa and client_2_rsa, so ssh-keygen
    // never finds an existing file and asks about overwriting it.
    auto key = dir() / ("client_" + std::to_string(++key_count_) + "_" + type);
    run_checked("ssh-keygen -q -t " + type + (type == "rsa" ? " -b 2048" : "") + " -N " + shell_quote(passphrase) +
                " -f " + shell_quote(key.string()));
    run_checked("cat " + shell_quote(key.string() + ".pub") + " >> " + shell_quote((dir() / "authorized_keys").string()));
    return key;
}

std::string SshdServer::log() const {
    std::string text;
    for (const char* name : {"sshd.stderr", "sshd.log"}) {
        // A file that does not exist reads as empty text, so log() also works before sshd has
        // created its log.
        std::ifstream in(dir() / name, std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

}  // namespace ondrel::testing
