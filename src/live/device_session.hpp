#pragma once
// A live session to a Vorn device, as the system sees it: encoded frames go
// from the UI thread to a decode thread of the session's own,
// "ondrel-vorn-decode", and its newest picture comes back for the draw.
//
// Every frame is decoded, in order: each one refers to the pictures before it
// back to the last key frame, so a skipped frame would damage every picture
// until the next one. What is skipped is the pictures: when frames arrive
// faster than they are decoded, only the newest of those waiting is made into
// a picture, and only the newest picture is kept for the draw. Neither thread
// ever waits for the other; the frames waiting are bounded (see
// `EncodedBacklog`).

#include "live/bounded_queue.hpp"
#include "live/session_status.hpp"
#include "live/shared_slot.hpp"
#include "vorn/media/video_decoder.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::app {

// One encoded video frame as the runtime delivered it.
struct EncodedVideoFrame {
    std::vector<std::uint8_t> bytes;
};

// The frames handed over and not decoded yet, oldest first. A key frame
// starts the backlog afresh (no frame before it is needed any more). A
// backlog past its bounds means the decoder cannot keep up: it is dropped,
// and the decoder, finding the gap, gives nothing until the next key frame.
struct EncodedBacklog {
    // Four seconds of frames at 60 frames a second.
    static constexpr std::size_t max_frames = 240;
    // Several seconds of a 4K stream at a high bit rate.
    static constexpr std::size_t max_bytes = std::size_t{64} << 20;

    std::vector<EncodedVideoFrame> frames;
    std::size_t bytes = 0;
};

using DecodedVideoFrame = vorn::media::DecodedVideoFrame;

struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

struct DecoderWakeUp {};

// The thread's name as the Parts give it, and as the kernel keeps it (thread
// names are limited to 15 bytes).
inline constexpr const char* frame_decoder_thread_name = "ondrel-vorn-decode";
inline constexpr const char* frame_decoder_kernel_thread_name = "ondrel-vorn-dec";

inline constexpr const char* decoder_unavailable_text = "Vorn frame decoder is unavailable";
inline constexpr const char* decoder_stopped_text = "Vorn frame decoder stopped";

using vorn::media::Picture;

// What the decode thread decodes with: one encoded frame in, at most one
// picture out (none when it is superseded), state kept from frame to frame.
using FrameDecoder =
    std::move_only_function<std::optional<DecodedVideoFrame>(std::span<const std::uint8_t>, Picture)>;
// Makes the decode thread's decoder, on that thread; a failure ends the thread.
using FrameDecoderFactory = std::move_only_function<std::expected<FrameDecoder, std::string>()>;

// The runtime's video decoder.
[[nodiscard]] FrameDecoderFactory runtime_frame_decoder();

// What the decode thread owns: the receiving end of the wake queue and its
// shares of the two slots and the running flag.
struct FrameDecoderShares {
    QueueReceiver<DecoderWakeUp> wake;
    SharedSlot<std::optional<EncodedBacklog>> encoded;
    SharedSlot<std::optional<DecodedVideoFrame>> decoded;
    std::shared_ptr<std::atomic<bool>> running;
};

class DeviceSession {
public:
    // Creates the session (status Connecting, slots empty, running set) and
    // starts its decode thread. Fails with the platform's error when the
    // thread cannot be started.
    [[nodiscard]] static std::expected<DeviceSession, std::string> start(
        std::uint64_t session_id, FrameDecoderFactory make_decoder = runtime_frame_decoder());

    // The same session without its thread: the shares are what
    // `app::start_frame_decoder` hands to the thread.
    [[nodiscard]] static std::pair<DeviceSession, FrameDecoderShares> create(std::uint64_t session_id);

    DeviceSession(DeviceSession&&) noexcept = default;
    DeviceSession& operator=(DeviceSession&&) noexcept = default;

    // UI thread: adds a copy of the frame to the decode thread's backlog (a
    // key frame replaces what it holds) and offers the thread one wake-up
    // without waiting.
    // When the thread had ended the frame is dropped and the status becomes
    // Failed with `decoder_unavailable_text`; when its wake queue is found
    // closed, `running` is cleared and the status becomes Failed with
    // `decoder_stopped_text`. A session that has already failed keeps its
    // first failure text.
    void hand_over_frame(std::span<const std::uint8_t> data);

    // The draw: takes the newest picture out (each is shown once) and makes
    // its size the session's frame size.
    [[nodiscard]] std::optional<DecodedVideoFrame> take_picture();

    QueueSender<DecoderWakeUp> wake;
    SessionStatus status = SessionStatus::Connecting{};  // the UI thread's own, not shared
    SharedSlot<std::optional<EncodedBacklog>> encoded;
    std::shared_ptr<std::atomic<bool>> running;  // cleared once, when the decoder is gone
    SharedSlot<std::optional<DecodedVideoFrame>> decoded;
    std::uint64_t session_id = 0;  // the OpenDeviceSession request id
    std::optional<FrameSize> frame_size;

private:
    DeviceSession() = default;
    void fail(const char* text);
};

// Starts the detached decode thread running `app::run_frame_decoder`.
[[nodiscard]] std::expected<void, std::string> start_frame_decoder(FrameDecoderShares shares,
                                                                   FrameDecoderFactory make_decoder);

// The decode thread's body: after each wake-up decodes the backlog in order,
// making a picture of its newest frame only, until the wake queue's sending
// end is gone; then clears `running`.
void run_frame_decoder(FrameDecoderShares shares, FrameDecoderFactory make_decoder);

}  // namespace ondrel::app
