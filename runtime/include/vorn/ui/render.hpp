#pragma once
// Draws a scene with cairo into an image surface of the window's size and
// scale factor, and writes frames as PNG.
//
// Images are converted from straight to premultiplied alpha once per image id
// and kept while later frames keep using the same id; an id that a frame does
// not use is dropped after that frame. An image drawn upright and smaller
// than its size is kept instead as a copy at the drawn size, averaged over
// the area each pixel covers (thin strokes such as remote text survive), made
// once per image id and drawn size and placed on whole device pixels. A new
// image whose change names the id of a kept copy of the same size updates
// that copy in the changed rectangles only, and the copy takes the new id.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "vorn/ui/color.hpp"
#include "vorn/ui/geometry.hpp"
#include "vorn/ui/scene.hpp"
#include "vorn/ui/text_render.hpp"

namespace vorn::ui::render {

struct RenderError {
    std::string message;
};

// The last rendered frame: premultiplied ARGB, 32 bits per pixel in native
// byte order (SDL_PIXELFORMAT_ARGB8888 on little-endian machines), rows of
// `stride` bytes.
struct FrameView {
    std::span<const std::uint8_t> pixels;
    int width = 0;   // physical pixels
    int height = 0;  // physical pixels
    int stride = 0;  // bytes per row
};

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(Renderer&&) noexcept;
    Renderer& operator=(Renderer&&) noexcept;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Clears to `background`, then draws the commands in order. `logical` is
    // the window's size in logical pixels; the surface is logical × scale
    // physical pixels (each side rounded up, at least 1).
    [[nodiscard]] std::expected<void, RenderError> render(const scene::Scene& scene,
                                                          const text_render::TextRenderer& text, Size logical,
                                                          double scale_factor, Color background);

    // Empty before the first successful render.
    FrameView frame() const;

    // Writes the last frame as a PNG file (straight alpha, as PNG holds it).
    [[nodiscard]] std::expected<void, RenderError> write_png(const std::filesystem::path& path) const;

    // Converted images held for reuse, and how many conversions were made.
    std::size_t cached_images() const;
    std::uint64_t image_conversions() const;
    // Scaled copies held for reuse, and how many were made.
    std::size_t cached_scaled_images() const;
    std::uint64_t scaled_copies_made() const;
    // Converted images and scaled copies brought up to date in place for a
    // newer image that names what changed since the one they were made from.
    std::uint64_t copies_updated() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::ui::render
