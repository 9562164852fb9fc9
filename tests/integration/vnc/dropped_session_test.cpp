// A server that goes silent or stops reading never holds a session: dropped,
// it ends its worker and closes its socket within a second; kept, it fails
// once its writes stall or a message it began stops coming, instead of
// freezing while it looks connected.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "eventually.hpp"
#include "rfb/tcp_stream.hpp"
#include "rfb/vnc_session.hpp"
#include "scripted_server.hpp"

namespace ondrel::rfb {
namespace {

using namespace std::chrono_literals;
using app::SessionStatus;
using test::eventually;
using test::ScriptedBehaviour;

// The worker notices a dropped handle within about 100 ms; the bound leaves
// room for a loaded machine, where the server also takes longer to see the close.
constexpr auto kLetGoWithin = 5s;

std::size_t vnc_worker_threads() {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "ondrel-vnc") ++count;
    }
    return count;
}

bool has_event(test::ScriptedServer& server, const std::string& event) {
    const auto events = server.events();
    return std::ranges::find(events, event) != events.end();
}

struct Stuck {
    const char* name;
    ScriptedBehaviour behaviour;
    // What shows that the worker is waiting on the server.
    const char* waiting_event;
};

void PrintTo(const Stuck& stuck, std::ostream* out) { *out << stuck.name; }

class StuckServer : public ::testing::TestWithParam<Stuck> {};

TEST_P(StuckServer, DroppedSessionEndsItsWorkerAndClosesItsSocket) {
    const Stuck& stuck = GetParam();
    ASSERT_TRUE(eventually([] { return vnc_worker_threads() == 0; })) << "a worker of an earlier test lingers";
    test::ScriptedServer server({.behaviour = stuck.behaviour, .password = std::nullopt});
    {
        auto session = VncSession::start({.host = "127.0.0.1", .password = std::nullopt, .port = server.port()});
        ASSERT_TRUE(session);
        ASSERT_TRUE(eventually([&] { return has_event(server, stuck.waiting_event); }, 20s));
        EXPECT_EQ(vnc_worker_threads(), 1u);
    }
    EXPECT_TRUE(eventually([&] { return has_event(server, "closed"); }, kLetGoWithin));
    EXPECT_TRUE(eventually([] { return vnc_worker_threads() == 0; }, kLetGoWithin));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, StuckServer,
    ::testing::Values(Stuck{"SilentDuringTheHandshake", ScriptedBehaviour::SilentAfterAccept, "accepted"},
                      // Stalled: the server's sends no longer go out, so the
                      // client stopped reading, held in a write of its own.
                      Stuck{"SendingWithoutEverReading", ScriptedBehaviour::FloodWithoutReading, "stalled"}),
    [](const auto& info) { return std::string(info.param.name); });

class StalledServer : public ::testing::TestWithParam<Stuck> {};

TEST_P(StalledServer, FailsTheSessionAsTimedOut) {
    const Stuck& stuck = GetParam();
    test::ScriptedServer server({.behaviour = stuck.behaviour, .password = std::nullopt});
    auto session = VncSession::start({.host = "127.0.0.1", .password = std::nullopt, .port = server.port()});
    ASSERT_TRUE(session);
    ASSERT_TRUE(eventually([&] { return has_event(server, stuck.waiting_event); }, 20s));
    // Keys keep the client writing should the flood stop coming: on a loaded
    // machine loopback can drop segments to a full receive buffer, and both
    // ends then back off retransmitting.
    const auto ended = [&] {
        while (session->send_input(VncInput::Key{.down = true, .keysym = 'k'})) {
        }
        return !session->status().is_active();
    };
    ASSERT_TRUE(eventually(ended, kStallLimit + 20s));
    EXPECT_EQ(session->status(), SessionStatus(SessionStatus::Failed{"Connection timed out"}));
    EXPECT_TRUE(eventually([&] { return has_event(server, "closed"); }));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, StalledServer,
    ::testing::Values(Stuck{"WritesStall", ScriptedBehaviour::FloodWithoutReading, "stalled"},
                      Stuck{"SilentInTheMiddleOfAnUpdate", ScriptedBehaviour::SilentMidUpdate, "half sent"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondrel::rfb
