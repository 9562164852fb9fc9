/*
 * Moves encoded frames from the UI thread to a detached decode thread and brings pictures back.
 * hand_over_frame stores a frame in the shared backlog and then sends a wake-up; run_frame_decoder
 * takes the whole backlog, decodes it in order and puts the newest picture in the decoded slot for
 * take_picture. The thread is not joined: it ends when the session's wake sender closes or its
 * decoder cannot be made, and reports that through the shared running flag.
 */
#include "live/device_session.hpp"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <string_view>
#include <system_error>

namespace ondrel::app {

namespace {

// Linux keeps 15 bytes of a thread's name; tools that list threads show the
// start of the full name.
static_assert(std::string_view(frame_decoder_kernel_thread_name).size() <= 15);
static_assert(std::string_view(frame_decoder_thread_name).starts_with(frame_decoder_kernel_thread_name));

// The queue has no endless wait; the thread simply waits again.
constexpr auto wake_wait_slice = std::chrono::hours(1);

// Waits for a wake-up; false once the sending end is gone and nothing waits.
bool wait_for_wake_up(QueueReceiver<DecoderWakeUp>& wake) {
    // A wake-up queued before the close is still received first, so the last frames handed over
    // get decoded. Empty here means the slice ran out.
    for (;;) {
        ReceiveState state = ReceiveState::Empty;
        if (wake.receive_for(wake_wait_slice, &state)) return true;
        if (state == ReceiveState::Closed) return false;
    }
}

struct ThreadStart {
    FrameDecoderShares shares;
    FrameDecoderFactory make_decoder;
};

void* frame_decoder_thread(void* argument) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
    pthread_setname_np(pthread_self(), frame_decoder_kernel_thread_name);
    run_frame_decoder(std::move(start->shares), std::move(start->make_decoder));
    return nullptr;
}

}  // namespace

FrameDecoderFactory runtime_frame_decoder() {
    // The outer function runs on the decode thread, so the decoder is created there; the inner one
    // owns it and carries its state from frame to frame.
    return []() -> std::expected<FrameDecoder, std::string> {
        auto decoder = vorn::media::VideoDecoder::create();
        if (!decoder) return std::unexpected(decoder.error());
        return FrameDecoder(
            [decoder = std::move(*decoder)](std::span<const std::uint8_t> frame, Picture picture) mutable {
                return decoder.decode(frame, picture);
            });
    };
}

std::pair<DeviceSession, FrameDecoderShares> DeviceSession::create(std::uint64_t session_id) {
    // One place is enough, since a single wake-up makes the thread take all waiting frames.
    auto [sender, receiver] = make_bounded_queue<DecoderWakeUp>(1);
    DeviceSession session;
    session.wake = std::move(sender);
    session.running = std::make_shared<std::atomic<bool>>(true);
    session.session_id = session_id;
    FrameDecoderShares shares{
        .wake = std::move(receiver),
        .encoded = session.encoded.share(),
        .decoded = session.decoded.share(),
        .running = session.running,
    };
    return {std::move(session), std::move(shares)};
}

std::expected<DeviceSession, std::string> DeviceSession::start(std::uint64_t session_id,
                                                               FrameDecoderFactory make_decoder) {
    auto [session, shares] = create(session_id);
    if (auto started = start_frame_decoder(std::move(shares), std::move(make_decoder)); !started) {
        return std::unexpected(started.error());
    }
    // A structured binding is not moved implicitly on return, and the session cannot be copied.
    return std::move(session);
}

void DeviceSession::fail(const char* text) {
    // The first text stays: after a stop is noticed, the next frame finds running false and calls
    // this again with the other text.
    if (!status.is<SessionStatus::Failed>()) status = SessionStatus::Failed{text};
}

void DeviceSession::hand_over_frame(std::span<const std::uint8_t> data) {
    if (!running->load(std::memory_order_acquire)) {
        fail(decoder_unavailable_text);
        return;
    }
    EncodedVideoFrame frame{std::vector<std::uint8_t>(data.begin(), data.end())};
    const bool starts_afresh = vorn::media::is_key_frame(data);
    std::vector<EncodedVideoFrame> dropped;  // freed outside the lock
    encoded.with([&](std::optional<EncodedBacklog>& backlog) {
        if (!backlog) backlog.emplace();
        // The new frame is counted before it is added. With 240 frames waiting, another one drops
        // them all and becomes the only entry, even if it is no key frame.
        if (starts_afresh || backlog->frames.size() >= EncodedBacklog::max_frames ||
            backlog->bytes + frame.bytes.size() > EncodedBacklog::max_bytes) {
            dropped = std::exchange(backlog->frames, {});
            backlog->bytes = 0;
        }
        backlog->bytes += frame.bytes.size();
        backlog->frames.push_back(std::move(frame));
    });
    // A full queue means a wake-up is already pending for this frame.
    if (wake.try_send(DecoderWakeUp{}) == SendRefusal::Closed) {
        running->store(false, std::memory_order_release);
        fail(decoder_stopped_text);
    }
}

std::optional<DecodedVideoFrame> DeviceSession::take_picture() {
    auto picture = decoded.take();
    if (picture) frame_size = FrameSize{picture->width, picture->height};
    return picture;
}

std::expected<void, std::string> start_frame_decoder(FrameDecoderShares shares, FrameDecoderFactory make_decoder) {
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(shares), std::move(make_decoder)});
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0) {
        return std::unexpected(std::error_code(error, std::generic_category()).message());
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // Returns the error number itself instead of setting errno. On failure start still owns the
    // shares, and freeing them closes the wake queue.
    const int error = pthread_create(&thread, &attributes, &frame_decoder_thread, start.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) return std::unexpected(std::error_code(error, std::generic_category()).message());
    // The thread may already have freed the object, so this only gives up the pointer and does not
    // touch what it points to.
    start.release();  // the thread owns it now
    return {};
}

void run_frame_decoder(FrameDecoderShares shares, FrameDecoderFactory make_decoder) {
    auto decoder = make_decoder();
    if (!decoder) {
        spdlog::error("Vorn frame decoder could not start: {}", decoder.error());
    } else {
        while (wait_for_wake_up(shares.wake)) {
            std::optional<EncodedBacklog> backlog = shares.encoded.take();
            if (!backlog) continue;  // the frames this wake-up was for were taken already
            // Cannot wrap below zero, because a stored backlog gets its first frame under the same
            // lock that creates it. With three frames waiting, 0 and 1 are superseded and 2 is
            // wanted.
            const std::size_t newest = backlog->frames.size() - 1;
            for (std::size_t i = 0; i <= newest; ++i) {
                const Picture wanted = i == newest ? Picture::Wanted : Picture::Superseded;
                if (auto picture = (*decoder)(backlog->frames[i].bytes, wanted)) {
                    shares.decoded.replace(std::move(picture));
                }
            }
        }
    }
    // Also reached when no decoder could be made. It comes before the shares are destroyed, so
    // running is normally false by the time the wake queue closes.
    shares.running->store(false, std::memory_order_release);
    // Returning drops the decoder, releasing its media objects, and then the
    // rest of the shares.
}

}  // namespace ondrel::app
