#pragma once
// The in-memory form of an RFB PIXEL_FORMAT and the conversion of one pixel
// of that format into the framebuffer's RGBA value.

#include <array>
#include <cstdint>
#include <span>

namespace ondrel::rfb {

// Scales the channel (v >> shift) & max to 0..255, rounded to nearest; 0 when
// max is 0 (and when shift moves every bit out).
[[nodiscard]] std::uint32_t scale_channel(std::uint32_t value, std::uint8_t shift, std::uint16_t max);

struct PixelFormat {
    std::uint16_t red_max = 0;
    std::uint16_t green_max = 0;
    std::uint16_t blue_max = 0;
    std::uint8_t bits_per_pixel = 0;
    std::uint8_t depth = 0;
    std::uint8_t red_shift = 0;
    std::uint8_t green_shift = 0;
    std::uint8_t blue_shift = 0;
    bool big_endian = false;
    bool true_colour = false;

    static constexpr std::size_t kWireSize = 16;

    // What the client asks for and decodes with: 32-bit little-endian true
    // colour, 8 bits a channel, red at bit 16, green at 8, blue at 0.
    [[nodiscard]] static constexpr PixelFormat client() {
        return PixelFormat{.red_max = 255, .green_max = 255, .blue_max = 255, .bits_per_pixel = 32,
                           .depth = 24, .red_shift = 16, .green_shift = 8, .blue_shift = 0,
                           .big_endian = false, .true_colour = true};
    }

    // The 16-byte wire form (padding written as 0) and back (padding ignored).
    [[nodiscard]] std::array<std::uint8_t, kWireSize> to_bytes() const;
    [[nodiscard]] static PixelFormat from_bytes(std::span<const std::uint8_t, kWireSize> bytes);

    // (bits_per_pixel + 7) / 8; the decoder accepts only 1..4.
    [[nodiscard]] unsigned bytes_per_pixel() const { return (bits_per_pixel + 7u) / 8u; }

    // One pixel of 1 to 4 bytes to R | G << 8 | B << 16 | 255 << 24.
    [[nodiscard]] std::uint32_t decode_pixel(std::span<const std::uint8_t> bytes) const;

    friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

// Decodes `count` pixels of `bytes_per_pixel` bytes each from `in` into RGBA
// bytes at `out` (4 bytes a pixel). Formats with 8-bit channels take a path
// without division; the client's own format is a plain byte shuffle.
void decode_pixel_run(const PixelFormat& format, unsigned bytes_per_pixel, const std::uint8_t* in,
                      std::size_t count, std::uint8_t* out);

}  // namespace ondrel::rfb
