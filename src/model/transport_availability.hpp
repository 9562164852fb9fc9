#pragma once
// Whether a saved connection can open a live session in this build, with the
// reason codes and status texts reported to the views and the action framework.

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/connection_profile.hpp"

namespace ondrel::app {

class TransportAvailability {
public:
    enum Value : std::uint8_t { Ready = 0, CapabilityRequired = 1, BackendUnavailable = 2, InvalidProfile = 3 };

    constexpr TransportAvailability(Value value = Ready) : value_(value) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    // "live_session_capability_required", ...; none for Ready.
    [[nodiscard]] std::optional<std::string_view> reason_code() const;
    // The status text shown for this availability of a profile of `kind`.
    [[nodiscard]] std::string_view describe(ConnectionKind kind) const;

private:
    Value value_;
};

}  // namespace ondrel::app
