#pragma once
// The small painting functions every screen uses, and the values a draw
// derives once at its start and hands to the screens. Geometry is in the
// object's logical pixels; everything goes through the draw's transform.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/ondrel_app.hpp"
#include "vorn/ui/color.hpp"
#include "vorn/ui/geometry.hpp"
#include "vorn/ui/text_render.hpp"
#include "vorn/ui/widget.hpp"

namespace ondrel::app {

using vorn::ui::Color;
using vorn::ui::Point;
using vorn::ui::Rect;
using DrawContext = vorn::ui::widget::DrawContext;

// Computed at the start of every draw.
struct FrameValues {
    bool full = false;    // the session screen in fullscreen: no chrome at all
    double reveal = 0.0;  // how much of the rail is shown, after this frame's easing
    Rect content;         // the rectangle the screens fill
};

// Button variants as the views use them.
inline constexpr std::uint8_t button_secondary = 0;
inline constexpr std::uint8_t button_primary = 1;
inline constexpr std::uint8_t button_destructive = 2;
inline constexpr std::uint8_t button_danger_outline = 4;

// ---- colours and text metrics

// The colour with its alpha replaced by the opacity (clamped to 0–1), all
// four components passed through 8 bits.
[[nodiscard]] Color with_alpha(Color color, float opacity);
// The fill and the outline that mark a selected card lying on `surface`.
[[nodiscard]] std::pair<Color, Color> edge_colours(Color surface);
// Height of "Hg" and width of a text at weight 2.
[[nodiscard]] double line_height(const vorn::ui::text_render::TextRenderer& text, float size);
[[nodiscard]] double text_width(const vorn::ui::text_render::TextRenderer& text, std::string_view label, float size);
// The text unchanged when it is at most `max_width` wide at this size and
// weight, else its longest beginning that fits followed by "…", or empty
// when not even one character with the ellipsis fits.
[[nodiscard]] std::string fit_to_width(const vorn::ui::text_render::TextRenderer& text, std::string_view label,
                                       float size, int weight, double max_width);

// ---- shapes

[[nodiscard]] bool pointer_in(const OndrelApp& app, Rect rect);
void fill_rounded(DrawContext& context, Rect rect, double radius, Color color);
void stroke_rounded(DrawContext& context, Rect rect, double radius, double width, Color color);

// The selection edge of a card on `surface`: a raised fill (FillAndOutline)
// and a 1 px light outline.
enum class EdgeStyle : std::uint8_t { Outline, FillAndOutline };
void paint_selection_edge(DrawContext& context, Rect rect, double radius, EdgeStyle style);

// ---- painters

// The runtime's button with a 13 px label, hovered while the pointer is in it.
void paint_button(const OndrelApp& app, DrawContext& context, std::string_view label, Rect rect,
                  std::uint8_t variant);
// A secondary button as wide as its label + 24, 32 high, centred on the
// band's middle and ending at `right`; returns its rectangle.
Rect paint_text_button(const OndrelApp& app, DrawContext& context, std::string_view label, double right, Rect band);
// Options of a segmented control; `selected` none selects nothing.
void paint_toggle_group(const OndrelApp& app, DrawContext& context, std::span<const Rect> rects,
                        std::span<const std::string> labels, std::optional<std::size_t> selected);
// A 12 px, weight 2, muted label; returns the top of the element below it.
double draw_weighted_label(DrawContext& context, std::string_view label, double x, double y);
// The field's card, its focus ring when focused, and its text input laid
// out 12 px inside the card's sides.
void draw_text_field(OndrelApp& app, DrawContext& context, Rect rect, FormField field);
// One item of the navigation rail; returns its rectangle.
Rect draw_nav_item(const OndrelApp& app, DrawContext& context, std::string_view glyph, Rect rail, std::size_t index,
                   bool active);

}  // namespace ondrel::app
