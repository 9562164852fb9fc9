#pragma once
// Random FramebufferUpdates of a few small rectangles (Raw, CopyRect and RRE,
// some reaching past the screen's edge), for tests that follow a framebuffer
// through many partial updates, and the check of the changes it reports.

#include <cstdint>
#include <random>
#include <vector>

#include "rfb/framebuffer.hpp"
#include "wire_builder.hpp"

namespace ondrel::rfb::test {

// Each starts after the message type byte, as read_framebuffer_update reads it.
inline std::vector<Wire> random_updates(std::uint16_t width, std::uint16_t height, int count, unsigned seed) {
    std::mt19937 random(seed);
    const auto below = [&](int n) { return static_cast<std::uint16_t>(random() % static_cast<unsigned>(n)); };
    std::vector<Wire> updates;
    for (int u = 0; u < count; ++u) {
        Wire w;
        const std::uint16_t rects = 1 + below(3);
        w.update_head(rects);
        for (int r = 0; r < rects; ++r) {
            const std::uint16_t x = below(width), y = below(height);
            const std::uint16_t rw = 1 + below(width / 3), rh = 1 + below(height / 3);
            switch (below(3)) {
                case 0:
                    w.rect(x, y, rw, rh, 0);
                    for (int i = 0; i < rw * rh; ++i) w.pixel(random() & 0xFFFFFF);
                    break;
                case 1:
                    w.rect(x, y, rw, rh, 1).u16(below(width)).u16(below(height));
                    break;
                default:
                    // The subrectangle may reach outside its rectangle.
                    w.rect(x, y, rw, rh, 2).u32(1).pixel(random() & 0xFFFFFF);
                    w.pixel(random() & 0xFFFFFF).u16(below(rw + 4)).u16(below(rh + 4)).u16(1 + below(6)).u16(1 + below(6));
                    break;
            }
        }
        updates.push_back(std::move(w));
    }
    return updates;
}

// How many pixels differ between two framebuffers of one size outside the
// changes `after` reports.
inline std::size_t uncovered(const Framebuffer& before, const Framebuffer& after) {
    std::size_t n = 0;
    for (std::uint16_t y = 0; y < after.height(); ++y)
        for (std::uint16_t x = 0; x < after.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y)) continue;
            bool inside = false;
            for (const Area& a : after.changes().rects())
                inside = inside || (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height);
            if (!inside) ++n;
        }
    return n;
}

}  // namespace ondrel::rfb::test
