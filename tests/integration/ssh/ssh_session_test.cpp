// SSH sessions against a real OpenSSH sshd on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "paths.hpp"
#include "ssh/known_hosts_records.hpp"
#include "ssh/session.hpp"
#include "sshd_server.hpp"
#include "sshd_worker_threads.hpp"

namespace ondrel::app {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of SessionStatus. With it a failed comparison prints, for example, Failed(Authentication failed)
// instead of raw bytes.
void PrintTo(const SessionStatus& status, std::ostream* out) {
    // Indexed by the position of the active alternative in the status variant, so the names must
    // stay in that variant's order. A new or moved alternative needs the same change here, or the
    // printer shows the wrong name or reads past the array.
    constexpr const char* names[] = {"Connecting", "Connected", "Ended", "Unavailable", "Failed"};
    *out << names[status.value().index()];
    if (const auto* failed = status.get_if<SessionStatus::Failed>()) *out << "(" << failed->text << ")";
}
}  // namespace ondrel::app

namespace ondrel::testing {
namespace {

using app::SessionStatus;
using namespace std::chrono_literals;

// Upper bound for a polling wait. The loops return as soon as their condition holds, so a passing
// test does not spend this time; a failing one may use all of it.
constexpr auto patience = 20s;

// The braces pick the iterator-range constructor, so the result holds exactly the characters of
// the view, with no terminating null.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The grid as text, one line per row, trailing blanks dropped.
std::string screen(const vt::Terminal& terminal) {
    std::string text;
    for (const auto& row : terminal.grid()) {
        std::string line;
        // Anything outside ASCII becomes a question mark, which keeps one byte per cell and lets
        // the tests search with plain strings.
        for (const auto& cell : row) line += cell.ch < 0x80 ? static_cast<char>(cell.ch) : '?';
        // For "ab  " the last non-blank is at index 1, so erasing starts at 2. On a blank row
        // find_last_not_of gives npos, and npos + 1 wraps to 0, which empties the line.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

// Gives a test its own sshd and its own host-key store. The usual order is pin_server, start,
// settle until Connected, then send text and poll the screen or the server log. Tests about
// host-key trust leave out pin_server or spoil the pin on purpose.
class SshSessions : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the bodies may use the server
        // without checking that it exists.
        if (auto reason = SshdServer::unavailable_reason()) GTEST_SKIP() << *reason;
        start_server();
        // Only the directory is made here, with owner-only access; the pin file itself is missing
        // until a test trusts a key. Without such a step the server counts as unknown.
        std::filesystem::create_directory(pin_dir.path() / "pins");
        std::filesystem::permissions(pin_dir.path() / "pins", std::filesystem::perms(0700));
        pins = pin_dir / "pins/known-hosts.json";
    }

    // Replaces the running server. Call it before pin_server, because the pin is stored under the
    // port and host key of the server that exists at that moment.
    void start_server(SshdOptions options = {}) {
        // The old server is destroyed before the new one is built, so the two do not run side by
        // side.
        server.reset();
        server.emplace(std::move(options));
    }

    std::uint16_t port() const { return static_cast<std::uint16_t>(server->port()); }

    ssh::SshSessionConfig config(ssh::SshCredentials credentials) const {
        return ssh::SshSessionConfig{"127.0.0.1", SshTestAccount::user, pins, std::move(credentials), port(), 80, 24};
    }
    static ssh::SshCredentials password(std::string_view text = SshTestAccount::password) {
        return ssh::SshCredentials::Password{ssh::Secret(text)};
    }
    // A missing passphrase and an empty one are different inputs: no value leaves the secret
    // unset, while "" is passed on as a passphrase that gets tried. The two lead to different
    // error texts.
    static ssh::SshCredentials key(std::filesystem::path path, std::optional<std::string> passphrase = std::nullopt) {
        std::optional<ssh::Secret> secret;
        if (passphrase) secret.emplace(*passphrase);
        return ssh::SshCredentials::KeyFile{std::move(path), std::move(secret)};
    }

    // The type is the short name used by the test server, the result uses the SSH algorithm name.
    // Any type other than ed25519 and ecdsa is reported as ssh-rsa. The fingerprint is computed
    // from the server's public key, independently of what the session observed.
    ssh::HostKeyIdentity server_identity(const std::string& type = "ed25519") const {
        const std::string algorithm = type == "ed25519" ? "ssh-ed25519" : type == "ecdsa" ? "ecdsa-sha2-nistp256" : "ssh-rsa";
        return {algorithm, SshdServer::fingerprint_of(server->host_public_key(type))};
    }
    void pin_server() { ASSERT_TRUE(ssh::KnownHosts::trust(pins, "127.0.0.1", port(), server_identity())); }

    // Success here means just that the session was launched. Host-key, key-loading and login
    // failures arrive later through the status, so callers go on with settle.
    ssh::SshSession start(ssh::SshCredentials credentials) {
        auto session = ssh::SshSession::start(config(std::move(credentials)));
        EXPECT_TRUE(session) << session.error();
        return std::move(*session);
    }

    // Pumps output into the terminal until the status leaves the given ones.
    static SessionStatus settle(ssh::SshSession& session, bool connected_too = false) {
        // With connected_too the wait also passes over Connected, which is how a test waits for
        // the end of a running session. On timeout the current status is returned, so the caller's
        // comparison fails and prints where the session got stuck.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            // Pumping is part of waiting: a worker whose output queue is full stops, and the
            // status might then not move on.
            session.pump_output();
            auto status = session.status();
            if (!status.is<SessionStatus::Connecting>() && !(connected_too && status.is<SessionStatus::Connected>())) {
                return status;
            }
            std::this_thread::sleep_for(2ms);
        }
        return session.status();
    }

    // Searches the whole grid text, where rows are joined by line feeds. A needle such as
    // "\nhello-42\n" therefore matches a full row, and needs another row above it. The terminal
    // also shows the typed command, so tests send text that differs from its result.
    static bool screen_shows(ssh::SshSession& session, const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            session.pump_output();
            if (screen(session.terminal()).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // Polls because sshd writes its log on its own schedule. A check that expects false waits for
    // the full limit, which is why such callers pass a short one.
    bool log_shows(const std::string& text, std::chrono::milliseconds limit = 5s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (server->log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Members are destroyed in reverse order, so the server goes away before the directory with
    // the pins.
    TempDir pin_dir;
    std::filesystem::path pins;
    // Optional because it is built only after the skip check and can be replaced during a test.
    std::optional<SshdServer> server;
};

// First connects with an empty store and expects a refusal that carries the server's identity,
// then trusts exactly that identity and expects the same credentials to reach a shell.
TEST_F(SshSessions, UnpinnedKeyNeedsTrustThenTheTrustedShellReachesTheGrid) {
    std::optional<ssh::HostKeyProblem> problem;
    {
        auto session = start(password());
        auto status = settle(session);
        problem = session.host_key_problem();
        EXPECT_EQ(problem, ssh::HostKeyProblem(ssh::HostKeyProblem::NeedsTrust{server_identity()}));
        EXPECT_EQ(status, SessionStatus(SessionStatus::Failed{"SSH host key for 127.0.0.1:" + std::to_string(port()) +
                                                              " needs explicit trust: ssh-ed25519 " +
                                                              server_identity().fingerprint}));
    }
    // Guards the pointer dereference below; the expectations above would let the test run on.
    ASSERT_TRUE(problem && problem->get_if<ssh::HostKeyProblem::NeedsTrust>());
    EXPECT_TRUE(log_shows("Connection closed by 127.0.0.1"));
    // The closing line has already been seen, so a login attempt would be in the log by now and a
    // short wait is enough.
    EXPECT_FALSE(log_shows("userauth-request", 100ms));

    // What the user is offered to trust is what the next connect meets.
    const auto observed = problem->get_if<ssh::HostKeyProblem::NeedsTrust>()->observed;
    ASSERT_TRUE(ssh::KnownHosts::trust(pins, "127.0.0.1", port(), observed));
    auto session = start(password());
    ASSERT_EQ(settle(session), SessionStatus(SessionStatus::Connected{}));
    EXPECT_EQ(session.host_key_problem(), std::nullopt);
    // The echoed command reads hel''lo-$((6*7)), while the shell prints hello-42. Finding the
    // latter proves that the remote shell ran the line.
    ASSERT_TRUE(session.send_text(bytes_of("echo hel''lo-$((6*7))\r")));
    EXPECT_TRUE(screen_shows(session, "\nhello-42\n")) << screen(session.terminal());
    EXPECT_TRUE(log_shows("request pty-req"));
}

TEST_F(SshSessions, ChangedKeyIsRefusedBeforeAnyAuthentication) {
    // Same algorithm as the server's key but another fingerprint, so the refusal rests on the
    // fingerprint alone.
    const ssh::HostKeyIdentity old{"ssh-ed25519", "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"};
    ASSERT_TRUE(ssh::KnownHosts::trust(pins, "127.0.0.1", port(), old));
    auto session = start(password());
    const auto status = settle(session);
    EXPECT_EQ(session.host_key_problem(), ssh::HostKeyProblem(ssh::HostKeyProblem::Changed{old, server_identity()}));
    EXPECT_EQ(status, SessionStatus(SessionStatus::Failed{
                          "SSH host key changed for 127.0.0.1:" + std::to_string(port()) + ". Expected ssh-ed25519 " +
                          old.fingerprint + "; received ssh-ed25519 " + server_identity().fingerprint +
                          ". Connection blocked."}));
    // The order matters: the key exchange must have finished and the connection must be closed
    // before the log is copied. Otherwise the missing login lines could merely mean that the log
    // was read too early.
    ASSERT_TRUE(log_shows("KEX done"));
    ASSERT_TRUE(log_shows("Connection closed by 127.0.0.1"));
    const auto log = server->log();
    EXPECT_EQ(log.find("userauth-request"), std::string::npos) << log;
    EXPECT_EQ(log.find("password"), std::string::npos);
}

// The pin is correct and the file can still be read by its owner; its mode alone makes the store
// refuse it. Pinning first rules out an unknown key as the cause.
TEST_F(SshSessions, UnreadablePinFileGivesStoreUnavailable) {
    pin_server();
    std::filesystem::permissions(pins, std::filesystem::perms(0644));
    auto session = start(password());
    const auto status = settle(session);
    const std::string message = "SSH host-key store must not be accessible to group or other users";
    EXPECT_EQ(session.host_key_problem(), ssh::HostKeyProblem(ssh::HostKeyProblem::StoreUnavailable{message}));
    EXPECT_EQ(status, SessionStatus(SessionStatus::Failed{"SSH host-key store is unavailable: " + message}));
    EXPECT_FALSE(log_shows("userauth-request", 300ms));
}

TEST_F(SshSessions, WrongPasswordFailsWithoutTryingAnotherMethod) {
    pin_server();
    server->add_client_key("ed25519");  // offered by the server, never tried
    auto session = start(password("not the password"));
    EXPECT_EQ(settle(session), SessionStatus(SessionStatus::Failed{"Authentication failed"}));
    ASSERT_TRUE(log_shows("Failed password for " + std::string(SshTestAccount::user)));
    EXPECT_EQ(server->log().find("method publickey"), std::string::npos);
    // After a failed login the input side is closed, so sending reports an error instead of
    // queueing bytes that no one will take.
    auto refused = session.send_text(bytes_of("x"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "SSH session input channel is closed");
}

TEST_F(SshSessions, KeyFilesLogIn) {
    pin_server();
    struct Case {
        std::string type;
        std::string passphrase;  // empty: an unencrypted key
    };
    const Case cases[] = {{"ed25519", ""}, {"ecdsa", ""}, {"ed25519", "correct horse"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + (c.passphrase.empty() ? "" : " with passphrase"));
        const auto path = server->add_client_key(c.type, c.passphrase);
        // An empty string in the table stands for an unencrypted key and must become no value,
        // since "" would count as a given passphrase.
        auto session = start(key(path, c.passphrase.empty() ? std::nullopt : std::optional(c.passphrase)));
        ASSERT_EQ(settle(session), SessionStatus(SessionStatus::Connected{}));
        ASSERT_TRUE(session.send_text(bytes_of("echo key-$((1+1))\r")));
        EXPECT_TRUE(screen_shows(session, "\nkey-2\n")) << screen(session.terminal());
    }
}

// OpenSSH advertises every RSA hash in "server-sig-algs", so the key signs
// with SHA-512; a plain "ssh-rsa" signature would be refused by this sshd.
TEST_F(SshSessions, RsaKeyLogsInWithAHashTheServerAdvertises) {
    pin_server();
    const auto path = server->add_client_key("rsa");
    auto session = start(key(path));
    EXPECT_EQ(settle(session), SessionStatus(SessionStatus::Connected{}));
    EXPECT_TRUE(log_shows("Accepted publickey for " + std::string(SshTestAccount::user))) << server->log();
}

// The host key is pinned, so the connection gets past that check and the failure comes from
// opening the key file. The message tells a missing passphrase from a wrong one.
TEST_F(SshSessions, EncryptedKeyNotOpenedFailsAtKeyLoadingBeforeAuthentication) {
    pin_server();
    const auto path = server->add_client_key("ed25519", "sealed");
    struct Case {
        std::optional<std::string> passphrase;
        std::string why;
    };
    const Case cases[] = {
        {std::nullopt, "the key is encrypted and no passphrase was given"},
        {"", "the passphrase did not open the key"},
        {"not sealed", "the passphrase did not open the key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passphrase ? "passphrase \"" + *c.passphrase + "\"" : "no passphrase");
        auto session = start(key(path, c.passphrase));
        EXPECT_EQ(settle(session), SessionStatus(SessionStatus::Failed{"load key " + path.string() + ": " + c.why}));
    }
    // Checked once after the loop, as the log covers the sessions of all three cases.
    EXPECT_FALSE(log_shows("userauth-request", 300ms));
}

TEST_F(SshSessions, ServerRefusingATerminalStillGivesTheShell) {
    // The server must be replaced before pinning, since the pin belongs to its port and host key.
    start_server(SshdOptions{.extra_config = {"PermitTTY no"}});
    pin_server();
    auto session = start(password());
    ASSERT_EQ(settle(session), SessionStatus(SessionStatus::Connected{}));
    // Without a terminal the shell reads plain lines and writes bare line feeds.
    ASSERT_TRUE(session.send_text(bytes_of("echo no-pty-$((2*4))\n")));
    // Searched without surrounding line feeds, because a bare line feed moves down without going
    // back to the first column, so the text need not start a row.
    EXPECT_TRUE(screen_shows(session, "no-pty-8")) << screen(session.terminal());
    EXPECT_EQ(session.status(), SessionStatus(SessionStatus::Connected{}));
}

// The name goes to the server as it is, even empty; the server judges it.
TEST_F(SshSessions, EmptyUserNameReachesTheServerWhichRefusesIt) {
    pin_server();
    // Built by hand because the start helper has no way to change the user name.
    auto settings = config(password());
    settings.user.clear();
    auto session = ssh::SshSession::start(std::move(settings));
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(settle(*session), SessionStatus(SessionStatus::Failed{"Authentication failed"}));
    // The two spaces are the places on either side of the empty name.
    EXPECT_TRUE(log_shows("Invalid user  from 127.0.0.1")) << server->log();
}

TEST_F(SshSessions, ServerClosingTheShellEndsTheSession) {
    pin_server();
    auto session = start(password());
    ASSERT_EQ(settle(session), SessionStatus(SessionStatus::Connected{}));
    ASSERT_TRUE(session.send_text(bytes_of("exit 3\r")));
    // Connected has to be passed over here, or settle would return at once with the status from
    // before the exit. Ended carries no exit code, so the 3 does not show up in it.
    EXPECT_EQ(settle(session, true), SessionStatus(SessionStatus::Ended{}));
    EXPECT_TRUE(log_shows("Received disconnect from 127.0.0.1 port"));
    EXPECT_TRUE(log_shows(":11:"));
}

TEST_F(SshSessions, DroppingTheHandleMidSessionEndsTheWorker) {
    pin_server();
    {
        auto session = start(password());
        ASSERT_EQ(settle(session), SessionStatus(SessionStatus::Connected{}));
        // Waits for the prompt, so the handle is dropped while a shell is really running.
        ASSERT_TRUE(screen_shows(session, "$"));
    }
    EXPECT_TRUE(log_shows("Received disconnect from 127.0.0.1 port")) << server->log();
}

TEST_F(SshSessions, DroppingTheHandleWhileInputWaitsForTheServersWindowEndsTheWorker) {
    pin_server();
    {
        auto session = start(password());
        ASSERT_EQ(settle(session), SessionStatus(SessionStatus::Connected{}));
        // Nothing reads the pty any more: sshd stops taking input once its
        // window is used up, and the worker waits in the middle of a write.
        ASSERT_TRUE(session.send_text(bytes_of("stty raw -echo; printf 'RE''ADY'; exec sleep 600\r")));
        ASSERT_TRUE(screen_shows(session, "READY"));
        // 64 blocks of 65,536 bytes are 4 MiB, meant to exceed what the server takes while nothing
        // reads. Each block is one entry in the input queue, so all are accepted although the
        // bytes cannot be delivered.
        const std::vector<std::uint8_t> block(65'536, 'a');
        for (int i = 0; i < 64; ++i) ASSERT_TRUE(session.send_text(block)) << i;
        // Gives the worker time to get stuck in the write before the handle goes away. The session
        // must still count as Connected then, as a full window is no failure.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(session.status(), SessionStatus(SessionStatus::Connected{}));
    }
    EXPECT_TRUE(wait_for_ssh_workers(5s));
    EXPECT_TRUE(log_shows("Received disconnect from 127.0.0.1 port")) << server->log();
}

TEST_F(SshSessions, ErrorOutputIsInterleavedInArrivalOrder) {
    pin_server();
    auto session = start(password());
    ASSERT_EQ(settle(session), SessionStatus(SessionStatus::Connected{}));
    // The echoed command contains a backslash and an n, not real line breaks, so it cannot match
    // the four expected rows. Standard output and error alternate so that a swapped order would
    // show.
    ASSERT_TRUE(session.send_text(bytes_of("clear; printf 'o1\\n'; printf 'e2\\n' >&2; printf 'o3\\n'; printf 'e4\\n' >&2\r")));
    EXPECT_TRUE(screen_shows(session, "o1\ne2\no3\ne4\n")) << screen(session.terminal());
}

TEST_F(SshSessions, AcknowledgedInputReportsTheWrite) {
    pin_server();
    auto session = start(password());
    ASSERT_EQ(settle(session), SessionStatus(SessionStatus::Connected{}));
    auto reply = session.send_text_with_ack(bytes_of("echo acked\r"));
    ASSERT_TRUE(reply) << reply.error();
    // Two layers are checked: the optional tells whether an answer came in time, and the value
    // inside tells whether the write succeeded.
    auto result = reply->receive_for(patience);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    EXPECT_TRUE(screen_shows(session, "\nacked\n"));
}

TEST_F(SshSessions, StalledWorkerRefusesThe257thInputAndCatchesUpWhenDrained) {
    pin_server();
    auto session = start(password());
    ASSERT_EQ(settle(session), SessionStatus(SessionStatus::Connected{}));
    ASSERT_TRUE(session.send_text(bytes_of("yes\r")));
    ASSERT_TRUE(screen_shows(session, "y\ny\n")) << screen(session.terminal());
    // Not drawing from here: 128 chunks fill the output queue and the worker
    // waits, taking no more input; the input queue then fills up. Until the
    // worker stalls it may still take some, so at least the queue's worth is
    // accepted before the first refusal.
    std::size_t accepted = 0;
    // Starts out as success and keeps the last answer. If the deadline passes without a refusal it
    // still holds success, and the assertion after the loop fails.
    std::expected<void, std::string> refused;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while ((refused = session.send_text(bytes_of("z"))) && std::chrono::steady_clock::now() < deadline) ++accepted;
    ASSERT_FALSE(refused);
    EXPECT_GE(accepted, ssh::input_queue_capacity);
    EXPECT_EQ(refused.error(), "SSH input is busy; wait for the remote session to catch up");
    // Draining lets the worker take the queued input again: Ctrl-C stops yes.
    const auto send_while_draining = [&](std::string_view text) {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < until) {
            // Pumping before each try makes room in the output queue, which lets the worker go on
            // and take input. Without it the input queue would stay full and every try would be
            // refused.
            session.pump_output();
            if (session.send_text(bytes_of(text))) return true;
        }
        return false;
    };
    EXPECT_TRUE(send_while_draining("\x03"));
    ASSERT_TRUE(send_while_draining("clear; echo calm-$((2*3))\r"));
    EXPECT_TRUE(screen_shows(session, "calm-6")) << screen(session.terminal());
    EXPECT_EQ(session.status(), SessionStatus(SessionStatus::Connected{}));
}

TEST_F(SshSessions, OutputHeldBackWhileNotDrawingArrivesWholeAndInOrder) {
    pin_server();
    auto session = start(password());
    ASSERT_EQ(settle(session), SessionStatus(SessionStatus::Connected{}));
    // The last 600,000 bytes hold numbers of six digits plus a line feed, 7 bytes each, so about
    // 85,714 lines. The cut can fall inside a number, which is harmless because the test looks at
    // the end only. The split do''ne keeps the echoed command from matching the marker.
    ASSERT_TRUE(session.send_text(bytes_of("clear; seq 1 200000 | tail -c 600000; echo do''ne\r")));
    std::this_thread::sleep_for(1s);  // the queue fills and the worker waits
    ASSERT_TRUE(screen_shows(session, "\ndone\n")) << screen(session.terminal());
    // The rows above the marker are the last numbers, consecutive.
    std::vector<std::string> rows;
    std::istringstream lines(screen(session.terminal()));
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    const auto done = std::find(rows.begin(), rows.end(), "done");
    ASSERT_NE(done, rows.end());
    // Keeps the iterator steps below inside the vector, and requires that ten numbers are still on
    // the screen.
    ASSERT_GE(done - rows.begin(), 10);
    // One row above the marker is 200001 - 1 = 200000, ten rows above is 199991. A lost or swapped
    // chunk near the end would break this run.
    for (int back = 1; back <= 10; ++back) EXPECT_EQ(*(done - back), std::to_string(200001 - back));
}

TEST_F(SshSessions, IdentityFollowsTheServersKeyType) {
    struct Case {
        std::string type, algorithm;
    };
    const Case cases[] = {{"ecdsa", "ecdsa-sha2-nistp256"}, {"rsa", "ssh-rsa"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A fresh server per key type, with no pin written for it, so the session stops at the
        // trust question and reports the identity it met.
        start_server(SshdOptions{{c.type}, {}});
        auto session = start(password());
        // The status itself is not of interest; waiting for it makes sure that the host key has
        // been judged before the problem is read.
        settle(session);
        EXPECT_EQ(session.host_key_problem(),
                  ssh::HostKeyProblem(ssh::HostKeyProblem::NeedsTrust{
                      {c.algorithm, SshdServer::fingerprint_of(server->host_public_key(c.type))}}));
    }
}

}  // namespace
}  // namespace ondrel::testing
