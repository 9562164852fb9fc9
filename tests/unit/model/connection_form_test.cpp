/*
 * Checks how typed form text becomes a saved connection profile, and how a profile and an
 * environment switch together decide whether its transport may be used. The form tests ask
 * problems() for messages and to_profile() for the result separately, because to_profile() also
 * yields a profile for a form that has problems. The availability tests build profiles directly
 * with saved() and hold ONDREL_LIVE_SESSIONS through ScopedEnv; that variable belongs to the whole
 * process, so it is shared state between the blocks.
 */
#include "model/connection_form.hpp"

#include <gtest/gtest.h>

#include "actions/live_sessions.hpp"
#include "model/transport_availability.hpp"
#include "paths.hpp"
#include "vorn/keys/endpoint_key.hpp"

namespace ondrel::app {
namespace {

using testing::ScopedEnv;

// The fixed seed makes repeated calls return the same text, which the tests rely on when they
// compare the results of separate calls.
std::string endpoint_id() {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(42);
    return vorn::keys::SecretKey::from_seed(seed).public_key().to_text();
}

// Everything except the port is valid for SSH, so a problem reported for this form comes from the
// port alone.
ConnectionForm ssh_form(std::string port) {
    return ConnectionForm{.name = "n", .host = "h", .port = std::move(port), .user = "u", .group = "", .auth = AuthKind::Password, .kind = ConnectionKind::Ssh};
}

TEST(ReadPort, AcceptedAndRefusedTexts) {
    // Outer blanks (U+3000 included), one leading plus and leading zeros are accepted. Zero reads
    // as a number here, since the lower bound of 1 belongs to problems(). A number above 65535
    // gives nullopt rather than wrapping, so 65536 does not turn into 0.
    struct Case {
        std::string text;
        std::optional<std::uint16_t> expected;
    } cases[] = {
        {"+22", 22}, {" 22 ", 22}, {"0022", 22}, {"65535", 65535}, {"0", 0}, {"\u300022\u3000", 22},
        {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"-1", std::nullopt},
        {"2 2", std::nullopt}, {"22.0", std::nullopt}, {"65536", std::nullopt}, {"++22", std::nullopt},
        {"\u0662\u0662", std::nullopt},  // Arabic-Indic digits
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_port(c.text), c.expected) << c.text;
    }
}

TEST(ConnectionForm, PortProblems) {
    for (const std::string ok : {"+22", " 22 ", "0022", "65535"}) {
        EXPECT_TRUE(ssh_form(ok).problems().empty()) << ok;
        // std::stoi skips leading blanks, takes a plus sign, reads leading zeros as decimal and
        // stops at a trailing blank, so the first three texts all give an expected 22.
        EXPECT_EQ(ssh_form(ok).to_profile(uuid::Uuid::generate_v4()).port, std::stoi(ok));
    }
    // One message covers both text that does not parse and the parsed but out-of-range 0.
    for (const std::string bad : {"0", "", "+", "-1", "2 2", "22.0", "65536"}) {
        EXPECT_EQ(ssh_form(bad).problems(), std::vector<std::string>{"Port must be 1–65535"}) << bad;
    }
}

TEST(ConnectionForm, ToProfile) {
    const auto id = uuid::Uuid::generate_v4();
    // Text that does not parse falls back to the default port of the kind (22 here, 5900 and 3389
    // below), while a parsed 0 is kept. A caller must therefore consult problems() before it
    // saves.
    EXPECT_EQ(ssh_form("abc").to_profile(id).port, 22);
    EXPECT_EQ(ssh_form("0").to_profile(id).port, 0);

    ConnectionForm vnc{.name = " Screen ", .host = " h ", .port = "x", .user = "typed", .group = " g ", .auth = AuthKind::Password, .kind = ConnectionKind::Vnc};
    const ConnectionProfile saved = vnc.to_profile(id);
    EXPECT_EQ(saved.id, id);
    EXPECT_EQ(saved.name, "Screen");
    EXPECT_EQ(saved.host, "h");
    EXPECT_EQ(saved.group, "g");
    // The typed user is dropped for VNC; the RDP copy below keeps the same text.
    EXPECT_EQ(saved.user, "");
    EXPECT_EQ(saved.port, 5900);
    // The form above sets none of these, so they show the values a new profile starts with.
    EXPECT_EQ(saved.last_used, "Never");
    EXPECT_EQ(saved.presence, Presence::Unknown);
    EXPECT_FALSE(saved.favorite);

    ConnectionForm rdp = vnc;
    rdp.kind = ConnectionKind::Rdp;
    EXPECT_EQ(rdp.to_profile(id).user, "typed");
    EXPECT_EQ(rdp.to_profile(id).port, 3389);

    ConnectionForm device{.name = "Cam", .host = "  " + endpoint_id() + "\u3000", .port = "1234", .user = "u", .group = "", .auth = AuthKind::DeviceIdentity, .kind = ConnectionKind::Vorn};
    EXPECT_TRUE(device.problems().empty());
    // The host is trimmed of ASCII blanks and U+3000 before it is checked and stored. For a device
    // the typed port and user are ignored: 1234 is saved as 0 and "u" as empty.
    EXPECT_EQ(device.to_profile(id).host, endpoint_id());
    EXPECT_EQ(device.to_profile(id).port, 0);
    EXPECT_EQ(device.to_profile(id).user, "");
}

TEST(ConnectionForm, FromProfileRoundTrip) {
    // Only the number 22 is stored, so the typed spelling 0022 does not come back.
    ConnectionProfile p = ssh_form("0022").to_profile(uuid::Uuid::generate_v4());
    const ConnectionForm form = ConnectionForm::from_profile(p);
    EXPECT_EQ(form.port, "22");
    p.kind = ConnectionKind::Vorn;
    p.port = 0;
    EXPECT_EQ(ConnectionForm::from_profile(p).port, "0");
}

TEST(ConnectionForm, ProblemListOrderAndTexts) {
    // An empty port is no problem for a device, and an empty host gives just this message, without
    // the endpoint id one as well.
    ConnectionForm device{.name = "Cam", .host = "", .port = "", .user = "", .group = "", .auth = AuthKind::DeviceIdentity, .kind = ConnectionKind::Vorn};
    EXPECT_EQ(device.problems(), std::vector<std::string>{"Host is required"});

    // Both host and authentication are wrong now, but the authentication message hides the
    // endpoint one until it is put right.
    device.host = "not-an-endpoint";
    device.auth = AuthKind::Password;
    EXPECT_EQ(device.problems(), std::vector<std::string>{"Vorn device profiles must use Vorn device identity."});

    device.auth = AuthKind::DeviceIdentity;
    EXPECT_EQ(device.problems(), std::vector<std::string>{"Vorn device node must be an exact certified endpoint id."});

    // The messages come in the order name, host, port, authentication. Text made only of blanks
    // counts as missing, and a missing host does not hide the authentication message.
    ConnectionForm wrong{.name = " ", .host = "\u3000", .port = "x", .user = "", .group = "", .auth = AuthKind::DeviceIdentity, .kind = ConnectionKind::Ssh};
    EXPECT_EQ(wrong.problems(), (std::vector<std::string>{"Name is required", "Host is required", "Port must be 1–65535",
                                                           "SSH profiles support password or public-key authentication."}));

    struct Case {
        ConnectionKind kind;
        AuthKind auth;
        std::optional<std::string> expected;
    } cases[] = {
        {ConnectionKind::Ssh, AuthKind::PublicKey, std::nullopt},
        {ConnectionKind::Vnc, AuthKind::PublicKey, "VNC profiles support password authentication only."},
        {ConnectionKind::Rdp, AuthKind::DeviceIdentity, "RDP profiles support password authentication only."},
        {ConnectionKind::Vorn, AuthKind::PublicKey, "Vorn device profiles must use Vorn device identity."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connection_problem(c.kind, "h", c.auth), c.expected);
    }
}

ConnectionProfile saved(ConnectionKind kind, AuthKind auth, std::string host = "h") {
    ConnectionProfile p;
    p.kind = kind;
    p.auth = auth;
    p.host = std::move(host);
    return p;
}

TEST(TransportAvailability, FollowsTheCapabilitySwitchAtEveryCheck) {
    const ConnectionProfile ssh = saved(ConnectionKind::Ssh, AuthKind::Password);
    // Device identity is not allowed for SSH, so this profile reveals whether the switch or the
    // profile is judged first.
    const ConnectionProfile bad_ssh = saved(ConnectionKind::Ssh, AuthKind::DeviceIdentity);
    const ConnectionProfile rdp = saved(ConnectionKind::Rdp, AuthKind::Password);
    const ConnectionProfile device = saved(ConnectionKind::Vorn, AuthKind::DeviceIdentity, endpoint_id());
    {
        // Without the grant even the invalid SSH profile reports CapabilityRequired, so the switch
        // is judged first. RDP and the device give the same answers with or without it.
        ScopedEnv unset("ONDREL_LIVE_SESSIONS", std::nullopt);
        EXPECT_FALSE(actions::live_sessions_granted());
        EXPECT_EQ(ssh.transport_availability(), TransportAvailability::CapabilityRequired);
        EXPECT_EQ(bad_ssh.transport_availability(), TransportAvailability::CapabilityRequired);
        EXPECT_EQ(rdp.transport_availability(), TransportAvailability::BackendUnavailable);
        EXPECT_EQ(device.transport_availability(), TransportAvailability::Ready);
    }
    {
        ScopedEnv empty("ONDREL_LIVE_SESSIONS", "");
        EXPECT_EQ(ssh.transport_availability(), TransportAvailability::Ready);
        EXPECT_EQ(bad_ssh.transport_availability(), TransportAvailability::InvalidProfile);
        EXPECT_EQ(rdp.transport_availability(), TransportAvailability::BackendUnavailable);
        EXPECT_EQ(device.transport_availability(), TransportAvailability::Ready);
    }
    {
        ScopedEnv set("ONDREL_LIVE_SESSIONS", "1");
        EXPECT_EQ(ssh.transport_availability(), TransportAvailability::Ready);
        // The same profile object changes its answer at once, so the variable must be read at each
        // check and not remembered.
        unsetenv("ONDREL_LIVE_SESSIONS");
        EXPECT_EQ(ssh.transport_availability(), TransportAvailability::CapabilityRequired);
    }
    {
        // The byte 0xff cannot occur in valid UTF-8; a variable that is set to such a value still
        // grants nothing.
        ScopedEnv invalid("ONDREL_LIVE_SESSIONS", "\xff");
        EXPECT_FALSE(actions::live_sessions_granted());
    }
}

TEST(TransportAvailability, ReasonCodesAndTexts) {
    using T = TransportAvailability;
    EXPECT_EQ(T(T::Ready).reason_code(), std::nullopt);
    EXPECT_EQ(T(T::CapabilityRequired).reason_code(), "live_session_capability_required");
    EXPECT_EQ(T(T::BackendUnavailable).reason_code(), "transport_backend_unavailable");
    EXPECT_EQ(T(T::InvalidProfile).reason_code(), "invalid_connection_profile");
    // VNC is named in its text, while a Vorn device gets a general sentence under the same state.
    EXPECT_EQ(T(T::CapabilityRequired).describe(ConnectionKind::Vnc),
              "VNC is installed, but this build has not been granted live network access.");
    EXPECT_EQ(T(T::CapabilityRequired).describe(ConnectionKind::Vorn),
              "This transport needs a capability before it can connect.");
    EXPECT_EQ(T(T::BackendUnavailable).describe(ConnectionKind::Ssh),
              "RDP profiles are preserved, but this Vorn build has no RDP client backend.");
}

}  // namespace
}  // namespace ondrel::app
