/*
 * Answers device-session effects with events, in one of two ways: without a relay an open ends at
 * once with a text reason, while loopback runs a test-picture stream for it. Effects go through
 * handle_effect to the shared state; answers and frames meet in one queue, which events_fd makes
 * waitable and poll_events empties. Closing moves a stream to a second list instead of waiting for
 * its thread. poll_events also drops the finished ones, so without regular polling they stay until
 * the host goes.
 */
#include "vorn/ui/device_host.hpp"

#include "device_host/host_event_queue.hpp"
#include "device_host/loopback_stream.hpp"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <deque>
#include <list>
#include <string_view>

namespace vorn::ui::device_host {

namespace detail {

struct HostState {
    explicit HostState(DeviceHostKind kind) : kind(kind) {}

    DeviceHostKind kind;
    // Shared because each stream thread holds a reference of its own.
    std::shared_ptr<HostEventQueue> events = std::make_shared<HostEventQueue>();
    std::deque<host::HostEffect::DeviceInput> received_inputs;  // the newest max_recorded_inputs
    std::uint64_t dropped_inputs = 0;
    std::list<LoopbackStream> streams;  // open sessions
    // Closed sessions whose threads are still finishing their last frame;
    // waited for once they are done, or when the host goes.
    std::list<LoopbackStream> closing;

    void open(const host::HostEffect::OpenDeviceSession& open) {
        if (kind == DeviceHostKind::NoRelay) {
            // The session was not opened in the queue, so this answer has to go through push,
            // which does not check for that.
            events->push(host::HostEvent::DeviceSession{
                open.request_id, host::DeviceSessionEvent::Ended{host::DeviceEndReason::RuntimeText{no_relay_text}}});
            return;
        }
        auto token = events->open(open.request_id);
        if (!token) {
            spdlog::warn("loopback device: session {} is open already; the second open is ignored", open.request_id);
            return;
        }
        // Queued before the stream exists: its thread may push Started at once, and Pending has to
        // come first.
        events->push(host::HostEvent::DeviceSession{open.request_id, host::DeviceSessionEvent::Pending{}});
        streams.emplace_back(events, open.request_id, *token);
    }

    void input(const host::HostEffect::DeviceInput& input) {
        // Input for a session that is not open is left out without counting as dropped;
        // dropped_inputs counts only what the bound pushed out.
        if (kind != DeviceHostKind::Loopback || !events->is_open(input.session_id)) return;
        received_inputs.push_back(input);
        if (received_inputs.size() > max_recorded_inputs) {
            received_inputs.pop_front();
            ++dropped_inputs;
        }
    }

    void close(const host::HostEffect::CloseDeviceSession& close) {
        if (kind == DeviceHostKind::NoRelay) return;
        // Closing in the queue comes first: from here on a frame the thread is still encoding is
        // refused, even before the stop request reaches it.
        events->close(close.session_id);
        for (auto stream = streams.begin(); stream != streams.end();) {
            if (stream->session_id() == close.session_id) {
                stream->stop();
                // Taken before the splice, because afterwards `stream` belongs to `closing` and
                // stepping on from it would walk the wrong list.
                auto next = std::next(stream);
                closing.splice(closing.end(), streams, stream);
                stream = next;
            } else {
                ++stream;
            }
        }
    }
};

}  // namespace detail

DeviceHost DeviceHost::create_from_environment() {
    const char* setting = std::getenv(loopback_setting);
    // Only the exact value "1" turns loopback on; unset, empty or "true" gives the host without a
    // relay.
    if (setting != nullptr && std::string_view(setting) == "1") return loopback();
    return no_relay();
}

DeviceHost DeviceHost::no_relay() { return DeviceHost(DeviceHostKind::NoRelay); }
DeviceHost DeviceHost::loopback() { return DeviceHost(DeviceHostKind::Loopback); }

DeviceHost::DeviceHost(DeviceHostKind kind) : state_(std::make_unique<detail::HostState>(kind)) {}
DeviceHost::DeviceHost(DeviceHost&&) noexcept = default;
DeviceHost& DeviceHost::operator=(DeviceHost&&) noexcept = default;
DeviceHost::~DeviceHost() = default;

DeviceHostKind DeviceHost::kind() const { return state_->kind; }

ReceivedInputs DeviceHost::take_received_inputs() {
    // Copies the inputs and the count before both are reset, so each call reports just what came
    // since the one before.
    ReceivedInputs taken{{state_->received_inputs.begin(), state_->received_inputs.end()}, state_->dropped_inputs};
    state_->received_inputs.clear();
    state_->dropped_inputs = 0;
    return taken;
}

int DeviceHost::events_fd() const { return state_->events->fd(); }

// Effects of other kinds match no branch and are ignored.
void DeviceHost::handle_effect(host::HostEffect effect) {
    if (const auto* open = effect.get_if<host::HostEffect::OpenDeviceSession>()) {
        state_->open(*open);
    } else if (const auto* input = effect.get_if<host::HostEffect::DeviceInput>()) {
        state_->input(*input);
    } else if (const auto* close = effect.get_if<host::HostEffect::CloseDeviceSession>()) {
        state_->close(*close);
    }
}

void DeviceHost::handle_effects(std::vector<host::HostEffect> effects) {
    for (auto& effect : effects) handle_effect(std::move(effect));
}

std::vector<host::HostEvent> DeviceHost::poll_events() {
    // Dropping a stream joins its thread, so only those past their last step are erased and the
    // polling thread is not held up by an encoder.
    std::erase_if(state_->closing, [](const detail::LoopbackStream& stream) { return stream.finished(); });
    return state_->events->take_all();
}

}  // namespace vorn::ui::device_host
