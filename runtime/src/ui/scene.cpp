/*
 * Records drawing as data instead of performing it. A path is a list of elements, and a scene is a
 * list of commands kept in call order, each holding its own transform and path. The rectangle
 * helpers build a path and pass it to the general call, so both forms record the same kind of
 * command.
 */
#include "vorn/ui/scene.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

namespace vorn::ui::scene {

Path Path::rect(Rect r) {
    const Rect n = r.normalized();
    Path p;
    p.move_to({n.x0, n.y0}).line_to({n.x1, n.y0}).line_to({n.x1, n.y1}).line_to({n.x0, n.y1}).close();
    return p;
}

Path Path::rounded_rect(Rect r, double radius) {
    const Rect n = r.normalized();
    const double half_short = std::min(n.width(), n.height()) / 2.0;
    // std::clamp would need lo <= hi; a NaN radius falls back to square corners.
    double clamped = radius > 0.0 ? radius : 0.0;
    // Caps the radius at half the shorter side: a 100 by 20 rectangle asked for radius 30 gets 10.
    clamped = std::min(clamped, half_short);
    Path p;
    p.elements_.emplace_back(RoundedRect{n, clamped});
    return p;
}

Path Path::circle(Point center, double radius) {
    Path p;
    // A negative or NaN radius fails the comparison and is stored as 0.
    p.elements_.emplace_back(Circle{center, radius > 0.0 ? radius : 0.0});
    return p;
}

Path& Path::move_to(Point p) {
    elements_.emplace_back(MoveTo{p});
    return *this;
}

Path& Path::line_to(Point p) {
    elements_.emplace_back(LineTo{p});
    return *this;
}

Path& Path::close() {
    elements_.emplace_back(ClosePath{});
    return *this;
}

Path& Path::append(const Path& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
    return *this;
}

PixelBytes::PixelBytes(std::vector<std::uint8_t> bytes)
    : PixelBytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

std::uint64_t next_image_id() {
    // Starts at 1 so that 0 never names a real image.
    static std::atomic<std::uint64_t> counter{1};
    // Relaxed order is enough: the atomic increment alone keeps ids distinct across threads, and
    // no other data is published through it.
    return counter.fetch_add(1, std::memory_order_relaxed);
}

void Scene::fill(const Affine& transform, Path path, Brush brush) {
    commands_.emplace_back(Fill{transform, std::move(path), std::move(brush)});
}

void Scene::fill_rect(const Affine& transform, Rect rect, Color color) {
    fill(transform, Path::rect(rect), color);
}

void Scene::stroke(const Affine& transform, Path path, double width, Color color) {
    commands_.emplace_back(Stroke{transform, std::move(path), width, color});
}

void Scene::push_clip(const Affine& transform, Path path) {
    commands_.emplace_back(PushClip{transform, std::move(path)});
}

void Scene::push_clip_rect(const Affine& transform, Rect rect) {
    push_clip(transform, Path::rect(rect));
}

// Recorded even when no clip is open; pairing with push_clip is left to the caller.
void Scene::pop_clip() { commands_.emplace_back(PopClip{}); }

void Scene::text(Text run) { commands_.emplace_back(std::move(run)); }

}  // namespace vorn::ui::scene
