// The root object as the runtime's host bridge: device sessions against the
// runtime's real device hosts (loopback and no relay), and the events and
// input of one device session.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/ondrel_app.hpp"
#include "glib_sanitizer_options.hpp"
#include "session_test_support.hpp"
#include "vorn/ui/device_host.hpp"

namespace ondrel::app {
namespace {

using vorn::ui::device_host::DeviceHost;
using vorn::ui::host::DeviceEndReason;
using vorn::ui::host::DeviceInputEvent;
using vorn::ui::host::DeviceSessionEvent;
using vorn::ui::host::HostEffect;
using vorn::ui::host::HostEvent;

// An upper limit for a stuck run, not a waiting time: run_until returns as soon as its condition
// holds.
constexpr auto patience = std::chrono::seconds(30);

// Addresses an event to a session by number, which lets a test send events to a session the app
// does not hold.
HostEvent event_for(std::uint64_t session_id, DeviceSessionEvent event) {
    return HostEvent::DeviceSession{session_id, std::move(event)};
}

// Gives null both when there is no session and when the session is of another kind. The pointer
// leads into app.session, so it has to be fetched again after the session is replaced or reset.
DeviceSession* device_of(OndrelApp& app) {
    auto* device = app.session ? app.session->get_if<LiveSession::Device>() : nullptr;
    return device != nullptr ? &device->session : nullptr;
}

// One turn of a runner's loop: effects to the host, its events back. Returns
// the events handed on.
std::vector<HostEvent> run_turn(OndrelApp& app, DeviceHost& host) {
    // Effects go first, so an open or close requested since the last turn reaches the host before
    // its events are polled.
    host.handle_effects(app.take_effects());
    auto events = host.poll_events();
    for (const auto& event : events) app.on_host_event(event);
    return events;
}

// Turns the loop until `done` holds.
template <typename Done>
bool run_until(OndrelApp& app, DeviceHost& host, Done done) {
    // The steady clock does not jump when the system time is set, so the limit keeps its length.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The condition is checked before a turn is run, so one that already holds runs no turn, and
    // one met by the last turn still counts even if the deadline has passed meanwhile.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        run_turn(app, host);
        // The pause gives the threads behind the session time to work instead of spinning on the
        // loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A device session whose decode thread never ran, so the test holds the
// thread's ends itself.
struct DeviceWithoutThread {
    // Has to be declared before shares: members are initialised in declaration order, and the
    // initialiser of shares already puts a session into app.
    OndrelApp app;
    FrameDecoderShares shares;

    explicit DeviceWithoutThread(std::uint64_t id) : app(OndrelApp::create()), shares(take(app, id)) {}

    // Valid only while app still holds the device session made by the constructor; after a reset
    // or replacement there is nothing to refer to.
    DeviceSession& device() { return *device_of(app); }

private:
    // Creates the two halves of a device session and splits them: the session goes into the app,
    // as if it had connected, and the decoder's half goes back to the caller.
    static FrameDecoderShares take(OndrelApp& app, std::uint64_t id) {
        auto [session, shares] = DeviceSession::create(id);
        app.session = LiveSession::Device{std::move(session)};
        // The move must be written out, because a name from a structured binding is not moved
        // implicitly on return.
        return std::move(shares);
    }
};

TEST(HostBridge, LoopbackDeviceGoesPendingThenStartedAndItsFramesAreDecodedIntoTheSession) {
    const auto profile = device_profile();
    OndrelApp app = OndrelApp::from_lists({profile}, {});
    DeviceHost host = DeviceHost::loopback();
    app.connect(profile.id);

    // Each status as the events arrive, in order.
    std::vector<SessionStatus> seen;
    std::optional<DecodedVideoFrame> picture;
    // The condition also runs before the first turn, so Connecting is recorded straight after
    // connect, before the host has answered. A status is added when it differs from the last one,
    // so many turns in one state leave a single entry.
    ASSERT_TRUE(run_until(app, host, [&] {
        if (DeviceSession* device = device_of(app)) {
            if (seen.empty() || seen.back() != device->status) seen.push_back(device->status);
            // Stops taking once a picture is there, so the size checks below look at the first
            // decoded one.
            if (!picture) picture = device->take_picture();
        }
        return picture.has_value();
    }));
    const std::vector<SessionStatus> expected = {SessionStatus::Connecting{}, SessionStatus::Connected{}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(picture->width, vorn::ui::device_host::loopback_width);
    EXPECT_EQ(picture->height, vorn::ui::device_host::loopback_height);
    EXPECT_EQ(device_of(app)->frame_size,
              (FrameSize{vorn::ui::device_host::loopback_width, vorn::ui::device_host::loopback_height}));

    // Input reaches the device: a primary press is announced by PressStart.
    app.push_device_input(DeviceInputEvent::Motion{10.5, 20.25});
    app.push_device_input(DeviceInputEvent::Button{true, vorn::ui::host::button_primary});
    app.push_device_input(DeviceInputEvent::Button{false, vorn::ui::host::button_primary});
    app.push_device_input(DeviceInputEvent::Button{true, vorn::ui::host::button_secondary});
    // A copy, since the next turn takes the effects out of the app.
    const std::vector<HostEffect> input = app.host_effects;
    const std::vector<HostEffect> expected_input = {
        HostEffect::DeviceInput{DeviceInputEvent::Motion{10.5, 20.25}, 1},
        HostEffect::DeviceInput{DeviceInputEvent::PressStart{}, 1},
        HostEffect::DeviceInput{DeviceInputEvent::Button{true, vorn::ui::host::button_primary}, 1},
        HostEffect::DeviceInput{DeviceInputEvent::Button{false, vorn::ui::host::button_primary}, 1},
        HostEffect::DeviceInput{DeviceInputEvent::Button{true, vorn::ui::host::button_secondary}, 1},
    };
    EXPECT_EQ(input, expected_input);
    run_turn(app, host);
    const auto received = host.take_received_inputs();
    ASSERT_EQ(received.inputs.size(), expected_input.size());
    // The host must have received the same inputs in the same order and with the same session
    // number.
    for (std::size_t i = 0; i < expected_input.size(); ++i) {
        EXPECT_EQ(HostEffect(received.inputs[i]), expected_input[i]) << i;
    }

    // Ending the session closes it in the host, which then sends nothing more.
    app.end_session();
    // Compares the whole queue, so ending the session may add nothing besides the close.
    EXPECT_EQ(app.host_effects, std::vector<HostEffect>{HostEffect::CloseDeviceSession{1}});
    run_turn(app, host);
    EXPECT_TRUE(host.poll_events().empty());
}

TEST(HostBridge, ReplacingALoopbackDeviceSessionStopsTheFirstOnesEvents) {
    const auto profile = device_profile();
    OndrelApp app = OndrelApp::from_lists({profile}, {});
    DeviceHost host = DeviceHost::loopback();
    app.connect(profile.id);
    ASSERT_TRUE(run_until(app, host, [&] { return device_of(app)->status.is<SessionStatus::Connected>(); }));

    // Connecting again while a session is live replaces it, without a call to end_session in
    // between.
    app.connect(profile.id);
    run_turn(app, host);  // the first session's close, then the second one's open
    ASSERT_TRUE(run_until(app, host, [&] { return device_of(app)->status.is<SessionStatus::Connected>(); }));
    // Session numbers go up with each connection, which is what lets late events of the first
    // session be told apart from those of the second.
    EXPECT_EQ(device_of(app)->session_id, 2u);
    for (const auto& event : run_turn(app, host)) {
        // Once the second session is connected, an event still carrying number 1 would mean that
        // the first one had not been closed in the host.
        EXPECT_EQ(std::get<HostEvent::DeviceSession>(event.value()).session_id, 2u);
    }
}

TEST(HostBridge, WithoutARelayTheRuntimesEndTextIsShownExactly) {
    const auto profile = device_profile();
    OndrelApp app = OndrelApp::from_lists({profile}, {});
    DeviceHost host = DeviceHost::no_relay();
    app.connect(profile.id);
    // Cleared after connect, so that the check below can only be met by a repaint the host's event
    // asked for.
    app.repaint = false;
    // Waits for the status to leave Connecting rather than for a failure, so a wrong outcome shows
    // up in the comparison instead of using up the time limit.
    ASSERT_TRUE(run_until(app, host, [&] { return !device_of(app)->status.is<SessionStatus::Connecting>(); }));
    EXPECT_EQ(device_of(app)->status,
              SessionStatus(SessionStatus::Failed{vorn::ui::device_host::no_relay_text}));
    EXPECT_TRUE(app.repaint);
    EXPECT_EQ(app.screen, Screen{Screen::Session{profile.id}});  // the failure stays on the session screen
}

TEST(HostBridge, EventsOfAnotherSessionChangeNothing) {
    DeviceWithoutThread held(4);
    OndrelApp& app = held.app;
    app.repaint = false;
    // The numbers just below and just above the held session 4, so a comparison other than
    // equality would let one of them through.
    for (std::uint64_t other : {3u, 5u}) {
        app.on_host_event(event_for(other, DeviceSessionEvent::Started{640, 480}));
        app.on_host_event(event_for(other, DeviceSessionEvent::Frame{{0, 0, 0, 1}}));
        app.on_host_event(event_for(other, DeviceSessionEvent::Ended{DeviceEndReason::TargetRevoked{}}));
    }
    EXPECT_EQ(held.device().status, SessionStatus(SessionStatus::Connecting{}));
    EXPECT_FALSE(held.device().frame_size);
    // The frame of the foreign session must not have reached the decoder's queue either.
    EXPECT_FALSE(held.shares.encoded.copy());
    EXPECT_FALSE(app.repaint);

    // Nor do they reach sessions of other kinds, or no session.
    app.session = LiveSession::Failed{"earlier"};
    app.on_host_event(event_for(4, DeviceSessionEvent::Started{640, 480}));
    EXPECT_EQ(status_of(app), SessionStatus(SessionStatus::Failed{"earlier"}));
    app.session.reset();
    app.on_host_event(event_for(4, DeviceSessionEvent::Pending{}));
    EXPECT_FALSE(app.session);
    EXPECT_FALSE(app.repaint);
}

TEST(HostBridge, EventsMoveTheStatusBackAndForth) {
    DeviceWithoutThread held(7);
    OndrelApp& app = held.app;
    struct Step {
        DeviceSessionEvent event;
        SessionStatus status;
    };
    // No status is final: Started leads from a failure back to Connected, and Pending leads from
    // Connected back to Connecting. The runtime's own text is shown unchanged, while the other end
    // reasons have fixed texts.
    const Step steps[] = {
        {DeviceSessionEvent::Started{800, 600}, SessionStatus::Connected{}},
        {DeviceSessionEvent::Ended{DeviceEndReason::RuntimeText{"Relay “east” closed the route…"}},
         SessionStatus::Failed{"Relay “east” closed the route…"}},
        {DeviceSessionEvent::Started{1024, 768}, SessionStatus::Connected{}},
        {DeviceSessionEvent::Pending{}, SessionStatus::Connecting{}},
        {DeviceSessionEvent::Ended{DeviceEndReason::RelayDisconnected{}},
         SessionStatus::Failed{"Encrypted relay disconnected"}},
        {DeviceSessionEvent::Ended{DeviceEndReason::TargetDisconnected{}}, SessionStatus::Failed{"Target disconnected"}},
    };
    for (const Step& step : steps) {
        // Cleared in each step, so every event has to ask for its own repaint.
        app.repaint = false;
        app.on_host_event(event_for(7, step.event));
        EXPECT_EQ(held.device().status, step.status);
        EXPECT_TRUE(app.repaint);
    }
    // The size of the last Started event remains through the Pending and Ended events that follow
    // it.
    EXPECT_EQ(held.device().frame_size, (FrameSize{1024, 768}));
}

// Every frame waits for the decoder in order (a frame depends on those
// before it); one wake-up covers them all.
TEST(HostBridge, FramesWaitForTheDecoderInOrderBehindOneWakeUp) {
    DeviceWithoutThread held(2);
    OndrelApp& app = held.app;
    app.on_host_event(event_for(2, DeviceSessionEvent::Frame{{1, 1}}));
    app.on_host_event(event_for(2, DeviceSessionEvent::Frame{{2, 2, 2}}));
    // One take yields both frames, which is why a single wake-up is enough for the decoder to
    // catch up.
    const auto backlog = held.shares.encoded.take();
    ASSERT_TRUE(backlog);
    ASSERT_EQ(backlog->frames.size(), 2u);
    EXPECT_EQ(backlog->frames[0].bytes, (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(backlog->frames[1].bytes, (std::vector<std::uint8_t>{2, 2, 2}));
    EXPECT_TRUE(held.shares.wake.try_receive());
    EXPECT_FALSE(held.shares.wake.try_receive());  // the second offer found one pending
    // Frames alone do not connect a session; that takes a Started event.
    EXPECT_EQ(held.device().status, SessionStatus(SessionStatus::Connecting{}));
}

// The decoder can be lost in two ways that give different texts: its end of the wake-up is gone
// while the running flag is still set, or the flag has been cleared already.
TEST(HostBridge, LosingTheDecoderFailsTheSession) {
    {
        DeviceWithoutThread held(2);
        held.shares.wake = {};  // the decode thread is gone without clearing the flag
        held.app.on_host_event(event_for(2, DeviceSessionEvent::Started{8, 8}));
        held.app.on_host_event(event_for(2, DeviceSessionEvent::Frame{{1}}));
        EXPECT_EQ(held.device().status, SessionStatus(SessionStatus::Failed{"Vorn frame decoder stopped"}));
        // The session clears the flag itself after the failed wake-up, so the loss is on record
        // for later frames.
        EXPECT_FALSE(held.device().running->load());
    }
    {
        DeviceWithoutThread held(2);
        // Here the wake-up end is still intact, so the flag alone has to stop the frame.
        held.shares.running->store(false);  // the decode thread ended
        held.app.on_host_event(event_for(2, DeviceSessionEvent::Started{8, 8}));
        held.app.repaint = false;
        held.app.on_host_event(event_for(2, DeviceSessionEvent::Frame{{1}}));
        EXPECT_EQ(held.device().status, SessionStatus(SessionStatus::Failed{"Vorn frame decoder is unavailable"}));
        // The frame is refused before it is queued, since nobody would take it out again.
        EXPECT_FALSE(held.shares.encoded.copy());
        EXPECT_TRUE(held.app.repaint);
    }
}

// Input outside Connected is dropped, not kept for later: the presses made while connecting and
// after the failure do not appear once the session is connected.
TEST(HostBridge, InputIsQueuedOnlyWhileConnected) {
    DeviceWithoutThread held(6);
    OndrelApp& app = held.app;
    const DeviceInputEvent press = DeviceInputEvent::Button{true, vorn::ui::host::button_primary};
    app.repaint = false;
    app.push_device_input(press);  // Connecting
    app.on_host_event(event_for(6, DeviceSessionEvent::Ended{DeviceEndReason::ControlClosed{}}));
    // The end event asked for a repaint of its own, which would hide one caused by the dropped
    // input.
    app.repaint = false;
    app.push_device_input(press);  // Failed
    app.push_device_input(DeviceInputEvent::Key{true, 30});
    EXPECT_TRUE(app.host_effects.empty());
    EXPECT_FALSE(app.repaint);

    app.on_host_event(event_for(6, DeviceSessionEvent::Started{8, 8}));
    app.push_device_input(DeviceInputEvent::Key{true, 30});
    const std::vector<HostEffect> key = {HostEffect::DeviceInput{DeviceInputEvent::Key{true, 30}, 6}};
    // One key gives one effect with the number of the session, and taking the effects leaves the
    // queue empty.
    EXPECT_EQ(app.take_effects(), key);
    EXPECT_TRUE(app.take_effects().empty());

    // A sample session counts as connected but has no device behind it, so the status alone is not
    // enough for input to be queued.
    app.session = LiveSession::Sample{SessionStatus::Connected{}};
    app.push_device_input(press);
    EXPECT_TRUE(app.host_effects.empty());
}

}  // namespace
}  // namespace ondrel::app
