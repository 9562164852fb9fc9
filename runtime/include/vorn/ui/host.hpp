#pragma once
// What an application and the runtime's host exchange about device sessions:
// the application queues effects (open, input, close), the host answers with
// events (pending, started, frames, ended).

#include "vorn/keys/endpoint_key.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vorn::ui::host {

// Linux input event codes of the pointer buttons.
inline constexpr std::uint32_t button_primary = 0x110;
inline constexpr std::uint32_t button_secondary = 0x111;
inline constexpr std::uint32_t button_middle = 0x112;

// One input event for a device session. On the wire it is a 24-octet record,
// little-endian, fields at their natural alignment, unused octets zero:
//
//   kind  variant     octets after the kind
//   0     Motion      8..15 x (f64), 16..23 y (f64), in the frame's pixels
//   1     Button      1 pressed (1 or 0), 4..7 code (u32)
//   2     Key         1 pressed (1 or 0), 4..7 code (u32), 8..11 zero (u32)
//   3     PressStart  1 flag, always 1
class DeviceInputEvent {
public:
    struct Motion {
        double x = 0.0;
        double y = 0.0;
        friend bool operator==(const Motion&, const Motion&) = default;
    };
    struct Button {
        bool pressed = false;
        std::uint32_t code = button_primary;
        friend bool operator==(const Button&, const Button&) = default;
    };
    struct Key {
        bool pressed = false;
        std::uint32_t code = 0;  // Linux input event code
        friend bool operator==(const Key&, const Key&) = default;
    };
    // Sent immediately before the Button record of every primary press.
    struct PressStart {
        friend bool operator==(const PressStart&, const PressStart&) = default;
    };
    using Value = std::variant<Motion, Button, Key, PressStart>;

    static constexpr std::size_t encoded_size = 24;
    using Encoded = std::array<std::uint8_t, encoded_size>;

    template <typename T>
        requires std::is_constructible_v<Value, T>
    DeviceInputEvent(T value) : value_(std::move(value)) {}

    [[nodiscard]] const Value& value() const { return value_; }
    template <typename T>
    [[nodiscard]] const T* get_if() const { return std::get_if<T>(&value_); }
    [[nodiscard]] std::uint8_t kind() const { return static_cast<std::uint8_t>(value_.index()); }

    [[nodiscard]] Encoded encode() const;

    friend bool operator==(const DeviceInputEvent&, const DeviceInputEvent&) = default;

private:
    Value value_;
};

// A record the application queues for the runtime, in the order queued.
class HostEffect {
public:
    struct OpenDeviceSession {
        keys::PublicKey endpoint;  // the device's Ed25519 public key
        std::uint64_t request_id = 0;  // becomes the session's id in every event
        friend bool operator==(const OpenDeviceSession&, const OpenDeviceSession&) = default;
    };
    struct DeviceInput {
        DeviceInputEvent input;
        std::uint64_t session_id = 0;
        friend bool operator==(const DeviceInput&, const DeviceInput&) = default;
    };
    struct CloseDeviceSession {
        std::uint64_t session_id = 0;
        friend bool operator==(const CloseDeviceSession&, const CloseDeviceSession&) = default;
    };
    using Value = std::variant<OpenDeviceSession, DeviceInput, CloseDeviceSession>;

    template <typename T>
        requires std::is_constructible_v<Value, T>
    HostEffect(T value) : value_(std::move(value)) {}

    [[nodiscard]] const Value& value() const { return value_; }
    template <typename T>
    [[nodiscard]] const T* get_if() const { return std::get_if<T>(&value_); }

    friend bool operator==(const HostEffect&, const HostEffect&) = default;

private:
    Value value_;
};

// Why a device session ended: the runtime's own text, or one of four fixed
// reasons.
class DeviceEndReason {
public:
    struct RuntimeText {
        std::string text;
        friend bool operator==(const RuntimeText&, const RuntimeText&) = default;
    };
    struct TargetRevoked {
        friend bool operator==(const TargetRevoked&, const TargetRevoked&) = default;
    };
    struct TargetDisconnected {
        friend bool operator==(const TargetDisconnected&, const TargetDisconnected&) = default;
    };
    struct RelayDisconnected {
        friend bool operator==(const RelayDisconnected&, const RelayDisconnected&) = default;
    };
    struct ControlClosed {
        friend bool operator==(const ControlClosed&, const ControlClosed&) = default;
    };
    using Value = std::variant<RuntimeText, TargetRevoked, TargetDisconnected, RelayDisconnected, ControlClosed>;

    template <typename T>
        requires std::is_constructible_v<Value, T>
    DeviceEndReason(T value) : value_(std::move(value)) {}

    [[nodiscard]] const Value& value() const { return value_; }
    template <typename T>
    [[nodiscard]] const T* get_if() const { return std::get_if<T>(&value_); }

    // The runtime's text as given, or the fixed reason's text.
    [[nodiscard]] std::string text() const;

    friend bool operator==(const DeviceEndReason&, const DeviceEndReason&) = default;

private:
    Value value_;
};

class DeviceSessionEvent {
public:
    // The route is open; the target has not consented yet.
    struct Pending {
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    // The target shares its workspace; frames of this size follow.
    struct Started {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        friend bool operator==(const Started&, const Started&) = default;
    };
    // One encoded video frame: an H.264 access unit in byte-stream form.
    struct Frame {
        std::vector<std::uint8_t> data;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    struct Ended {
        DeviceEndReason reason;
        friend bool operator==(const Ended&, const Ended&) = default;
    };
    using Value = std::variant<Pending, Started, Frame, Ended>;

    template <typename T>
        requires std::is_constructible_v<Value, T>
    DeviceSessionEvent(T value) : value_(std::move(value)) {}

    [[nodiscard]] const Value& value() const { return value_; }
    template <typename T>
    [[nodiscard]] const T* get_if() const { return std::get_if<T>(&value_); }

    friend bool operator==(const DeviceSessionEvent&, const DeviceSessionEvent&) = default;

private:
    Value value_;
};

// A record the runtime hands to the application.
class HostEvent {
public:
    struct DeviceSession {
        std::uint64_t session_id = 0;  // the request id of the OpenDeviceSession
        DeviceSessionEvent event;
        friend bool operator==(const DeviceSession&, const DeviceSession&) = default;
    };
    using Value = std::variant<DeviceSession>;

    template <typename T>
        requires std::is_constructible_v<Value, T>
    HostEvent(T value) : value_(std::move(value)) {}

    [[nodiscard]] const Value& value() const { return value_; }
    template <typename T>
    [[nodiscard]] const T* get_if() const { return std::get_if<T>(&value_); }

    friend bool operator==(const HostEvent&, const HostEvent&) = default;

private:
    Value value_;
};

}  // namespace vorn::ui::host
