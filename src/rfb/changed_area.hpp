#pragma once
// Where a framebuffer's pixels changed: a short list of rectangles in
// framebuffer pixels. Past kMaxRects the list becomes the bounding box of
// them all, so keeping it costs little whatever the server sends.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ondrel::rfb {

struct Area {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    friend bool operator==(const Area&, const Area&) = default;
};

class ChangedArea {
public:
    static constexpr std::size_t kMaxRects = 32;

    // Empty areas are left out, and so is one inside a rectangle already
    // listed; rectangles inside the new one, or that make one rectangle with
    // it (a band cut into tiles), become part of it.
    void add(Area area);
    void add(const ChangedArea& other);
    void clear() { rects_.clear(); }

    [[nodiscard]] bool empty() const { return rects_.empty(); }
    [[nodiscard]] std::span<const Area> rects() const { return rects_; }

    friend bool operator==(const ChangedArea&, const ChangedArea&) = default;

private:
    std::vector<Area> rects_;
};

}  // namespace ondrel::rfb
