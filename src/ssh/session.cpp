#include "ssh/session.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace ondrel::ssh {

namespace {
constexpr const char* thread_name = "ondrel-ssh";
}

SshSession::SshSession(vt::Terminal terminal, StatusSlot status, app::QueueReceiver<OutputChunk> output,
                       app::QueueSender<SshInput> input, HostKeyProblemSlot host_key_problem)
    : terminal_(std::move(terminal)),
      status_(std::move(status)),
      output_(std::move(output)),
      input_(std::move(input)),
      host_key_problem_(std::move(host_key_problem)) {}

SshSession::~SshSession() {
    // Closing the queues is what tells the worker to end; it is never joined.
    output_.close();
    input_.close();
}

std::expected<SshSession, std::string> SshSession::start(SshSessionConfig config) {
    StatusSlot status(app::SessionStatus::Connecting{});
    auto [output_sender, output_receiver] = app::make_bounded_queue<OutputChunk>(output_queue_capacity);
    auto [input_sender, input_receiver] = app::make_bounded_queue<SshInput>(input_queue_capacity);
    vt::Terminal terminal(config.cols, config.rows);
    HostKeyProblemSlot host_key_problem(std::nullopt);

    WorkerEnds ends{std::move(config), status.share(), host_key_problem.share(), std::move(output_sender),
                    std::move(input_receiver)};
    try {
        std::thread worker([ends = std::move(ends)]() mutable {
            ::pthread_setname_np(::pthread_self(), thread_name);
            run_worker(std::move(ends));
        });
        // Named from this side too, so the thread carries its name from the
        // moment start returns, not only once it has been scheduled.
        ::pthread_setname_np(worker.native_handle(), thread_name);
        worker.detach();
    } catch (const std::system_error& error) {
        // The worker never ran: its ends went with the lambda, so the queues
        // are closed.
        return std::unexpected(error.code().message());
    }
    return SshSession(std::move(terminal), std::move(status), std::move(output_receiver), std::move(input_sender),
                      std::move(host_key_problem));
}

app::SessionStatus SshSession::status() const { return status_.copy(); }

std::optional<HostKeyProblem> SshSession::host_key_problem() const { return host_key_problem_.copy(); }

std::expected<void, std::string> SshSession::send_input(SshInput input) {
    if (input.bytes.empty()) return std::unexpected("SSH input cannot be empty");
    if (input.bytes.size() > max_input_bytes) {
        return std::unexpected("SSH input exceeds the " + std::to_string(max_input_bytes / 1024) +
                               " KiB per-operation limit");
    }
    if (auto refused = input_.try_send(std::move(input))) {
        if (*refused == app::SendRefusal::Full) {
            return std::unexpected("SSH input is busy; wait for the remote session to catch up");
        }
        return std::unexpected("SSH session input channel is closed");
    }
    return {};
}

std::expected<void, std::string> SshSession::send_text(std::vector<std::uint8_t> bytes) {
    return send_input(SshInput{std::nullopt, std::move(bytes)});
}

std::expected<app::QueueReceiver<SshWriteResult>, std::string> SshSession::send_text_with_ack(
    std::vector<std::uint8_t> bytes) {
    auto [reply_sender, reply_receiver] = app::make_bounded_queue<SshWriteResult>(reply_queue_capacity);
    if (auto sent = send_input(SshInput{std::move(reply_sender), std::move(bytes)}); !sent) {
        return std::unexpected(sent.error());
    }
    return std::move(reply_receiver);
}

bool SshSession::pump_output() {
    // No more than the queue can hold at once: what is queued now, not what
    // a fast worker keeps adding meanwhile.
    bool took = false;
    for (std::size_t taken = 0; taken < output_queue_capacity; ++taken) {
        auto chunk = output_.try_receive();
        if (!chunk) break;
        terminal_.feed(*chunk);
        took = true;
    }
    return took;
}

}  // namespace ondrel::ssh
