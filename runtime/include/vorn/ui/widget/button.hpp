#pragma once
// A push button painted from a record each frame.

#include <cstdint>
#include <string>

#include "vorn/ui/geometry.hpp"
#include "vorn/ui/scene.hpp"
#include "vorn/ui/text_render.hpp"
#include "vorn/ui/theme.hpp"

namespace vorn::ui::widget::button {

// Variant values.
inline constexpr std::uint8_t variant_secondary = 0;    // raised neutral
inline constexpr std::uint8_t variant_primary = 1;      // filled accent
inline constexpr std::uint8_t variant_destructive = 2;  // filled danger
inline constexpr std::uint8_t variant_quiet = 3;        // no fill until hovered
inline constexpr std::uint8_t variant_danger_outline = 4;  // danger tint with a danger edge

// Icon values: none yet besides 0.
inline constexpr std::uint8_t icon_none = 0;

struct Button {
    std::string label;
    Rect rect;
    bool hovered = false;
    float label_size = 13.0f;
    std::uint8_t variant = variant_secondary;  // unknown values paint as secondary
    std::uint8_t icon = icon_none;
    std::uint8_t label_weight = 2;  // text weight level 0–3
    std::uint8_t opacity = 255;     // of the whole button

    // The label is centred in the rectangle by its measured size.
    static void paint(scene::Scene& scene, const Affine& transform, const text_render::TextRenderer& text,
                      const theme::Theme& theme, const Button& button);
};

}  // namespace vorn::ui::widget::button
