#pragma once
// Decoding one FramebufferUpdate (message type 0, already read) in the Raw,
// CopyRect and RRE encodings into the worker's Framebuffer. Every size the
// server announces is checked against the limits below before anything is
// allocated or read for it.

#include <cstdint>
#include <string_view>

#include "rfb/byte_stream.hpp"
#include "rfb/framebuffer.hpp"
#include "rfb/io_error.hpp"
#include "rfb/pixel_format.hpp"

namespace ondrel::rfb {

// An update may not ask for more rectangle headers than a real screen needs.
inline constexpr std::uint32_t kMaxRectangles = 4096;
// The largest Raw rectangle a 4096 x 4096 screen at 4 bytes a pixel sends.
inline constexpr std::uint64_t kMaxRawBytes = 64ull * 1024 * 1024;
// Bounds the CopyRect source buffer and RRE fills to a 16-megapixel screen.
inline constexpr std::uint64_t kMaxPixelWork = 16'777'216;
// Bounds the subrectangle list reserved for one RRE rectangle (12 MiB here).
inline constexpr std::uint32_t kMaxRreSubrectangles = 1'000'000;
// Bounds the painting all subrectangles of one RRE rectangle may cause.
inline constexpr std::uint64_t kMaxRreSubrectangleArea = 16'777'216;

enum class Encoding : std::int32_t { Raw = 0, CopyRect = 1, Rre = 2 };

struct RectHeader {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int32_t encoding = 0;

    friend bool operator==(const RectHeader&, const RectHeader&) = default;
};

struct RreSubrect {
    std::uint32_t pixel = 0;  // RGBA value
    std::uint16_t x = 0;      // relative to the enclosing rectangle
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// Decodes the rest of one FramebufferUpdate. On success the generation is one
// higher and the rectangle count is returned; on the first error the rest of
// the message is left unread, the generation stays and the pixels of the
// failed rectangle are unspecified (the worker never publishes them).
// Pixels shared with published copies are copied before the first write;
// `spares`, when given, are vectors the worker keeps for that copy (see
// SharedPixels::make_exclusive). Each decoder notes the area it writes in
// the framebuffer's changes.
[[nodiscard]] IoResult<std::uint16_t> read_framebuffer_update(ByteSource& source, Framebuffer& framebuffer,
                                                              const PixelFormat& format,
                                                              SpareVectors* spares = nullptr);

[[nodiscard]] IoResult<RectHeader> read_rect_header(ByteSource& source);

[[nodiscard]] IoResult<> decode_raw(ByteSource& source, Framebuffer& framebuffer, const PixelFormat& format,
                                    const RectHeader& header, unsigned bytes_per_pixel);
[[nodiscard]] IoResult<> decode_copy_rect(ByteSource& source, Framebuffer& framebuffer, const RectHeader& header);
[[nodiscard]] IoResult<> decode_rre(ByteSource& source, Framebuffer& framebuffer, const PixelFormat& format,
                                    const RectHeader& header, unsigned bytes_per_pixel);

// width * height, or "{label} exceeds the pixel work limit" above 16,777,216.
[[nodiscard]] IoResult<std::uint64_t> check_pixel_work(std::uint16_t width, std::uint16_t height,
                                                       std::string_view label);

[[nodiscard]] IoError rre_buffer_too_short();

}  // namespace ondrel::rfb
