#pragma once
// Builds server byte sequences for the RFB tests.

#include <cstdint>
#include <string_view>
#include <vector>

namespace ondrel::rfb::test {

class Wire {
public:
    Wire& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Wire& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v)); }
    Wire& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v)); }
    Wire& s32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Wire& text(std::string_view t) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
    Wire& zeros(std::size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    // One pixel in the client's format for the RGB value: bytes B, G, R, X.
    Wire& pixel(std::uint32_t rgb) {
        return u8(static_cast<std::uint8_t>(rgb)).u8(static_cast<std::uint8_t>(rgb >> 8))
            .u8(static_cast<std::uint8_t>(rgb >> 16)).u8(0x77);
    }
    // Message type 0 is left to the caller (the decoder starts after it).
    Wire& update_head(std::uint16_t rectangles) { return u8(0).u16(rectangles); }
    Wire& rect(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, std::int32_t encoding) {
        return u16(x).u16(y).u16(w).u16(h).s32(encoding);
    }

    std::vector<std::uint8_t> bytes;
};

// The RGBA value the framebuffer holds for an RGB value sent with pixel().
constexpr std::uint32_t rgba(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16) | 0xFF000000u;
}

}  // namespace ondrel::rfb::test
