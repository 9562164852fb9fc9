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

// A rectangle of physical pixels.
struct PixelBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// The last rendered frame: premultiplied ARGB, 32 bits per pixel in native
// byte order (SDL_PIXELFORMAT_ARGB8888 on little-endian machines), rows of
// `stride` bytes. `damage` holds the rectangles the last render drew again
// (disjoint, inside the frame): the whole frame after a full render, none
// when the scene changed nothing; every other pixel is as before.
struct FrameView {
    std::span<const std::uint8_t> pixels;
    int width = 0;   // physical pixels
    int height = 0;  // physical pixels
    int stride = 0;  // bytes per row
    std::span<const PixelBox> damage;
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
    //
    // The surface is kept between renders. When size, scale and background
    // are those of the last render, only the pixels where the scene differs
    // from the last one's are cleared and drawn again (see FrameView::damage),
    // with the same result as drawing the whole frame.
    [[nodiscard]] std::expected<void, RenderError> render(const scene::Scene& scene,
                                                          const text_render::TextRenderer& text, Size logical,
                                                          double scale_factor, Color background);

    // Empty before the first successful render.
    FrameView frame() const;

    // The next render draws the whole frame.
    void invalidate();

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
