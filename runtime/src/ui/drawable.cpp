#include "ui/drawable.hpp"

#include <type_traits>
#include <variant>

namespace vorn::ui::render::detail {
namespace {

// cairo keeps device coordinates in 24.8 fixed point, so an arc larger than
// this cannot be drawn faithfully, and flattening one far larger (1e20 px)
// takes cairo practically forever.
constexpr double max_device_radius = 8.0e6;

}  // namespace

std::optional<cairo_matrix_t> usable_matrix(const Affine& a) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, a.xx, a.yx, a.xy, a.yy, a.x0, a.y0);
    for (double c : a.coefficients())
        if (!finite(c)) return std::nullopt;
    cairo_matrix_t inverse = m;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return m;
}

bool path_is_drawable(const scene::Path& path, const cairo_matrix_t& full) {
    const double max_radius = max_device_radius / std::max(stretch(full), 1e-300);
    for (const auto& element : path.elements()) {
        const bool ok = std::visit(
            [max_radius](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, scene::MoveTo> || std::is_same_v<E, scene::LineTo>) {
                    return finite(e.to);
                } else if constexpr (std::is_same_v<E, scene::RoundedRect>) {
                    return finite(e.rect) && finite(e.radius) && e.radius <= max_radius;
                } else if constexpr (std::is_same_v<E, scene::Circle>) {
                    return finite(e.center) && finite(e.radius) && e.radius <= max_radius;
                } else {
                    return true;
                }
            },
            element);
        if (!ok) return false;
    }
    return true;
}

}  // namespace vorn::ui::render::detail
