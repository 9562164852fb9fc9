/*
 * Collects events behind one mutex and signals an eventfd when some arrive. The host's own events
 * enter through push unchecked; a stream's enter through push_from_stream, which requires the
 * session to be open under the same token. Waiting frames are counted per session until take_all
 * empties the queue and sets the counts back, which lets paused streams go on.
 */
#include "device_host/host_event_queue.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace vorn::ui::device_host::detail {

HostEventQueue::HostEventQueue() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

HostEventQueue::~HostEventQueue() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::uint64_t> HostEventQueue::open(std::uint64_t session_id) {
    std::lock_guard lock(mutex_);
    if (open_.contains(session_id)) return std::nullopt;
    // Tokens are not reused: if session 7 opens with token 1, closes and opens again with token 2,
    // a late frame from the first thread still carries 1 and is refused.
    const std::uint64_t token = next_token_++;
    open_[session_id] = OpenSession{.token = token};
    return token;
}

void HostEventQueue::close(std::uint64_t session_id) {
    std::lock_guard lock(mutex_);
    open_.erase(session_id);
    // Only frames go; a waiting Pending, Started or Ended is still delivered. The descriptor may
    // stay readable with nothing queued, and take_all then returns an empty list and resets it.
    std::erase_if(events_, [&](const host::HostEvent& event) {
        const auto* device = event.get_if<host::HostEvent::DeviceSession>();
        return device != nullptr && device->session_id == session_id &&
               device->event.get_if<host::DeviceSessionEvent::Frame>() != nullptr;
    });
}

bool HostEventQueue::is_open(std::uint64_t session_id) const {
    std::lock_guard lock(mutex_);
    return open_.contains(session_id);
}

void HostEventQueue::push(host::HostEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    signal_locked();
}

bool HostEventQueue::push_from_stream(std::uint64_t token, std::uint64_t session_id,
                                      host::DeviceSessionEvent event) {
    std::lock_guard lock(mutex_);
    auto session = open_.find(session_id);
    if (session == open_.end() || session->second.token != token) return false;
    if (event.get_if<host::DeviceSessionEvent::Frame>() != nullptr) ++session->second.waiting_frames;
    events_.push_back(host::HostEvent::DeviceSession{session_id, std::move(event)});
    signal_locked();
    return true;
}

bool HostEventQueue::has_room_for_frame(std::uint64_t token, std::uint64_t session_id) const {
    std::lock_guard lock(mutex_);
    auto session = open_.find(session_id);
    return session != open_.end() && session->second.token == token &&
           session->second.waiting_frames < max_waiting_frames;
}

std::vector<host::HostEvent> HostEventQueue::take_all() {
    std::lock_guard lock(mutex_);
    std::vector<host::HostEvent> taken(std::make_move_iterator(events_.begin()),
                                       std::make_move_iterator(events_.end()));
    events_.clear();
    // Every queued frame has just been taken, so each session has its full allowance again.
    for (auto& [id, session] : open_) session.waiting_frames = 0;
    if (signalled_ && fd_ >= 0) {
        // Reading sets the eventfd's counter back to zero, so the descriptor stops being readable
        // until the next signal.
        std::uint64_t value = 0;
        [[maybe_unused]] auto read = ::read(fd_, &value, sizeof value);
    }
    signalled_ = false;
    return taken;
}

void HostEventQueue::signal_locked() {
    // One write covers all events up to the next take_all. Flag and counter change under the same
    // lock, so they stay in step.
    if (signalled_ || fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
    signalled_ = true;
}

}  // namespace vorn::ui::device_host::detail
