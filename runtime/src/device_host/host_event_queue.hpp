#pragma once
// The events a device host has for the UI thread, filled from the UI thread
// itself and from the loopback sessions' threads. A session's events are only
// taken while that session is open, and its frames wait only up to a bound:
// a stream whose frames are not collected pauses rather than piling up.

#include "vorn/ui/host.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace vorn::ui::device_host::detail {

// Frames one session may have waiting: a second of video.
inline constexpr std::size_t max_waiting_frames = 30;

class HostEventQueue {
public:
    HostEventQueue();
    ~HostEventQueue();
    HostEventQueue(const HostEventQueue&) = delete;
    HostEventQueue& operator=(const HostEventQueue&) = delete;

    // Readable while events wait.
    [[nodiscard]] int fd() const { return fd_; }

    // Opens a session; its events are taken until it is closed. Returns the
    // stream's token, which tells this opening apart from a later one of the
    // same id. Nothing when the id is open already.
    [[nodiscard]] std::optional<std::uint64_t> open(std::uint64_t session_id);
    // Closes a session and drops its frames that are still waiting.
    void close(std::uint64_t session_id);
    [[nodiscard]] bool is_open(std::uint64_t session_id) const;

    // Queues an event of any session, open or not (the host's own answers).
    void push(host::HostEvent event);
    // Queues an event of a stream; false once that stream's session is closed.
    bool push_from_stream(std::uint64_t token, std::uint64_t session_id, host::DeviceSessionEvent event);
    // Whether the stream's next frame would be taken now.
    [[nodiscard]] bool has_room_for_frame(std::uint64_t token, std::uint64_t session_id) const;

    [[nodiscard]] std::vector<host::HostEvent> take_all();

private:
    struct OpenSession {
        std::uint64_t token = 0;
        std::size_t waiting_frames = 0;
    };
    void signal_locked();

    mutable std::mutex mutex_;
    std::deque<host::HostEvent> events_;
    std::map<std::uint64_t, OpenSession> open_;
    std::uint64_t next_token_ = 1;
    bool signalled_ = false;
    int fd_ = -1;
};

}  // namespace vorn::ui::device_host::detail
