/*
 * Decides whether a profile can open a live session, and turns the outcome into a code and a
 * sentence. The kind is judged first, by a fixed table and the live-session grant; only when it is
 * ready does the profile's own validation run. The texts are views of string literals, so they
 * stay valid for the whole run.
 */
#include "model/transport_availability.hpp"

#include "actions/live_sessions.hpp"

namespace ondrel::app {

std::optional<std::string_view> TransportAvailability::reason_code() const {
    switch (value_) {
        case Ready: return std::nullopt;
        case CapabilityRequired: return "live_session_capability_required";
        case BackendUnavailable: return "transport_backend_unavailable";
        case InvalidProfile: return "invalid_connection_profile";
    }
    return std::nullopt;
}

std::string_view TransportAvailability::describe(ConnectionKind kind) const {
    switch (value_) {
        case Ready: return "This transport is ready to connect.";
        // Only SSH and VNC have their own sentence, since transport_availability() gives this
        // value to no other kind; the default covers a value paired with another kind by hand.
        case CapabilityRequired:
            switch (kind.value()) {
                case ConnectionKind::Ssh:
                    return "SSH is installed, but this build has not been granted live network access.";
                case ConnectionKind::Vnc:
                    return "VNC is installed, but this build has not been granted live network access.";
                default: return "This transport needs a capability before it can connect.";
            }
        case BackendUnavailable: return "RDP profiles are preserved, but this Vorn build has no RDP client backend.";
        case InvalidProfile: return "This saved connection has incompatible target or authentication settings.";
    }
    return "";
}

TransportAvailability ConnectionKind::transport_availability() const {
    switch (value_) {
        case Ssh:
        case Vnc:
            return actions::live_sessions_granted() ? TransportAvailability::Ready
                                                    : TransportAvailability::CapabilityRequired;
        case Rdp: return TransportAvailability::BackendUnavailable;
        // Does not depend on the live-session grant, unlike SSH and VNC.
        case Vorn: return TransportAvailability::Ready;
    }
    return TransportAvailability::BackendUnavailable;
}

TransportAvailability ConnectionProfile::transport_availability() const {
    const TransportAvailability by_kind = kind.transport_availability();
    // The kind's reason wins: an RDP profile with public-key authentication reports
    // BackendUnavailable, not InvalidProfile.
    if (by_kind != TransportAvailability::Ready) {
        return by_kind;
    }
    return validation_problem() ? TransportAvailability::InvalidProfile : TransportAvailability::Ready;
}

}  // namespace ondrel::app
