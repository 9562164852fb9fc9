/*
 * Drives a device session from encoded frame to picture, mostly with a real decoder.
 * hand_over_frame puts a frame in the encoded backlog and offers a wake-up; the decode thread
 * takes the backlog, decodes it and leaves the newest picture in a slot, which take_picture
 * empties. DecodeProbe wraps the decoder so that a test can hold the thread at a chosen point and
 * see which frames reached it. Tests wait for a condition rather than for a fixed time, because
 * the thread's timing is otherwise free. Dropping the session ends the thread.
 */
#include "live/device_session.hpp"

#include "h264_streams.hpp"
#include "vorn/ui/device_host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

namespace ondrel::app {
namespace {

using testing::Frame;
using testing::shows_colour;
using testing::solid_key_frame;

// An upper bound for slow machines. Waits end as soon as their condition holds, so only a failure
// costs this long.
constexpr auto patience = std::chrono::seconds(20);

template <typename Predicate>
bool eventually(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The predicate is tried at least once, and polling stops at its first success, which matters
    // for predicates that take a picture out of the slot.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Watches the decode thread's real decoder: which frames it was given, and,
// when asked, holds the thread before its first wait or inside a decode.
struct DecodeProbe {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Frame> started;  // frames handed to the decoder, in order
    std::size_t finished = 0;
    bool hold_start = false;
    bool hold_next_decode = false;
    // Decodes beyond this many wait until it is raised.
    std::size_t decodes_allowed = std::numeric_limits<std::size_t>::max();
    bool decoder_dropped = false;

    void release_start() {
        std::lock_guard lock(mutex);
        hold_start = false;
        changed.notify_all();
    }
    void release_decode() {
        std::lock_guard lock(mutex);
        hold_next_decode = false;
        changed.notify_all();
    }
    void allow_decodes(std::size_t count) {
        std::lock_guard lock(mutex);
        decodes_allowed = count;
        changed.notify_all();
    }
    // The predicate runs with the mutex held, so it reads the members directly and must not call a
    // helper that locks the same mutex again.
    bool wait_for(auto predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, patience, predicate);
    }
    bool wait_started(std::size_t count) {
        return wait_for([&] { return started.size() >= count; });
    }
    bool wait_finished(std::size_t count) {
        return wait_for([&] { return finished >= count; });
    }
    std::vector<Frame> started_frames() {
        std::lock_guard lock(mutex);
        return started;
    }
};

struct ProbedDecoder {
    std::shared_ptr<DecodeProbe> probe;
    vorn::media::VideoDecoder decoder;
    ProbedDecoder(std::shared_ptr<DecodeProbe> p, vorn::media::VideoDecoder d)
        : probe(std::move(p)), decoder(std::move(d)) {}
    // Declaring the move constructor rules out copies, so one decoder at a time holds the probe. A
    // move empties the source's pointer, and the destructor's null check keeps moved-from objects
    // from reporting the decoder as dropped.
    ProbedDecoder(ProbedDecoder&&) = default;
    ~ProbedDecoder() {
        if (!probe) return;
        std::lock_guard lock(probe->mutex);
        probe->decoder_dropped = true;
        probe->changed.notify_all();
    }
    std::optional<DecodedVideoFrame> operator()(std::span<const std::uint8_t> frame, Picture wanted) {
        {
            std::unique_lock lock(probe->mutex);
            // Recorded and announced before the wait below, so wait_started can return while this
            // decode is still held.
            probe->started.emplace_back(frame.begin(), frame.end());
            probe->changed.notify_all();
            // A zero-based index checked against a count: with decodes_allowed at 1, decode 0 goes
            // on and decode 1 waits until the count is raised to 2.
            const std::size_t this_decode = probe->started.size() - 1;
            probe->changed.wait(lock,
                                [&] { return !probe->hold_next_decode && this_decode < probe->decodes_allowed; });
        }
        auto picture = decoder.decode(frame, wanted);
        std::lock_guard lock(probe->mutex);
        // Counted before the picture is returned to the session, so wait_finished does not yet
        // mean that the picture is in the slot. Tests that expect it there poll the slot as well.
        ++probe->finished;
        probe->changed.notify_all();
        return picture;
    }
};

FrameDecoderFactory probed_decoder(std::shared_ptr<DecodeProbe> probe) {
    return [probe]() -> std::expected<FrameDecoder, std::string> {
        {
            std::unique_lock lock(probe->mutex);
            // The factory runs on the decode thread, not within start, so holding it here lets a
            // test hand over frames before the thread first looks at the backlog.
            probe->changed.wait(lock, [&] { return !probe->hold_start; });
        }
        auto decoder = vorn::media::VideoDecoder::create();
        if (!decoder) return std::unexpected(decoder.error());
        return FrameDecoder(ProbedDecoder(probe, std::move(*decoder)));
    };
}

DeviceSession start_session(std::shared_ptr<DecodeProbe> probe, std::uint64_t id = 7) {
    auto session = DeviceSession::start(id, probed_decoder(std::move(probe)));
    EXPECT_TRUE(session) << session.error();
    return std::move(*session);
}

// Gives nullopt when no picture came in time. A picture it returns is gone from the slot.
std::optional<DecodedVideoFrame> wait_for_picture(DeviceSession& session) {
    std::optional<DecodedVideoFrame> picture;
    eventually([&] { return (picture = session.take_picture()).has_value(); });
    return picture;
}

bool slot_shows(const DeviceSession& session, std::uint32_t colour) {
    // Looks at the slot without emptying it, unlike take_picture, so a test can watch a picture
    // that is still untaken.
    return session.decoded.with([&](const auto& held) { return held && shows_colour(*held, colour); });
}

constexpr std::uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff,
                                     0x00ffff, 0xffffff, 0x800000, 0x008000, 0x000080};

// Every frame of these is a key frame, so each one handed over starts the
// backlog afresh and only the newest waiting is decoded.
class DeviceSessionTest : public ::testing::Test {
protected:
    // Encoded once for the whole suite, since tests only read the frames. Frame i shows
    // colours[i], which the picture checks rely on.
    static void SetUpTestSuite() {
        frames_ = new std::vector<Frame>();
        for (std::uint32_t colour : colours) frames_->push_back(solid_key_frame(colour));
    }
    static void TearDownTestSuite() {
        delete frames_;
        frames_ = nullptr;
    }
    static const Frame& frame(std::size_t i) { return (*frames_)[i]; }

    // gtest builds a new fixture for each test, so counts and holds start afresh. Shared ownership
    // keeps the probe alive for a decode thread that outlasts the test body.
    std::shared_ptr<DecodeProbe> probe_ = std::make_shared<DecodeProbe>();

private:
    static inline std::vector<Frame>* frames_ = nullptr;
};

TEST_F(DeviceSessionTest, StartsConnectingWithEmptySlotsAndTheGivenId) {
    DeviceSession session = start_session(probe_, 41);
    EXPECT_EQ(session.status, SessionStatus(SessionStatus::Connecting{}));
    EXPECT_EQ(session.session_id, 41u);
    EXPECT_TRUE(session.running->load());
    EXPECT_FALSE(session.frame_size);
    EXPECT_FALSE(session.encoded.copy());
    EXPECT_FALSE(session.take_picture());
}

TEST_F(DeviceSessionTest, TenFramesHandedOverBeforeTheThreadWakesDecodeOnlyTheLast) {
    // Set before the session starts, so the thread cannot get past its factory until the ten
    // frames are in.
    probe_->hold_start = true;
    DeviceSession session = start_session(probe_);
    for (std::size_t i = 0; i < 10; ++i) session.hand_over_frame(frame(i));
    // One wake-up waits; the nine refused offers are no failure.
    EXPECT_EQ(session.wake.size(), 1u);
    EXPECT_EQ(session.status, SessionStatus(SessionStatus::Connecting{}));
    probe_->release_start();

    auto picture = wait_for_picture(session);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(shows_colour(*picture, colours[9]));
    // Each key frame restarted the backlog, so frames 0 to 8 never reached the decoder.
    EXPECT_EQ(probe_->started_frames(), std::vector<Frame>{frame(9)});
}

TEST_F(DeviceSessionTest, FrameHandedOverDuringADecodeIsDecodedNextAndALaterOneReplacesIt) {
    DeviceSession session = start_session(probe_);
    probe_->hold_next_decode = true;
    session.hand_over_frame(frame(0));
    // Without this wait, frame 1 could replace frame 0 in the backlog before the thread had picked
    // it up, and frame 0 would not be decoded at all.
    ASSERT_TRUE(probe_->wait_started(1));
    session.hand_over_frame(frame(1));
    session.hand_over_frame(frame(2));
    probe_->release_decode();

    ASSERT_TRUE(probe_->wait_finished(2));
    // Frame 2 replaced frame 1 while frame 0 was in the decoder, so there are just two decodes.
    EXPECT_EQ(probe_->started_frames(), (std::vector<Frame>{frame(0), frame(2)}));
    // The first picture was in the slot before the second decode began and
    // was never taken; the newer one replaces it.
    EXPECT_TRUE(eventually([&] { return slot_shows(session, colours[2]); }));
    auto picture = session.take_picture();
    ASSERT_TRUE(picture);
    EXPECT_TRUE(shows_colour(*picture, colours[2]));
    EXPECT_FALSE(session.take_picture());
}

TEST_F(DeviceSessionTest, PictureThePainterHasNotTakenIsReplacedNotQueued) {
    probe_->decodes_allowed = 1;
    DeviceSession session = start_session(probe_);
    session.hand_over_frame(frame(4));
    ASSERT_TRUE(eventually([&] { return slot_shows(session, colours[4]); }));
    // The next decode is held while the first picture waits untaken.
    session.hand_over_frame(frame(5));
    ASSERT_TRUE(probe_->wait_started(2));
    EXPECT_TRUE(slot_shows(session, colours[4]));
    probe_->allow_decodes(2);

    ASSERT_TRUE(probe_->wait_finished(2));
    ASSERT_TRUE(eventually([&] { return slot_shows(session, colours[5]); }));
    auto picture = session.take_picture();
    ASSERT_TRUE(picture);
    EXPECT_TRUE(shows_colour(*picture, colours[5]));
    EXPECT_FALSE(session.take_picture()) << "the older picture was not kept behind the newer one";
}

// A decoder that falls this far behind cannot catch up: the backlog goes,
// and with the gap the decoder gives nothing until the next key frame.
TEST_F(DeviceSessionTest, BacklogPastItsBoundIsDroppedAndPicturesResumeAtTheNextKeyFrame) {
    const std::size_t handed = EncodedBacklog::max_frames + 1;
    // The key frame interval equals the number of frames handed over first, so only the first of
    // these and the one after them are key frames. Were max_frames 4, handed would be 5: frames 0
    // to 3 fill the backlog, frame 4 exceeds it and stays alone, and frame 5 is the next key
    // frame.
    const auto stream = testing::encode_frames(
        {.width = 64, .height = 48, .key_frame_interval = static_cast<std::uint32_t>(handed)}, handed + 1);
    ASSERT_EQ(stream.size(), handed + 1);
    ASSERT_TRUE(testing::is_key_frame(stream[handed]));
    probe_->hold_start = true;
    DeviceSession session = start_session(probe_);
    for (std::size_t i = 0; i < handed; ++i) session.hand_over_frame(stream[i]);
    EXPECT_EQ(session.encoded.with([](const auto& backlog) { return backlog ? backlog->frames.size() : 0; }), 1u);
    probe_->release_start();

    ASSERT_TRUE(probe_->wait_finished(1));
    EXPECT_EQ(probe_->started_frames(), std::vector<Frame>{stream[handed - 1]});
    // The one frame decoded builds on frames that were dropped, so it gives no picture.
    EXPECT_FALSE(session.take_picture());
    session.hand_over_frame(stream[handed]);
    auto picture = wait_for_picture(session);
    ASSERT_TRUE(picture);
    EXPECT_EQ(session.frame_size, (FrameSize{64, 48}));
}

TEST_F(DeviceSessionTest, TakingAPictureEmptiesTheSlotAndGivesTheFrameSize) {
    DeviceSession session = start_session(probe_);
    session.hand_over_frame(frame(3));
    auto picture = wait_for_picture(session);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(shows_colour(*picture, colours[3]));
    EXPECT_EQ(session.frame_size, (FrameSize{64, 48}));
    EXPECT_FALSE(session.take_picture());
}

TEST_F(DeviceSessionTest, StreamWithoutAKeyFrameLeavesThePictureSlotEmptyAndTheStatusAsItWas) {
    // Frames 0 and 6 are key frames. Handing over starts at frame 1, so frames 1 to 5 build on a
    // picture the decoder never saw, and frame 6 is the first it can show.
    const auto stream = testing::encode_frames({.width = 320, .height = 240, .key_frame_interval = 6}, 8);
    ASSERT_EQ(stream.size(), 8u);
    for (std::size_t i = 1; i < 6; ++i) ASSERT_FALSE(testing::is_key_frame(stream[i])) << "frame " << i;
    ASSERT_TRUE(testing::is_key_frame(stream[6]));
    DeviceSession session = start_session(probe_);
    // Once a decode has begun, the one before it has put its picture, if any.
    for (std::size_t i = 1; i <= 6; ++i) {
        session.hand_over_frame(stream[i]);
        ASSERT_TRUE(probe_->wait_started(i));
        EXPECT_FALSE(session.take_picture()) << "up to frame " << i - 1;
    }
    EXPECT_EQ(session.status, SessionStatus(SessionStatus::Connecting{}));
    auto picture = wait_for_picture(session);
    ASSERT_TRUE(picture);
    EXPECT_EQ(session.frame_size, (FrameSize{320, 240}));
}

bool decode_thread_exists() {
    // On Linux this directory has one entry per thread, with the thread's name in comm. If a
    // thread ends before its file is read, the name stays empty and does not match.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == frame_decoder_kernel_thread_name) return true;
    }
    return false;
}

TEST_F(DeviceSessionTest, DroppingTheSessionEndsTheThreadAndLeavesRunningFalse) {
    std::shared_ptr<std::atomic<bool>> running;
    {
        DeviceSession session = start_session(probe_);
        // A share of the flag is kept because the session itself is gone when the flag is checked.
        running = session.running;
        session.hand_over_frame(frame(0));
        ASSERT_TRUE(probe_->wait_finished(1));
        EXPECT_TRUE(decode_thread_exists());
    }
    EXPECT_TRUE(eventually([&] { return !running->load(); }));
    EXPECT_TRUE(probe_->wait_for([&] { return probe_->decoder_dropped; }));
    EXPECT_TRUE(eventually([] { return !decode_thread_exists(); }));
}

TEST_F(DeviceSessionTest, FrameAfterTheThreadEndedFailsAsUnavailableAndIsDropped) {
    // start succeeds even though this factory fails, because the factory runs later on the thread.
    // The failure shows as running turning false, and its text does not reach the status.
    auto started = DeviceSession::start(3, []() -> std::expected<FrameDecoder, std::string> {
        return std::unexpected(std::string("no decoder here"));
    });
    ASSERT_TRUE(started);
    DeviceSession& session = *started;
    ASSERT_TRUE(eventually([&] { return !session.running->load(); }));
    session.hand_over_frame(frame(0));
    EXPECT_EQ(session.status, SessionStatus(SessionStatus::Failed{"Vorn frame decoder is unavailable"}));
    EXPECT_FALSE(session.encoded.copy());
}

TEST_F(DeviceSessionTest, FrameFindingTheWakeQueueClosedFailsAsStoppedAndKeepsThatFailure) {
    // create gives the session and the thread's shares without starting a thread. Dropping the
    // shares closes the wake queue, so the frame fails when its wake-up is offered, which is
    // another path than in the test above.
    auto [session, shares] = DeviceSession::create(5);
    { auto gone = std::move(shares); }
    session.hand_over_frame(frame(0));
    EXPECT_EQ(session.status, SessionStatus(SessionStatus::Failed{"Vorn frame decoder stopped"}));
    EXPECT_FALSE(session.running->load());
    session.hand_over_frame(frame(1));
    // running is false by now, which in the test above led to the "unavailable" message. Here the
    // first failure must stay.
    EXPECT_EQ(session.status, SessionStatus(SessionStatus::Failed{"Vorn frame decoder stopped"}));
}

TEST_F(DeviceSessionTest, ManyFramesWhileTheThreadDecodesKeepOnlyTheNewest) {
    DeviceSession session = start_session(probe_);
    for (int round = 0; round < 200; ++round) session.hand_over_frame(frame(round % 10));
    ASSERT_TRUE(eventually([&] {
        // Held so that started and finished are read as one consistent pair.
        std::lock_guard lock(probe_->mutex);
        return !probe_->started.empty() && probe_->started.back() == frame(199 % 10) &&
               probe_->finished == probe_->started.size();
    }));
    // Fewer decodes than frames shows that waiting frames were replaced, not queued.
    EXPECT_LT(probe_->started_frames().size(), 200u);
    auto picture = wait_for_picture(session);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(shows_colour(*picture, colours[9]));
}

// Frames come in bursts, as they do after a slow draw: every frame of a burst
// is decoded, and each picture the draw takes is one frame's own, measured
// against the same frame decoded on its own.
TEST(DeviceSessionBursts, FramesHandedOverBackToBackGivePicturesOfTheirOwnFrames) {
    constexpr std::size_t count = 45;
    const vorn::media::TestPictureOptions options{.width = 1280, .height = 720, .key_frame_interval = 30};
    const auto stream = testing::encode_frames(options, count);
    const auto references = testing::reference_pictures(options, count);
    ASSERT_EQ(stream.size(), count);
    ASSERT_EQ(references.size(), count);
    auto started = DeviceSession::start(9);
    ASSERT_TRUE(started) << started.error();
    DeviceSession& session = *started;

    std::size_t next = 0;
    // Burst sizes go 1, 2, 3 and round again: frame 0, frames 1 to 2, frames 3 to 5, frame 6 and
    // so on, with the last burst cut at the stream's end.
    for (std::size_t burst = 1; next < count; burst = burst % 3 + 1) {
        const std::size_t first = next;
        const std::size_t last = std::min(count, first + burst) - 1;
        for (; next <= last; ++next) session.hand_over_frame(stream[next]);
        // Pictures of the burst's frames, until the last one's.
        bool reached_last = false;
        // A picture may be replaced before it is taken, so a burst can give fewer pictures than
        // frames. The loop ends on the last frame's picture, which has no successor until the next
        // burst.
        while (!reached_last) {
            auto picture = wait_for_picture(session);
            ASSERT_TRUE(picture) << "frames " << first << " to " << last;
            std::size_t closest = first;
            for (std::size_t i = first; i <= last; ++i) {
                if (testing::psnr(*picture, references[i]) > testing::psnr(*picture, references[closest])) closest = i;
            }
            // Being closest is not enough, as a damaged picture has a closest reference too, so
            // the likeness must also reach the threshold.
            ASSERT_GE(testing::psnr(*picture, references[closest]), testing::same_picture_db)
                << "frames " << first << " to " << last;
            reached_last = closest == last;
        }
    }
}

}  // namespace
}  // namespace ondrel::app

namespace ondrel::app {
namespace {

// The loopback device's stream through a session's own decode thread, as the
// host bridge will hand it over.
TEST(DeviceSessionWithLoopback, LoopbackFramesBecomePicturesOfTheStartedSize) {
    using namespace vorn::ui;
    device_host::DeviceHost host = device_host::DeviceHost::loopback();
    const auto key = vorn::keys::PublicKey::parse("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    ASSERT_TRUE(key);
    host.handle_effect(host::HostEffect::OpenDeviceSession{*key, 21});
    auto started = DeviceSession::start(21);
    ASSERT_TRUE(started) << started.error();
    DeviceSession& session = *started;

    std::optional<FrameSize> announced;
    std::optional<DecodedVideoFrame> picture;
    // The predicate does the pumping: each try passes the host's waiting frames to the session,
    // then looks for a picture.
    ASSERT_TRUE(eventually([&] {
        for (const auto& event : host.poll_events()) {
            const auto& device = std::get<host::HostEvent::DeviceSession>(event.value());
            if (const auto* size = device.event.get_if<host::DeviceSessionEvent::Started>()) {
                announced = FrameSize{size->width, size->height};
            } else if (const auto* frame = device.event.get_if<host::DeviceSessionEvent::Frame>()) {
                session.hand_over_frame(frame->data);
            }
        }
        return (picture = session.take_picture()).has_value();
    }));
    EXPECT_EQ(announced, (FrameSize{1280, 720}));
    EXPECT_EQ(session.frame_size, announced);
    // Four bytes per pixel without row padding, 3686400 in all.
    EXPECT_EQ(picture->pixels.size(), std::size_t{1280} * 720 * 4);
    // Decoded pictures alone do not move the status on from its starting value.
    EXPECT_EQ(session.status, SessionStatus(SessionStatus::Connecting{}));
    host.handle_effect(host::HostEffect::CloseDeviceSession{21});
}

}  // namespace
}  // namespace ondrel::app
