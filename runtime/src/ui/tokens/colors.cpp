#include "vorn/ui/tokens/colors.hpp"

#include <algorithm>

namespace vorn::ui::tokens::colors {
namespace {
// How far the strongest lift moves the surface towards the text colour.
constexpr float max_lift = 0.16f;
}  // namespace

Colors Colors::dark() {
    return Colors{
        .window = Color::from_hex(0x0F1217),
        .surface = Color::from_hex(0x1A1F27),
        .text = Color::from_hex(0xE9EDF2),
        .muted = Color::from_hex(0xA9B2C0),
        .success = Color::from_hex(0x3DBE7E),
        .warning = Color::from_hex(0xE5A93B),
        .danger = Color::from_hex(0xEA5A52),
        .info = Color::from_hex(0x4FA6EA),
        .accent = Color::from_hex(0x7390FF),
        .device = Color::from_hex(0xB382F2),
        .focus = Color::from_hex(0x82A6FF),
        .backdrop = Color::from_hex(0x05070A),
    };
}

Color Colors::lift(float level) const {
    // NaN lands on 0 (no lift).
    const float t = level > 0.0f ? std::min(level, 1.0f) : 0.0f;
    return surface.mix(text, t * max_lift).with_alpha(1.0f);
}

}  // namespace vorn::ui::tokens::colors
