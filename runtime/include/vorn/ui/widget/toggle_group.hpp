#pragma once
// A row of mutually exclusive options (segmented control) painted from a
// record each frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn/ui/geometry.hpp"
#include "vorn/ui/scene.hpp"
#include "vorn/ui/text_render.hpp"
#include "vorn/ui/theme.hpp"

namespace vorn::ui::widget::toggle_group {

inline constexpr std::uint8_t variant_segmented = 0;

struct ToggleGroup {
    std::optional<std::size_t> hovered;
    std::vector<Rect> rects;          // one per option
    std::vector<std::string> labels;  // one per option; a missing label paints as empty
    std::size_t selected = 0;         // rects.size() (or more) when none is selected
    double radius = 8.0;              // corner radius of the group and its options
    float label_size = 13.0f;
    std::uint8_t variant = variant_segmented;
    std::uint8_t label_weight = 1;  // weight level of unselected labels; the selected one is one level bolder

    // A track behind the options' bounding box, then each option.
    static void paint(scene::Scene& scene, const Affine& transform, const text_render::TextRenderer& text,
                      const theme::Theme& theme, const ToggleGroup& group);
};

}  // namespace vorn::ui::widget::toggle_group
