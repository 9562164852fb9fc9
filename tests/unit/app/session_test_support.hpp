/*
 * Builds connection profiles held in memory and prints session statuses readably in test failures.
 * The VNC profile starts from the SSH one and overrides its name and kind, while the device
 * profile takes a public key's text as its host. Profiles get a fresh random id per call, so a
 * test has to keep the object to refer to it again.
 */
#pragma once
// Profiles and status printing for the tests of the live
// session's control (unit and integration).

#include <ostream>
#include <string>
#include <string_view>

#include "app/ondrel_app.hpp"
#include "vorn/keys/endpoint_key.hpp"

namespace ondrel::app {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SessionStatus.
inline void PrintTo(const SessionStatus& status, std::ostream* out) {
    // Indexed by the variant's position: the order must match the alternatives of SessionStatus,
    // and a new alternative needs a name here or the lookup runs past the end.
    constexpr const char* names[] = {"Connecting", "Connected", "Ended", "Unavailable", "Failed"};
    *out << names[status.value().index()];
    if (const auto* failed = status.get_if<SessionStatus::Failed>()) *out << "(" << failed->text << ")";
    if (const auto* unavailable = status.get_if<SessionStatus::Unavailable>()) *out << "(" << unavailable->text << ")";
}

// A valid Ed25519 public key (RFC 8032, test 1).
inline constexpr std::string_view device_key_text = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

inline const vorn::keys::PublicKey& device_key() {
    static const vorn::keys::PublicKey key = *vorn::keys::PublicKey::parse(device_key_text);
    return key;
}

inline ConnectionProfile ssh_profile(std::string user, AuthKind auth, std::string host = "127.0.0.1",
                                     std::uint16_t port = 22) {
    ConnectionProfile p;
    p.id = uuid::Uuid::generate_v4();
    // Reads user before the move further down empties it.
    p.name = "ssh " + user;
    p.host = std::move(host);
    p.port = port;
    p.user = std::move(user);
    p.kind = ConnectionKind::Ssh;
    p.auth = auth;
    p.last_used = "Never";
    return p;
}

inline ConnectionProfile vnc_profile(std::uint16_t port) {
    ConnectionProfile p = ssh_profile("", AuthKind::Password, "127.0.0.1", port);
    p.name = "vnc";
    p.kind = ConnectionKind::Vnc;
    return p;
}

inline ConnectionProfile device_profile(std::string host = std::string(device_key_text)) {
    ConnectionProfile p;
    p.id = uuid::Uuid::generate_v4();
    p.name = "device";
    p.host = std::move(host);
    p.kind = ConnectionKind::Vorn;
    p.auth = AuthKind::DeviceIdentity;
    p.last_used = "Never";
    return p;
}

// The live session's status; Ended stands for no session at all.
inline SessionStatus status_of(const OndrelApp& app) {
    return app.session ? app.session->status() : SessionStatus(SessionStatus::Ended{});
}

}  // namespace ondrel::app
