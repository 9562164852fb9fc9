// Starting, replacing and ending the one live session.

#include <cstdlib>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "app/ondrel_app.hpp"
#include "rfb/vnc_session.hpp"
#include "ssh/credentials.hpp"
#include "ssh/known_hosts_records.hpp"
#include "ssh/session.hpp"
#include "text/text.hpp"
#include "vorn/keys/endpoint_key.hpp"

namespace ondrel::app {

namespace {

using vorn::ui::host::HostEffect;

constexpr std::uint64_t max_counter = std::numeric_limits<std::uint64_t>::max();

constexpr const char* identity_exhausted_text = "remote session identity exhausted; restart the application";
constexpr const char* device_host_text = "Vorn host must be an exact certified device endpoint id";

// Stops at the maximum instead of wrapping to 0, so a counter never drops back to low numbers that
// were already handed out.
void raise_saturating(std::uint64_t& counter) {
    if (counter != max_counter) ++counter;
}

// An environment variable as text: absent when unset or not valid UTF-8.
std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// The profile's user; else USER, even when empty; else "root".
std::string ssh_user(const ConnectionProfile& profile) {
    if (!profile.user.empty()) return profile.user;
    return environment_text("USER").value_or("root");
}

// Gets the known-hosts path, then the credentials, then the session. The first step that fails
// ends the start and comes back as a Failed state carrying its text, so SshSession::start is
// reached only with both inputs in hand.
LiveSession start_ssh(const ConnectionProfile& profile) {
    auto pins = ssh::KnownHosts::store_path();
    if (!pins) return LiveSession::Failed{fmt::format("SSH host-key trust is unavailable: {}", pins.error())};
    const auto candidates = ssh::default_key_candidates();
    // Every auth kind other than PublicKey takes the password method.
    const auto method =
        profile.auth == AuthKind::PublicKey ? ssh::SshAuthMethod::PublicKey : ssh::SshAuthMethod::Password;
    auto credentials = ssh::resolve_credentials(method, candidates);
    if (!credentials) return LiveSession::Failed{std::move(credentials.error())};
    auto session = ssh::SshSession::start(ssh::SshSessionConfig{
        .host = profile.host,
        .user = ssh_user(profile),
        .known_hosts_path = std::move(*pins),
        .credentials = std::move(*credentials),
        .port = profile.port,
        .cols = 80,
        .rows = 24,
    });
    if (!session) return LiveSession::Failed{std::move(session.error())};
    return LiveSession::Ssh{std::move(*session)};
}

// The password is read from the environment at each start and may be absent; the profile's user
// and auth play no part here.
LiveSession start_vnc(const ConnectionProfile& profile) {
    auto session = rfb::VncSession::start(rfb::VncSessionConfig{
        .host = profile.host,
        .password = environment_text("ONDREL_VNC_PASSWORD"),
        .port = profile.port,
    });
    if (!session) return LiveSession::Failed{std::move(session.error().text)};
    return LiveSession::Vnc{std::move(*session)};
}

// Drops the running session. The runtime carries a device session until it
// is told to close it, and nothing would show one whose handle is gone.
void drop_session(OndrelApp& app) {
    // The pointer leads into the session itself, so the id has to be read before the reset below
    // destroys it.
    if (const auto* device = app.session ? app.session->get_if<LiveSession::Device>() : nullptr) {
        app.host_effects.push_back(HostEffect::CloseDeviceSession{device->session.session_id});
    }
    app.session.reset();
}

// The host must parse as a key first; a bad one returns before a request number is used or an
// effect is queued.
LiveSession start_device(OndrelApp& app, const ConnectionProfile& profile) {
    const auto endpoint = vorn::keys::PublicKey::parse(profile.host);
    if (!endpoint) return LiveSession::Failed{device_host_text};
    // Takes the current number and moves the counter on: with the counter at 7, the effect and the
    // DeviceSession both carry 7 and the next start gets 8. A start that fails in the decoder
    // still uses up its number.
    const std::uint64_t request_id = app.host_request_id;
    raise_saturating(app.host_request_id);
    // This must stay the last queued effect until DeviceSession::start has answered, because the
    // failure branch withdraws it with pop_back.
    app.host_effects.push_back(HostEffect::OpenDeviceSession{*endpoint, request_id});
    auto device = DeviceSession::start(request_id);
    if (!device) {
        // Nothing could show the session, so the runtime is not asked to
        // open it: the request queued just above is withdrawn.
        app.host_effects.pop_back();
        return LiveSession::Failed{fmt::format("could not start Vorn frame decoder: {}", device.error())};
    }
    return LiveSession::Device{std::move(*device)};
}

}  // namespace

void OndrelApp::request_connect(const uuid::Uuid& id) {
    const ConnectionProfile* profile = find_connection(connections, id);
    if (profile == nullptr) {
        notice = "That saved connection no longer exists.";
        return;
    }
    // No question is asked here, since connect() starts no transport for such a profile and only
    // shows why. It still replaces the running session.
    if (profile->transport_availability() != TransportAvailability::Ready) {
        connect(id);
        return;
    }
    notice.reset();
    confirmation = Confirmation{Confirmation::Connect{}, id, target_summary(*profile)};
    blur_field();
}

void OndrelApp::connect(const uuid::Uuid& id) {
    const ConnectionProfile* found = find_connection(connections, id);
    if (found == nullptr) return;
    // A copy, so the whole start works from one fixed set of values; the list entry is looked up
    // afresh before last_used is written.
    const ConnectionProfile profile = *found;

    // At the ceiling a new attempt could not get a number of its own, so it is refused with a
    // visible failure rather than sharing a generation with an earlier session.
    if (session_generation == max_counter) {
        session_target = id;
        drop_session(*this);
        session = LiveSession::Failed{identity_exhausted_text};
        screen.value = Screen::Session{id};
        return;
    }
    // Raised before anything starts, so an attempt that ends as Failed or Unavailable has its own
    // generation too.
    ++session_generation;
    session_target = id;
    fullscreen = false;
    session_image.reset();
    session_rect.reset();
    vnc_buttons = 0;
    // Dropping comes before starting, so that a CloseDeviceSession for the old device is queued
    // ahead of the OpenDeviceSession for the new one.
    drop_session(*this);

    const TransportAvailability availability = profile.transport_availability();
    if (availability != TransportAvailability::Ready) {
        session = LiveSession::Unavailable{availability, profile.kind};
        screen.value = Screen::Session{id};
        return;
    }

    switch (profile.kind) {
        case ConnectionKind::Ssh: session = start_ssh(profile); break;
        case ConnectionKind::Vnc: session = start_vnc(profile); break;
        case ConnectionKind::Vorn: session = start_device(*this, profile); break;
        case ConnectionKind::Rdp:
            // The transport check refuses every RDP profile above.
            session = LiveSession::Unavailable{TransportAvailability::BackendUnavailable, profile.kind};
            break;
    }
    // Stamped whether or not the start worked; an unavailable profile has already returned above
    // and keeps its old value.
    if (ConnectionProfile* used = find_connection(connections, id)) used->last_used = "just now";
    screen.value = Screen::Session{id};
}

void OndrelApp::end_session() {
    drop_session(*this);
    session_image.reset();
    session_rect.reset();
    session_target.reset();
    // Moves on so that a generation recorded while the session ran no longer matches. It saturates
    // because ending must still work at the ceiling, where connect() refuses.
    raise_saturating(session_generation);
    fullscreen = false;
    screen.value = Screen::List{};
}

std::optional<ssh::HostKeyProblem> OndrelApp::pending_host_key_problem(const uuid::Uuid& id) const {
    // With no target set the comparison is also unequal, so that case answers nullopt as well.
    if (!session || session_target != id) return std::nullopt;
    const auto* ssh = session->get_if<LiveSession::Ssh>();
    if (ssh == nullptr) return std::nullopt;
    return ssh->session.host_key_problem();
}

// The pointer leads into the held session and is valid only until that session is replaced or
// dropped, so fetch it anew for each use.
rfb::VncSession* OndrelApp::connected_vnc_session() {
    auto* vnc = session ? session->get_if<LiveSession::Vnc>() : nullptr;
    if (vnc == nullptr || !vnc->session.status().is<SessionStatus::Connected>()) return nullptr;
    return &vnc->session;
}

}  // namespace ondrel::app
