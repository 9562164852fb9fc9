/*
 * Checks the built-in sample workspace: its fixed tables of connections and devices, and the named
 * screens that can be laid over it. Tests start from a freshly built app, because connection ids
 * are generated anew for each build and have to be looked up by name in the same app. The screen
 * tests pass a state name to apply_sample_screen and then read the resulting screen, session,
 * confirmation and queued effects. Preview states put a canned session in place and leave the
 * generation counter at 0, while session-ssh and session-vnc go through a real connect and raise
 * it to 1.
 */
#include "app/sample.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/launch.hpp"
#include "paths.hpp"
#include "vorn/keys/endpoint_key.hpp"

namespace ondrel::app {
namespace {

// Returns a reference into app.connections, so the app has to outlive it. A missing name is
// recorded as a failure without stopping the test, and the first connection stands in so that the
// caller still has something to read; the list must therefore not be empty.
const ConnectionProfile& named(const OndrelApp& app, std::string_view name) {
    for (const auto& profile : app.connections) {
        if (profile.name == name) return profile;
    }
    ADD_FAILURE() << "no sample connection " << name;
    return app.connections.front();
}

// The version is the high half of byte 6, and the variant is the top two bits of byte 8, which
// must be 10. For example, 0x4a shifted right by 4 gives 4 and 0xb3 & 0xc0 gives 0x80, so both
// pass, while 0xc3 in byte 8 leaves 0xc0 and fails.
bool is_version4(const uuid::Uuid& id) { return (id.bytes[6] >> 4) == 4 && (id.bytes[8] & 0xc0) == 0x80; }

TEST(SampleWorkspace, ConnectionsFollowTheTable) {
    const OndrelApp app = OndrelApp::sample();
    struct Row {
        const char* name;
        ConnectionKind kind;
        std::uint16_t port;
        const char* user;
        AuthKind auth;
        Presence presence;
        bool favorite;
        const char* last_used;
        const char* group;
    };
    using K = ConnectionKind;
    using A = AuthKind;
    using P = Presence;
    // Rows are compared with the connections by index, so the order here is part of what is
    // checked. The Vorn rows carry port 0 and no user.
    const Row rows[] = {
        {"Build Box", K::Ssh, 22, "admin", A::PublicKey, P::Online, true, "12m ago", "lab"},
        {"Studio Node", K::Vorn, 0, "", A::DeviceIdentity, P::Online, true, "just now", "Vorn"},
        {"Office NAS", K::Vnc, 5900, "media", A::Password, P::Online, false, "2h ago", "home"},
        {"Win Workstation", K::Rdp, 3389, "brunol", A::Password, P::Offline, false, "yesterday", "work"},
        {"Edge Gateway", K::Ssh, 2222, "root", A::PublicKey, P::Online, false, "3d ago", "prod"},
        {"Pi Cluster Head", K::Ssh, 22, "pi", A::Password, P::Offline, false, "1w ago", "lab"},
        {"Workshop Laptop", K::Vorn, 0, "", A::DeviceIdentity, P::Online, false, "5h ago", "Vorn"},
        {"Backup Vault", K::Vnc, 5901, "ops", A::Password, P::Unknown, false, "Never", "prod"},
    };
    // Stops the test on a mismatch, since the loop below indexes app.connections by the row count.
    ASSERT_EQ(app.connections.size(), std::size(rows));
    std::set<uuid::Uuid> ids;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const ConnectionProfile& p = app.connections[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(p.name, row.name);
        EXPECT_EQ(p.kind.value(), row.kind.value());
        EXPECT_EQ(p.port, row.port);
        EXPECT_EQ(p.user, row.user);
        EXPECT_EQ(p.auth.value(), row.auth.value());
        EXPECT_EQ(p.presence.value(), row.presence.value());
        EXPECT_EQ(p.favorite, row.favorite);
        EXPECT_EQ(p.last_used, row.last_used);
        EXPECT_EQ(p.group, row.group);
        EXPECT_FALSE(p.host.empty());
        // The profile is valid when no problem is returned; the text is printed only if the check
        // fails.
        EXPECT_FALSE(p.validation_problem()) << p.validation_problem().value_or("");
        EXPECT_TRUE(is_version4(p.id));
        ids.insert(p.id);
    }
    // A set drops duplicates, so its size matches the row count only if all ids differ.
    EXPECT_EQ(ids.size(), std::size(rows));
    // Hosts are not in the table above, so three are pinned by position: Office NAS, Win
    // Workstation and Pi Cluster Head.
    EXPECT_EQ(app.connections[2].host, "10.0.0.20");
    EXPECT_EQ(app.connections[3].host, "10.0.0.31");
    EXPECT_EQ(app.connections[5].host, "192.168.4.2");
}

TEST(SampleWorkspace, DevicesCarryTheEndpointsOfTheirDemoKeys) {
    const OndrelApp app = OndrelApp::sample();
    const std::vector<std::pair<std::string, bool>> expected = {
        {"Studio Node", true}, {"Workshop Laptop", true}, {"Living Room TV", true}, {"Garage Pi", false}};
    ASSERT_EQ(app.devices.size(), expected.size());
    std::set<std::string> endpoints;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DiscoveredDevice& device = app.devices[i];
        EXPECT_EQ(device.display_name, expected[i].first);
        EXPECT_EQ(device.online, expected[i].second);
        // Demo endpoints are numbered from 1 and the list from 0, so Studio Node at index 0 must
        // carry demo endpoint 1.
        EXPECT_EQ(device.endpoint_id, demo_device_endpoint(i + 1));
        // The text form of a valid key: it parses back to itself.
        const auto key = vorn::keys::PublicKey::parse(device.endpoint_id);
        // Must stop here on failure, because the next line dereferences the parsed key.
        ASSERT_TRUE(key);
        EXPECT_EQ(key->to_text(), device.endpoint_id);
        endpoints.insert(device.endpoint_id);
    }
    EXPECT_EQ(endpoints.size(), expected.size());
    // These two devices are also saved connections, and both sides must name the same endpoint.
    EXPECT_EQ(named(app, "Studio Node").host, app.devices[0].endpoint_id);
    EXPECT_EQ(named(app, "Workshop Laptop").host, app.devices[1].endpoint_id);
}

TEST(SampleWorkspace, ListShowsFavouritesFirstAndSelectsBuildBox) {
    const OndrelApp app = OndrelApp::sample();
    // An empty query filters nothing out here and leaves the ordering to be seen. Build Box and
    // Studio Node are the only favourites in the sample table.
    const auto ordered = search_connections(app.connections, "");
    ASSERT_GE(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].get().name, "Build Box");
    EXPECT_EQ(ordered[1].get().name, "Studio Node");
    ASSERT_TRUE(app.selection);
    EXPECT_EQ(*app.selection, named(app, "Build Box").id);
    EXPECT_TRUE(app.screen.is<Screen::List>());
    EXPECT_FALSE(app.session);
}

// Ids must not be remembered from one sample app and used in another, since the same row gets a
// new id each time.
TEST(SampleWorkspace, IdsDifferFromOneBuildToTheNext) {
    const OndrelApp first = OndrelApp::sample();
    const OndrelApp second = OndrelApp::sample();
    for (std::size_t i = 0; i < first.connections.size(); ++i) {
        EXPECT_NE(first.connections[i].id, second.connections[i].id);
    }
}

TEST(SampleWorkspace, SampleProfileCopiesTheRow) {
    const SampleConnection row{"X", ConnectionKind::Vnc, "h", 5901, "u", AuthKind::Password, Presence::Offline,
                               true, "Never", "g"};
    const ConnectionProfile p = sample_profile(row);
    EXPECT_EQ(p.name, "X");
    EXPECT_EQ(p.host, "h");
    EXPECT_EQ(p.port, 5901);
    EXPECT_EQ(p.kind.value(), ConnectionKind::Vnc);
    EXPECT_EQ(p.presence.value(), Presence::Offline);
    EXPECT_TRUE(p.favorite);
    EXPECT_EQ(p.last_used, "Never");
    EXPECT_EQ(p.group, "g");
    // The row holds no id, so converting it twice must give two different profiles.
    EXPECT_NE(sample_profile(row).id, p.id);
}

TEST(SampleWorkspace, SampleScreensAreTheReviewStatesButTheFlapOnes) {
    // The two states left out are skipped by position, so they have to stay at the front of
    // REVIEW_STATES. The vectors are compared in order, so the remaining states must also keep
    // their sequence.
    std::vector<std::string_view> expected(REVIEW_STATES.begin() + 2, REVIEW_STATES.end());
    EXPECT_EQ(std::vector<std::string_view>(SAMPLE_SCREENS.begin(), SAMPLE_SCREENS.end()), expected);
}

// The previews: a fixed status on the first connection of a kind, nothing started.
TEST(SampleWorkspace, PreviewScreens) {
    struct Case {
        const char* state;
        const char* target;
        SessionStatus status;
    };
    const Case cases[] = {
        {"session-rdp", "Win Workstation",
         SessionStatus::Unavailable{"RDP profiles are preserved, but this Vorn build has no RDP client backend."}},
        {"session-vorn", "Studio Node", SessionStatus::Connecting{}},
        {"session-connecting", "Build Box", SessionStatus::Connecting{}},
        {"session-failed", "Office NAS", SessionStatus::Failed{"Connection refused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        OndrelApp app = OndrelApp::sample();
        app.apply_sample_screen(c.state);
        // Looked up after the screen is applied and in the same app, as an id from another build
        // would not match.
        const auto id = named(app, c.target).id;
        EXPECT_EQ(app.screen, Screen{Screen::Session{id}});
        EXPECT_EQ(app.session_target, id);
        ASSERT_TRUE(app.session);
        // The session must be the Sample alternative, which holds a plain status, and not one made
        // by connecting.
        const auto* sample = app.session->get_if<LiveSession::Sample>();
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->status, c.status);
        EXPECT_TRUE(app.host_effects.empty());
        // A real connect would have raised this counter to 1.
        EXPECT_EQ(app.session_generation, 0u);
        EXPECT_FALSE(app.confirmation);
    }
}

// The first preview lands on Office NAS and the second on Build Box, the first SSH entry in the
// list. Replacing one with the other must neither queue a close nor advance the generation, unlike
// a connect over a running device session.
TEST(SampleWorkspace, PreviewReplacesASessionWithoutEndingIt) {
    OndrelApp app = OndrelApp::sample();
    app.preview_session(ConnectionKind::Vnc, SessionStatus::Failed{"Connection refused"});
    app.preview_session(ConnectionKind::Ssh, SessionStatus::Connected{});
    EXPECT_EQ(app.session_target, named(app, "Build Box").id);
    EXPECT_EQ(app.session->status(), SessionStatus::Connected{});
    EXPECT_TRUE(app.host_effects.empty());
    EXPECT_EQ(app.session_generation, 0u);
}

// The list screen, with nothing started, asked or noted.
void expect_untouched_list(const OndrelApp& app) {
    // The selection is left out on purpose of this check's scope: a sample app starts with Build
    // Box selected, so it says nothing about whether a step ran.
    EXPECT_TRUE(app.screen.is<Screen::List>());
    EXPECT_FALSE(app.session);
    EXPECT_FALSE(app.session_target);
    EXPECT_FALSE(app.confirmation);
    EXPECT_FALSE(app.notice);
    EXPECT_FALSE(app.pending_flap);
}

TEST(SampleWorkspace, StepsNeedingAConnectionOfAKindDoNothingWithoutOne) {
    for (std::string_view state : SAMPLE_SCREENS) {
        // The two form states open a blank form and need no saved connection, so they do act on an
        // empty app.
        if (state == "form" || state == "form-vorn") continue;
        SCOPED_TRACE(state);
        OndrelApp app = OndrelApp::create();
        app.apply_sample_screen(state);
        expect_untouched_list(app);
    }
}

TEST(SampleWorkspace, NamesOutsideTheSampleScreensLeaveTheList) {
    // Names must match exactly: "Form" differs only in case, "session-ssh " has a trailing blank
    // and "confirm" is just a prefix of real states.
    for (std::string_view state : {"narrow", "narrow-open", "", "Form", "session-ssh ", "confirm"}) {
        SCOPED_TRACE(state);
        OndrelApp app = OndrelApp::sample();
        app.apply_sample_screen(state);
        expect_untouched_list(app);
    }
}

TEST(SampleWorkspace, TrustScreenReplacesTheConfirmationAndKeepsTheNotice) {
    OndrelApp app = OndrelApp::sample();
    app.notice = "earlier notice";
    // The old prompt targets Office NAS, so a leftover kind, id or summary would show up in the
    // comparison below.
    app.confirmation = Confirmation{Confirmation::Delete{}, app.connections[2].id, "old"};
    app.apply_sample_screen("confirm-ssh-trust");
    const ConnectionProfile& build_box = named(app, "Build Box");
    ASSERT_TRUE(app.confirmation);
    EXPECT_EQ(*app.confirmation,
              (Confirmation{Confirmation::TrustHostKey{{"ssh-ed25519", "SHA256:DemoFingerprintForVisualReviewOnly"}},
                            build_box.id, target_summary(build_box)}));
    EXPECT_EQ(app.notice, "earlier notice");
    // The trust prompt sits over the list and starts no session, although it names Build Box as
    // its target.
    EXPECT_FALSE(app.session_target);
    EXPECT_TRUE(app.screen.is<Screen::List>());
}

TEST(SampleWorkspace, FormScreens) {
    OndrelApp form = OndrelApp::sample();
    form.apply_sample_screen("form");
    EXPECT_TRUE(form.screen.is<Screen::NewForm>());
    EXPECT_EQ(form.form.kind.value(), ConnectionKind::Ssh);

    OndrelApp vorn = OndrelApp::sample();
    vorn.apply_sample_screen("form-vorn");
    EXPECT_TRUE(vorn.screen.is<Screen::NewForm>());
    EXPECT_EQ(vorn.form.kind.value(), ConnectionKind::Vorn);
    // The placeholder shows that the host input follows the kind chosen for the form, not just the
    // kind field itself.
    EXPECT_EQ(vorn.text_input(FormField::Host).placeholder(), "certified Vorn endpoint id");
}

TEST(SampleWorkspace, ConfirmationScreens) {
    OndrelApp connect = OndrelApp::sample();
    connect.apply_sample_screen("confirm-connect");
    const ConnectionProfile& studio = named(connect, "Studio Node");
    EXPECT_EQ(connect.confirmation, (Confirmation{Confirmation::Connect{}, studio.id, target_summary(studio)}));
    // The screen only asks; a session would come after the prompt is accepted.
    EXPECT_FALSE(connect.session);

    OndrelApp remove = OndrelApp::sample();
    remove.apply_sample_screen("confirm-delete");
    // Deletion is offered for the first connection in the list, whatever its kind.
    const ConnectionProfile& first = remove.connections.front();
    EXPECT_EQ(first.name, "Build Box");
    EXPECT_EQ(remove.confirmation, (Confirmation{Confirmation::Delete{}, first.id, target_summary(first)}));
}

// Without the live-session switch a real connect stops at the transport check.
TEST(SampleWorkspace, SessionScreensConnectForReal) {
    // The variable has to be absent, not empty, because an empty value already counts as granting
    // live sessions.
    testing::ScopedEnv live(std::string("ONDREL_LIVE_SESSIONS"), std::nullopt);
    for (auto [state, target] : {std::pair{"session-ssh", "Build Box"}, std::pair{"session-vnc", "Office NAS"}}) {
        SCOPED_TRACE(state);
        OndrelApp app = OndrelApp::sample();
        app.apply_sample_screen(state);
        const auto id = named(app, target).id;
        EXPECT_EQ(app.screen, Screen{Screen::Session{id}});
        EXPECT_EQ(app.session_target, id);
        ASSERT_TRUE(app.session);
        EXPECT_NE(app.session->get_if<LiveSession::Unavailable>(), nullptr);
        // One generation was used up even though the connect was refused, which tells this path
        // apart from the previews.
        EXPECT_EQ(app.session_generation, 1u);
    }
}

}  // namespace
}  // namespace ondrel::app
