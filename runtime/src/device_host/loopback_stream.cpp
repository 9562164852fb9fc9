/*
 * Runs one thread per loopback session that encodes a test picture and pushes its frames into the
 * event queue. The thread announces Started, then makes a frame per period while the queue has
 * room, and reports a failure as an Ended event. It stops when asked through its stop token or
 * when the queue refuses an event because the session was closed. Its last act is to set the
 * finished flag, which the owner reads before dropping the stream.
 */
#include "device_host/loopback_stream.hpp"

#include "vorn/media/test_picture_encoder.hpp"
#include "vorn/ui/device_host.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace vorn::ui::device_host::detail {

namespace {

constexpr std::uint32_t loopback_key_frame_interval = loopback_frames_per_second;  // one a second

using Clock = std::chrono::steady_clock;
// The cast cuts off fractions of a tick: at 30 frames a second on a nanosecond clock the period is
// 33,333,333 ns.
constexpr auto frame_period = std::chrono::duration_cast<Clock::duration>(
    std::chrono::duration<double>(1.0 / loopback_frames_per_second));

host::DeviceSessionEvent ended_with(std::string text) {
    return host::DeviceSessionEvent::Ended{host::DeviceEndReason::RuntimeText{std::move(text)}};
}

void stream_frames(std::stop_token stop, HostEventQueue& events, std::uint64_t session_id, std::uint64_t token);

void run_stream(std::stop_token stop, std::shared_ptr<HostEventQueue> events, std::uint64_t session_id,
                std::uint64_t token, std::shared_ptr<std::atomic<bool>> finished) {
    // Linux allows 15 characters in a thread name and refuses longer ones; this name has 13.
    pthread_setname_np(pthread_self(), loopback_thread_name);
    stream_frames(std::move(stop), *events, session_id, token);
    // Comes last and with release order, so whoever sees true through finished() also sees the
    // streaming done.
    finished->store(true, std::memory_order_release);
}

void stream_frames(std::stop_token stop, HostEventQueue& events, std::uint64_t session_id, std::uint64_t token) {
    auto encoder = media::TestPictureEncoder::create({.width = loopback_width,
                                                      .height = loopback_height,
                                                      .frames_per_second = loopback_frames_per_second,
                                                      .key_frame_interval = loopback_key_frame_interval,
                                                      .pattern = media::TestPattern::MovingBall});
    if (!encoder) {
        spdlog::error("loopback device: {}", encoder.error());
        events.push_from_stream(token, session_id,
                                ended_with(fmt::format("The loopback device could not start: {}", encoder.error())));
        return;
    }
    // False means the session was closed while the encoder was being set up, so no frame is made.
    if (!events.push_from_stream(token, session_id,
                                  host::DeviceSessionEvent::Started{loopback_width, loopback_height})) {
        return;
    }

    std::mutex sleep_mutex;
    std::condition_variable_any sleeper;
    auto next = Clock::now();
    while (!stop.stop_requested()) {
        // A stream whose frames are not collected pauses; the picture goes on
        // from where it stopped, so the H.264 stream stays whole.
        if (events.has_room_for_frame(token, session_id)) {
            auto frame = encoder->next_frame();
            if (!frame) {
                spdlog::error("loopback device: {}", frame.error());
                events.push_from_stream(token, session_id,
                                        ended_with(fmt::format("The loopback device stopped: {}", frame.error())));
                return;
            }
            if (!events.push_from_stream(token, session_id, host::DeviceSessionEvent::Frame{std::move(*frame)})) {
                return;
            }
        }
        next += frame_period;
        const auto now = Clock::now();
        // With a 33 ms period and a frame due at 100, the next is due at 133. If it is 120 now,
        // the wait is 13 ms; if it is 200, the due time becomes 200 and the wait ends at once.
        if (next < now) next = now;  // fell behind: no burst to catch up
        std::unique_lock lock(sleep_mutex);
        // The predicate stays false, so a spurious wake-up does not cut the wait short; only the
        // due time or a stop request ends it. The mutex guards nothing and is there because the
        // wait needs a lock.
        sleeper.wait_until(lock, stop, next, [] { return false; });
    }
}

}  // namespace

LoopbackStream::LoopbackStream(std::shared_ptr<HostEventQueue> events, std::uint64_t session_id, std::uint64_t token)
    : session_id_(session_id) {
    try {
        // jthread passes its own stop token as the first argument, which is what stop() and the
        // destructor act on.
        thread_ = std::jthread(run_stream, events, session_id, token, finished_);
    } catch (const std::system_error& error) {
        // No thread will set the flag in this case, and without it the host would keep the closed
        // stream in its list.
        finished_->store(true);
        events->push_from_stream(
            token, session_id, ended_with(fmt::format("The loopback device could not start: {}", error.what())));
    }
}

LoopbackStream::~LoopbackStream() = default;

}  // namespace vorn::ui::device_host::detail
