#pragma once
// Test processes: a program under test (the runner test application, ondrel)
// as a child with pipes on its stdin, stdout and stderr, and an Xvfb server on a display it picks itself.
// Both are stopped by their pid.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace runner_test {

class Child {
public:
    // `env` is added to (or, with nullopt, removed from) the test's environment.
    Child(const std::filesystem::path& program, const std::vector<std::string>& args,
          const std::map<std::string, std::optional<std::string>>& env);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void send_line(const std::string& line);
    void close_stdin();
    // Waits until the child has read everything sent to its stdin; false on timeout.
    bool wait_input_read(std::chrono::milliseconds timeout);
    void close_stdout();
    // The next stdout line, or nothing when none came in time or stdout ended.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Sends a command and parses its answer; fails the test when none comes.
    nlohmann::json command(const nlohmann::json& command,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    void signal(int number);
    // Waits for the exit; the status, or nothing on timeout (then kills).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // Everything written to stderr so far (read after the exit).
    std::string stderr_text();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string out_buffer_;
    std::string err_text_;
    bool exited_ = false;
};

class Xvfb {
public:
    Xvfb(int width, int height);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs a command to its end; answers its exit status and stdout.
std::pair<int, std::string> run_command(const std::vector<std::string>& argv,
                                        const std::map<std::string, std::optional<std::string>>& env);

}  // namespace runner_test
