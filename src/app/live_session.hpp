#pragma once
// The one live session the root object holds, and the status every view and
// operation reads from it. Dropping a live session drops its handle: its
// queues close and its worker returns by itself; no worker is ever joined.

#include <string>
#include <variant>

#include "live/device_session.hpp"
#include "live/session_status.hpp"
#include "model/connection_profile.hpp"
#include "model/transport_availability.hpp"
#include "rfb/vnc_session.hpp"
#include "ssh/session.hpp"

namespace ondrel::app {

class LiveSession {
public:
    struct Ssh {
        ssh::SshSession session;
    };
    struct Vnc {
        rfb::VncSession session;
    };
    struct Device {
        DeviceSession session;
    };
    // No session runs; the text says why it did not start.
    struct Failed {
        std::string text;
    };
    // The transport check refused the profile; nothing was started.
    struct Unavailable {
        TransportAvailability availability;
        ConnectionKind kind;
    };
    // A fixed status shown by the sample workspace's previews; nothing runs.
    struct Sample {
        SessionStatus status;
    };
    using Value = std::variant<Ssh, Vnc, Device, Failed, Unavailable, Sample>;

    template <typename T>
        requires std::is_constructible_v<Value, T>
    LiveSession(T value) : value_(std::move(value)) {}

    LiveSession(LiveSession&&) noexcept = default;
    LiveSession& operator=(LiveSession&&) noexcept = default;

    [[nodiscard]] SessionStatus status() const;

    [[nodiscard]] const Value& value() const { return value_; }
    template <typename T>
    [[nodiscard]] T* get_if() { return std::get_if<T>(&value_); }
    template <typename T>
    [[nodiscard]] const T* get_if() const { return std::get_if<T>(&value_); }

private:
    Value value_;
};

}  // namespace ondrel::app
