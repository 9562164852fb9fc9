// Launch to first frame, headless: starts the runner's test application
// with --headless and times fork to the first frame's marker on stderr.
// Reports the median of the runs as `figure: startup_ms`.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int runs = 15;
constexpr int warm_up_runs = 2;

// One launch: milliseconds to the marker, or a negative value on failure.
double launch_once(const std::filesystem::path& data_home) {
    int err[2];
    // Close-on-exec keeps the pipe's own descriptors out of the application; the copy that dup2
    // puts on stderr doesn't inherit the flag and stays open.
    if (::pipe2(err, O_CLOEXEC) != 0) return -1;
    // Taken before fork(), so process creation, exec and loading are part of the figure.
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(null_fd, STDOUT_FILENO);
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        ::execl(BENCH_RUNNER_APP, BENCH_RUNNER_APP, "--headless", "--size", "1280x800", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    // Collects all output, because the marker may be split across two reads and a failed launch
    // prints what was said.
    std::string seen;
    double ms = -1;
    const auto end = start + std::chrono::seconds(20);
    while (Clock::now() < end) {
        pollfd fd{err[0], POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(err[0], chunk, sizeof chunk);
        // End of file means that nobody holds the write end any more, for example after a failed
        // exec, so there is no point in waiting out the 20 seconds.
        if (n <= 0) break;
        seen.append(chunk, static_cast<std::size_t>(n));
        if (seen.find("first-frame\n") != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(err[0]);
    if (ms < 0) std::fprintf(stderr, "no first frame; the application said:\n%s\n", seen.c_str());
    return ms;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/bench-runner-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path home(pattern);
    std::vector<double> times;
    // Launches 0 and 1 are run but not recorded. All launches share one data directory, so the
    // recorded ones don't start from an empty one.
    for (int i = 0; i < warm_up_runs + runs; ++i) {
        const double ms = launch_once(home / "data");
        if (ms < 0) return 1;
        if (i >= warm_up_runs) times.push_back(ms);
    }
    std::filesystem::remove_all(home);
    std::sort(times.begin(), times.end());
    std::printf("runs: %d, fastest %.1f ms, slowest %.1f ms\n", runs, times.front(), times.back());
    // With 15 sorted times this is index 7, the median.
    std::printf("figure: startup_ms %.1f ms\n", times[times.size() / 2]);
    return 0;
}
