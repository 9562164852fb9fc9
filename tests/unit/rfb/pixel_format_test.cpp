/*
 * Checks how pixels in a server's format become 32-bit values with red in the lowest byte and
 * alpha 0xFF in the highest. The tests go from scaling one channel, through one pixel in either
 * byte order, to runs of pixels. decode_pixel is first checked against fixed values and then
 * serves as the reference for the run decoder. The 16-byte wire form of a format is checked in
 * both directions.
 */
#include "rfb/pixel_format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace ondrel::rfb {
namespace {

TEST(ScaleChannel, RoundsToNearestAndHandlesEdges) {
    struct Case {
        std::uint32_t value;
        std::uint8_t shift;
        std::uint16_t max;
        std::uint32_t expected;
    };
    // Channels are scaled to 0..255. 0x8000 of 65535 gives 127.502, which rounds to 128. A maximum
    // of 0 must not lead to a division, and a shift of 40 needs its own handling, because shifting
    // a 32-bit value that far is undefined in C++.
    const Case cases[] = {
        {16, 0, 31, 132},           // 16 * 255 / 31 = 131.6
        {31, 0, 31, 255},
        {0, 0, 31, 0},
        {0xFFFFFFFF, 0, 0, 0},      // maximum 0 always gives 0
        {0xAB00, 8, 255, 0xAB},     // 8-bit channels pass unchanged
        {0x3 << 11, 11, 3, 255},
        {1, 0, 1, 255},
        {0xFFFF, 0, 65535, 255},
        {0x8000, 0, 65535, 128},
        {0xFFFFFFFF, 40, 255, 0},   // every bit shifted out
    };
    for (const auto& c : cases)
        EXPECT_EQ(scale_channel(c.value, c.shift, c.max), c.expected) << c.value << " >> " << int(c.shift);
}

// Red is the high byte of the 16-bit value and green the low one. The blue maximum of 0 keeps blue
// at 0, so swapping the two bytes shows up as swapped red and green.
PixelFormat two_byte_format(bool big_endian) {
    return PixelFormat{.red_max = 255, .green_max = 255, .blue_max = 0, .bits_per_pixel = 16, .depth = 16,
                       .red_shift = 8, .green_shift = 0, .blue_shift = 0, .big_endian = big_endian,
                       .true_colour = true};
}

TEST(PixelFormat, ByteOrderDecidesTheValue) {
    const std::array<std::uint8_t, 2> bytes{0x12, 0x34};
    // 0x1234: red (bits 8..15) 0x12, green 0x34.
    EXPECT_EQ(two_byte_format(true).decode_pixel(bytes), 0xFF003412u);
    // 0x3412.
    EXPECT_EQ(two_byte_format(false).decode_pixel(bytes), 0xFF001234u);
}

TEST(PixelFormat, ClientFormatStoresBgrxAsRgba) {
    // Read low byte first this is 0x99102030, with red at shift 16. The fourth byte, 0x99, belongs
    // to no channel and is replaced by alpha 0xFF.
    const std::array<std::uint8_t, 4> bgrx{0x30, 0x20, 0x10, 0x99};
    EXPECT_EQ(PixelFormat::client().decode_pixel(bgrx), 0xFF302010u);  // R 0x10, G 0x20, B 0x30
}

TEST(PixelFormat, WireFormRoundTrips) {
    const auto wire = PixelFormat::client().to_bytes();
    // The three maxima are 16-bit numbers, high byte first, followed by the shifts 16, 8 and 0.
    const std::array<std::uint8_t, 16> expected{0x20, 0x18, 0x00, 0x01, 0x00, 0xFF, 0x00, 0xFF,
                                                0x00, 0xFF, 0x10, 0x08, 0x00, 0, 0, 0};
    EXPECT_EQ(wire, expected);
    EXPECT_EQ(PixelFormat::from_bytes(wire), PixelFormat::client());

    auto padded = wire;
    padded[13] = padded[14] = padded[15] = 0xEE;  // padding is ignored when read
    EXPECT_EQ(PixelFormat::from_bytes(padded), PixelFormat::client());
}

TEST(PixelFormat, BytesPerPixel) {
    // Bits are rounded up to whole bytes, so 1 bit needs one byte, and 0 bits give 0.
    for (auto [bits, bytes] : {std::pair{8, 1}, {16, 2}, {24, 3}, {32, 4}, {0, 0}, {40, 5}, {1, 1}}) {
        PixelFormat f;
        f.bits_per_pixel = static_cast<std::uint8_t>(bits);
        EXPECT_EQ(f.bytes_per_pixel(), static_cast<unsigned>(bytes)) << bits;
    }
}

// The run decoder has fast paths; each must agree with decode_pixel.
TEST(PixelFormat, RunDecoderAgreesWithSinglePixels) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    std::vector<PixelFormat> formats{PixelFormat::client()};
    // Both byte orders are tried with each layout, including 8-bit pixels, where the order must
    // make no difference.
    for (bool be : {false, true}) {
        formats.push_back({.red_max = 255, .green_max = 255, .blue_max = 255, .bits_per_pixel = 32, .depth = 24,
                           .red_shift = 0, .green_shift = 8, .blue_shift = 16, .big_endian = be});
        formats.push_back({.red_max = 31, .green_max = 63, .blue_max = 31, .bits_per_pixel = 16, .depth = 16,
                           .red_shift = 11, .green_shift = 5, .blue_shift = 0, .big_endian = be});
        formats.push_back({.red_max = 7, .green_max = 7, .blue_max = 3, .bits_per_pixel = 8, .depth = 8,
                           .red_shift = 0, .green_shift = 3, .blue_shift = 6, .big_endian = be});
        formats.push_back({.red_max = 255, .green_max = 255, .blue_max = 255, .bits_per_pixel = 24, .depth = 24,
                           .red_shift = 16, .green_shift = 8, .blue_shift = 0, .big_endian = be});
    }
    for (const auto& f : formats) {
        const unsigned bpp = f.bytes_per_pixel();
        std::vector<std::uint8_t> in(bpp * 50);
        for (auto& b : in) b = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> out(4 * 50);
        decode_pixel_run(f, bpp, in.data(), 50, out.data());
        for (std::size_t i = 0; i < 50; ++i) {
            // Pixels are packed without gaps, so pixel i starts at i * bpp.
            const std::uint32_t v = f.decode_pixel({in.data() + i * bpp, bpp});
            // Building the value from single bytes keeps the comparison independent of the host's
            // byte order. The last byte is widened first, because 0xFF << 24 does not fit in a
            // signed int.
            const std::uint32_t got = out[4 * i] | out[4 * i + 1] << 8 | out[4 * i + 2] << 16 |
                                      std::uint32_t{out[4 * i + 3]} << 24;
            ASSERT_EQ(got, v) << "bpp " << bpp << " pixel " << i;
        }
    }
}

}  // namespace
}  // namespace ondrel::rfb
