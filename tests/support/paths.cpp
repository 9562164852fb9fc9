#include "paths.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <stdexcept>

namespace ondrel::testing {

namespace {

std::filesystem::path make_temp_dir(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

// Runs before main in every test executable.
struct IsolatedHome {
    std::filesystem::path home;
    IsolatedHome() : home(make_temp_dir("ondrel-test-home-")) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("ONDREL_SSH_KNOWN_HOSTS", (home / "known-hosts.json").c_str(), 1);
    }
    ~IsolatedHome() {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
};

IsolatedHome& isolated_home() {
    static IsolatedHome instance;
    return instance;
}

[[maybe_unused]] const bool isolated_at_start = (isolated_home(), true);

// spdlog makes its logger registry on first use; the library is not built for
// ThreadSanitizer, which cannot see the guard of that one-time start when two
// worker threads log first. Making it here, before any test starts a thread,
// keeps that out of the reports.
[[maybe_unused]] const bool logging_ready_at_start = (spdlog::default_logger_raw(), true);

}  // namespace

TempDir::TempDir() : path_(make_temp_dir("ondrel-test-")) {}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) {
        previous_ = old;
    }
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

int free_loopback_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("bind failed");
    }
    close(fd);
    return ntohs(addr.sin_port);
}

std::filesystem::path test_home() { return isolated_home().home; }
std::filesystem::path source_dir() { return ONDREL_SOURCE_DIR; }
std::filesystem::path binary_dir() { return ONDREL_BINARY_DIR; }

}  // namespace ondrel::testing
