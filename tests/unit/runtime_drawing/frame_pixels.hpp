#pragma once
// Drawing pictures and reading pixels of the renderer's last frame in tests.

#include <cstdint>
#include <cstring>

#include "vorn/ui/render.hpp"

namespace vorn::ui::testing {

// Premultiplied ARGB of the last frame at a physical pixel.
inline std::uint32_t pixel(const render::Renderer& r, int x, int y) {
    const auto f = r.frame();
    std::uint32_t value = 0;
    std::memcpy(&value, f.pixels.data() + static_cast<std::size_t>(y) * f.stride + static_cast<std::size_t>(x) * 4,
                4);
    return value;
}
// The picture fit into `rect` as the session view places it.
inline void draw_fit(scene::Scene& s, const scene::Image& image, Rect rect) {
    s.fill(Affine::identity(), scene::Path::rect(rect),
           scene::ImageBrush{image,
                             Affine::translate(rect.x0, rect.y0) *
                                 Affine::scale(rect.width() / image.width, rect.height() / image.height),
                             1.0f});
}

inline int red(std::uint32_t p) { return (p >> 16) & 0xFF; }
inline int green(std::uint32_t p) { return (p >> 8) & 0xFF; }
inline int blue(std::uint32_t p) { return p & 0xFF; }

}  // namespace vorn::ui::testing
