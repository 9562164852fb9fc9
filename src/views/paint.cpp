/*
 * Measures labels and paints the shared pieces that screens are assembled from, drawing through
 * the scene, transform and theme of the DrawContext passed in. The measuring helpers use the
 * weight that buttons and field labels are painted in, so a caller can size a rectangle first and
 * have the label fit when it is painted. Hover is worked out anew on each call from the app's
 * pointer and the rectangle given. No hit regions are registered here: the painters that compute
 * their own rectangle return it, so the caller can do that.
 */
#include "views/paint.hpp"

#include <algorithm>
#include <vector>

#include "vorn/ui/surface.hpp"
#include "vorn/ui/widget/button.hpp"
#include "vorn/ui/widget/toggle_group.hpp"

namespace ondrel::app {
namespace {

namespace button = vorn::ui::widget::button;
namespace toggle_group = vorn::ui::widget::toggle_group;
namespace surface = vorn::ui::surface;
using vorn::ui::scene::Path;

// The list view measures its button labels at a literal 13 before calling paint_button, so a
// change here has to be made there too.
constexpr float button_label_size = 13.0f;
constexpr int label_weight = 2;
constexpr std::uint8_t selection_edge_strength = 92;
constexpr double selection_edge_width = 1.0;

constexpr double text_button_padding = 24.0;
constexpr double text_button_half_height = 16.0;

constexpr float field_label_size = 12.0f;
constexpr double field_label_gap = 4.0;
constexpr double field_radius = 8.0;
constexpr double focus_ring_width = 2.0;
// A field's card has the colour of the ground it lies on, so an unfocused
// field would not show where it is without an edge of its own.
constexpr std::uint8_t field_edge_strength = 48;
constexpr double field_edge_width = 1.0;
constexpr double field_text_inset = 12.0;

constexpr double nav_item_inset = 12.0;
constexpr double nav_items_top = 72.0;
constexpr double nav_item_pitch = 56.0;
constexpr double nav_item_height = 40.0;
constexpr double nav_item_radius = 8.0;
constexpr float nav_hover_lift = 0.5f;
constexpr float nav_glyph_size = 22.0f;
constexpr double nav_glyph_top = 6.0;

}  // namespace

Color with_alpha(Color color, float opacity) {
    const float clamped = opacity > 0.0f ? std::min(opacity, 1.0f) : 0.0f;  // NaN gives 0
    // The cast drops the fraction: an opacity of 0.25 gives 63.75 and is stored as 63.
    const auto alpha = static_cast<std::uint8_t>(std::clamp(clamped * 255.0f, 0.0f, 255.0f));
    return Color::from_rgba8(color.r8(), color.g8(), color.b8(), alpha);
}

// Fill first, outline second; paint_selection_edge unpacks the pair in this order, and as both are
// colours a swap would still compile.
std::pair<Color, Color> edge_colours(Color surface_colour) {
    return {surface::edge_on(surface_colour), surface::edge_on_with(surface_colour, selection_edge_strength)};
}

double line_height(const vorn::ui::text_render::TextRenderer& text, float size) {
    // One fixed sample with a tall letter and a descending one, so the height does not depend on
    // the text that is later drawn.
    return text.measure_weighted("Hg", size, label_weight).height;
}

double text_width(const vorn::ui::text_render::TextRenderer& text, std::string_view label, float size) {
    return text.measure_weighted(label, size, label_weight).width;
}

std::string fit_to_width(const vorn::ui::text_render::TextRenderer& text, std::string_view label, float size,
                         int weight, double max_width) {
    // A text exactly as wide as the limit counts as fitting and gets no ellipsis.
    if (text.measure_weighted(label, size, weight).width <= max_width) return std::string(label);
    constexpr std::string_view ellipsis = "…";
    const double room = max_width - text.measure_weighted(ellipsis, size, weight).width;
    std::size_t cut = 0;
    // Takes the last boundary that leaves room for the ellipsis, and stops at the first one beyond
    // it. With a limit of 100 and an ellipsis of 10, boundaries at 40, 85 and 95 give the cut at
    // 85. Cutting at the renderer's boundaries avoids splitting the text at an arbitrary byte.
    for (const auto& boundary : text.boundaries(label, size, weight)) {
        if (boundary.x > room) break;
        cut = boundary.offset;
    }
    // Nothing fits, also when the limit is negative. Callers get an empty string instead of a lone
    // ellipsis and can skip drawing.
    if (cut == 0) return {};
    return std::string(label.substr(0, cut)) + std::string(ellipsis);
}

bool pointer_in(const OndrelApp& app, Rect rect) { return rect.contains(app.pointer); }

void fill_rounded(DrawContext& context, Rect rect, double radius, Color color) {
    context.scene.fill(context.transform, Path::rounded_rect(rect, radius), color);
}

void stroke_rounded(DrawContext& context, Rect rect, double radius, double width, Color color) {
    context.scene.stroke(context.transform, Path::rounded_rect(rect, radius), width, color);
}

void paint_selection_edge(DrawContext& context, Rect rect, double radius, EdgeStyle style) {
    const auto [fill, outline] = edge_colours(context.theme.colors.surface);
    // The fill goes under the outline; in the other order it would cover the outline's inner part.
    // It also hides whatever was painted in the rectangle before, so contents are drawn after this
    // call.
    if (style == EdgeStyle::FillAndOutline) fill_rounded(context, rect, radius, fill);
    context.scene.stroke(context.transform, surface::edge_outline(rect, radius), selection_edge_width, outline);
}

void paint_button(const OndrelApp& app, DrawContext& context, std::string_view label, Rect rect,
                  std::uint8_t variant) {
    button::Button::paint(context.scene, context.transform, context.text, context.theme,
                          button::Button{.label = std::string(label),
                                         .rect = rect,
                                         .hovered = pointer_in(app, rect),
                                         .label_size = button_label_size,
                                         .variant = variant,
                                         .icon = 0,
                                         .label_weight = 2,
                                         .opacity = 255});
}

Rect paint_text_button(const OndrelApp& app, DrawContext& context, std::string_view label, double right, Rect band) {
    // The right edge is fixed and the button grows to the left with its label. Of the band only
    // the vertical middle is used, so its width and height do not limit the button.
    const double width = text_width(context.text, label, button_label_size) + text_button_padding;
    const double cy = band.center().y;
    const Rect rect{right - width, cy - text_button_half_height, right, cy + text_button_half_height};
    paint_button(app, context, label, rect, button_secondary);
    return rect;
}

void paint_toggle_group(const OndrelApp& app, DrawContext& context, std::span<const Rect> rects,
                        std::span<const std::string> labels, std::optional<std::size_t> selected) {
    // The first rectangle holding the pointer wins, so at most one option is hovered even where
    // two share an edge.
    std::optional<std::size_t> hovered;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (pointer_in(app, rects[i])) {
            hovered = i;
            break;
        }
    }
    // No selection is passed on as the number of options, an index that belongs to none of them: 3
    // for a group of three.
    toggle_group::ToggleGroup::paint(context.scene, context.transform, context.text, context.theme,
                                     toggle_group::ToggleGroup{
                                         .hovered = hovered,
                                         .rects = std::vector<Rect>(rects.begin(), rects.end()),
                                         .labels = std::vector<std::string>(labels.begin(), labels.end()),
                                         .selected = selected.value_or(rects.size()),
                                         .radius = 8.0,
                                         .label_size = button_label_size,
                                         .variant = 0,
                                         .label_weight = 1,
                                     });
}

double draw_weighted_label(DrawContext& context, std::string_view label, double x, double y) {
    const auto& text = context.text;
    text.draw_text_weighted(context.scene, context.transform, label, field_label_size, label_weight,
                            context.theme.colors.muted, {x, y});
    // For a label 15 px high drawn at y 100 this returns 119, the place for the field under it.
    return y + text.measure_weighted(label, field_label_size, label_weight).height + field_label_gap;
}

void draw_text_field(OndrelApp& app, DrawContext& context, Rect rect, FormField field) {
    const auto& colors = context.theme.colors;
    surface::card(context.scene, context.transform, rect, colors.window, field_radius);
    if (app.focused_field == field) {
        stroke_rounded(context, rect, field_radius, focus_ring_width, colors.focus);
    } else {
        context.scene.stroke(context.transform, surface::edge_outline(rect, field_radius), field_edge_width,
                             surface::edge_on_with(colors.window, field_edge_strength));
    }
    auto& input = app.text_input(field);
    // The input's draw call is given no rectangle, so the layout has to be set before it, and on
    // each draw, as the field may have moved or changed width.
    input.apply_layout_external(
        Rect{rect.x0 + field_text_inset, rect.y0, rect.x1 - field_text_inset, rect.y1});
    input.draw(context.scene, context.transform, context.text, context.theme, context.frame);
}

Rect draw_nav_item(const OndrelApp& app, DrawContext& context, std::string_view glyph, Rect rail, std::size_t index,
                   bool active) {
    const auto& colors = context.theme.colors;
    // Items are placed by index alone: item 2 runs from 184 to 224 below the rail's top, with 16
    // px free between neighbours.
    const double y0 = rail.y0 + nav_items_top + nav_item_pitch * static_cast<double>(index);
    const Rect item{rail.x0 + nav_item_inset, y0, rail.x1 - nav_item_inset, y0 + nav_item_height};
    Color glyph_colour = colors.muted;
    // The active item keeps its look while the pointer is over it. Both backgrounds are painted
    // before the glyph, which they would otherwise cover.
    if (active) {
        paint_selection_edge(context, item, nav_item_radius, EdgeStyle::FillAndOutline);
        glyph_colour = colors.text;
    } else if (pointer_in(app, item)) {
        fill_rounded(context, item, nav_item_radius, colors.lift(nav_hover_lift));
    }
    const double width = context.text.measure(glyph, nav_glyph_size).width;
    context.text.draw_text(context.scene, context.transform, glyph, nav_glyph_size, glyph_colour,
                           {item.center().x - width / 2.0, item.y0 + nav_glyph_top});
    return item;
}

}  // namespace ondrel::app
