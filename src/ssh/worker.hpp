#pragma once
// The body of the "ondrel-ssh" thread: one SSH session from TCP connect to
// disconnect, on libssh in non-blocking mode with its ssh_event loop as the
// thread's only runtime. It reports through the two slots and the output
// queue, never by calling the UI, and returns by itself once the UI drops
// its ends of the queues.

#include <libssh/libssh.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "live/bounded_queue.hpp"
#include "live/session_status.hpp"
#include "live/shared_slot.hpp"
#include "ssh/host_key_problem.hpp"
#include "ssh/session_config.hpp"

namespace ondrel::ssh {

using StatusSlot = app::SharedSlot<app::SessionStatus>;
using HostKeyProblemSlot = app::SharedSlot<std::optional<HostKeyProblem>>;

// Everything a worker owns from the moment it starts.
struct WorkerEnds {
    SshSessionConfig config;
    StatusSlot status;
    HostKeyProblemSlot host_key_problem;
    app::QueueSender<OutputChunk> output;
    app::QueueReceiver<SshInput> input;
};

// The system's own judgement of a server's host key.
struct SshHandler {
    std::string host;
    std::filesystem::path known_hosts_path;
    HostKeyProblemSlot host_key_problem;
    std::uint16_t port = 0;

    // Accepts a key only when its pin for host and port matches; otherwise
    // leaves the reason in the slot and refuses.
    [[nodiscard]] bool check_host_key(ssh_key key) const;
};

// The thread body: builds the runtime, runs the session, records a failure.
void run_worker(WorkerEnds ends);

// The session on a given runtime; the error carries the status text.
[[nodiscard]] std::expected<void, std::string> run_session(ssh_event runtime, WorkerEnds& ends);

// Runs the session and records its error as Failed, unless a failure is
// already recorded.
void worker_task(ssh_event runtime, WorkerEnds& ends);


}  // namespace ondrel::ssh
