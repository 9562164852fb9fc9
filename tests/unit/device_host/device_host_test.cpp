/*
 * Drives the device host in both its forms, without a relay and as a loopback that streams video
 * by itself. Effects go in through handle_effect or handle_effects, session events come out of
 * poll_events, and recorded input is taken separately. Loopback frames arrive over time, so tests
 * collect events with poll_until and pick out one session's frames by id. A poll hands its events
 * over for good, so a test that needs them later has to keep them.
 */
#include "vorn/ui/device_host.hpp"

#include "glib_sanitizer_options.hpp"
#include "paths.hpp"
#include "vorn/media/video_decoder.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

namespace vorn::ui::device_host {
namespace {

using host::DeviceSessionEvent;
using host::HostEffect;
using host::HostEvent;

const keys::PublicKey& device_key() {
    static const keys::PublicKey key =
        *keys::PublicKey::parse("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    return key;
}

HostEffect open(std::uint64_t id) { return HostEffect::OpenDeviceSession{device_key(), id}; }
HostEffect close(std::uint64_t id) { return HostEffect::CloseDeviceSession{id}; }
HostEffect input(std::uint64_t id, host::DeviceInputEvent event) { return HostEffect::DeviceInput{event, id}; }

// A timeout of 0 asks for the state at this moment without waiting. Both 0 (not ready) and -1
// (error) count as not readable.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

// Polls the host until `done` holds for what it has given so far.
std::vector<HostEvent> poll_until(DeviceHost& host, auto done) {
    std::vector<HostEvent> events;
    // Bounds the wait, so a stalled stream fails the test instead of hanging it. On a timeout the
    // events gathered so far are returned, and callers therefore check the count before they index
    // into the result.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done(events) && std::chrono::steady_clock::now() < deadline) {
        // Appended across polls, because done judges the whole collection and not the latest
        // batch.
        for (auto& event : host.poll_events()) events.push_back(std::move(event));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return events;
}

// std::get throws if the event is of another kind, which fails the test; the helpers below share
// this precondition.
const DeviceSessionEvent& device_event(const HostEvent& event) {
    return std::get<HostEvent::DeviceSession>(event.value()).event;
}

std::uint64_t session_of(const HostEvent& event) {
    return std::get<HostEvent::DeviceSession>(event.value()).session_id;
}

// Copies the frame data, so the result stays valid when the events passed in are a temporary, as
// in frames_of(poll_until(...), id).
std::vector<std::vector<std::uint8_t>> frames_of(const std::vector<HostEvent>& events, std::uint64_t id) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (const auto& event : events) {
        if (session_of(event) != id) continue;
        if (const auto* frame = device_event(event).get_if<DeviceSessionEvent::Frame>()) frames.push_back(frame->data);
    }
    return frames;
}

auto frames_at_least(std::uint64_t id, std::size_t count) {
    // Captures by value, since the returned condition outlives the parameters.
    return [=](const std::vector<HostEvent>& events) { return frames_of(events, id).size() >= count; };
}

TEST(DeviceHost, ChosenByTheLoopbackSetting) {
    // Just the exact text "1" selects the loopback. Unset, empty, "yes" and " 1" with its leading
    // space fall back to no relay.
    const std::pair<std::optional<std::string>, DeviceHostKind> cases[] = {
        {std::nullopt, DeviceHostKind::NoRelay}, {"1", DeviceHostKind::Loopback}, {"0", DeviceHostKind::NoRelay},
        {"", DeviceHostKind::NoRelay},           {"yes", DeviceHostKind::NoRelay}, {" 1", DeviceHostKind::NoRelay},
    };
    for (const auto& [value, kind] : cases) {
        // Lives for one turn of the loop and has to precede the create call, which reads the
        // setting.
        ondrel::testing::ScopedEnv setting(loopback_setting, value);
        EXPECT_EQ(DeviceHost::create_from_environment().kind(), kind) << value.value_or("(unset)");
    }
}

TEST(DeviceHost, WithoutARelayEveryOpenEndsAtOnceSayingSo) {
    DeviceHost host = DeviceHost::no_relay();
    EXPECT_FALSE(readable(host.events_fd()));
    // Four effects give two events: both opens are answered with an end, while the input and the
    // close for id 4 add nothing.
    host.handle_effects({open(4), input(4, host::DeviceInputEvent::PressStart{}), close(4), open(5)});
    EXPECT_TRUE(readable(host.events_fd()));
    const auto ended = [](std::uint64_t id) {
        return HostEvent(HostEvent::DeviceSession{
            id, DeviceSessionEvent::Ended{host::DeviceEndReason::RuntimeText{
                    "No Vorn device relay is available on this machine."}}});
    };
    EXPECT_EQ(host.poll_events(), (std::vector<HostEvent>{ended(4), ended(5)}));
    // Polling drains the descriptor along with the queue; if it stayed readable, a loop waiting on
    // it would wake up for nothing.
    EXPECT_FALSE(readable(host.events_fd()));
    EXPECT_TRUE(host.poll_events().empty());
    EXPECT_TRUE(host.take_received_inputs().inputs.empty());
}

TEST(DeviceHost, LoopbackAnswersPendingStartedThenDecodableFramesOfAMovingPicture) {
    DeviceHost host = DeviceHost::loopback();
    host.handle_effect(open(11));
    auto events = poll_until(host, frames_at_least(11, 12));
    // Twelve frames plus the Pending and Started events that come before them.
    ASSERT_GE(events.size(), 14u);
    EXPECT_EQ(events[0], HostEvent(HostEvent::DeviceSession{11, DeviceSessionEvent::Pending{}}));
    EXPECT_EQ(events[1], HostEvent(HostEvent::DeviceSession{11, DeviceSessionEvent::Started{1280, 720}}));

    // One decoder takes the frames in stream order, because a later frame may build on earlier
    // ones.
    auto decoder = media::VideoDecoder::create();
    ASSERT_TRUE(decoder) << decoder.error();
    std::vector<media::DecodedVideoFrame> pictures;
    for (const auto& frame : frames_of(events, 11)) {
        auto picture = decoder->decode(frame);
        ASSERT_TRUE(picture) << "every frame, the first included, decodes";
        EXPECT_EQ(picture->width, 1280u);
        EXPECT_EQ(picture->height, 720u);
        pictures.push_back(std::move(*picture));
    }
    EXPECT_NE(pictures.front().pixels, pictures.back().pixels) << "the picture moves";
}

TEST(DeviceHost, LoopbackSendsNoFramesAfterTheClose) {
    DeviceHost host = DeviceHost::loopback();
    host.handle_effect(open(3));
    ASSERT_GE(frames_of(poll_until(host, frames_at_least(3, 2)), 3).size(), 2u);
    // Frames waiting at the close are dropped with the session.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The pause before this lets new frames queue up. The first empty poll then shows that the
    // close discarded them, and the second, 200 ms later, that the stream has really stopped
    // producing.
    host.handle_effect(close(3));
    EXPECT_TRUE(host.poll_events().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(host.poll_events().empty());
}

TEST(DeviceHost, LoopbackKeepsTheInputOfOpenSessionsInOrder) {
    DeviceHost host = DeviceHost::loopback();
    // The first of three inputs that must not be recorded; the others name a session that was not
    // opened and one already closed.
    host.handle_effect(input(8, host::DeviceInputEvent::Motion{1, 2}));  // not open yet
    host.handle_effect(open(8));
    const std::vector<HostEffect::DeviceInput> sent = {
        {host::DeviceInputEvent::Motion{10.5, 20.25}, 8},
        {host::DeviceInputEvent::PressStart{}, 8},
        {host::DeviceInputEvent::Button{true, host::button_primary}, 8},
        {host::DeviceInputEvent::Key{true, 30}, 8},
    };
    for (const auto& each : sent) host.handle_effect(each);
    host.handle_effect(input(9, host::DeviceInputEvent::Key{true, 31}));  // another session
    host.handle_effect(close(8));
    host.handle_effect(input(8, host::DeviceInputEvent::Key{false, 30}));  // after the close
    // Taken after the close, which stops recording but keeps what was recorded before it.
    auto taken = host.take_received_inputs();
    EXPECT_EQ(taken.inputs, sent);
    // Counts inputs pushed out by the limit, so the three ignored ones do not show up here.
    EXPECT_EQ(taken.dropped, 0u);
    EXPECT_TRUE(host.take_received_inputs().inputs.empty()) << "taking leaves none";
}

TEST(DeviceHost, LoopbackKeepsOnlyTheNewestInputAndCountsWhatWentFirst) {
    DeviceHost host = DeviceHost::loopback();
    host.handle_effect(open(3));
    constexpr std::uint32_t extra = 10;
    // The key code doubles as a sequence number. With 10 inputs over the limit, codes 0 to 9 are
    // pushed out, the oldest one kept is 10 and the newest is max_recorded_inputs + 9.
    for (std::uint32_t code = 0; code < max_recorded_inputs + extra; ++code) {
        host.handle_effect(input(3, host::DeviceInputEvent::Key{true, code}));
    }
    auto taken = host.take_received_inputs();
    ASSERT_EQ(taken.inputs.size(), max_recorded_inputs);
    EXPECT_EQ(taken.dropped, extra);
    EXPECT_EQ(taken.inputs.front(), (HostEffect::DeviceInput{host::DeviceInputEvent::Key{true, extra}, 3}));
    EXPECT_EQ(taken.inputs.back(),
              (HostEffect::DeviceInput{host::DeviceInputEvent::Key{true, max_recorded_inputs + extra - 1}, 3}));
    host.handle_effect(input(3, host::DeviceInputEvent::Motion{1, 2}));
    // Taking also restarts the dropped count, so the 10 from before are not reported twice.
    taken = host.take_received_inputs();
    EXPECT_EQ(taken.inputs.size(), 1u);
    EXPECT_EQ(taken.dropped, 0u);
    host.handle_effect(close(3));
}

TEST(DeviceHost, LoopbackRunsSessionsSideBySideAndIgnoresASecondOpenOfOneId) {
    DeviceHost host = DeviceHost::loopback();
    host.handle_effects({open(1), open(2), open(1)});
    // Waits for both sessions to deliver, so a second open that disturbed either stream would show
    // up as a timeout and too few frames.
    auto events = poll_until(host, [](const auto& events) {
        return frames_of(events, 1).size() >= 3 && frames_of(events, 2).size() >= 3;
    });
    std::size_t pending_of_one = 0;
    std::size_t started_of_one = 0;
    for (const auto& event : events) {
        if (session_of(event) != 1) continue;
        // The comparison adds 0 or 1. A second open of id 1 that was not ignored would raise these
        // counts to 2.
        pending_of_one += device_event(event).get_if<DeviceSessionEvent::Pending>() != nullptr;
        started_of_one += device_event(event).get_if<DeviceSessionEvent::Started>() != nullptr;
    }
    EXPECT_EQ(pending_of_one, 1u);
    EXPECT_EQ(started_of_one, 1u);
    EXPECT_GE(frames_of(events, 2).size(), 3u);
}

TEST(DeviceHost, ReopenedIdStartsAFreshStream) {
    DeviceHost host = DeviceHost::loopback();
    host.handle_effect(open(6));
    ASSERT_GE(frames_of(poll_until(host, frames_at_least(6, 2)), 6).size(), 2u);
    // Closed and reopened in one batch, with no poll between. Pending has to be the first event
    // afterwards: a frame left over from the old stream would come before it and break the check.
    host.handle_effects({close(6), open(6)});
    auto events = poll_until(host, frames_at_least(6, 3));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], HostEvent(HostEvent::DeviceSession{6, DeviceSessionEvent::Pending{}}));
    EXPECT_EQ(events[1], HostEvent(HostEvent::DeviceSession{6, DeviceSessionEvent::Started{1280, 720}}));
    // The new stream starts with a key frame the decoder can begin with.
    auto decoder = media::VideoDecoder::create();
    // A new decoder knows nothing of the old stream, so it can decode the first frame just when
    // that frame stands on its own.
    ASSERT_TRUE(decoder);
    EXPECT_TRUE(decoder->decode(frames_of(events, 6).front()));
}

// Nobody polls for a while: frames stop piling up at a second's worth, and
// the stream goes on whole afterwards.
TEST(DeviceHost, LoopbackPausesWhileItsFramesAreNotCollected) {
    DeviceHost host = DeviceHost::loopback();
    host.handle_effect(open(12));
    // From the first frame on (GStreamer may take a while to start).
    auto started = poll_until(host, frames_at_least(12, 1));
    auto first = frames_of(started, 12);
    ASSERT_GE(first.size(), 1u);
    // Longer than the second's worth that may pile up: at 30 frames a second, 1.5 s without a
    // pause would leave about 45 waiting, above the limit of 30 checked below.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto waiting = frames_of(host.poll_events(), 12);
    EXPECT_LE(waiting.size(), 30u);
    EXPECT_GE(waiting.size(), 1u);
    // Keeps stream order: the frames collected before the wait come first, then those that waited.
    first.insert(first.end(), waiting.begin(), waiting.end());
    // The poll above emptied the queue, which lets the paused stream go on.
    auto later = frames_of(poll_until(host, frames_at_least(12, 3)), 12);
    auto decoder = media::VideoDecoder::create();
    ASSERT_TRUE(decoder);
    // The same decoder runs through the frames from before and after the pause, so a frame lost in
    // between could leave later ones undecodable.
    for (const auto& frame : first) EXPECT_TRUE(decoder->decode(frame));
    for (const auto& frame : later) EXPECT_TRUE(decoder->decode(frame));
}

}  // namespace
}  // namespace vorn::ui::device_host
