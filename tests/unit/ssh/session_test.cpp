/*
 * Runs real session workers against a local server that never speaks, or against an address that
 * fails, and watches them through the SshSession handle. While the server is silent, a worker
 * stays in the handshake and leaves its input queue untouched, so limits and refusals can be
 * checked without a race. Other tests end the worker, by a refused connection, a hang-up or
 * dropping the handle, and check what the handle reports then. Waits have a deadline, so a worker
 * that hangs fails a test instead of blocking it.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "paths.hpp"
#include "ssh/session.hpp"
#include "sshd_worker_threads.hpp"

namespace ondrel::ssh {
namespace {

using app::SessionStatus;
using namespace std::chrono_literals;

constexpr const char* busy = "SSH input is busy; wait for the remote session to catch up";
constexpr const char* closed = "SSH session input channel is closed";

// A TCP listener on loopback that accepts and then says nothing, so a worker
// connecting to it stays in the handshake and never reads its input.
class SilentServer {
public:
    // The address leaves the port at 0, so the kernel picks a free one; getsockname then
    // overwrites addr with the real port, still in network byte order.
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length), 0);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() {
        if (client_ >= 0) ::close(client_);
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }

    // Waits for the worker's connection.
    bool accept_client(std::chrono::milliseconds limit = 5s) {
        // Polling first keeps accept() from blocking for good when no worker connects.
        pollfd wait{listener_, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(limit.count())) != 1) return false;
        client_ = ::accept(listener_, nullptr, nullptr);
        return client_ >= 0;
    }

    // Whether the worker closed its side within the limit (reading and
    // dropping its identification string on the way).
    bool client_closed(std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[256];
        while (std::chrono::steady_clock::now() < deadline) {
            // Short waits of 50 ms let the loop look at its deadline again even if nothing
            // arrives.
            pollfd wait{client_, POLLIN, 0};
            if (::poll(&wait, 1, 50) == 1) {
                ssize_t n = ::read(client_, buffer, sizeof buffer);
                // Zero means that the peer closed in order, a negative result an error such as a
                // reset; both count as closed.
                if (n <= 0) return true;
            }
        }
        return false;
    }

private:
    int listener_ = -1;
    // Stays -1 until a client is accepted, so the destructor knows whether there is a connection
    // to close.
    int client_ = -1;
    std::uint16_t port_ = 0;
};

// The last two values are the terminal's columns and rows.
SshSessionConfig config_for(std::string host, std::uint16_t port) {
    return SshSessionConfig{std::move(host), "nobody", testing::test_home() / "known-hosts.json",
                            SshCredentials::Password{Secret("pw")}, port, 80, 24};
}

// Polls until the status leaves Connecting. On a timeout it returns Connecting, so the caller's
// own check of the status fails.
SessionStatus wait_while_connecting(const SshSession& session, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (session.status().is<SessionStatus::Connecting>() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    return session.status();
}

std::vector<std::uint8_t> bytes(std::size_t count, std::uint8_t value = 'x') { return std::vector<std::uint8_t>(count, value); }

TEST(SshSessionHandle, StartsConnectingWithNoHostKeyProblem) {
    SilentServer server;
    auto session = SshSession::start(config_for("127.0.0.1", server.port()));
    ASSERT_TRUE(session) << session.error();
    // Holds without a race: the server never answers the handshake, so the worker can't get
    // further.
    EXPECT_EQ(session->status(), SessionStatus(SessionStatus::Connecting{}));
    EXPECT_EQ(session->host_key_problem(), std::nullopt);
    EXPECT_FALSE(session->pump_output());
    EXPECT_EQ(session->terminal().cols(), 80u);
    EXPECT_EQ(session->terminal().rows(), 24u);
    ASSERT_TRUE(server.accept_client());
    EXPECT_GE(testing::ssh_worker_threads(), 1u);
}

TEST(SshSessionHandle, InputIsCheckedForSizeBeforeTheQueue) {
    SilentServer server;
    auto session = SshSession::start(config_for("127.0.0.1", server.port()));
    ASSERT_TRUE(session);
    auto empty = session->send_text({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "SSH input cannot be empty");
    // The limit is 64 * 1024 = 65,536 bytes. One byte more is refused, and exactly 65,536 is
    // accepted below.
    auto too_big = session->send_text(bytes(65'537));
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), "SSH input exceeds the 64 KiB per-operation limit");
    EXPECT_TRUE(session->send_text(bytes(65'536)));
}

TEST(SshSessionHandle, A257thMessageIsBusyWhileTheWorkerIsNotReading) {
    SilentServer server;
    auto session = SshSession::start(config_for("127.0.0.1", server.port()));
    ASSERT_TRUE(session);
    ASSERT_TRUE(server.accept_client());
    // The queue is limited by messages, not bytes: these 256 sends hold just 256 bytes in total,
    // yet the next one is refused.
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(session->send_text(bytes(1))) << i;
    auto refused = session->send_text(bytes(1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), busy);
    // Even sizes are checked first: an empty message is refused for being empty.
    EXPECT_EQ(session->send_text({}).error(), "SSH input cannot be empty");
    // An acknowledged send meets the same limit, so it can't get past a full queue.
    auto acked = session->send_text_with_ack(bytes(1));
    ASSERT_FALSE(acked);
    EXPECT_EQ(acked.error(), busy);
    // A refused send is an error for that call alone; the session goes on.
    EXPECT_EQ(session->status(), SessionStatus(SessionStatus::Connecting{}));
}

TEST(SshSessionHandle, DroppingTheHandleEndsAWorkerStuckInTheHandshake) {
    SilentServer server;
    {
        // The handle lives in an inner block and the server outside it, so the server can still
        // watch its socket after the handle is gone.
        auto session = SshSession::start(config_for("127.0.0.1", server.port()));
        ASSERT_TRUE(session);
        ASSERT_TRUE(server.accept_client());
    }
    EXPECT_TRUE(server.client_closed());
    // A closed socket doesn't prove that the thread has ended, so that is awaited separately.
    EXPECT_TRUE(testing::wait_for_ssh_workers(std::chrono::seconds(5)));
}

TEST(SshSessionHandle, AfterTheWorkerEndedEverySendIsClosedAndTheStatusStays) {
    // Nothing listens on this port, so the connection is refused at once.
    const std::uint16_t port = static_cast<std::uint16_t>(testing::free_loopback_port());
    auto session = SshSession::start(config_for("127.0.0.1", port));
    ASSERT_TRUE(session);
    const auto status = wait_while_connecting(*session);
    EXPECT_EQ(status, SessionStatus(SessionStatus::Failed{std::string("connect: ") + std::strerror(ECONNREFUSED)}));
    // The worker's ends go away just after it wrote the status.
    std::expected<void, std::string> sent;
    // Sends may still succeed for a moment, so they are repeated for about a second (200 times 5
    // ms). With 200 messages at most, the limit of 256 isn't reached and the error can't be the
    // busy one.
    for (int i = 0; i < 200 && (sent = session->send_text(bytes(1))); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), closed);
    auto acked = session->send_text_with_ack(bytes(1));
    ASSERT_FALSE(acked);
    EXPECT_EQ(acked.error(), closed);
    // The failed sends must not replace the reason for the failure.
    EXPECT_EQ(session->status(), status);
    EXPECT_FALSE(session->pump_output());
}

TEST(SshSessionHandle, UnresolvableHostFailsWithTheResolversText) {
    // The .invalid domain is reserved and never resolves. The resolver may be slow to say so,
    // hence the 30 s limit below.
    auto session = SshSession::start(config_for("no-such-host.invalid", 22));
    ASSERT_TRUE(session);
    const auto status = wait_while_connecting(*session, 30s);
    const auto* failed = status.get_if<SessionStatus::Failed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->text.starts_with("connect: ")) << failed->text;
    // The resolver's own text must follow the prefix; the prefix alone would tell the user
    // nothing.
    EXPECT_GT(failed->text.size(), std::string("connect: ").size());
}

TEST(SshSessionHandle, AcknowledgedInputQueuedBeforeTheWorkerEndsGetsNoResult) {
    // An optional lets the test destroy the server midway, which closes its sockets while the
    // session lives on.
    std::optional<SilentServer> server(std::in_place);
    auto session = SshSession::start(config_for("127.0.0.1", server->port()));
    ASSERT_TRUE(session);
    ASSERT_TRUE(server->accept_client());
    auto reply = session->send_text_with_ack(bytes(3));
    ASSERT_TRUE(reply);
    // The server hangs up: the handshake fails, the message is never taken.
    server.reset();
    app::ReceiveState state = app::ReceiveState::Empty;
    std::optional<SshWriteResult> result;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Ends on a result, a closed channel or the deadline. Waiting for Closed matters, since Empty
    // just means that nothing has come yet.
    while (!result && state != app::ReceiveState::Closed && std::chrono::steady_clock::now() < deadline) {
        result = reply->receive_for(50ms, &state);
    }
    // No result, not even a failed one: the caller learns from the closed channel that the message
    // was never taken.
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(state, app::ReceiveState::Closed);
    EXPECT_TRUE(session->status().is<SessionStatus::Failed>());
}

}  // namespace
}  // namespace ondrel::ssh
