/*
 * Runs programs for tests and talks to them through pipes. One fork-and-exec helper serves all
 * three users: a long-lived child with piped stdin, stdout and stderr, a virtual X server, and a
 * one-shot command whose output is collected. For the long-lived child, requests go out as lines
 * and answers come back through a buffer that keeps bytes beyond the current line. Its stderr is
 * gathered on the side without blocking, whenever an exit is awaited or the text is asked for. The
 * destructors end and reap processes that are still running.
 */
#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <thread>

extern char** environ;

namespace runner_test {
namespace {

using Clock = std::chrono::steady_clock;

// Copies this process's environment with changes applied: a name with a value is set or replaced,
// a name with nullopt is removed. With A=1 inherited, {A: 2} gives A=2 and {A: nullopt} leaves A
// out.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        // Changed names are skipped here and added below, so none appears twice.
        if (!changes.contains(name)) out.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (value) out.push_back(name + "=" + *value);
    }
    return out;
}

// Builds the null-terminated array that execve expects. The pointers refer into `strings`, which
// must outlive them and stay unmodified.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A negative descriptor leaves that stream inherited from this process. `keep` lists further
// descriptors that stay open in the child under their own numbers. There is no PATH search, so
// argv_in[0] has to be a path; when the exec fails, the child exits with 127.
pid_t spawn(const std::vector<std::string>& argv_in, const std::map<std::string, std::optional<std::string>>& env,
            int in_fd, int out_fd, int err_fd, std::vector<int> keep = {}) {
    // The arrays are made before the fork, so the child needs no allocation between fork and exec,
    // where a lock held by another thread would never be released.
    auto argv = argv_in;
    auto envs = environment_with(env);
    auto argp = pointers(argv);
    auto envp = pointers(envs);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (in_fd >= 0) ::dup2(in_fd, STDIN_FILENO);
        if (out_fd >= 0) ::dup2(out_fd, STDOUT_FILENO);
        if (err_fd >= 0) ::dup2(err_fd, STDERR_FILENO);
        // Drops descriptors inherited from the test process; a stray copy of a pipe's write end
        // would keep its reader from seeing end of file.
        for (int fd = 3; fd < 1024; ++fd) {
            if (std::find(keep.begin(), keep.end(), fd) == keep.end()) ::close(fd);
        }
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::map<std::string, std::optional<std::string>>& env) {
    int in[2];
    int out[2];
    int err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn(argv, env, in[0], out[1], err[1]);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends were closed above, so end of file on out_ and err_ comes once the last
    // writer in the child is gone.
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
    // After wait_exit has reaped the child, its pid may belong to another process and must not be
    // signalled.
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    for (int fd : {in_, out_, err_}) {
        if (fd >= 0) ::close(fd);
    }
}

void Child::send_line(const std::string& line) {
    const std::string data = line + "\n";
    std::size_t done = 0;
    // A write to a pipe may take only part of the data or be interrupted by a signal, so it goes
    // on from `done`.
    while (done < data.size()) {
        const ssize_t n = ::write(in_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0) << "write to the child: " << std::strerror(errno);
        done += static_cast<std::size_t>(n);
    }
}

bool Child::wait_input_read(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // On Linux FIONREAD on either end of a pipe counts the bytes in it.
        int queued = 0;
        if (::ioctl(in_, FIONREAD, &queued) != 0) return false;
        // An empty pipe shows that the child has taken the bytes, not that it has acted on them.
        if (queued == 0) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Child::close_stdin() {
    if (in_ >= 0) ::close(in_);
    // Marks the descriptor as closed, so the destructor doesn't close a number that may have been
    // reused.
    in_ = -1;
}

void Child::close_stdout() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

// Returns one line without its newline. Gives nullopt at the deadline or at end of file; an
// unfinished line then stays in the buffer.
std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        // The buffer is searched first, since one read may have brought several lines.
        if (auto nl = out_buffer_.find('\n'); nl != std::string::npos) {
            std::string line = out_buffer_.substr(0, nl);
            out_buffer_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd fd{out_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check above.
        if (::poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[65536];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        out_buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

nlohmann::json Child::command(const nlohmann::json& command, std::chrono::milliseconds timeout) {
    send_line(command.dump());
    auto line = read_line(timeout);
    if (!line) {
        ADD_FAILURE() << "no answer to " << command.dump() << "; stderr: " << stderr_text();
        return nlohmann::json{{"ok", false}, {"error", "no answer"}};
    }
    // Parsing without exceptions: a malformed answer becomes a discarded value and a test failure.
    auto parsed = nlohmann::json::parse(*line, nullptr, false);
    if (parsed.is_discarded()) ADD_FAILURE() << "answer is not JSON: " << *line;
    return parsed;
}

void Child::signal(int number) { ::kill(pid_, number); }

std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            // Collects what the child wrote just before it exited.
            stderr_text();
            // Death by signal is reported as in a shell: SIGKILL, number 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        stderr_text();  // keep the pipe from filling up
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Returns everything gathered since the start, not only the new part. The descriptor is
// non-blocking, so the loop ends when the pipe is empty as well as at end of file.
std::string Child::stderr_text() {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(err_, chunk, sizeof chunk);
        if (n <= 0) break;
        err_text_.append(chunk, static_cast<std::size_t>(n));
    }
    return err_text_;
}

Xvfb::Xvfb(int width, int height) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    // Xvfb picks a free display itself and writes its number to the pipe.
    const std::string fd = std::to_string(pipe_fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The pipe's write end is made without O_CLOEXEC and named in `keep`, so Xvfb finds it under
    // the number given on its command line.
    pid_ = spawn({"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {}, -1,
                 -1, null_fd, {pipe_fds[1]});
    ::close(null_fd);
    ::close(pipe_fds[1]);
    std::string number;
    pollfd pfd{pipe_fds[0], POLLIN, 0};
    const auto end = Clock::now() + std::chrono::seconds(10);
    // Polls in steps of 100 ms, for at most about ten seconds in all.
    while (Clock::now() < end && ::poll(&pfd, 1, 100) >= 0) {
        char c;
        if ((pfd.revents & (POLLIN | POLLHUP)) == 0) continue;
        // A newline completes the number; end of file means that Xvfb quit.
        if (::read(pipe_fds[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    ::close(pipe_fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

// Runs a command to its end and returns its exit code and stdout. Stdin is /dev/null, stderr goes
// where this process's does.
std::pair<int, std::string> run_command(const std::vector<std::string>& argv,
                                        const std::map<std::string, std::optional<std::string>>& env) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {-1, {}};
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = spawn(argv, env, null_fd, out[1], -1);
    ::close(null_fd);
    ::close(out[1]);
    std::string text;
    char chunk[4096];
    // Reads to end of file before waiting; a child blocked on a full pipe would otherwise never
    // exit.
    for (;;) {
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

}  // namespace runner_test
