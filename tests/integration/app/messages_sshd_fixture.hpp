/*
 * Gives the tests an app with two SSH profiles and the means to act on it and wait for its live
 * session. SetUp points `target` at the real server and `silent_target` at a listener that leaves
 * a connect pending; no session exists until a test starts one. Tests act through send() or on
 * `app`, then wait with the helpers built on eventually(), which pumps terminal output between
 * checks. The pin helpers change the store's file directly, without telling the app, so a change
 * shows at the next connect or store access.
 */
#pragma once
// The root object against a real sshd on loopback, with the pin store in a
// private state directory of its own and live sessions granted.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "session_test_support.hpp"
#include "silent_listener.hpp"
#include "app/ondrel_app.hpp"
#include "paths.hpp"
#include "ssh/host_key_problem.hpp"
#include "ssh/known_hosts_records.hpp"
#include "sshd_server.hpp"

namespace ondrel::app::testing {

using namespace std::chrono_literals;
using ::ondrel::testing::ScopedEnv;
using ::ondrel::testing::SshdOptions;
using ::ondrel::testing::SshdServer;
using ::ondrel::testing::SshTestAccount;
using ::ondrel::testing::TempDir;

using RunAnswer = std::expected<bool, std::string>;

// GoogleTest builds a new fixture for each test, so server, pin store and app start fresh. The
// helpers use `server` and `app` unchecked, which holds because a skipped test does not run its
// body.
class AppAgainstSshd : public ::testing::Test {
protected:
    static constexpr auto patience = 20s;

    void SetUp() override {
        if (auto reason = SshdServer::unavailable_reason()) GTEST_SKIP() << *reason;
        SshdOptions options;
        // With a single key type the server can present only the key that server_identity()
        // describes.
        options.host_keys = {"ed25519"};
        server.emplace(options);
        target = ssh_profile(SshTestAccount::user, AuthKind::Password, "127.0.0.1",
                             static_cast<std::uint16_t>(server->port()));
        silent_target = ssh_profile(SshTestAccount::user, AuthKind::Password, "127.0.0.1", silent.port());
        app.emplace(OndrelApp::from_lists({target, silent_target}, {}));
    }

    void send(const UiMessage& message) { app->update(message, document); }

    std::filesystem::path pin_file() const {
        // Fails while the directory is not private, so the pin helpers cannot be used in that
        // state.
        auto path = ssh::KnownHosts::store_path();
        EXPECT_TRUE(path) << path.error();
        return path.value_or(std::filesystem::path());
    }
    ssh::KnownHosts pins() const {
        const auto path = pin_file();
        // A missing file means that nothing has been pinned yet and reads as an empty store, not
        // as an error.
        if (!std::filesystem::exists(path)) return {};
        auto loaded = ssh::KnownHosts::load(path);
        EXPECT_TRUE(loaded) << loaded.error();
        return loaded.value_or(ssh::KnownHosts{});
    }
    void pin(const ssh::HostKeyIdentity& identity) const {
        ASSERT_TRUE(ssh::KnownHosts::trust(pin_file(), target.host, target.port, identity));
    }
    // Replaces the pin file's content, keeping its private mode.
    void write_pin_file(std::string_view content) const {
        const auto path = pin_file();
        // The temporary stream is closed at the end of this statement, so the content is written
        // out before the mode is set.
        std::ofstream(path, std::ios::trunc) << content;
        std::filesystem::permissions(path, std::filesystem::perms(0600));
    }

    ssh::HostKeyIdentity server_identity() const {
        return {"ssh-ed25519", SshdServer::fingerprint_of(server->host_public_key("ed25519"))};
    }
    // The server presents a new key from its next connection on.
    void replace_server_key() const {
        const auto key = server->dir() / "ssh_host_ed25519_key";
        // Both old files go first, because ssh-keygen asks before it overwrites a key and would
        // wait for an answer.
        std::filesystem::remove(key);
        std::filesystem::remove(key.string() + ".pub");
        ::ondrel::testing::run_checked("ssh-keygen -q -t ed25519 -N '' -f '" + key.string() + "'");
    }

    [[nodiscard]] SessionStatus status() const {
        // No session reads as Ended, so waiting for Ended also succeeds when the session was
        // removed; look at `app->session` to tell the two apart.
        return app->session ? app->session->status() : SessionStatus(SessionStatus::Ended{});
    }
    [[nodiscard]] std::optional<ssh::HostKeyProblem> problem() const {
        return app->pending_host_key_problem(target.id);
    }
    [[nodiscard]] ssh::SshSession* ssh_session() {
        // Null without a session or with one that is not SSH. The pointer is good only until the
        // session is replaced, so eventually() fetches it on each round.
        auto* live = app->session ? app->session->get_if<LiveSession::Ssh>() : nullptr;
        return live != nullptr ? &live->session : nullptr;
    }

    // Waits, feeding the terminal as a draw would, until the condition holds.
    template <typename Condition>
    [[nodiscard]] bool eventually(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto* ssh = ssh_session()) ssh->pump_output();
            if (condition()) return true;
            std::this_thread::sleep_for(2ms);
        }
        // One last look, for a condition that came true during the final sleep.
        return condition();
    }
    [[nodiscard]] bool settles_to(const SessionStatus& expected) {
        // Compares the whole status, so the text of a failure has to match too.
        return eventually([&] { return status() == expected; });
    }
    [[nodiscard]] bool problem_appears() {
        return eventually([&] { return problem().has_value(); });
    }
    [[nodiscard]] bool screen_shows(const std::string& text) {
        return eventually([&] { return screen().find(text) != std::string::npos; });
    }

    // The terminal's grid as text, one line per row, trailing blanks dropped.
    [[nodiscard]] std::string screen() const {
        auto* live = app->session ? app->session->get_if<LiveSession::Ssh>() : nullptr;
        if (live == nullptr) return {};
        const ssh::SshSession* ssh = &live->session;
        std::string text;
        for (const auto& row : ssh->terminal().grid()) {
            std::string line;
            // One character per cell, with '?' for anything outside ASCII, so columns stay in
            // place.
            for (const auto& cell : row) line += cell.ch < 0x80 ? static_cast<char>(cell.ch) : '?';
            // For "ran-7  " the last non-blank is at 4 and the erase starts at 5. In a blank row
            // the search gives npos, and npos + 1 wraps to 0, which empties the line.
            line.erase(line.find_last_not_of(' ') + 1);
            // The newline after each row lets a test search for "\nran-7\n" and match a whole row
            // only.
            text += line + "\n";
        }
        return text;
    }

    // Order matters: the path is needed by the next member, and destruction runs backwards, so the
    // app goes before the server and the directory goes last.
    TempDir state;
    ScopedEnv state_home{"XDG_STATE_HOME", state.path().string()};
    // Unset, so that a store named in the caller's environment cannot take the place of the one
    // under `state`.
    ScopedEnv no_named_store{"ONDREL_SSH_KNOWN_HOSTS", std::nullopt};
    ScopedEnv live_sessions{"ONDREL_LIVE_SESSIONS", ""};
    ScopedEnv password{"ONDREL_SSH_PASSWORD", SshTestAccount::password};
    SilentListener silent;
    std::optional<SshdServer> server;
    ConnectionProfile target;
    ConnectionProfile silent_target;
    std::optional<OndrelApp> app;
    vorn::ui::doc::Document document;
};

}  // namespace ondrel::app::testing
