// The root object's connect and end against real servers: OpenSSH's sshd and
// the scripted libvncserver server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/ondrel_app.hpp"
#include "eventually.hpp"
#include "paths.hpp"
#include "scripted_server.hpp"
#include "session_test_support.hpp"
#include "silent_listener.hpp"
#include "ssh/known_hosts_records.hpp"
#include "sshd_server.hpp"
#include "sshd_worker_threads.hpp"

namespace ondrel::app {
namespace {

using namespace std::chrono_literals;
using rfb::test::eventually;
using testing::ScopedEnv;
using testing::SshTestAccount;

// Shared limit for the waits on real servers and worker threads, which run at their own pace; it
// only decides when a wait is given up as failed.
constexpr auto patience = 20s;

// Polls the live session as the session screen's draw does, until `done`.
template <typename Done>
bool poll_until(OndrelApp& app, Done done) {
    // The session is looked up again on each round, because a connect or an end may have replaced
    // it. With no session, or one that is not SSH, the pump is skipped and only `done` is tested.
    // Pumping comes first, so `done` judges the state after the newest output.
    return eventually(
        [&] {
            if (auto* ssh = app.session ? app.session->get_if<LiveSession::Ssh>() : nullptr) ssh->session.pump_output();
            return done();
        },
        patience);
}

// A failed or ended session counts as settled too, so a test must still check which result it got.
bool settled(const OndrelApp& app) { return !status_of(app).is<SessionStatus::Connecting>(); }

class SshConnects : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body does not run, so the bodies can use
        // `server` without testing it for empty.
        if (auto reason = testing::SshdServer::unavailable_reason()) GTEST_SKIP() << *reason;
        server.emplace();
        std::filesystem::create_directory(dir / "pins");
        // The pin store wants a private directory: the host-key tests see it refuse one with mode
        // 0750.
        std::filesystem::permissions(dir / "pins", std::filesystem::perms(0700));
        // Only the path is named here and no file is written, so a test that does not call
        // pin_server() meets an unknown host key.
        pins_env.emplace("ONDREL_SSH_KNOWN_HOSTS", pins().string());
    }

    std::filesystem::path pins() const { return dir / "pins/known-hosts.json"; }
    std::uint16_t port() const { return static_cast<std::uint16_t>(server->port()); }
    ssh::HostKeyIdentity server_identity() const {
        // Derived from the running server's own key file, so a pin made from it matches what that
        // server presents.
        return {"ssh-ed25519", testing::SshdServer::fingerprint_of(server->host_public_key("ed25519"))};
    }
    // The address and port must be the ones profile() uses, as a pin is kept per host and port.
    void pin_server() { ASSERT_TRUE(ssh::KnownHosts::trust(pins(), "127.0.0.1", port(), server_identity())); }

    ConnectionProfile profile(std::string user) const {
        return ssh_profile(std::move(user), AuthKind::Password, "127.0.0.1", port());
    }

    bool log_shows(const std::string& text) const {
        // sshd writes its log from its own processes, so a line may come later than the client's
        // change of status and has to be waited for.
        return eventually([&] { return server->log().find(text) != std::string::npos; }, patience);
    }

    // Declared first and so destroyed last: the pin directory outlives the server and the
    // variables that refer to it.
    testing::TempDir dir;
    std::optional<testing::SshdServer> server;
    ScopedEnv live{"ONDREL_LIVE_SESSIONS", "1"};
    ScopedEnv password{"ONDREL_SSH_PASSWORD", SshTestAccount::password};
    // Optional because its value needs the directory that SetUp prepares after the skip check.
    std::optional<ScopedEnv> pins_env;
};

TEST_F(SshConnects, ASecondConnectDropsTheFirstHandleAndItsWorkerEnds) {
    // Without the pin the connect would stop at the host-key question and never reach Connected.
    pin_server();
    const auto target = profile(SshTestAccount::user);
    OndrelApp app = OndrelApp::from_lists({target}, {});
    app.connect(target.id);
    ASSERT_TRUE(poll_until(app, [&] { return settled(app); }));
    ASSERT_EQ(status_of(app), SessionStatus(SessionStatus::Connected{}));
    EXPECT_EQ(testing::ssh_worker_threads(), 1u);

    app.connect(target.id);
    // Each connect and each end adds one to the generation: 1 after the first connect, 2 here, 3
    // after end_session() below.
    EXPECT_EQ(app.session_generation, 2u);
    // No polling has happened since the connect, so this shows that the old session's Connected is
    // not carried over to the new one.
    EXPECT_EQ(status_of(app), SessionStatus(SessionStatus::Connecting{}));
    // The second session is still wanted, so this line can only come from the first: its worker
    // took leave of the server in the protocol.
    EXPECT_TRUE(log_shows("Received disconnect from 127.0.0.1")) << server->log();
    ASSERT_TRUE(poll_until(app, [&] { return settled(app); }));
    EXPECT_EQ(status_of(app), SessionStatus(SessionStatus::Connected{}));
    // The old worker may still be winding down while the new one is connected, so the count can be
    // 2 for a moment before it falls to 1.
    EXPECT_TRUE(eventually([] { return testing::ssh_worker_threads() == 1; }, patience));

    app.end_session();
    EXPECT_EQ(app.session_generation, 3u);
    EXPECT_TRUE(app.host_effects.empty());
    EXPECT_TRUE(testing::wait_for_ssh_workers(patience));
}

TEST_F(SshConnects, AnEmptyUserIsTakenFromUserOrIsRoot) {
    pin_server();
    struct Case {
        std::string profile_user;
        std::optional<std::string> environment;
        std::string logged_in_as;
    };
    // The first row has no name anywhere and falls back to root, the second takes USER, and the
    // third shows that a name in the profile wins over USER.
    const Case cases[] = {
        {"", std::nullopt, "root"},
        {"", SshTestAccount::user, SshTestAccount::user},
        {SshTestAccount::user, "ondrel-someone-else", SshTestAccount::user},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("USER " + c.environment.value_or("(unset)") + ", profile user " + c.profile_user);
        // Set before the connect and undone at the end of the round, so no row sees the value of
        // the row before it.
        ScopedEnv user("USER", c.environment);
        const auto target = profile(c.profile_user);
        OndrelApp app = OndrelApp::from_lists({target}, {});
        app.connect(target.id);
        ASSERT_TRUE(poll_until(app, [&] { return settled(app); }));
        // The log names the user the server was asked for, which proves the chosen name even in
        // the root row, where the login itself fails.
        EXPECT_TRUE(log_shows("userauth-request for user " + c.logged_in_as + " service ssh-connection"))
            << server->log();
        // The password in the environment belongs to the test account, so the root row must end in
        // a refused login.
        const bool account = c.logged_in_as == SshTestAccount::user;
        EXPECT_EQ(status_of(app), account ? SessionStatus(SessionStatus::Connected{})
                                          : SessionStatus(SessionStatus::Failed{"Authentication failed"}));
    }
}

// An empty USER is the empty user name: it reaches the server, which refuses it.
TEST_F(SshConnects, AnEmptyUserVariableIsHandedOnAsTheEmptyName) {
    // The host key has to be accepted first, or the user name would never be sent.
    pin_server();
    ScopedEnv user("USER", "");
    const auto target = profile("");
    OndrelApp app = OndrelApp::from_lists({target}, {});
    app.connect(target.id);
    ASSERT_TRUE(poll_until(app, [&] { return settled(app); }));
    EXPECT_EQ(status_of(app), SessionStatus(SessionStatus::Failed{"Authentication failed"}));
    // The two blanks in a row are the point: the name that would stand between them is empty.
    EXPECT_NE(server->log().find("Invalid user  from"), std::string::npos);
}

TEST_F(SshConnects, HostKeyProblemIsOfferedOnlyForTheTarget) {
    const auto target = profile(SshTestAccount::user);
    // Same user, host and port as `target`, so only the id can tell the two apart.
    const auto other = profile(SshTestAccount::user);
    OndrelApp app = OndrelApp::from_lists({target, other}, {});
    app.connect(target.id);
    ASSERT_TRUE(poll_until(app, [&] { return settled(app); }));
    EXPECT_EQ(app.pending_host_key_problem(target.id),
              ssh::HostKeyProblem(ssh::HostKeyProblem::NeedsTrust{server_identity()}));
    EXPECT_FALSE(app.pending_host_key_problem(other.id));
    app.end_session();
    // The problem belongs to the live session and goes away with it, although the server's key is
    // still not pinned.
    EXPECT_FALSE(app.pending_host_key_problem(target.id));
}

class VncConnects : public ::testing::Test {
protected:
    ScopedEnv live{"ONDREL_LIVE_SESSIONS", "1"};
};

TEST_F(VncConnects, TheSessionIsOfferedForInputOnlyOnceConnected) {
    // Keeps the first connect in Connecting for as long as the test looks at it.
    SilentListener silent;
    rfb::test::ScriptedServer server({.minor_version = 8, .password = std::nullopt, .width = 64, .height = 48});
    const auto waiting = vnc_profile(silent.port());
    const auto target = vnc_profile(server.port());
    OndrelApp app = OndrelApp::from_lists({waiting, target}, {});

    app.connect(waiting.id);
    EXPECT_EQ(status_of(app), SessionStatus(SessionStatus::Connecting{}));
    EXPECT_EQ(app.connected_vnc_session(), nullptr);

    app.connect(target.id);
    ASSERT_TRUE(eventually([&] { return settled(app); }, patience));
    ASSERT_EQ(status_of(app), SessionStatus(SessionStatus::Connected{}));
    rfb::VncSession* vnc = app.connected_vnc_session();
    ASSERT_NE(vnc, nullptr);
    // The pointer leads into the live session and owns nothing, so it must not be used after that
    // session is replaced or ended.
    EXPECT_EQ(vnc, &app.session->get_if<LiveSession::Vnc>()->session);
    EXPECT_EQ(find_connection(app.connections, target.id)->last_used, "just now");
    EXPECT_EQ(app.screen, Screen{Screen::Session{target.id}});

    app.end_session();
    EXPECT_EQ(app.connected_vnc_session(), nullptr);
}

TEST_F(VncConnects, ThePasswordComesFromTheEnvironment) {
    rfb::test::ScriptedServer server({.minor_version = 8, .password = "right", .width = 16, .height = 16});
    const auto target = vnc_profile(server.port());
    struct Case {
        std::optional<std::string> password;
        bool connects;
    };
    // The server wants "right", so a wrong value and an unset variable must both fail to connect.
    const Case cases[] = {{"right", true}, {"wrong", false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.value_or("(unset)"));
        ScopedEnv password("ONDREL_VNC_PASSWORD", c.password);
        // The app is new in each round while the server stays, so the rounds differ only in the
        // variable.
        OndrelApp app = OndrelApp::from_lists({target}, {});
        app.connect(target.id);
        // Waits without poll_until, as a VNC session has no SSH output to pump.
        ASSERT_TRUE(eventually([&] { return settled(app); }, patience));
        EXPECT_EQ(status_of(app).is<SessionStatus::Connected>(), c.connects) << ::testing::PrintToString(status_of(app));
    }
}

}  // namespace
}  // namespace ondrel::app
