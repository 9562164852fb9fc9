/*
 * Paints a button as up to three layers: a filled card, a stroked outline and a centred label.
 * Painting first turns the variant and hover state into a set of colours, then scales their alpha
 * by the button's opacity, so all variants share one drawing path. Nothing is kept between calls.
 */
#include "vorn/ui/widget/button.hpp"

#include "vorn/ui/chrome/shell.hpp"
#include "vorn/ui/surface.hpp"

namespace vorn::ui::widget::button {
namespace {

constexpr double corner_radius = 8.0;
constexpr double outline_width = 1.0;
constexpr float secondary_lift = 0.55f;
constexpr float secondary_hover_lift = 1.0f;
constexpr float quiet_hover_lift = 0.6f;
constexpr float filled_hover_brighten = 0.12f;
constexpr float danger_tint = 0.12f;
constexpr float danger_hover_tint = 0.22f;
constexpr float danger_edge = 0.7f;
constexpr Color white{1.0f, 1.0f, 1.0f, 1.0f};

// An empty fill or outline means that layer is skipped; the label is always painted.
struct Look {
    std::optional<Color> fill;
    std::optional<Color> outline;
    Color label;
};

// Variants without a case of their own take the secondary look, a lifted surface with a panel
// border.
Look look_of(const Button& b, const theme::Theme& theme) {
    const auto& c = theme.colors;
    switch (b.variant) {
        case variant_primary:
            return {b.hovered ? c.accent.mix(white, filled_hover_brighten) : c.accent, std::nullopt, c.window};
        case variant_destructive:
            return {b.hovered ? c.danger.mix(white, filled_hover_brighten) : c.danger, std::nullopt, c.window};
        case variant_quiet:
            return {b.hovered ? std::optional<Color>(c.lift(quiet_hover_lift)) : std::nullopt, std::nullopt,
                    b.hovered ? c.text : c.muted};
        case variant_danger_outline:
            return {c.danger.with_alpha(b.hovered ? danger_hover_tint : danger_tint), c.danger.with_alpha(danger_edge),
                    c.danger};
        default:
            return {c.lift(b.hovered ? secondary_hover_lift : secondary_lift), chrome::shell::panel_border(theme),
                    c.text};
    }
}

// Multiplies the alpha rather than replacing it, so a tint keeps its strength relative to the
// rest: 0.12 at half opacity becomes 0.06.
Color faded(Color color, float opacity) { return color.with_alpha(color.a * opacity); }

}  // namespace

void Button::paint(scene::Scene& scene, const Affine& transform, const text_render::TextRenderer& text,
                   const theme::Theme& theme, const Button& button) {
    const Rect r = button.rect.normalized();
    const float opacity = button.opacity / 255.0f;
    const Look look = look_of(button, theme);
    if (look.fill) surface::card(scene, transform, r, faded(*look.fill, opacity), corner_radius);
    if (look.outline)
        scene.stroke(transform, surface::edge_outline(r, corner_radius), outline_width, faded(*look.outline, opacity));
    // Measured with the same size and weight as the draw call below; a mismatch would put the
    // label off centre.
    const auto size = text.measure_weighted(button.label, button.label_size, button.label_weight);
    const Point center = r.center();
    text.draw_text_weighted(scene, transform, button.label, button.label_size, button.label_weight,
                            faded(look.label, opacity), {center.x - size.width / 2.0, center.y - size.height / 2.0});
}

}  // namespace vorn::ui::widget::button
