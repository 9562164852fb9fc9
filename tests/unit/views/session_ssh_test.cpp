// The session screen of real SSH sessions against a real sshd: the host-key
// buttons of a refused key, and the connected terminal with coloured output.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "screens_support.hpp"
#include "ssh/known_hosts_records.hpp"
#include "ssh/session.hpp"
#include "sshd_server.hpp"
#include "sshd_workers_end.hpp"
#include "vorn/ui/tokens/terminal_palette.hpp"

namespace ondrel::app {
namespace {

using ondrel::testing::SshdOptions;
using ondrel::testing::SshdServer;
using ondrel::testing::SshTestAccount;
using ondrel::testing::TempDir;
using testing::region_messages;
using testing::saved;
using testing::shows;
using testing::ViewHarness;
using namespace std::chrono_literals;

// An upper limit, not a delay: draw_until returns with the first draw that fulfils its condition,
// so the whole time is spent only when that never happens.
constexpr auto patience = 20s;

// What the forced command prints: prompt, a coloured listing, bold text,
// bright colours and a line longer than the grid.
constexpr std::string_view shell_output =
    "\x1b[1;32mada@build\x1b[0m:\x1b[1;34m~\x1b[0m$ ls --color\r\n"
    "\x1b[1;34mbin\x1b[0m  \x1b[1;34msrc\x1b[0m  \x1b[32mbuild.sh\x1b[0m  README.md  \x1b[31mcore.tar.gz\x1b[0m\r\n"
    "\x1b[1;32mada@build\x1b[0m:\x1b[1;34m~\x1b[0m$ make test\r\n"
    "\x1b[33mwarning:\x1b[0m unused variable 'x'\r\n"
    "\x1b[91merror:\x1b[0m 1 test failed \x1b[95m(retry with -v)\x1b[0m\r\n"
    "\x1b[36m[ 75%]\x1b[0m \x1b[1mBuilding\x1b[0m CXX object src/views/session_view.cpp.o and a long tail that "
    "wraps onto the next row of the grid\r\n"
    "\x1b[90m# bright black\x1b[0m \x1b[97mbright white\x1b[0m \x1b[35mmagenta\x1b[0m\r\n"
    "\x1b[1;32mada@build\x1b[0m:\x1b[1;34m~\x1b[0m$ done";

// Each test gets its own sshd, output file and empty pin directory, so no trusted key carries over
// from one test to the next.
class SshSessionScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body is not run, so nothing reaches the
        // server while it is still empty.
        if (auto reason = SshdServer::unavailable_reason()) GTEST_SKIP() << *reason;
        // The test account reads the output through a directory anyone may enter.
        std::filesystem::permissions(files.path(), std::filesystem::perms(0755));
        const auto output = files / "output";
        // The stream is a temporary that ends with this statement, so the output is flushed and
        // closed before the server can read it.
        std::ofstream(output, std::ios::binary) << shell_output;
        std::filesystem::permissions(output, std::filesystem::perms(0644));
        SshdOptions options;
        // sshd runs this command whatever the client asks for. The sleep keeps the channel open
        // after the output, so the session is still connected while the test looks at it.
        options.extra_config = {"ForceCommand cat " + output.string() + "; sleep 60"};
        server.emplace(std::move(options));
        std::filesystem::create_directory(pin_dir / "pins");
        std::filesystem::permissions(pin_dir / "pins", std::filesystem::perms(0700));
        // Only the path is set and no file is written, so a first connection finds no pinned key.
        pins = pin_dir / "pins/known-hosts.json";
    }

    std::uint16_t port() const { return static_cast<std::uint16_t>(server->port()); }

    ssh::HostKeyIdentity server_identity() const {
        return {"ssh-ed25519", SshdServer::fingerprint_of(server->host_public_key("ed25519"))};
    }

    // The session screen of a live SSH session to the server.
    OndrelApp connect(double width, double height) {
        // The session goes to the server's port; the profile shows 22 so that renders stay the same.
        const ConnectionProfile profile = saved("Build Box", ConnectionKind::Ssh, "127.0.0.1", SshTestAccount::user);
        OndrelApp app = OndrelApp::from_lists({profile}, {});
        ViewHarness::lay_out(app, width, height);
        auto session = ssh::SshSession::start(ssh::SshSessionConfig{
            "127.0.0.1", SshTestAccount::user, pins,
            ssh::SshCredentials::Password{ssh::Secret(SshTestAccount::password)}, port(), 80, 24});
        // An ASSERT would return without a value, which a function returning an app can't do, so a
        // failed start is recorded here and the app is returned without a session.
        EXPECT_TRUE(session) << session.error();
        if (session) app.session = LiveSession(LiveSession::Ssh{std::move(*session)});
        app.session_target = profile.id;
        app.screen.value = Screen::Session{profile.id};
        return app;
    }

    // Draws (each draw polls the session) until `done` holds.
    template <typename Done>
    static bool draw_until(ViewHarness& view, OndrelApp& app, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            // The condition is tested after the draw, so it can look at what this very frame
            // painted. The short sleep then leaves the session's worker time to get on.
            view.draw(app);
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Members are destroyed in reverse order, so the server goes first, while its output file and
    // the pins still exist.
    TempDir files;
    TempDir pin_dir;
    std::filesystem::path pins;
    std::optional<SshdServer> server;
};

// Both cases share one pin file and their order matters: the first needs it without an entry for
// the server, the second adds one that doesn't match. Swapped, the unpinned case would find the
// wrong pin.
TEST_F(SshSessionScreen, AnUnpinnedKeyOffersTrustAndAChangedOneOffersForget) {
    struct Case {
        bool pin_other_key;
        // A function and not a finished message, since the profile's id is known only once the app
        // has been made inside the loop.
        UiMessage (*button)(const uuid::Uuid&);
        const char* label;
    };
    const Case cases[] = {
        {false, [](const uuid::Uuid& id) { return UiMessage(UiMessage::RequestTrustHostKey{id}); }, "Trust key"},
        {true, [](const uuid::Uuid& id) { return UiMessage(UiMessage::RequestForgetHostKey{id}); }, "Forget key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.pin_other_key) {
            // The entry has the server's address, port and key type but another fingerprint, so
            // the key the server presents counts as changed and not as unknown.
            ASSERT_TRUE(ssh::KnownHosts::trust(pins, "127.0.0.1", port(),
                                               {"ssh-ed25519", "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}));
        }
        OndrelApp app = connect(1280, 800);
        testing::lay_out_rail_closed(app, 1280, 800);
        ViewHarness view;
        ASSERT_TRUE(draw_until(view, app, [&] { return app.session->status().is<SessionStatus::Failed>(); }));
        view.draw(app);  // the status may have changed after the last draw read it
        EXPECT_TRUE(shows(view, "Connection failed"));
        const uuid::Uuid id = app.connections.front().id;
        // The host-key button takes the place of "Retry".
        const auto messages = region_messages(app);
        // The panel's buttons are expected last in the list, so they are counted from the end,
        // whatever was recorded before them.
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[messages.size() - 2], c.button(id));
        EXPECT_EQ(messages.back(), UiMessage(UiMessage::Disconnect{}));
        EXPECT_FALSE(app.hit_rect_for(UiMessage::RequestConnect{id}));
        EXPECT_TRUE(shows(view, c.label));
        EXPECT_FALSE(shows(view, "Retry"));
        testing::expect_regions_found_again(app);
    }
}

TEST_F(SshSessionScreen, AConnectedShellIsPaintedRunByRunAndMatchesItsReferences) {
    // Without this pin the connection would be refused, as in the test above.
    ASSERT_TRUE(ssh::KnownHosts::trust(pins, "127.0.0.1", port(), server_identity()));
    OndrelApp app = connect(1280, 800);
    ViewHarness view;
    const auto shows_done = [&] {
        // The colour reset before the last "$" starts a new run there, so the text begins with it.
        // Blanks up to the end of the row may follow, hence the prefix test. As this is the end of
        // the output, everything before it has arrived too.
        for (const auto* text : view.texts())
            if (text->text.starts_with("$ done")) return true;
        return false;
    };
    ASSERT_TRUE(draw_until(view, app, shows_done)) << "status " << app.session->status().value().index();
    EXPECT_TRUE(app.session->status().is<SessionStatus::Connected>());
    const auto palette = vorn::ui::tokens::terminal_palette::TerminalPalette::dark();
    const auto* prompt = view.find_text("ada@build");
    ASSERT_NE(prompt, nullptr);
    // "1;32" is bold green: weight 3 and palette entry 2. The text starts 16 px inside a surface
    // that lies right of the 64 px rail and below the 48 px header.
    EXPECT_EQ(prompt->weight, 3);
    EXPECT_EQ(prompt->color, palette.colors[2]);
    EXPECT_EQ(prompt->origin, (vorn::ui::Point{64 + 16, 48 + 16}));
    const auto* error = view.find_text("error:");
    ASSERT_NE(error, nullptr);
    // Codes 90 to 97 are the bright colours, entries 8 to 15, so 91 is entry 9. The line is the
    // fifth one printed and none before it wraps, so it lies four rows of 21 px down.
    EXPECT_EQ(error->color, palette.colors[9]);
    EXPECT_EQ(error->origin.y, 48 + 16 + 4 * 21);
    EXPECT_EQ(region_messages(app),
              (std::vector<UiMessage>{UiMessage::Disconnect{}, UiMessage::ShowList{}, UiMessage::NewConnection{}}));
    EXPECT_EQ(view.compare_with_reference(app, "session_ssh_1280"), std::nullopt);

    // The same live session is laid out again at the narrow size; there is no second connection.
    ViewHarness::lay_out(app, 600, 800);
    view.draw(app);
    EXPECT_EQ(view.compare_with_reference(app, "session_ssh_600"), std::nullopt);
}

}  // namespace
}  // namespace ondrel::app
