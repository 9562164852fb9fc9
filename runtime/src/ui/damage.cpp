#include "ui/damage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "ui/drawable.hpp"

namespace vorn::ui::render::detail {
namespace {

// Pixels added around every box: antialiasing reaches into the pixels a
// shape's edge crosses, and glyphs are placed on a pixel grid of their own.
constexpr int shape_margin = 1;
constexpr int text_margin = 2;
// A changed image rectangle: image filtering reads a pixel beyond it, and a
// scaled copy sits on whole device pixels.
constexpr int image_margin = 2;
// Beyond this share of the frame, drawing it whole is as cheap.
constexpr double whole_frame_share = 0.6;
// Commands looked ahead when matching the two scenes' middles.
constexpr std::size_t max_skip = 4;
// Damage boxes kept apart at most; more are joined into one.
constexpr std::size_t max_boxes = 8;

// The device box of the rectangle (x0, y0)–(x1, y1) under `m`, grown by
// `reach` device pixels, rounded out, grown by `margin` pixels and kept
// inside `frame`. Coordinates too large to hold give the whole frame.
Box device_box(const cairo_matrix_t& m, double x0, double y0, double x1, double y1, double reach, int margin,
               const Box& frame) {
    double lo_x = std::numeric_limits<double>::infinity();
    double lo_y = lo_x;
    double hi_x = -lo_x;
    double hi_y = -lo_x;
    for (const auto& [px, py] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
        double x = px;
        double y = py;
        cairo_matrix_transform_point(&m, &x, &y);
        if (std::isnan(x) || std::isnan(y)) return frame;
        lo_x = std::min(lo_x, x);
        lo_y = std::min(lo_y, y);
        hi_x = std::max(hi_x, x);
        hi_y = std::max(hi_y, y);
    }
    const auto clamp = [](double v, int lo, int hi) {
        if (!(v > lo)) return lo;
        if (!(v < hi)) return hi;
        return static_cast<int>(v);
    };
    const double grow = reach + margin;
    return {clamp(std::floor(lo_x - grow), frame.x0, frame.x1), clamp(std::floor(lo_y - grow), frame.y0, frame.y1),
            clamp(std::ceil(hi_x + grow), frame.x0, frame.x1), clamp(std::ceil(hi_y + grow), frame.y0, frame.y1)};
}

// The extent of a path's points (and of its rounded rectangles and circles).
struct Extent {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();
    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    bool empty() const { return !(x0 <= x1 && y0 <= y1); }
};

Extent path_extent(const scene::Path& path) {
    Extent e;
    for (const auto& element : path.elements()) {
        std::visit(
            [&e](const auto& p) {
                using E = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<E, scene::MoveTo> || std::is_same_v<E, scene::LineTo>) {
                    e.add(p.to.x, p.to.y);
                } else if constexpr (std::is_same_v<E, scene::RoundedRect>) {
                    e.add(p.rect.x0, p.rect.y0);
                    e.add(p.rect.x1, p.rect.y1);
                } else if constexpr (std::is_same_v<E, scene::Circle>) {
                    e.add(p.center.x - p.radius, p.center.y - p.radius);
                    e.add(p.center.x + p.radius, p.center.y + p.radius);
                }
            },
            element);
    }
    return e;
}

bool is_drawing(const scene::Command& c) {
    return !std::holds_alternative<scene::PushClip>(c) && !std::holds_alternative<scene::PopClip>(c);
}

// The clips active while walking a scene's commands: the indices of their
// PushClip commands, outermost first.
class ClipWalk {
public:
    // Moves past command `i`, whose box is already in `boxes`.
    void pass(const scene::Command& c, std::size_t i) {
        if (std::holds_alternative<scene::PushClip>(c)) {
            stack_.push_back(i);
        } else if (std::holds_alternative<scene::PopClip>(c) && !stack_.empty()) {
            stack_.pop_back();
        }
    }
    // What a command at the current position is clipped to.
    Box clip(const Boxes& boxes, const Box& frame) const { return stack_.empty() ? frame : boxes[stack_.back()]; }
    const std::vector<std::size_t>& stack() const { return stack_; }

private:
    std::vector<std::size_t> stack_;
};

bool same_clips(const scene::Scene& a, const ClipWalk& wa, const scene::Scene& b, const ClipWalk& wb) {
    const auto& sa = wa.stack();
    const auto& sb = wb.stack();
    if (sa.size() != sb.size()) return false;
    for (std::size_t k = 0; k < sa.size(); ++k)
        if (a.commands()[sa[k]] != b.commands()[sb[k]]) return false;
    return true;
}

// When `now` differs from `shown` only in its image and that image names
// the shown one as its base: the changed rectangles on screen, inside `box`.
std::optional<std::vector<Box>> image_change(const scene::Command& shown, const scene::Command& now, const Box& box,
                                             const cairo_matrix_t& device) {
    const auto* a = std::get_if<scene::Fill>(&shown);
    const auto* b = std::get_if<scene::Fill>(&now);
    if (a == nullptr || b == nullptr || a->transform != b->transform || a->path != b->path) return std::nullopt;
    const auto* ia = std::get_if<scene::ImageBrush>(&a->brush);
    const auto* ib = std::get_if<scene::ImageBrush>(&b->brush);
    if (ia == nullptr || ib == nullptr || ia->transform != ib->transform || ia->opacity != ib->opacity) return std::nullopt;
    const scene::Image& old_image = ia->image;
    const scene::Image& image = ib->image;
    if (!image.change || image.change->since != old_image.id || image.width != old_image.width ||
        image.height != old_image.height)
        return std::nullopt;
    const auto fill = usable_matrix(b->transform);
    const auto brush = usable_matrix(ib->transform);
    if (!fill || !brush) return std::vector<Box>{};  // drawn by neither
    cairo_matrix_t full;
    cairo_matrix_multiply(&full, &*fill, &device);
    cairo_matrix_t to_device;
    cairo_matrix_multiply(&to_device, &*brush, &full);
    constexpr double far = 1e12;  // padding repeats an edge pixel over the rest of the shape
    std::vector<Box> out;
    for (const auto& r : image.change->rects) {
        if (r.width == 0 || r.height == 0) continue;
        const double x0 = r.x == 0 ? -far : r.x - 1.0;
        const double y0 = r.y == 0 ? -far : r.y - 1.0;
        const double x1 = std::uint64_t{r.x} + r.width >= image.width ? far : r.x + r.width + 1.0;
        const double y1 = std::uint64_t{r.y} + r.height >= image.height ? far : r.y + r.height + 1.0;
        const Box mapped = device_box(to_device, x0, y0, x1, y1, 0.0, image_margin, box).intersect(box);
        if (!mapped.empty()) out.push_back(mapped);
    }
    return out;
}

Box bounding(const std::vector<Box>& boxes) {
    Box all;
    for (const auto& b : boxes) all = all.unite(b);
    return all;
}

// Joins overlapping or touching boxes, then all of them when too many are left.
std::vector<Box> simplify(std::vector<Box> boxes) {
    if (boxes.size() > max_boxes * max_boxes) return {bounding(boxes)};
    bool joined = true;
    while (joined) {
        joined = false;
        for (std::size_t i = 0; i < boxes.size() && !joined; ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                const Box& a = boxes[i];
                const Box& b = boxes[j];
                if (a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1) {
                    boxes[i] = a.unite(b);
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                    break;
                }
            }
        }
    }
    if (boxes.size() > max_boxes) return {bounding(boxes)};
    return boxes;
}

}  // namespace

Box Measure::shape_box(const Affine& transform, const scene::Path& path, double reach) const {
    const auto m = usable_matrix(transform);
    if (!m) return {};
    cairo_matrix_t full;
    cairo_matrix_multiply(&full, &*m, &device_);
    if (!path_is_drawable(path, full)) return {};
    const Extent e = path_extent(path);
    if (e.empty()) return {};
    return device_box(full, e.x0, e.y0, e.x1, e.y1, reach * stretch(full), shape_margin, frame_);
}

Box Measure::own_box(const scene::Command& command) const {
    return std::visit(
        [this](const auto& c) -> Box {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, scene::Fill> || std::is_same_v<C, scene::PushClip>) {
                return shape_box(c.transform, c.path, 0.0);
            } else if constexpr (std::is_same_v<C, scene::Stroke>) {
                if (!(c.width > 0.0) || !finite(c.width)) return {};
                // Round joins and caps reach half the width beyond the path.
                return shape_box(c.transform, c.path, c.width / 2.0);
            } else if constexpr (std::is_same_v<C, scene::Text>) {
                const auto m = usable_matrix(c.transform);
                if (!m || !finite(c.origin) || c.text.empty()) return {};
                cairo_matrix_t full;
                cairo_matrix_multiply(&full, &*m, &device_);
                const Rect e = text_(c);
                if (!finite(e)) return frame_;
                return device_box(full, c.origin.x + e.x0, c.origin.y + e.y0, c.origin.x + e.x1, c.origin.y + e.y1,
                                  0.0, text_margin, frame_);
            } else {
                return {};
            }
        },
        command);
}

Damage diff(const scene::Scene& shown, std::span<const Box> shown_boxes, const scene::Scene& now, Boxes& now_boxes,
            const Measure& measure) {
    const auto& a = shown.commands();
    const auto& b = now.commands();
    const std::size_t limit = std::min(a.size(), b.size());
    std::size_t prefix = 0;
    while (prefix < limit && a[prefix] == b[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < limit - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;

    const Box& frame = measure.frame();
    now_boxes.resize(b.size());
    std::vector<Box> damage;
    ClipWalk walk_a;
    ClipWalk walk_b;
    // A command of `now` measured afresh under the clips active at it.
    const auto measure_now = [&](std::size_t i) {
        const Box clip = walk_b.clip(now_boxes, frame);
        now_boxes[i] = measure.own_box(b[i]).intersect(clip);
        if (now_boxes[i].empty()) now_boxes[i] = {};
        walk_b.pass(b[i], i);
    };
    const auto damage_shown = [&](std::size_t i) {
        if (is_drawing(a[i]) && !shown_boxes[i].empty()) damage.push_back(shown_boxes[i]);
        walk_a.pass(a[i], i);
    };
    // Command `i` of `shown` is command `j` of `now`, drawn alike.
    const auto keep = [&](std::size_t i, std::size_t j) {
        now_boxes[j] = shown_boxes[i];
        walk_a.pass(a[i], i);
        walk_b.pass(b[j], j);
    };
    const auto damage_now = [&](std::size_t i) {
        measure_now(i);
        if (is_drawing(b[i]) && !now_boxes[i].empty()) damage.push_back(now_boxes[i]);
    };

    for (std::size_t i = 0; i < prefix; ++i) keep(i, i);
    // Between them, commands are matched in order: equal ones drawn under
    // the same clips stay (a terminal's rows between a changed row and its
    // cursor), a few inserted or removed ones are skipped over (a row cut
    // into one run more), and a picture that names what it changed from
    // damages only that. Any such matching in order is sound: a pixel that
    // no unmatched command touches is drawn by the same commands, in the
    // same order, under the same clips, in both frames.
    const std::size_t end_a = a.size() - suffix;
    const std::size_t end_b = b.size() - suffix;
    std::size_t i = prefix;
    std::size_t j = prefix;
    while (i < end_a && j < end_b) {
        const bool alike = same_clips(shown, walk_a, now, walk_b);
        if (alike && a[i] == b[j]) {
            keep(i++, j++);
            continue;
        }
        std::size_t skip = 1;
        while (skip <= max_skip && !(j + skip < end_b && a[i] == b[j + skip]) &&
               !(i + skip < end_a && a[i + skip] == b[j]))
            ++skip;
        if (skip <= max_skip && j + skip < end_b && a[i] == b[j + skip]) {
            for (const std::size_t stop = j + skip; j < stop;) damage_now(j++);
            continue;
        }
        if (skip <= max_skip) {
            for (const std::size_t stop = i + skip; i < stop;) damage_shown(i++);
            continue;
        }
        std::optional<std::vector<Box>> changed;
        if (alike) changed = image_change(a[i], b[j], shown_boxes[i], measure.device());
        if (changed) {
            damage.insert(damage.end(), changed->begin(), changed->end());
            keep(i++, j++);
        } else {
            damage_shown(i++);
            damage_now(j++);
        }
    }
    while (i < end_a) damage_shown(i++);
    while (j < end_b) damage_now(j++);
    // The same commands at the end, clipped alike unless the clips around
    // them changed in between.
    bool alike = same_clips(shown, walk_a, now, walk_b);
    for (; i < a.size(); ++i, ++j) {
        if (alike) {
            keep(i, j);
        } else {
            damage_shown(i);
            damage_now(j);
        }
        if (!is_drawing(b[j])) alike = same_clips(shown, walk_a, now, walk_b);
    }

    const auto most_of_frame = [&frame](const std::vector<Box>& boxes) {
        long long area = 0;
        for (const auto& box : boxes) area += box.area();
        return static_cast<double>(area) > whole_frame_share * static_cast<double>(frame.area());
    };
    Damage out;
    out.same_commands = prefix == a.size() && prefix == b.size();
    out.whole = most_of_frame(damage);
    if (!out.whole) {
        out.boxes = simplify(std::move(damage));
        out.whole = most_of_frame(out.boxes);
    }
    if (out.whole) out.boxes.assign(1, frame);
    return out;
}

}  // namespace vorn::ui::render::detail
