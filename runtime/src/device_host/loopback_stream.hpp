#pragma once
// One loopback device session: a thread that encodes a moving test picture
// and hands its frames to the host's event queue at the loopback frame rate
// until the session is closed.

#include "device_host/host_event_queue.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace vorn::ui::device_host::detail {

inline constexpr const char* loopback_thread_name = "vorn-loopback";

class LoopbackStream {
public:
    // Starts the stream's thread; the session must be open in `events` under
    // `token`. A failure to start is answered with an Ended event.
    LoopbackStream(std::shared_ptr<HostEventQueue> events, std::uint64_t session_id, std::uint64_t token);
    // Stops the thread and waits for it (at most one frame's encoding).
    ~LoopbackStream();
    LoopbackStream(const LoopbackStream&) = delete;
    LoopbackStream& operator=(const LoopbackStream&) = delete;

    [[nodiscard]] std::uint64_t session_id() const { return session_id_; }
    // Asks the thread to end without waiting for it.
    void stop() { thread_.request_stop(); }
    // The thread has ended, so dropping the stream does not wait.
    [[nodiscard]] bool finished() const { return finished_->load(std::memory_order_acquire); }

private:
    std::uint64_t session_id_;
    std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread_;
};

}  // namespace vorn::ui::device_host::detail
