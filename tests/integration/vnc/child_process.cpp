/*
 * Starts external programs with posix_spawnp and reaps them. Both ways in share one spawn helper:
 * ChildProcess keeps the pid of a program that runs on beside the test, while run_and_capture
 * reads a program's output through a pipe until it ends. In ChildProcess a pid of -1 means there
 * is nothing left to wait for, and each method that reaps the child sets it, so a later call never
 * signals or waits for a number the system has reused.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ondrel::rfb::test {

namespace {

// A capture_fd of 0 or more becomes the child's stdout and takes precedence over stdout_to.
// Streams without a redirect go to /dev/null.
pid_t spawn(const std::vector<std::string>& argv, const Redirects& r, const std::vector<std::string>& extra_env,
            int capture_fd) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
    // The pointers are taken only once the strings are all in place, since a growing vector would
    // move them.
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, r.stdin_from ? r.stdin_from->c_str() : "/dev/null", O_RDONLY, 0);
    if (capture_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, capture_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, r.stdout_to ? r.stdout_to->c_str() : "/dev/null",
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, r.stderr_to ? r.stderr_to->c_str() : "/dev/null",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Redirects& redirects,
                           const std::vector<std::string>& extra_env)
    : pid_(spawn(argv, redirects, extra_env, -1)) {}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // This poll also reaps a child that has ended, which is why the pid is given up here.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

int ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child killed by a signal has no exit status and gives -1, as does one already reaped.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // 200 rounds of 10 ms give the child about two seconds to end on SIGTERM.
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string run_and_capture(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // The parent's copy of the write end has to be closed before reading, or the read would never
    // see the end of the output.
    const pid_t pid = spawn(argv, {}, extra_env, fds[1]);
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

}  // namespace ondrel::rfb::test
