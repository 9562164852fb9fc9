/*
 * Counts this process's threads by the names the kernel lists under /proc, and polls that count
 * until it reaches zero or a time limit passes.
 */
#include "sshd_worker_threads.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace ondrel::testing {

std::size_t ssh_worker_threads() {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread that ended since it was listed yields no name and is not counted.
        std::getline(comm, name);
        if (name == "ondrel-ssh") ++count;
    }
    return count;
}

bool wait_for_ssh_workers(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (ssh_worker_threads() > 0) {
        // The count is taken before the clock is checked, so even a zero limit gets one real look.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace ondrel::testing
