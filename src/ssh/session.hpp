#pragma once
// The UI thread's handle of one SSH session. It starts the session's worker
// on the "ondrel-ssh" thread and is the only way to talk to it: input goes in
// through a bounded queue that refuses instead of waiting, output comes back
// through a bounded queue drained into the terminal on every draw, and the
// worker reports its status and any host-key problem through two slots.
// Dropping the handle ends the session: the queues close, the worker notices
// and returns by itself, and nobody waits for it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "live/bounded_queue.hpp"
#include "live/session_status.hpp"
#include "ssh/host_key_problem.hpp"
#include "ssh/session_config.hpp"
#include "ssh/worker.hpp"
#include "vt/terminal.hpp"

namespace ondrel::ssh {

// Largest input accepted in one message.
inline constexpr std::size_t max_input_bytes = 65'536;

class SshSession {
public:
    // Starts the worker; the error is the operating system's text when no
    // thread can be created.
    [[nodiscard]] static std::expected<SshSession, std::string> start(SshSessionConfig config);

    SshSession(SshSession&&) noexcept = default;
    SshSession& operator=(SshSession&&) noexcept = default;
    ~SshSession();

    // Queries.
    [[nodiscard]] app::SessionStatus status() const;
    [[nodiscard]] std::optional<HostKeyProblem> host_key_problem() const;
    [[nodiscard]] const vt::Terminal& terminal() const { return terminal_; }

    // Input. None of these waits; a refusal is a fixed text and the refused
    // message (with its reply end) is dropped.
    [[nodiscard]] std::expected<void, std::string> send_input(SshInput input);
    [[nodiscard]] std::expected<void, std::string> send_text(std::vector<std::uint8_t> bytes);
    // The receiving end gets exactly one result once the worker wrote the
    // bytes or failed; it closes without one when the worker ended first.
    [[nodiscard]] std::expected<app::QueueReceiver<SshWriteResult>, std::string> send_text_with_ack(
        std::vector<std::uint8_t> bytes);

    // Feeds every chunk queued now into the terminal, in order, without
    // waiting; whether at least one was taken.
    bool pump_output();

private:
    SshSession(vt::Terminal terminal, StatusSlot status, app::QueueReceiver<OutputChunk> output,
               app::QueueSender<SshInput> input, HostKeyProblemSlot host_key_problem);

    vt::Terminal terminal_;
    StatusSlot status_;
    app::QueueReceiver<OutputChunk> output_;
    app::QueueSender<SshInput> input_;
    HostKeyProblemSlot host_key_problem_;
    // The worker thread is detached as soon as it runs: it is never joined.
};

}  // namespace ondrel::ssh
