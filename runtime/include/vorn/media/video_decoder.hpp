#pragma once
// The device-video decoder: H.264 frames in, RGBA pictures out, on GStreamer.
//
// One decoder serves one device session and is used from one thread at a
// time; its state (the last key frame and its references) carries over from
// frame to frame. Every GStreamer object it holds is released when it goes.
//
// A picture it gives is always its own frame's: after a frame that is missing
// (a gap in the stream's frame numbers), damaged in its headers, or cut or
// damaged in its data (libav reports a slice it could not decode), it gives
// nothing until the next key frame, because every frame in between would be
// decoded against pictures it never had.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorn::media {

namespace detail {
struct DecoderPipeline;
}

// One picture: 4 bytes per pixel in R, G, B, A order, rows top to bottom,
// tightly packed (a row is exactly width * 4 bytes).
struct DecodedVideoFrame {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const DecodedVideoFrame&, const DecodedVideoFrame&) = default;
};

// Whether a picture is wanted from a frame: the pictures of frames that a
// newer frame supersedes before anyone could take them are never made.
enum class Picture : std::uint8_t { Wanted, Superseded };

// Whether the frame holds an IDR picture, from which decoding can start
// afresh: no frame before it is needed any more.
[[nodiscard]] bool is_key_frame(std::span<const std::uint8_t> frame);

class VideoDecoder {
public:
    // Builds the decoding pipeline. Fails with a readable text when GStreamer
    // or one of its elements is missing.
    [[nodiscard]] static std::expected<VideoDecoder, std::string> create();

    VideoDecoder(VideoDecoder&&) noexcept;
    VideoDecoder& operator=(VideoDecoder&&) noexcept;
    ~VideoDecoder();

    // Decodes one encoded frame (an H.264 access unit in byte-stream form).
    // Gives the picture it produced, or nothing: while waiting for a key frame,
    // for a frame that cannot be decoded, when the pipeline broke (it is
    // rebuilt at the next frame and then waits for a key frame again), and
    // always for a superseded picture (the frame is decoded all the same, as
    // the frames after it refer to it).
    [[nodiscard]] std::optional<DecodedVideoFrame> decode(std::span<const std::uint8_t> frame,
                                                          Picture picture = Picture::Wanted);

private:
    explicit VideoDecoder(std::unique_ptr<detail::DecoderPipeline> pipeline);
    std::unique_ptr<detail::DecoderPipeline> pipeline_;
};

}  // namespace vorn::media
