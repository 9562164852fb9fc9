#pragma once
// Reading pixels of the renderer's last frame in tests.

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
inline int red(std::uint32_t p) { return (p >> 16) & 0xFF; }
inline int green(std::uint32_t p) { return (p >> 8) & 0xFF; }
inline int blue(std::uint32_t p) { return p & 0xFF; }

}  // namespace vorn::ui::testing
