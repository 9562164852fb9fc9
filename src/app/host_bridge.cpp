// The runtime's side of device sessions: the effects queued for it, the
// device-session events it hands back, and device input.

#include <utility>

#include "app/ondrel_app.hpp"

namespace ondrel::app {

namespace {

using vorn::ui::host::DeviceInputEvent;
using vorn::ui::host::DeviceSessionEvent;
using vorn::ui::host::HostEffect;
using vorn::ui::host::HostEvent;

// Merges several lambdas into one visitor. std::visit needs a handler for each alternative, so a
// new event type without one fails to compile instead of being ignored.
template <typename... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

// The live device session, when there is one.
DeviceSession* live_device(std::optional<LiveSession>& session) {
    auto* device = session ? session->get_if<LiveSession::Device>() : nullptr;
    return device != nullptr ? &device->session : nullptr;
}

// Assumes the caller has already matched the event to this device. Started records the frame size
// before reporting Connected, a frame leaves the status alone, and an end becomes Failed with the
// reason's text.
void apply(DeviceSession& device, const DeviceSessionEvent& event) {
    std::visit(Overloaded{
                   [&](const DeviceSessionEvent::Pending&) { device.status = SessionStatus::Connecting{}; },
                   [&](const DeviceSessionEvent::Started& started) {
                       device.frame_size = FrameSize{started.width, started.height};
                       device.status = SessionStatus::Connected{};
                   },
                   [&](const DeviceSessionEvent::Frame& frame) { device.hand_over_frame(frame.data); },
                   [&](const DeviceSessionEvent::Ended& ended) {
                       device.status = SessionStatus::Failed{ended.reason.text()};
                   },
               },
               event.value());
}

}  // namespace

// Hands the queue over and leaves it empty, so each effect is delivered once.
std::vector<HostEffect> OndrelApp::take_effects() { return std::exchange(host_effects, {}); }

void OndrelApp::on_host_event(const HostEvent& event) {
    const auto* device_event = event.get_if<HostEvent::DeviceSession>();
    if (device_event == nullptr) return;
    DeviceSession* device = live_device(session);
    // Events of an earlier device session, or of none, change nothing.
    if (device == nullptr || device->session_id != device_event->session_id) return;
    apply(*device, device_event->event);
    repaint = true;
}

// Input is dropped, not kept for later, unless a device session is connected. Each queued effect
// carries the session id.
void OndrelApp::push_device_input(DeviceInputEvent input) {
    const DeviceSession* device = live_device(session);
    if (device == nullptr || !device->status.is<SessionStatus::Connected>()) return;
    const auto* button = input.get_if<DeviceInputEvent::Button>();
    // A primary press queues two effects, PressStart and then the button event itself; its release
    // queues one.
    if (button != nullptr && button->pressed && button->code == vorn::ui::host::button_primary) {
        host_effects.push_back(HostEffect::DeviceInput{DeviceInputEvent::PressStart{}, device->session_id});
    }
    // The move must come last, because button points into input.
    host_effects.push_back(HostEffect::DeviceInput{std::move(input), device->session_id});
}

}  // namespace ondrel::app
