#pragma once
// Internal: which commands cairo can draw faithfully. The renderer skips the
// others, and the damage of a frame counts them as drawing nothing.

#include <cairo.h>

#include <cmath>
#include <optional>

#include "vorn/ui/geometry.hpp"
#include "vorn/ui/scene.hpp"

namespace vorn::ui::render::detail {

inline bool finite(double v) { return std::isfinite(v); }
inline bool finite(Point p) { return finite(p.x) && finite(p.y); }
inline bool finite(const Rect& r) { return finite(r.x0) && finite(r.y0) && finite(r.x1) && finite(r.y1); }

// A matrix cairo accepts: finite and invertible. cairo_set_matrix with any
// other puts the context into a permanent error state.
std::optional<cairo_matrix_t> usable_matrix(const Affine& a);

// The largest factor by which `m` stretches a length.
inline double stretch(const cairo_matrix_t& m) {
    return std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
}

// Finite, and with arcs cairo can draw under the device transform `full`.
bool path_is_drawable(const scene::Path& path, const cairo_matrix_t& full);

}  // namespace vorn::ui::render::detail
