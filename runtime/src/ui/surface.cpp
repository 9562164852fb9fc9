#include "vorn/ui/surface.hpp"

#include <algorithm>

namespace vorn::ui::surface {
namespace {
// The light an edge is raised towards.
constexpr Color edge_light{1.0f, 1.0f, 1.0f, 1.0f};
// How far a selected card's fill moves towards light.
constexpr float edge_fill_lift = 0.07f;
// How far the edge outline moves towards light before its opacity applies.
constexpr float edge_outline_lift = 0.65f;
constexpr double outline_width = 1.0;
constexpr double half_pixel = 0.5;
}  // namespace

void card(scene::Scene& scene, const Affine& transform, Rect rect, Color color, double radius) {
    scene.fill(transform, scene::Path::rounded_rect(rect, radius), color);
}

void pill(scene::Scene& scene, const Affine& transform, Rect rect, Color fill, std::optional<Color> outline,
          std::optional<double> corner) {
    const Rect r = rect.normalized();
    const double radius = corner.value_or(r.height() / 2.0);
    scene.fill(transform, scene::Path::rounded_rect(r, radius), fill);
    if (outline) scene.stroke(transform, edge_outline(r, radius), outline_width, *outline);
}

Color edge_on(Color base) { return base.mix(edge_light, edge_fill_lift).with_alpha(base.a); }

Color edge_on_with(Color base, std::uint8_t strength) {
    return base.mix(edge_light, edge_outline_lift).with_alpha(strength / 255.0f);
}

scene::Path edge_outline(Rect rect, double radius) {
    const Rect r = rect.normalized();
    // A rectangle narrower than a pixel keeps its own edges.
    const double inset = std::min({half_pixel, r.width() / 2.0, r.height() / 2.0});
    return scene::Path::rounded_rect(r.inset(inset), std::max(radius - inset, 0.0));
}

}  // namespace vorn::ui::surface
