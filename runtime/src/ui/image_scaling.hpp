#pragma once
// Internal: scaled copies of scene images for the renderer.
//
// A picture drawn smaller than its size is averaged over the area each
// target pixel covers (a box filter, separable, in fixed point). Unlike
// sampling a few source pixels per target pixel it loses no thin stroke, so
// text on a remote screen stays legible, and it costs one pass over the
// source, made once per picture and drawn size. A newer picture that differs
// from the last in a few rectangles redoes only the target pixels those
// reach.

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <span>

#include "vorn/ui/scene.hpp"

namespace vorn::ui::render::detail {

// The part of `r` inside a picture of `width` × `height`, or nothing.
std::optional<scene::PixelRect> clipped(const scene::PixelRect& r, std::uint32_t width, std::uint32_t height);

// Straight RGBA bytes (row-major, `width` × `height`, rows without padding)
// averaged into a new surface of `target_width` × `target_height`, each no
// larger than the source's side: premultiplied ARGB32, or RGB24 for an
// opaque picture (whose fourth bytes are then ignored). Null when the sizes
// do not fit or cairo cannot make the surface.
cairo_surface_t* area_average(std::span<const std::uint8_t> rgba, int width, int height, int target_width,
                              int target_height, bool opaque);

// Brings a copy made by area_average up to date with newer bytes of a
// picture of the same size and opacity that differ only inside `changed`
// (source pixels; parts outside the picture are ignored): the target pixels
// whose area reaches a changed pixel are averaged again, so the copy ends
// exactly as a new area_average of the new bytes would. False (the copy
// untouched) when the copy or the bytes do not fit the sizes.
bool area_average_changed(cairo_surface_t* copy, std::span<const std::uint8_t> rgba, int width, int height,
                          std::span<const scene::PixelRect> changed, bool opaque);

}  // namespace vorn::ui::render::detail
