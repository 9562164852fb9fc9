#pragma once
// An RGBA colour with 32-bit float components in 0.0–1.0, straight (not
// premultiplied) alpha.

#include <cstdint>

namespace vorn::ui {

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    static constexpr Color from_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    // 0xRRGGBB, opaque.
    static constexpr Color from_hex(std::uint32_t rgb) {
        return from_rgba8(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                          static_cast<std::uint8_t>(rgb));
    }

    // 8-bit views of the components: rounded, clamped to 0–255.
    constexpr std::uint8_t r8() const { return to8(r); }
    constexpr std::uint8_t g8() const { return to8(g); }
    constexpr std::uint8_t b8() const { return to8(b); }
    constexpr std::uint8_t a8() const { return to8(a); }

    // The same colour with its alpha replaced.
    constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
    // Straight blend towards `other` by t (0 keeps this colour).
    constexpr Color mix(Color other, float t) const {
        return {r + (other.r - r) * t, g + (other.g - g) * t, b + (other.b - b) * t, a + (other.a - a) * t};
    }

    friend bool operator==(const Color&, const Color&) = default;

private:
    static constexpr std::uint8_t to8(float v) {
        // NaN compares false both ways and lands on 0.
        if (!(v > 0.0f)) return 0;
        if (v >= 1.0f) return 255;
        return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
    }
};

}  // namespace vorn::ui
