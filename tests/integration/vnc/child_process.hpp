#pragma once
// Starting and stopping the external programs the VNC tests need (Xvnc,
// vncpasswd, xev, xdotool), each stopped by its pid.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::rfb::test {

struct Redirects {
    std::optional<std::filesystem::path> stdin_from;
    std::optional<std::filesystem::path> stdout_to;
    std::optional<std::filesystem::path> stderr_to;
};

class ChildProcess {
public:
    // Runs `argv` (looked up in PATH) with `extra_env` added to the environment.
    ChildProcess(const std::vector<std::string>& argv, const Redirects& redirects,
                 const std::vector<std::string>& extra_env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] bool running();
    // Waits for a normal end; the exit status, or -1.
    int wait();
    // SIGTERM, then SIGKILL after a grace period; always reaped.
    void stop();

private:
    pid_t pid_ = -1;
};

// Runs a program to its end and returns what it printed.
[[nodiscard]] std::string run_and_capture(const std::vector<std::string>& argv,
                                          const std::vector<std::string>& extra_env = {});

}  // namespace ondrel::rfb::test
