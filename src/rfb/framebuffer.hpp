#pragma once
// The client's copy of the server's screen: RGBA bytes, row-major without
// padding, shared with published copies and copied before the first write
// after a publication, so a published picture never changes. It also keeps
// where its pixels changed since an earlier generation, so that whoever
// shows it can redo only those parts.

#include <cstdint>
#include <optional>
#include <span>

#include "rfb/changed_area.hpp"
#include "rfb/shared_pixels.hpp"

namespace ondrel::rfb {

class Framebuffer {
public:
    // Most pixels a framebuffer holds (64 MiB of RGBA, a 4096 x 4096 screen);
    // a larger one keeps no bytes at all.
    static constexpr std::uint64_t kMaxPixels = 16'777'216;

    // All pixels 0 (transparent black), generation 0.
    Framebuffer(std::uint16_t width, std::uint16_t height);

    [[nodiscard]] std::uint16_t width() const { return width_; }
    [[nodiscard]] std::uint16_t height() const { return height_; }
    // 0 when created, one higher after each completely decoded update.
    [[nodiscard]] std::uint64_t generation() const { return generation_; }
    // 4 bytes a pixel, R, G, B, A; pixel (x, y) starts at (y * width + x) * 4.
    [[nodiscard]] std::span<const std::uint8_t> pixels() const { return pixels_.bytes(); }
    [[nodiscard]] bool shares_pixels() const { return pixels_.is_shared(); }

    // R | G << 8 | B << 16 | A << 24, or 0 outside the framebuffer.
    [[nodiscard]] std::uint32_t pixel(std::uint16_t x, std::uint16_t y) const;

    // Writes one pixel; outside the framebuffer or while the bytes are
    // shared nothing happens.
    void set_pixel(std::uint16_t x, std::uint16_t y, std::uint32_t value);

    // The bytes to write in place, or nullptr while shared (or empty). Who
    // writes them says where with note_change.
    [[nodiscard]] std::uint8_t* exclusive_pixels() { return pixels_.exclusive_data(); }
    // Records that pixels of the area (clipped to the framebuffer) were written.
    void note_change(Area area);
    // Copies the bytes when anybody else holds them (see SharedPixels); with
    // spares, only where the spare taken differs from the pixels now.
    void make_exclusive(SpareVectors* spares = nullptr, SharedPixels::Contents contents = SharedPixels::Contents::Keep);

    // The pixels differ from those of generation `changes_since()` only
    // inside `changes()`; with no such generation, everything counts as new.
    [[nodiscard]] const ChangedArea& changes() const { return changes_; }
    [[nodiscard]] std::optional<std::uint64_t> changes_since() const { return changes_since_; }
    // From now on changes count from this generation.
    void restart_changes();
    // For a framebuffer whose changes count from `earlier`'s generation:
    // they count from where `earlier`'s do instead, with `earlier`'s added.
    void continue_changes(const Framebuffer& earlier);
    void advance_generation() { ++generation_; }
    // Starts counting from a given generation (how tests reach the end).
    void set_generation(std::uint64_t generation) { generation_ = generation; }

private:
    SharedPixels pixels_;
    std::uint64_t generation_ = 0;
    ChangedArea changes_;
    std::optional<std::uint64_t> changes_since_;
    // Written since the last copy into a spare (see WrittenAreas).
    ChangedArea written_;
    std::uint16_t width_;
    std::uint16_t height_;
};

}  // namespace ondrel::rfb
