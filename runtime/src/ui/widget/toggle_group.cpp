/*
 * Paints a group of options as one shared track with a highlighted selection. The track is sized
 * from the option rectangles and drawn first; each option is then painted on top, its highlight
 * before its label. Labels are matched to rectangles by index, and the selected and hovered states
 * are compared with the same index.
 */
#include "vorn/ui/widget/toggle_group.hpp"

#include <algorithm>

#include "vorn/ui/chrome/shell.hpp"
#include "vorn/ui/surface.hpp"

namespace vorn::ui::widget::toggle_group {
namespace {

// Options sit this far inside the track, so the track shows round them.
constexpr double option_inset = 3.0;
constexpr double outline_width = 1.0;
constexpr float hover_lift = 0.7f;
constexpr float selected_tint = 0.22f;
constexpr float selected_edge = 0.8f;

// Needs at least one rectangle, which paint checks. Starting from the first avoids pulling in the
// origin: x ranges 10 to 50 and 50 to 90 give 10 to 90.
Rect bounding_box(const std::vector<Rect>& rects) {
    Rect box = rects.front().normalized();
    for (const Rect& r : rects) {
        const Rect n = r.normalized();
        box = {std::min(box.x0, n.x0), std::min(box.y0, n.y0), std::max(box.x1, n.x1), std::max(box.y1, n.y1)};
    }
    return box;
}

}  // namespace

void ToggleGroup::paint(scene::Scene& scene, const Affine& transform, const text_render::TextRenderer& text,
                        const theme::Theme& theme, const ToggleGroup& group) {
    if (group.rects.empty()) return;
    const auto& c = theme.colors;
    const Rect track = bounding_box(group.rects);
    surface::card(scene, transform, track, c.window, group.radius);
    scene.stroke(transform, surface::edge_outline(track, group.radius), outline_width,
                 chrome::shell::panel_border(theme));

    // Less the inset, the inner corners follow the track's curve: 8 becomes 5, and 2 becomes 0
    // rather than negative.
    const double option_radius = std::max(group.radius - option_inset, 0.0);
    for (std::size_t i = 0; i < group.rects.size(); ++i) {
        const Rect option = group.rects[i].normalized().inset(option_inset);
        const bool selected = i == group.selected;
        const bool hovered = group.hovered == i;
        // Selection takes priority, so a hovered selected option looks the same as an unhovered
        // one.
        if (selected) {
            surface::card(scene, transform, option, c.accent.with_alpha(selected_tint), option_radius);
            scene.stroke(transform, surface::edge_outline(option, option_radius), outline_width,
                         c.accent.with_alpha(selected_edge));
        } else if (hovered) {
            surface::card(scene, transform, option, c.lift(hover_lift), option_radius);
        }
        // An option without a label still gets its highlight.
        const std::string_view label = i < group.labels.size() ? std::string_view(group.labels[i]) : "";
        const int weight = std::min<int>(group.label_weight + (selected ? 1 : 0), text_render::max_weight_level);
        const Color color = selected || hovered ? c.text : c.muted;
        const auto size = text.measure_weighted(label, group.label_size, weight);
        const Point center = option.center();
        text.draw_text_weighted(scene, transform, label, group.label_size, weight, color,
                                {center.x - size.width / 2.0, center.y - size.height / 2.0});
    }
}

}  // namespace vorn::ui::widget::toggle_group
