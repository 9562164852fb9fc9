#pragma once
// SSH workers run on detached "ondrel-ssh" threads that end by themselves.
// A test process that exits while one still runs tears OpenSSL's per-thread
// state out from under it (and LeakSanitizer reports it), so SSH test
// executables wait for their workers at the end.

#include <chrono>
#include <cstddef>

namespace ondrel::testing {

// Threads of this process named "ondrel-ssh" right now.
std::size_t ssh_worker_threads();

// Waits until no such thread is left; false when some are still running
// after `limit`.
bool wait_for_ssh_workers(std::chrono::milliseconds limit);

}  // namespace ondrel::testing
