#pragma once
// Internal: scaled copies of scene images for the renderer.
//
// A picture drawn smaller than its size is averaged over the area each
// target pixel covers (a box filter, separable, in fixed point). Unlike
// sampling a few source pixels per target pixel it loses no thin stroke, so
// text on a remote screen stays legible, and it costs one pass over the
// source, made once per picture and drawn size.

#include <cairo.h>

#include <cstdint>
#include <span>

namespace vorn::ui::render::detail {

// Straight RGBA bytes (row-major, `width` × `height`, rows without padding)
// averaged into a new premultiplied ARGB32 surface of `target_width` ×
// `target_height`, each no larger than the source's side. Null when the
// sizes do not fit or cairo cannot make the surface.
cairo_surface_t* area_average(std::span<const std::uint8_t> rgba, int width, int height, int target_width,
                              int target_height);

}  // namespace vorn::ui::render::detail
