/*
 * Forks a shell onto a new pseudo-terminal, counts the bytes it writes until reading ends, then
 * closes the master and reaps the child.
 */
#include "local_pty.hpp"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace ondrel::bench {

std::size_t drain_local_pty(const std::string& command) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        std::cerr << "forkpty failed\n";
        std::exit(1);
    }
    // execl returns only on failure; _exit then ends the child without running the exit handlers
    // or flushing the stdio buffers it inherited from the parent.
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::vector<char> buffer(65'536);
    std::size_t total = 0;
    while (true) {
        const ssize_t n = ::read(master, buffer.data(), buffer.size());
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            continue;
        }
        // A signal can interrupt read while output is still to come, so the count goes on.
        if (n < 0 && errno == EINTR) continue;
        break;  // EIO once the slave side has no holder left
    }
    ::close(master);
    // Reaping here keeps repeated runs from piling up zombies.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return total;
}

}  // namespace ondrel::bench
