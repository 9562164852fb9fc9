#pragma once
// Runs the SSH worker on a thread of its own with this test holding the
// UI's ends of the queues and slots, as the session handle would.

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app/bounded_queue.hpp"
#include "ssh/worker.hpp"

namespace ondrel::testing {

struct WorkerRun {
    ssh::StatusSlot status{app::SessionStatus::Connecting{}};
    ssh::HostKeyProblemSlot host_key_problem{std::nullopt};
    app::QueueReceiver<ssh::OutputChunk> output;
    app::QueueSender<ssh::SshInput> input;

    explicit WorkerRun(ssh::SshSessionConfig config) {
        auto [output_sender, output_receiver] = app::make_bounded_queue<ssh::OutputChunk>(ssh::output_queue_capacity);
        auto [input_sender, input_receiver] = app::make_bounded_queue<ssh::SshInput>(ssh::input_queue_capacity);
        output = std::move(output_receiver);
        input = std::move(input_sender);
        ssh::WorkerEnds ends{std::move(config), status.share(), host_key_problem.share(), std::move(output_sender),
                             std::move(input_receiver)};
        std::thread([ends = std::move(ends)]() mutable { ssh::run_worker(std::move(ends)); }).detach();
    }

    // Waits until the status leaves Connecting (or Connected, when asked).
    app::SessionStatus wait_past(bool connected_too, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto now = status.copy();
            if (!now.is<app::SessionStatus::Connecting>() &&
                !(connected_too && now.is<app::SessionStatus::Connected>())) {
                return now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status.copy();
    }

    // Collects output until `needle` shows up; everything read so far.
    std::string read_until(const std::string& needle, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline && received.find(needle) == std::string::npos) {
            if (auto chunk = output.receive_for(std::chrono::milliseconds(50))) {
                received.append(chunk->begin(), chunk->end());
            }
        }
        return received;
    }

    bool send(const std::string& text) {
        return !input.try_send(ssh::SshInput{std::nullopt, std::vector<std::uint8_t>(text.begin(), text.end())});
    }

    std::string received;
};

}  // namespace ondrel::testing
