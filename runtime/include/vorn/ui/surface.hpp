#pragma once
// Painters of filled surfaces: cards, pills, and the edge colours and
// outline that mark a selected card.

#include <cstdint>
#include <optional>

#include "vorn/ui/color.hpp"
#include "vorn/ui/geometry.hpp"
#include "vorn/ui/scene.hpp"

namespace vorn::ui::surface {

// A rounded rectangle of `radius` (clamped to half the shorter side) filled with `color`.
void card(scene::Scene& scene, const Affine& transform, Rect rect, Color color, double radius);

// A capsule filled with `fill`, with an optional 1 px outline drawn inside its
// edge. `corner` absent gives fully round ends (half the height); present, it
// is the corner radius.
void pill(scene::Scene& scene, const Affine& transform, Rect rect, Color fill,
          std::optional<Color> outline = std::nullopt, std::optional<double> corner = std::nullopt);

// The fill of a selected card lying on `base`: the base raised a step towards light.
Color edge_on(Color base);
// The outline of a selected card lying on `base`: a light edge whose opacity
// is strength / 255.
Color edge_on_with(Color base, std::uint8_t strength);

// The path a 1 px outline of a rounded rectangle follows: the rectangle inset
// by half a pixel, its radius reduced alike, so that the stroke lies inside
// the shape and stays crisp.
scene::Path edge_outline(Rect rect, double radius);

}  // namespace vorn::ui::surface
