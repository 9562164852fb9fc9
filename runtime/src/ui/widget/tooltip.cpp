/*
 * Delays a hover tooltip and draws one near its anchor. A new pointer target waits as pending
 * until a tick finds the delay has passed and moves it to shown; a target change or dismissal
 * clears both. Drawing is a separate function that takes all it needs as arguments.
 */
#include "vorn/ui/widget/tooltip.hpp"

#include <algorithm>

#include "vorn/ui/chrome/shell.hpp"
#include "vorn/ui/surface.hpp"

namespace vorn::ui::widget::tooltip {
namespace {

constexpr float label_size = 12.0f;
constexpr float max_label_width = 280.0f;
constexpr double padding_x = 8.0;
constexpr double padding_y = 5.0;
constexpr double anchor_gap = 6.0;
constexpr double bounds_margin = 4.0;
constexpr double corner_radius = 6.0;
constexpr double outline_width = 1.0;

}  // namespace

bool TooltipHost::on_pointer(std::optional<Tooltip> candidate, Clock::time_point now) {
    // The same target does not restart the delay, nor bring back a dismissed tooltip, as dismiss
    // leaves hovered_ alone.
    if (candidate == hovered_) return false;
    hovered_ = candidate;
    const bool was_shown = shown_.has_value();
    shown_.reset();
    pending_.reset();
    if (candidate && !candidate->text.empty()) {
        pending_ = std::move(candidate);
        pending_since_ = now;
    }
    return was_shown;
}

bool TooltipHost::dismiss() {
    const bool was_shown = shown_.has_value();
    shown_.reset();
    pending_.reset();
    return was_shown;
}

bool TooltipHost::tick(Clock::time_point now) {
    if (!pending_ || now - pending_since_ < delay_) return false;
    shown_ = std::move(pending_);
    // A moved-from optional still holds a value, so without this every later tick would fire
    // again.
    pending_.reset();
    return true;
}

std::optional<Clock::time_point> TooltipHost::deadline() const {
    if (!pending_) return std::nullopt;
    return pending_since_ + delay_;
}

void draw_hover_tooltip(scene::Scene& scene, const Affine& transform, const text_render::TextRenderer& text,
                        const theme::Theme& theme, Rect anchor, std::string_view label, Rect bounds) {
    if (label.empty()) return;
    const Rect a = anchor.normalized();
    const Rect b = bounds.normalized();
    const auto size = text.measure(label, label_size, max_label_width);
    const double width = size.width + 2 * padding_x;
    const double height = size.height + 2 * padding_y;

    double x0 = a.center().x - width / 2.0;
    // Keeps the right edge in, then the left, which wins if the box is too wide. With bounds 0 to
    // 200 and width 100, x0 = 130 becomes 96.
    x0 = std::max(std::min(x0, b.x1 - bounds_margin - width), b.x0 + bounds_margin);
    double y0 = a.y1 + anchor_gap;
    // Flips above the anchor only when below does not fit and above does; otherwise the box stays
    // below.
    if (y0 + height > b.y1 - bounds_margin && a.y0 - anchor_gap - height >= b.y0 + bounds_margin)
        y0 = a.y0 - anchor_gap - height;
    const Rect box{x0, y0, x0 + width, y0 + height};

    surface::card(scene, transform, box, chrome::shell::panel_ground(theme), corner_radius);
    scene.stroke(transform, surface::edge_outline(box, corner_radius), outline_width,
                 chrome::shell::panel_border(theme));
    text.draw_text(scene, transform, label, label_size, theme.colors.text, {x0 + padding_x, y0 + padding_y},
                   max_label_width);
}

}  // namespace vorn::ui::widget::tooltip
