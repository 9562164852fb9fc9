#include "rfb/changed_area.hpp"

#include <algorithm>

namespace ondrel::rfb {

namespace {

std::uint32_t right(const Area& a) { return std::uint32_t{a.x} + a.width; }
std::uint32_t bottom(const Area& a) { return std::uint32_t{a.y} + a.height; }

bool contains(const Area& outer, const Area& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && right(outer) >= right(inner) && bottom(outer) >= bottom(inner);
}

Area bounds(const Area& a, const Area& b) {
    const std::uint32_t x = std::min(a.x, b.x);
    const std::uint32_t y = std::min(a.y, b.y);
    // Both lie within 16-bit coordinates, so the box does too.
    return Area{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                static_cast<std::uint16_t>(std::max(right(a), right(b)) - x),
                static_cast<std::uint16_t>(std::max(bottom(a), bottom(b)) - y)};
}

// Whether the two together are exactly one rectangle: the same columns and
// rows that meet or overlap, or the same rows and columns that do.
bool joins(const Area& a, const Area& b) {
    return (a.x == b.x && a.width == b.width && a.y <= bottom(b) && b.y <= bottom(a)) ||
           (a.y == b.y && a.height == b.height && a.x <= right(b) && b.x <= right(a));
}

}  // namespace

void ChangedArea::add(Area area) {
    if (area.width == 0 || area.height == 0) return;
    for (const Area& r : rects_)
        if (contains(r, area)) return;
    // Rectangles inside the new one, or making one rectangle with it, become part of it.
    for (bool grew = true; grew;) {
        grew = false;
        for (auto r = rects_.begin(); r != rects_.end(); ++r) {
            if (!contains(area, *r) && !joins(area, *r)) continue;
            area = bounds(area, *r);
            rects_.erase(r);
            grew = true;
            break;
        }
    }
    if (rects_.size() < kMaxRects) {
        rects_.push_back(area);
        return;
    }
    for (const Area& r : rects_) area = bounds(area, r);
    rects_.assign(1, area);
}

void ChangedArea::add(const ChangedArea& other) {
    for (const Area& r : other.rects_) add(r);
}

}  // namespace ondrel::rfb
