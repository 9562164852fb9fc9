// Starting, replacing and ending the live session, without network peers:
// refusals, failures before any worker starts, and device sessions (whose
// peer is the runtime, reached only through the queued effects).

#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <limits>

#include "app/ondrel_app.hpp"
#include "paths.hpp"
#include "session_test_support.hpp"
#include "sshd_worker_threads.hpp"
#include "ssh/known_hosts_records.hpp"

namespace ondrel::app {
namespace {

using testing::ScopedEnv;
using vorn::ui::host::HostEffect;

// Both the session generation and the request id stop at this value instead of wrapping round to 0
// and repeating old numbers.
constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();
constexpr const char* exhausted = "remote session identity exhausted; restart the application";

// While it lives, every new thread fails to start: no stack of the default
// size it sets can be mapped.
class ThreadsCannotStart {
public:
    // The default thread attributes belong to the whole process, so while this object lives it
    // affects threads started anywhere, not just by the test.
    ThreadsCannotStart() {
        // Read before anything is changed, since the destructor puts this copy back.
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        // 2^60 bytes is far more than a process can map, so thread creation fails when it tries to
        // allocate the stack. Threads that are already running keep theirs.
        pthread_attr_setstacksize(&huge, std::size_t{1} << 60);
        EXPECT_EQ(pthread_setattr_default_np(&huge), 0);
        pthread_attr_destroy(&huge);
    }
    // Restores the saved defaults first and only then releases the copy that holds them.
    ~ThreadsCannotStart() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    // A copy would restore and destroy the same saved attributes a second time.
    ThreadsCannotStart(const ThreadsCannotStart&) = delete;
    ThreadsCannotStart& operator=(const ThreadsCannotStart&) = delete;

private:
    pthread_attr_t saved_;
};

class SessionControl : public ::testing::Test {
protected:
    // Each test says for itself whether live sessions are granted.
    ScopedEnv live{"ONDREL_LIVE_SESSIONS", std::nullopt};
    // The SSH variables start out unset as well, so credentials or a pin file from the surrounding
    // environment cannot change a result. A test that needs one sets it in a narrower scope.
    ScopedEnv password{"ONDREL_SSH_PASSWORD", std::nullopt};
    ScopedEnv key{"ONDREL_SSH_KEY", std::nullopt};
    ScopedEnv pins{"ONDREL_SSH_KNOWN_HOSTS", std::nullopt};
};

TEST_F(SessionControl, UnknownIdKeepsTheRunningSessionTheGenerationAndTheScreen) {
    const auto device = device_profile();
    OndrelApp app = OndrelApp::from_lists({device}, {});
    app.connect(device.id);
    // A copy taken after the first connect, so the last check can show that nothing was added to
    // or removed from the queue.
    const auto effects = app.host_effects;
    // A freshly generated id matches no saved profile. The lookup has to fail before the running
    // session is touched, otherwise a stale id would cost the user a live session.
    app.connect(uuid::Uuid::generate_v4());
    ASSERT_TRUE(app.session && app.session->get_if<LiveSession::Device>());
    EXPECT_EQ(app.session->get_if<LiveSession::Device>()->session.session_id, 1u);
    EXPECT_EQ(app.session_generation, 1u);
    EXPECT_EQ(app.screen, Screen{Screen::Session{device.id}});
    EXPECT_EQ(app.session_target, device.id);
    EXPECT_EQ(app.host_effects, effects);
}

TEST_F(SessionControl, AtTheGenerationsMaximumAConnectRecordsExhaustionAndChangesNothingElse) {
    const auto device = device_profile();
    const auto other = ssh_profile("", AuthKind::Password);
    OndrelApp app = OndrelApp::from_lists({device, other}, {});
    app.connect(device.id);
    // Set after the first connect, so there is a running device session to drop when the next
    // connect finds no generation left.
    app.session_generation = max_u64;
    app.fullscreen = true;
    // The image and the fullscreen flag serve as markers: an ordinary connect clears fullscreen,
    // while this path has to leave both alone.
    const vorn::ui::scene::Image image{std::make_shared<const std::vector<std::uint8_t>>(4, 0), 7, 1, 1, nullptr};
    app.session_image = image;

    app.connect(other.id);
    EXPECT_EQ(status_of(app), SessionStatus(SessionStatus::Failed{exhausted}));
    EXPECT_EQ(app.session_target, other.id);
    EXPECT_EQ(app.screen, Screen{Screen::Session{other.id}});
    // Adding 1 here would wrap to 0, and later sessions would share numbers with earlier ones.
    EXPECT_EQ(app.session_generation, max_u64);
    EXPECT_TRUE(app.fullscreen);
    EXPECT_EQ(app.session_image, image);
    // The attempt ended before any transport was tried, so the profile does not count as used.
    EXPECT_EQ(find_connection(app.connections, other.id)->last_used, "Never");
    // The dropped device session is closed in the runtime too.
    EXPECT_EQ(app.take_effects().back(), HostEffect(HostEffect::CloseDeviceSession{1}));

    // Ending a session also advances the generation, so it needs the same stop at the maximum.
    app.end_session();
    EXPECT_EQ(app.session_generation, max_u64);
    EXPECT_TRUE(app.screen.is<Screen::List>());
}

TEST_F(SessionControl, RefusedTransportsShowUnavailableAndStartNothing) {
    struct Case {
        const char* name;
        ConnectionProfile profile;
        bool granted;
        TransportAvailability availability;
    };
    // The cases reuse the SSH profile and change only the kind, or for the device only the auth,
    // so that one property decides each refusal.
    ConnectionProfile rdp = ssh_profile("u", AuthKind::Password);
    rdp.kind = ConnectionKind::Rdp;
    ConnectionProfile vnc = ssh_profile("", AuthKind::Password);
    vnc.kind = ConnectionKind::Vnc;
    ConnectionProfile device_with_password = device_profile();
    device_with_password.auth = AuthKind::Password;
    // RDP is refused even when live sessions are granted, because it has no backend. SSH and VNC
    // lack only the grant, and a device profile with password auth is invalid whatever the grant.
    const Case cases[] = {
        {"RDP", rdp, true, TransportAvailability::BackendUnavailable},
        {"SSH not granted", ssh_profile("u", AuthKind::Password), false, TransportAvailability::CapabilityRequired},
        {"VNC not granted", vnc, false, TransportAvailability::CapabilityRequired},
        {"invalid device", device_with_password, true, TransportAvailability::InvalidProfile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty string counts as granted, so only the presence of the variable matters; nullopt
        // removes it.
        ScopedEnv grant("ONDREL_LIVE_SESSIONS", c.granted ? std::optional<std::string>("") : std::nullopt);
        const auto device = device_profile();
        OndrelApp app = OndrelApp::from_lists({device, c.profile}, {});
        app.connect(device.id);  // a refused connect still ends the running session
        // Drops the queued open of the first session, leaving just what the refused connect adds.
        app.host_effects.clear();
        app.fullscreen = true;
        // A held button and fullscreen are planted to show that a refused connect still resets the
        // state of the previous session.
        app.vnc_buttons = 1;

        app.connect(c.profile.id);
        ASSERT_TRUE(app.session);
        const auto* unavailable = app.session->get_if<LiveSession::Unavailable>();
        ASSERT_NE(unavailable, nullptr);
        EXPECT_EQ(unavailable->availability, c.availability);
        EXPECT_EQ(unavailable->kind, c.profile.kind);
        EXPECT_EQ(app.screen, Screen{Screen::Session{c.profile.id}});
        // The device connect took generation 1 and the refused one took 2.
        EXPECT_EQ(app.session_generation, 2u);
        EXPECT_FALSE(app.fullscreen);
        EXPECT_EQ(app.vnc_buttons, 0);
        // A refusal at the availability check leaves the mark alone, unlike failures that come
        // after it, which set "just now".
        EXPECT_EQ(find_connection(app.connections, c.profile.id)->last_used, "Never");
        EXPECT_EQ(app.take_effects(), std::vector<HostEffect>{HostEffect::CloseDeviceSession{1}});
        EXPECT_EQ(testing::ssh_worker_threads(), 0u);
    }
}

TEST_F(SessionControl, SshFailuresBeforeTheWorkerStartStillMarkTheConnectionUsed) {
    const testing::TempDir dir;
    // The link's target is never created; being a symlink is enough for the path to be refused.
    std::filesystem::create_symlink(dir / "elsewhere.json", dir / "pins.json");
    const auto symlinked_pins = (dir / "pins.json").string();
    // The expected wording comes from the checker itself, so the case below follows it if the text
    // changes.
    const auto pin_refusal = ssh::KnownHosts::check_path(symlinked_pins);
    // Must stop the test if the path was accepted, since error() is read below.
    ASSERT_FALSE(pin_refusal);

    struct Case {
        const char* name;
        AuthKind auth;
        std::optional<std::string> pins;
        std::string text;
    };
    const Case cases[] = {
        {"no password", AuthKind::Password, std::nullopt, "no SSH password: set ONDREL_SSH_PASSWORD"},
        {"no key", AuthKind::PublicKey, std::nullopt, "no SSH key: set ONDREL_SSH_KEY or add ~/.ssh/id_ed25519"},
        {"pin store refused", AuthKind::Password, symlinked_pins,
         "SSH host-key trust is unavailable: " + pin_refusal.error()},
    };
    // With the grant in place the profiles pass the availability check, so each failure comes from
    // the later steps that gather the credentials and the pin store.
    ScopedEnv grant("ONDREL_LIVE_SESSIONS", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scoped to one pass of the loop, so the refused path does not leak into another case. The
        // first two cases leave the variable unset.
        ScopedEnv pin_path("ONDREL_SSH_KNOWN_HOSTS", c.pins);
        const auto profile = ssh_profile("u", c.auth);
        OndrelApp app = OndrelApp::from_lists({profile}, {});
        app.connect(profile.id);
        EXPECT_EQ(status_of(app), SessionStatus(SessionStatus::Failed{c.text}));
        // The time is recorded once the connect gets past the availability check, even though no
        // worker is ever started.
        EXPECT_EQ(find_connection(app.connections, profile.id)->last_used, "just now");
        EXPECT_EQ(app.screen, Screen{Screen::Session{profile.id}});
        EXPECT_EQ(app.session_target, profile.id);
        EXPECT_EQ(app.session_generation, 1u);
        EXPECT_EQ(testing::ssh_worker_threads(), 0u);
    }
}

TEST_F(SessionControl, DeviceHostIsParsedAsStoredWithoutTrimming) {
    // One leading blank is enough to make the stored host differ from the exact endpoint text.
    const auto profile = device_profile(" " + std::string(device_key_text));
    ASSERT_EQ(profile.transport_availability(), TransportAvailability::Ready);  // the form trims; connect does not
    OndrelApp app = OndrelApp::from_lists({profile}, {});
    app.connect(profile.id);
    EXPECT_EQ(status_of(app),
              SessionStatus(SessionStatus::Failed{"Vorn host must be an exact certified device endpoint id"}));
    EXPECT_TRUE(app.host_effects.empty());
    // Parsing fails before a request id is taken, so the next device connect would still use 1.
    EXPECT_EQ(app.host_request_id, 1u);
    EXPECT_EQ(find_connection(app.connections, profile.id)->last_used, "just now");
}

TEST_F(SessionControl, DeviceConnectsUseRequestIdsInTurnAndCloseTheSessionTheyReplace) {
    const auto device = device_profile();
    OndrelApp app = OndrelApp::from_lists({device}, {});
    app.connect(device.id);
    app.connect(device.id);
    // Order matters: the old session is closed before the new one is opened, and the close carries
    // the id of the open it answers. Connecting twice to the same profile is not treated as a
    // repeat to be ignored.
    const std::vector<HostEffect> expected = {
        HostEffect::OpenDeviceSession{device_key(), 1},
        HostEffect::CloseDeviceSession{1},
        HostEffect::OpenDeviceSession{device_key(), 2},
    };
    EXPECT_EQ(app.take_effects(), expected);
    ASSERT_TRUE(app.session && app.session->get_if<LiveSession::Device>());
    const DeviceSession& session = app.session->get_if<LiveSession::Device>()->session;
    EXPECT_EQ(session.session_id, 2u);
    EXPECT_EQ(session.status, SessionStatus(SessionStatus::Connecting{}));
    // This is the next id to hand out, so after requests 1 and 2 it stands at 3.
    EXPECT_EQ(app.host_request_id, 3u);
    EXPECT_EQ(app.session_generation, 2u);
    EXPECT_EQ(find_connection(app.connections, device.id)->last_used, "just now");
}

TEST_F(SessionControl, RequestIdStaysAtItsMaximum) {
    const auto device = device_profile();
    OndrelApp app = OndrelApp::from_lists({device}, {});
    // From here the id cannot grow. Adding 1 would wrap to 0, so both opens and the close between
    // them carry the same maximum value.
    app.host_request_id = max_u64;
    app.connect(device.id);
    app.connect(device.id);
    EXPECT_EQ(app.host_request_id, max_u64);
    const std::vector<HostEffect> expected = {
        HostEffect::OpenDeviceSession{device_key(), max_u64},
        HostEffect::CloseDeviceSession{max_u64},
        HostEffect::OpenDeviceSession{device_key(), max_u64},
    };
    EXPECT_EQ(app.take_effects(), expected);
}

TEST_F(SessionControl, DecoderThreadThatCannotStartWithdrawsTheOpenRequest) {
    const auto device = device_profile();
    OndrelApp app = OndrelApp::from_lists({device}, {});
    app.connect(device.id);
    {
        // Limited to this block, so the first session starts its decoder normally and only the
        // second connect fails. The defaults are back before anything else runs.
        const ThreadsCannotStart refuse;
        app.connect(device.id);
    }
    const SessionStatus status = status_of(app);
    const auto* failed = status.get_if<SessionStatus::Failed>();
    ASSERT_NE(failed, nullptr);
    // Only the prefix is fixed; the rest is the reason for the failed thread start, which must be
    // present but may vary between systems.
    EXPECT_TRUE(failed->text.starts_with("could not start Vorn frame decoder: ")) << failed->text;
    EXPECT_GT(failed->text.size(), std::string_view("could not start Vorn frame decoder: ").size());
    // Only the first session's open and close reach the runtime.
    const std::vector<HostEffect> expected = {
        HostEffect::OpenDeviceSession{device_key(), 1},
        HostEffect::CloseDeviceSession{1},
    };
    EXPECT_EQ(app.take_effects(), expected);
    EXPECT_EQ(app.host_request_id, 3u);  // the withdrawn id is not used again
    EXPECT_EQ(find_connection(app.connections, device.id)->last_used, "just now");

    app.end_session();  // nothing is open, so nothing is closed
    EXPECT_TRUE(app.take_effects().empty());
}

TEST_F(SessionControl, EndingASessionShowsTheListAndClosesOnlyADeviceSession) {
    const auto device = device_profile();
    OndrelApp app = OndrelApp::from_lists({device}, {});
    // The generation advances even with nothing to end, which is why the count further down
    // reaches 3.
    app.end_session();  // with no session the steps run all the same
    EXPECT_EQ(app.session_generation, 1u);
    EXPECT_TRUE(app.host_effects.empty());

    app.connect(device.id);
    app.host_effects.clear();
    app.fullscreen = true;
    // The rectangle, image and fullscreen flag are planted so that each of them can be seen to be
    // cleared.
    app.session_rect = vorn::ui::Rect{0, 0, 10, 10};
    app.session_image = vorn::ui::scene::Image{std::make_shared<const std::vector<std::uint8_t>>(4, 0), 1, 1, 1, nullptr};
    app.end_session();
    EXPECT_EQ(app.take_effects(), std::vector<HostEffect>{HostEffect::CloseDeviceSession{1}});
    EXPECT_FALSE(app.session);
    EXPECT_FALSE(app.session_target);
    EXPECT_FALSE(app.session_rect);
    EXPECT_FALSE(app.session_image);
    EXPECT_FALSE(app.fullscreen);
    // One for the first end, one for the connect and one for this end.
    EXPECT_EQ(app.session_generation, 3u);
    EXPECT_TRUE(app.screen.is<Screen::List>());

    // Set directly to get a session of another kind; it has no counterpart in the runtime, so
    // ending it must queue no close.
    app.session = LiveSession::Failed{"x"};
    app.end_session();
    EXPECT_TRUE(app.take_effects().empty());
}

TEST_F(SessionControl, RequestConnectConfirmsOnlyWhatCanConnect) {
    const auto ready = device_profile();
    const auto refused = ssh_profile("u", AuthKind::Password);  // live sessions not granted
    OndrelApp app = OndrelApp::from_lists({ready, refused}, {});

    app.request_connect(uuid::Uuid::generate_v4());
    EXPECT_EQ(app.notice, "That saved connection no longer exists.");
    EXPECT_FALSE(app.confirmation);

    // Focus is given to the search field, and the notice from the failed request is still showing,
    // so the next request has both to clear.
    app.focus_field(FormField::Search);
    app.request_connect(ready.id);
    EXPECT_FALSE(app.notice);
    EXPECT_EQ(app.confirmation, (Confirmation{Confirmation::Connect{}, ready.id, target_summary(ready)}));
    EXPECT_FALSE(app.focused_field);
    // Asking for confirmation must not start anything or use up a generation.
    EXPECT_FALSE(app.session);
    EXPECT_EQ(app.session_generation, 0u);

    // Cleared by hand so that a prompt found afterwards could only come from the second request.
    app.confirmation.reset();
    app.request_connect(refused.id);
    EXPECT_FALSE(app.confirmation);
    // A profile that cannot connect skips the prompt and goes straight to the session screen with
    // the reason, as there is nothing to agree to.
    ASSERT_TRUE(app.session && app.session->get_if<LiveSession::Unavailable>());
    EXPECT_EQ(app.screen, Screen{Screen::Session{refused.id}});
}

TEST_F(SessionControl, SessionQueriesAreAbsentForOtherKinds) {
    const auto device = device_profile();
    OndrelApp app = OndrelApp::from_lists({device}, {});
    // Asked first with no session at all and then with a device session, since both queries must
    // check the kind of session before reading from it.
    EXPECT_FALSE(app.pending_host_key_problem(device.id));
    EXPECT_EQ(app.connected_vnc_session(), nullptr);
    app.connect(device.id);
    EXPECT_FALSE(app.pending_host_key_problem(device.id));
    EXPECT_EQ(app.connected_vnc_session(), nullptr);
}

}  // namespace
}  // namespace ondrel::app
