#pragma once
// The runtime's device host: it takes the effects an application queues
// (open a device session, send it input, close it) and answers with events.
//
// This machine has no device relay, so by default every OpenDeviceSession is
// answered at once with Ended and `no_relay_text`. With the setting
// VORN_LOOPBACK_DEVICES=1 a loopback device answers instead: Pending, then
// Started (1280 × 720), then H.264 frames of a moving test picture at 30 per
// second until the session is closed; it keeps a record of the newest input
// it received, for tests and demos to read.
//
// All calls come from one thread (the UI thread) and none of them waits: each
// loopback session encodes on a thread of its own, "vorn-loopback". A runner
// does, once per turn of its loop (or when `events_fd` becomes readable):
//
//     host.handle_effects(bridge.take_effects());
//     for (auto& event : host.poll_events()) bridge.on_host_event(event);

#include "vorn/ui/host.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vorn::ui::device_host {

inline constexpr const char* loopback_setting = "VORN_LOOPBACK_DEVICES";
inline constexpr const char* no_relay_text = "No Vorn device relay is available on this machine.";

inline constexpr std::uint32_t loopback_width = 1280;
inline constexpr std::uint32_t loopback_height = 720;
inline constexpr std::uint32_t loopback_frames_per_second = 30;

// Input the loopback host keeps until it is taken; older input goes first.
inline constexpr std::size_t max_recorded_inputs = 4096;

enum class DeviceHostKind : std::uint8_t { NoRelay, Loopback };

// The input that reached open loopback sessions since it was last taken.
struct ReceivedInputs {
    std::vector<host::HostEffect::DeviceInput> inputs;  // oldest first, at most max_recorded_inputs
    std::uint64_t dropped = 0;                          // older ones no longer kept
};

namespace detail {
struct HostState;
}

class DeviceHost {
public:
    // Loopback when VORN_LOOPBACK_DEVICES is exactly "1", otherwise no relay.
    [[nodiscard]] static DeviceHost create_from_environment();
    [[nodiscard]] static DeviceHost no_relay();
    [[nodiscard]] static DeviceHost loopback();

    DeviceHost(DeviceHost&&) noexcept;
    DeviceHost& operator=(DeviceHost&&) noexcept;
    // Stops every loopback session and waits for its thread (at most one
    // frame's encoding).
    ~DeviceHost();

    [[nodiscard]] DeviceHostKind kind() const;

    // Loopback: the DeviceInput received for open sessions since the last
    // call, leaving none. Always empty without a relay.
    [[nodiscard]] ReceivedInputs take_received_inputs();

    // Readable while events wait to be polled, for an event loop that sleeps.
    [[nodiscard]] int events_fd() const;

    // Applies one effect; never waits.
    void handle_effect(host::HostEffect effect);
    void handle_effects(std::vector<host::HostEffect> effects);

    // The events that arrived since the last call, oldest first; never waits.
    [[nodiscard]] std::vector<host::HostEvent> poll_events();

private:
    explicit DeviceHost(DeviceHostKind kind);
    std::unique_ptr<detail::HostState> state_;
};

}  // namespace vorn::ui::device_host
