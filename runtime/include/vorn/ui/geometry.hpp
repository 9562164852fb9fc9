#pragma once
// Plane geometry of the 2-D scene: points, rectangles and affine maps, all in
// logical pixels (f64).

#include <algorithm>
#include <array>

namespace vorn::ui {

struct Point {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Corners (x0, y0) and (x1, y1); not necessarily ordered until normalized().
struct Rect {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    static constexpr Rect from_origin_size(Point origin, Size size) {
        return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
    }
    constexpr double width() const { return x1 - x0; }
    constexpr double height() const { return y1 - y0; }
    constexpr Point center() const { return {(x0 + x1) / 2.0, (y0 + y1) / 2.0}; }
    // Smaller coordinate first on both axes.
    constexpr Rect normalized() const {
        return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    }
    // Half-open: x0 <= x < x1 and y0 <= y < y1.
    constexpr bool contains(Point p) const { return x0 <= p.x && p.x < x1 && y0 <= p.y && p.y < y1; }
    constexpr Rect inset(double d) const { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// x' = xx·x + xy·y + x0, y' = yx·x + yy·y + y0 (cairo's matrix order).
struct Affine {
    double xx = 1.0;
    double yx = 0.0;
    double xy = 0.0;
    double yy = 1.0;
    double x0 = 0.0;
    double y0 = 0.0;

    static constexpr Affine identity() { return {}; }
    static constexpr Affine translate(double dx, double dy) { return {1.0, 0.0, 0.0, 1.0, dx, dy}; }
    static constexpr Affine scale(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }
    static constexpr Affine scale(double s) { return scale(s, s); }
    // The six coefficients in the order xx, yx, xy, yy, x0, y0.
    static constexpr Affine from_coefficients(const std::array<double, 6>& c) {
        return {c[0], c[1], c[2], c[3], c[4], c[5]};
    }
    constexpr std::array<double, 6> coefficients() const { return {xx, yx, xy, yy, x0, y0}; }

    constexpr Point apply(Point p) const { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }
    // (a * b) applies b first, then a.
    friend constexpr Affine operator*(const Affine& a, const Affine& b) {
        return {a.xx * b.xx + a.xy * b.yx, a.yx * b.xx + a.yy * b.yx,
                a.xx * b.xy + a.xy * b.yy, a.yx * b.xy + a.yy * b.yy,
                a.xx * b.x0 + a.xy * b.y0 + a.x0, a.yx * b.x0 + a.yy * b.y0 + a.y0};
    }
    friend bool operator==(const Affine&, const Affine&) = default;
};

}  // namespace vorn::ui
