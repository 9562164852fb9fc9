/*
 * Reads and writes single pixels of the RGBA bytes and keeps two records of written areas:
 * changes_ tells a viewer what to redo, and written_ tells make_exclusive what a spare vector
 * lacks. A writer calls make_exclusive first, then writes, then reports the place with
 * note_change, since a write that is not reported reaches neither record.
 */
#include "rfb/framebuffer.hpp"

#include <algorithm>
#include <cstring>

namespace ondrel::rfb {

namespace {
std::size_t byte_size(std::uint16_t width, std::uint16_t height) {
    // The product is taken in 64 bits because 65535 x 65535 x 4 does not fit in 32.
    const std::uint64_t area = std::uint64_t{width} * height;
    return area <= Framebuffer::kMaxPixels ? static_cast<std::size_t>(area * 4) : 0;
}
}  // namespace

Framebuffer::Framebuffer(std::uint16_t width, std::uint16_t height)
    : pixels_(byte_size(width, height)), width_(width), height_(height) {}

std::uint32_t Framebuffer::pixel(std::uint16_t x, std::uint16_t y) const {
    if (x >= width_ || y >= height_) return 0;
    const std::size_t offset = (std::size_t{y} * width_ + x) * 4;
    const auto bytes = pixels();
    // A framebuffer over kMaxPixels keeps its width and height but has no bytes, so coordinates
    // inside the bounds can still lie past the end.
    if (offset + 4 > bytes.size()) return 0;
    const std::uint8_t* p = bytes.data() + offset;
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

void Framebuffer::set_pixel(std::uint16_t x, std::uint16_t y, std::uint32_t value) {
    if (x >= width_ || y >= height_) return;
    const std::size_t offset = (std::size_t{y} * width_ + x) * 4;
    if (offset + 4 > pixels_.size()) return;
    std::uint8_t* data = pixels_.exclusive_data();
    if (!data) return;
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    std::memcpy(data + offset, bytes, 4);
    note_change(Area{x, y, 1, 1});
}

void Framebuffer::note_change(Area area) {
    if (area.x >= width_ || area.y >= height_) return;
    // The check above leaves at least one column and row: at width 100, an area at x 90 of width
    // 20 is cut to 10.
    area.width = static_cast<std::uint16_t>(std::min<std::uint32_t>(area.width, width_ - area.x));
    area.height = static_cast<std::uint16_t>(std::min<std::uint32_t>(area.height, height_ - area.y));
    changes_.add(area);
    written_.add(area);
}

void Framebuffer::make_exclusive(SpareVectors* spares, SharedPixels::Contents contents) {
    if (!shares_pixels()) return;
    pixels_.make_exclusive(spares, contents, WrittenAreas{&written_, std::size_t{width_} * 4});
    // Without spares nobody keeps count of what was written.
    if (spares) written_.clear();
}

void Framebuffer::restart_changes() {
    changes_.clear();
    changes_since_ = generation_;
}

void Framebuffer::continue_changes(const Framebuffer& earlier) {
    // With changes from 6 to 7 here and from 5 to 6 in `earlier`, the result counts from 5.
    ChangedArea all = earlier.changes_;
    all.add(changes_);
    changes_ = std::move(all);
    changes_since_ = earlier.changes_since_;
}

}  // namespace ondrel::rfb
