#pragma once
// Hover tooltips: a host that shows a tooltip after the pointer rests on a
// candidate for the hover delay, and the painter of the shown one.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/ui/geometry.hpp"
#include "vorn/ui/scene.hpp"
#include "vorn/ui/text_render.hpp"
#include "vorn/ui/theme.hpp"

namespace vorn::ui::widget::tooltip {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds default_hover_delay{500};

// What the pointer rests on: the anchor rectangle and the tooltip's text.
struct Tooltip {
    Rect anchor;
    std::string text;
    friend bool operator==(const Tooltip&, const Tooltip&) = default;
};

class TooltipHost {
public:
    TooltipHost() = default;
    explicit TooltipHost(std::chrono::milliseconds hover_delay) : delay_(hover_delay) {}

    // The pointer now rests on `candidate` (or on nothing). The same candidate
    // again changes nothing, so its delay keeps running; another one restarts
    // the delay. Answers whether the picture changed (a shown tooltip went).
    bool on_pointer(std::optional<Tooltip> candidate, Clock::time_point now);
    // Hides the tooltip and forgets the pending one; the candidate under the
    // pointer stays quiet until the pointer moves to another. Answers whether
    // a tooltip was shown.
    bool dismiss();
    // Shows the pending tooltip once its delay has passed. Answers whether the
    // picture changed.
    bool tick(Clock::time_point now);

    // The tooltip being shown, if any.
    const std::optional<Tooltip>& shown() const { return shown_; }
    // A candidate waiting for its delay.
    bool has_pending() const { return pending_.has_value(); }
    // When the pending tooltip will show.
    std::optional<Clock::time_point> deadline() const;
    std::chrono::milliseconds hover_delay() const { return delay_; }

private:
    std::chrono::milliseconds delay_ = default_hover_delay;
    std::optional<Tooltip> hovered_;  // last candidate under the pointer
    std::optional<Tooltip> pending_;
    Clock::time_point pending_since_{};
    std::optional<Tooltip> shown_;
};

// Paints a tooltip below its anchor (above it when there is no room below),
// centred on the anchor and kept inside `bounds`.
void draw_hover_tooltip(scene::Scene& scene, const Affine& transform, const text_render::TextRenderer& text,
                        const theme::Theme& theme, Rect anchor, std::string_view label, Rect bounds);

}  // namespace vorn::ui::widget::tooltip
