/*
 * Keeps the stop request in process-wide state, since a signal handler gets no object to work on.
 * The constructor opens the pipe before installing the handlers, and the destructor restores the
 * previous ones before closing it.
 */
#include "runner/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cstdlib>

namespace vorn::ui::runner {
namespace {

std::atomic<int> g_signal{0};
int g_pipe[2] = {-1, -1};
struct sigaction g_previous_int{};
struct sigaction g_previous_term{};
bool g_installed = false;

extern "C" void on_stop_signal(int number) {
    int expected = 0;
    // Swaps only when still 0, so SIGINT followed by SIGTERM keeps reporting SIGINT.
    g_signal.compare_exchange_strong(expected, number);
    const char byte = 1;
    // Async-signal-safe; a full pipe already holds a wake-up.
    [[maybe_unused]] auto written = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

StopSignals::StopSignals() {
    assert(!g_installed);
    // Non-blocking, so a write to a full pipe returns instead of hanging the handler.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    g_signal.store(0);
    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_previous_int);
    sigaction(SIGTERM, &action, &g_previous_term);
    g_installed = true;
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &g_previous_int, nullptr);
    sigaction(SIGTERM, &g_previous_term, nullptr);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_installed = false;
}

int StopSignals::fd() const { return g_pipe[0]; }
// Reads the flag, not the pipe, so draining fd() does not withdraw the request.
bool StopSignals::requested() const { return g_signal.load() != 0; }
int StopSignals::signal_number() const { return g_signal.load(); }

}  // namespace vorn::ui::runner
