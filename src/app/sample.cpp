/*
 * Builds a fixed demo workspace and moves the app to a named starting screen in it. The rows
 * become saved connections with fresh ids and enter the app together with the discovered devices.
 * Screens are then reached by sending ordinary view messages, by putting in a sample session with
 * a chosen status, or by raising a confirmation. Since the ids differ on each run, most screens
 * find their connection by kind, so the app must be filled before a screen is applied.
 */
#include "app/sample.hpp"

#include <utility>

#include "model/transport_availability.hpp"

#include "vorn/keys/endpoint_key.hpp"
#include "vorn/ui/doc.hpp"

namespace ondrel::app {

namespace {

// The demo devices' secret-key seeds. They only give the sample devices
// stable public endpoint ids; nothing signs or authenticates with them.
constexpr std::array<std::string_view, demo_device_count> demo_device_seeds = {
    "ondrel sample device 1: studio  ",
    "ondrel sample device 2: laptop  ",
    "ondrel sample device 3: tv      ",
    "ondrel sample device 4: garage  ",
};
// demo_device_endpoint copies 32 characters by index, so a shorter seed would be read past its
// end. Trailing spaces fill the gap: "ondrel sample device 3: tv" has 26 characters and gets six.
// The indexes are written out, so an added seed needs its own check here.
static_assert(demo_device_seeds[0].size() == 32 && demo_device_seeds[1].size() == 32 &&
              demo_device_seeds[2].size() == 32 && demo_device_seeds[3].size() == 32);

constexpr std::string_view demo_host_key_algorithm = "ssh-ed25519";
// Plain display text that is not computed from any key.
constexpr std::string_view demo_host_key_fingerprint = "SHA256:DemoFingerprintForVisualReviewOnly";

}  // namespace

// Numbers start at 1. Both 0, which wraps to a huge index, and 5 make at() throw
// std::out_of_range. The same number gives the same text each time, which lets separate tables
// name the same device.
std::string demo_device_endpoint(std::size_t device_number) {
    std::array<std::uint8_t, 32> seed{};
    const std::string_view text = demo_device_seeds.at(device_number - 1);
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(text[i]);
    return vorn::keys::SecretKey::from_seed(seed).public_key().to_text();
}

std::vector<SampleConnection> sample_connections() {
    using K = ConnectionKind;
    using A = AuthKind;
    using P = Presence;
    // Fields are positional, in the order SampleConnection declares them. Vorn rows carry an
    // endpoint id as host, with port 0 and no user. Keep at least one row of each kind, or the
    // screens that look for that kind do nothing.
    return {
        {"Build Box", K::Ssh, "buildbox.example.net", 22, "admin", A::PublicKey, P::Online, true, "12m ago", "lab"},
        {"Studio Node", K::Vorn, demo_device_endpoint(1), 0, "", A::DeviceIdentity, P::Online, true, "just now",
         "Vorn"},
        {"Office NAS", K::Vnc, "10.0.0.20", 5900, "media", A::Password, P::Online, false, "2h ago", "home"},
        {"Win Workstation", K::Rdp, "10.0.0.31", 3389, "brunol", A::Password, P::Offline, false, "yesterday",
         "work"},
        {"Edge Gateway", K::Ssh, "edge-gateway.example.net", 2222, "root", A::PublicKey, P::Online, false,
         "3d ago", "prod"},
        {"Pi Cluster Head", K::Ssh, "192.168.4.2", 22, "pi", A::Password, P::Offline, false, "1w ago", "lab"},
        {"Workshop Laptop", K::Vorn, demo_device_endpoint(2), 0, "", A::DeviceIdentity, P::Online, false, "5h ago",
         "Vorn"},
        {"Backup Vault", K::Vnc, "backup-vault.example.net", 5901, "ops", A::Password, P::Unknown, false, "Never",
         "prod"},
    };
}

std::vector<DiscoveredDevice> sample_devices() {
    // Devices 1 and 2 share their endpoint ids with the two saved Vorn rows, while 3 and 4 match
    // no saved connection, so both cases can be seen.
    return {
        {"Studio Node", demo_device_endpoint(1), true},
        {"Workshop Laptop", demo_device_endpoint(2), true},
        {"Living Room TV", demo_device_endpoint(3), true},
        {"Garage Pi", demo_device_endpoint(4), false},
    };
}

ConnectionProfile sample_profile(const SampleConnection& row) {
    // Two calls with the same row give two distinct connections, because the id does not depend on
    // the row.
    return ConnectionProfile{
        .id = uuid::Uuid::generate_v4(),
        .name = row.name,
        .host = row.host,
        .port = row.port,
        .user = row.user,
        .kind = row.kind,
        .auth = row.auth,
        .last_used = row.last_used,
        .presence = row.presence,
        .group = row.group,
        .favorite = row.favorite,
    };
}

OndrelApp OndrelApp::sample() {
    ConnectionList connections;
    for (const SampleConnection& row : sample_connections()) put_connection(connections, sample_profile(row));
    return from_lists(std::move(connections), sample_devices());
}

// Returns the first match in list order, or no value when the kind is absent; callers must handle
// that case.
std::optional<uuid::Uuid> OndrelApp::first_connection_of_kind(ConnectionKind kind) const {
    for (const ConnectionProfile& profile : connections) {
        if (profile.kind == kind) return profile.id;
    }
    return std::nullopt;
}

// Shows a session in a given status without connecting. If no connection has the kind, nothing
// changes at all.
void OndrelApp::preview_session(ConnectionKind kind, SessionStatus status) {
    const auto id = first_connection_of_kind(kind);
    if (!id) return;
    session_target = *id;
    // Replaced, not ended: a preview queues no close and keeps the generation.
    session.emplace(LiveSession::Sample{std::move(status)});
    // Uses the same id as session_target, so the screen and the session it shows belong to one
    // connection.
    screen = Screen{Screen::Session{*id}};
    repaint = true;
}

void OndrelApp::apply_sample_screen(std::string_view name) {
    // The messages run against a scratch document that is thrown away: the
    // sample list reaches the real document at the first sync.
    Document scratch;
    // Goes through the same update as the views' own messages, so form and session screens are
    // reached by the app's normal path.
    const auto run = [&](const UiMessage& message) { update(message, scratch); };
    const auto connect_first = [&](ConnectionKind kind) {
        if (const auto id = first_connection_of_kind(kind)) run(UiMessage::Connect{*id});
    };

    // A name that matches no branch leaves the app unchanged. A new screen needs a branch here as
    // well as its entry in SAMPLE_SCREENS.
    if (name == "form") {
        run(UiMessage::NewConnection{});
    } else if (name == "form-vorn") {
        run(UiMessage::NewConnection{});
        // Sent second so that the kind applies to the form just opened.
        run(UiMessage::SetKind{ConnectionKind::Vorn});
    } else if (name == "session-ssh") {
        connect_first(ConnectionKind::Ssh);
    } else if (name == "session-vnc") {
        connect_first(ConnectionKind::Vnc);
    } else if (name == "session-rdp") {
        // The text an RDP profile's transport check gives.
        const auto text = TransportAvailability(TransportAvailability::BackendUnavailable).describe(ConnectionKind::Rdp);
        preview_session(ConnectionKind::Rdp, SessionStatus::Unavailable{std::string(text)});
    } else if (name == "session-vorn") {
        preview_session(ConnectionKind::Vorn, SessionStatus::Connecting{});
    } else if (name == "session-connecting") {
        preview_session(ConnectionKind::Ssh, SessionStatus::Connecting{});
    } else if (name == "session-failed") {
        preview_session(ConnectionKind::Vnc, SessionStatus::Failed{"Connection refused"});
    } else if (name == "confirm-connect") {
        if (const auto id = first_connection_of_kind(ConnectionKind::Vorn)) request_connect(*id);
    } else if (name == "confirm-delete") {
        // front() on an empty list is undefined behaviour, hence the test.
        if (!connections.empty()) request_delete(connections.front().id);
    } else if (name == "confirm-ssh-trust") {
        const auto id = first_connection_of_kind(ConnectionKind::Ssh);
        if (!id) return;
        const ConnectionProfile* profile = find_connection(connections, *id);
        // The confirmation is filled in directly, with no connection attempt or observed key
        // behind it. The profile can be dereferenced because its id was just taken from the same
        // list.
        confirmation = Confirmation{
            .kind = Confirmation::TrustHostKey{ssh::HostKeyIdentity{std::string(demo_host_key_algorithm),
                                                                     std::string(demo_host_key_fingerprint)}},
            .target = *id,
            .target_summary = target_summary(*profile),
        };
        repaint = true;
    }
}

}  // namespace ondrel::app
