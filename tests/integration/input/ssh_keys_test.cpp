// Keys typed on the session screen of a connected SSH session, as a real
// sshd's shell receives them: the remote side reads the raw bytes back.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "eventually.hpp"
#include "paths.hpp"
#include "ssh/known_hosts_records.hpp"
#include "sshd_server.hpp"
#include "views_fixture.hpp"

namespace ondrel::app {
namespace {

using namespace std::chrono_literals;
using namespace test;
using testing::ScopedEnv;
using testing::SshTestAccount;

// Gives one character per cell, with '?' for anything outside ASCII, and a newline after each row.
// A text that wraps on the screen is therefore split by a newline and will not be found by a plain
// search.
std::string screen_text(const vt::Terminal& terminal) {
    std::string text;
    for (const auto& row : terminal.grid()) {
        for (const auto& cell : row) text.push_back(cell.ch < 0x80 ? static_cast<char>(cell.ch) : '?');
        text.push_back('\n');
    }
    return text;
}

// The application runs inside the test process, so its settings go through this process's
// environment. pins_env is optional because its path is only set in SetUp, after the skip check;
// being declared after dir, it is destroyed before it.
class SshKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = testing::SshdServer::unavailable_reason()) GTEST_SKIP() << *reason;
        server.emplace();
        std::filesystem::create_directory(dir / "pins");
        std::filesystem::permissions(dir / "pins", std::filesystem::perms(0700));
        pins_env.emplace("ONDREL_SSH_KNOWN_HOSTS", (dir / "pins/known-hosts.json").string());
        const ssh::HostKeyIdentity identity{
            "ssh-ed25519", testing::SshdServer::fingerprint_of(server->host_public_key("ed25519"))};
        ASSERT_TRUE(ssh::KnownHosts::trust(dir / "pins/known-hosts.json", "127.0.0.1",
                                           static_cast<std::uint16_t>(server->port()), identity));
    }

    // Polls the session as the session screen's draw does, until the screen shows `text`.
    bool shows(Harness& h, const std::string& text) {
        return rfb::test::eventually(
            [&] {
                // The session is dereferenced unchecked, so this may only be called while an SSH
                // session exists. Pumping comes before reading, so the search sees the output that
                // has arrived by then.
                auto* ssh = h.app.session->get_if<LiveSession::Ssh>();
                ssh->session.pump_output();
                return screen_text(ssh->session.terminal()).find(text) != std::string::npos;
            },
            20s);
    }

    void type_line(Harness& h, std::string_view line) {
        for (char c : line) h.type(c == ' ' ? named_key("Space", "Space", " ") : char_key(std::string(1, c)));
        h.type(named_key("Enter", "Enter"));
    }

    testing::TempDir dir;
    std::optional<testing::SshdServer> server;
    ScopedEnv live{"ONDREL_LIVE_SESSIONS", "1"};
    ScopedEnv password{"ONDREL_SSH_PASSWORD", SshTestAccount::password};
    std::optional<ScopedEnv> pins_env;
};

TEST_F(SshKeys, TheShellReadsTheKeyTablesBytes) {
    const auto target = ssh_profile(SshTestAccount::user, AuthKind::Password, "127.0.0.1",
                                    static_cast<std::uint16_t>(server->port()));
    Harness h(OndrelApp::from_lists({target}, {}));
    h.app.connect(target.id);
    // Waits for any status other than Connecting, so a failed connection ends the wait at once and
    // is reported by the next check instead of using up the 20 s.
    ASSERT_TRUE(rfb::test::eventually([&] {
        auto* ssh = h.app.session->get_if<LiveSession::Ssh>();
        ssh->session.pump_output();
        return !ssh->session.status().is<SessionStatus::Connecting>();
    }, 20s));
    ASSERT_TRUE(h.app.session->status().is<SessionStatus::Connected>());

    // Raw mode first, so that Control+C reaches the reader instead of
    // interrupting it; the quotes keep the marker apart from the typed line.
    type_line(h, "stty raw -echo; echo RE''ADY; head -c 9 | od -An -tx1");
    // The marker is printed after stty has run, so seeing it means that raw mode is on before the
    // first key is pressed.
    ASSERT_TRUE(shows(h, "READY")) << screen_text(h.app.session->get_if<LiveSession::Ssh>()->session.terminal());
    // Cleared first, so that the flag checked below can only come from the Control+C press.
    h.app.repaint = false;
    EXPECT_TRUE(h.press(char_key("c", "KeyC"), control));
    EXPECT_TRUE(h.app.repaint);
    h.press(named_key("ArrowUp", "ArrowUp"));
    h.press(named_key("Delete", "Delete"));
    h.press(named_key("Tab", "Tab"));
    // The four keys give 1 + 3 + 4 + 1 = 9 bytes: 03 for Control+C, 1b 5b 41 for the arrow, 1b 5b
    // 33 7e for Delete and 09 for Tab. head stops after exactly nine, so a key that sent fewer
    // would leave it waiting and no line would appear.
    EXPECT_TRUE(shows(h, "03 1b 5b 41 1b 5b 33 7e 09"))
        << screen_text(h.app.session->get_if<LiveSession::Ssh>()->session.terminal());
    h.app.end_session();
}

}  // namespace
}  // namespace ondrel::app
