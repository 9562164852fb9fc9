#pragma once
// Internal: the device pixels in which a scene's picture may differ from the
// picture of the scene drawn before it, at the same size and scale.
//
// Each command gets a box: the pixels it may touch (its shape under its
// transform, a stroke's reach, a text's layout extents, rounded out with a
// margin for antialiasing) within the clips active at it; a clip command's
// box is its clip within the outer ones. The two command lists are aligned
// on their common first and last commands. A pixel can differ only where an
// unaligned command touches it, or an aligned one drawn under different
// clips; those boxes make the damage. A command that differs from its
// counterpart only in its image, when the new image names the old one as
// what it changed from, damages only the changed image rectangles.

#include <cairo.h>

#include <functional>
#include <span>
#include <vector>

#include "vorn/ui/scene.hpp"

namespace vorn::ui::render::detail {

// Device pixels x0 <= x < x1, y0 <= y < y1.
struct Box {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
    bool intersects(const Box& o) const {
        return !empty() && !o.empty() && x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
    }
    Box intersect(const Box& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    // The smallest box holding both (an empty one holds nothing).
    Box unite(const Box& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    friend bool operator==(const Box&, const Box&) = default;
};

// The per-command boxes of a scene, in command order.
using Boxes = std::vector<Box>;

struct Damage {
    // The frame's whole box when the damage is not worth limiting.
    std::vector<Box> boxes;
    bool whole = false;
    bool same_commands = false;  // the two scenes are equal
};

// The extent of a text run's layout (ink and logical) in its own coordinates.
using TextExtent = std::function<Rect(const scene::Text&)>;

// Measures commands drawn under the device matrix into a frame of `frame`.
class Measure {
public:
    Measure(const cairo_matrix_t& device, Box frame, TextExtent text)
        : device_(device), frame_(frame), text_(std::move(text)) {}

    // The pixels the command may touch, ignoring clips; a clip command's clip.
    // Inside the frame; empty for commands the renderer skips.
    Box own_box(const scene::Command& command) const;
    const Box& frame() const { return frame_; }
    const cairo_matrix_t& device() const { return device_; }

private:
    Box shape_box(const Affine& transform, const scene::Path& path, double reach) const;

    cairo_matrix_t device_;
    Box frame_;
    TextExtent text_;
};

// The damage between the scene on screen (`shown`, with its boxes) and
// `now`, whose boxes it writes into `now_boxes`. With an empty `shown` every
// command of `now` counts as new.
Damage diff(const scene::Scene& shown, std::span<const Box> shown_boxes, const scene::Scene& now, Boxes& now_boxes,
            const Measure& measure);

}  // namespace vorn::ui::render::detail
