/*
 * Converts PixelFormat to and from its wire form and decodes pixels into RGBA. decode_pixel
 * handles a single pixel of general layout; decode_pixel_run tries two quicker loops for 8-bit
 * channels before it falls back on it. A format accepted by more than one of these ways must give
 * the same bytes in each.
 */
#include "rfb/pixel_format.hpp"

#include "rfb/byte_stream.hpp"

#include <cstring>

namespace ondrel::rfb {

std::uint32_t scale_channel(std::uint32_t value, std::uint8_t shift, std::uint16_t max) {
    // A zero maximum would divide by zero, and a shift of 32 or more is undefined for a 32-bit
    // value.
    if (max == 0 || shift >= 32) return 0;
    const std::uint32_t m = max;
    // Half the maximum is added to round: with a maximum of 31, the value 16 gives (4080 + 15) /
    // 31 = 132. The masked value is at most m, so the result is at most 255 and cannot spill into
    // a neighbouring channel. Even a maximum of 65535 stays within 32 bits.
    return (((value >> shift) & m) * 255u + m / 2u) / m;
}

std::array<std::uint8_t, PixelFormat::kWireSize> PixelFormat::to_bytes() const {
    std::array<std::uint8_t, kWireSize> b{};
    b[0] = bits_per_pixel;
    b[1] = depth;
    b[2] = big_endian ? 1 : 0;
    b[3] = true_colour ? 1 : 0;
    store_u16(&b[4], red_max);
    store_u16(&b[6], green_max);
    store_u16(&b[8], blue_max);
    b[10] = red_shift;
    b[11] = green_shift;
    b[12] = blue_shift;
    return b;
}

// Any non-zero flag byte reads as true, so a flag sent as 2 is written back by to_bytes as 1.
PixelFormat PixelFormat::from_bytes(std::span<const std::uint8_t, kWireSize> b) {
    return PixelFormat{.red_max = load_u16(&b[4]), .green_max = load_u16(&b[6]), .blue_max = load_u16(&b[8]),
                       .bits_per_pixel = b[0], .depth = b[1], .red_shift = b[10], .green_shift = b[11],
                       .blue_shift = b[12], .big_endian = b[2] != 0, .true_colour = b[3] != 0};
}

namespace {

// n must be at most 4, the size of the result. The bytes 12 34 (hex) give 0x1234 when big-endian
// and 0x3412 otherwise.
std::uint32_t assemble(const std::uint8_t* p, std::size_t n, bool big_endian) {
    std::uint32_t v = 0;
    if (big_endian) {
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    } else {
        for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t{p[i]} << (8 * i);
    }
    return v;
}

constexpr std::uint32_t kOpaque = 0xFF000000u;

void store_pixel(std::uint8_t* out, std::uint32_t value) {
    // Taking the bytes out by shifts puts red first whatever the byte order of the host.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    std::memcpy(out, bytes, 4);
}

std::uint32_t byte_channel(std::uint32_t v, std::uint8_t shift) { return shift >= 32 ? 0 : (v >> shift) & 0xFFu; }

}  // namespace

std::uint32_t PixelFormat::decode_pixel(std::span<const std::uint8_t> bytes) const {
    // Bytes after the fourth are ignored.
    const std::uint32_t v = assemble(bytes.data(), bytes.size() > 4 ? 4 : bytes.size(), big_endian);
    return scale_channel(v, red_shift, red_max) | (scale_channel(v, green_shift, green_max) << 8) |
           (scale_channel(v, blue_shift, blue_max) << 16) | kOpaque;
}

// `in` must hold count * bpp bytes and `out` must have room for count * 4; the two may not
// overlap, as __restrict promises the compiler.
void decode_pixel_run(const PixelFormat& f, unsigned bpp, const std::uint8_t* __restrict in, std::size_t count,
                      std::uint8_t* __restrict out) {
    if (bpp == 4 && !f.big_endian && f.red_max == 255 && f.green_max == 255 && f.blue_max == 255 &&
        f.red_shift == 16 && f.green_shift == 8 && f.blue_shift == 0) {
        // Bytes B, G, R, X become R, G, B, 255: whole 32-bit words, so the
        // compiler can use vector shuffles.
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t v;
            // The input may start at any address, so memcpy stands in for an aligned 32-bit read.
            // On a little-endian host the bytes 10 20 30 00 (hex) load as 0x00302010 and are
            // stored as 30 20 10 FF.
            std::memcpy(&v, in + 4 * i, 4);
            const std::uint32_t rgba = ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | kOpaque;
            std::memcpy(out + 4 * i, &rgba, 4);
        }
        return;
    }
    if (f.red_max == 255 && f.green_max == 255 && f.blue_max == 255) {
        // With a maximum of 255 the rounding scale is the identity.
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t v = assemble(in + i * bpp, bpp, f.big_endian);
            out[4 * i + 0] = static_cast<std::uint8_t>(byte_channel(v, f.red_shift));
            out[4 * i + 1] = static_cast<std::uint8_t>(byte_channel(v, f.green_shift));
            out[4 * i + 2] = static_cast<std::uint8_t>(byte_channel(v, f.blue_shift));
            out[4 * i + 3] = 0xFF;
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) store_pixel(out + 4 * i, f.decode_pixel({in + i * bpp, bpp}));
}

}  // namespace ondrel::rfb
