#pragma once
// The 2-D scene a frame is built into: a plain list of drawing commands,
// each under its own view transform. Views fill it; the renderer
// (vorn/ui/render.hpp) draws it; tests read the commands back.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <string>
#include <variant>
#include <vector>

#include "vorn/ui/color.hpp"
#include "vorn/ui/geometry.hpp"

namespace vorn::ui::scene {

// ---- paths ------------------------------------------------------------------

struct MoveTo {
    Point to;
    friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct LineTo {
    Point to;
    friend bool operator==(const LineTo&, const LineTo&) = default;
};
struct ClosePath {
    friend bool operator==(const ClosePath&, const ClosePath&) = default;
};
// A closed sub-path of its own: the normalised rectangle with all four
// corners rounded by `radius`, already clamped to half the shorter side.
struct RoundedRect {
    Rect rect;
    double radius = 0.0;
    friend bool operator==(const RoundedRect&, const RoundedRect&) = default;
};
// A closed sub-path of its own.
struct Circle {
    Point center;
    double radius = 0.0;
    friend bool operator==(const Circle&, const Circle&) = default;
};
using PathElement = std::variant<MoveTo, LineTo, ClosePath, RoundedRect, Circle>;

class Path {
public:
    Path() = default;
    static Path rect(Rect r);
    // Normalises the rectangle and clamps the radius to 0 … half the shorter side.
    static Path rounded_rect(Rect r, double radius);
    static Path circle(Point center, double radius);

    Path& move_to(Point p);
    Path& line_to(Point p);
    Path& close();
    Path& append(const Path& other);

    const std::vector<PathElement>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }
    friend bool operator==(const Path&, const Path&) = default;

private:
    std::vector<PathElement> elements_;
};

// ---- brushes ------------------------------------------------------------------

// Immutable bytes shared with whoever produced them: either a vector of their
// own, or bytes that a producer's object holds and keeps unchanged while any
// share of it lives (a framebuffer published by a session).
class PixelBytes {
public:
    PixelBytes() = default;
    explicit PixelBytes(std::vector<std::uint8_t> bytes);
    template <typename V>
        requires std::is_convertible_v<std::shared_ptr<V>, std::shared_ptr<const std::vector<std::uint8_t>>>
    PixelBytes(std::shared_ptr<V> bytes) {
        if (bytes) bytes_ = std::span<const std::uint8_t>(bytes->data(), bytes->size());
        owner_ = std::move(bytes);
    }
    PixelBytes(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes)
        : owner_(std::move(owner)), bytes_(bytes) {}

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    explicit operator bool() const { return owner_ != nullptr; }

    // The same bytes of the same owner.
    friend bool operator==(const PixelBytes& a, const PixelBytes& b) {
        return a.owner_ == b.owner_ && a.bytes_.data() == b.bytes_.data() && a.bytes_.size() == b.bytes_.size();
    }

private:
    std::shared_ptr<const void> owner_;
    std::span<const std::uint8_t> bytes_;
};

// A rectangle of image pixels.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Where an image differs from an earlier image of the same size (the one
// whose id is `since`): a producer that knows which pixels an update touched
// names them, so that the renderer need redo only those. Every pixel outside
// the rectangles equals the earlier image's.
struct ImageChange {
    std::uint64_t since = 0;
    std::vector<PixelRect> rects;
    friend bool operator==(const ImageChange&, const ImageChange&) = default;
};

// Shared 8-bit RGBA pixels, row-major, straight alpha. The id names the
// content: the renderer converts an image once per id and reuses the result
// while the same id keeps coming, so a new content needs a new id. `change`,
// when present, says what differs from an earlier image; absent, the whole
// image counts as new. `opaque` is the producer's word that the picture has
// no transparency (a remote screen): the fourth byte of each pixel is then
// ignored and every pixel is drawn fully opaque.
struct Image {
    PixelBytes pixels;
    std::uint64_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<const ImageChange> change = nullptr;
    bool opaque = false;
    friend bool operator==(const Image&, const Image&) = default;
};

// A fresh image id from the process-wide counter (atomic fetch-and-add),
// shared by every producer of scene images.
[[nodiscard]] std::uint64_t next_image_id();

// An image painted through a brush transform (image pixels to the command's
// coordinates), edges padded in both directions, medium sampling quality.
struct ImageBrush {
    Image image;
    Affine transform;
    float opacity = 1.0f;
    friend bool operator==(const ImageBrush&, const ImageBrush&) = default;
};

using Brush = std::variant<Color, ImageBrush>;

// ---- commands -------------------------------------------------------------------

// Fill with the non-zero rule.
struct Fill {
    Affine transform;
    Path path;
    Brush brush;
    friend bool operator==(const Fill&, const Fill&) = default;
};

// Round joins, round caps, miter limit 4, no dashes.
struct Stroke {
    Affine transform;
    Path path;
    double width = 1.0;
    Color color;
    static constexpr double miter_limit = 4.0;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

// Clips everything until the matching PopClip to the path (normal blending,
// source-over, opacity 1).
struct PushClip {
    Affine transform;
    Path path;
    friend bool operator==(const PushClip&, const PushClip&) = default;
};
struct PopClip {
    friend bool operator==(const PopClip&, const PopClip&) = default;
};

enum class FontFamily : std::uint8_t { Sans, Mono };

// A text run laid out by the text renderer: `origin` is the top-left corner
// of the text's box. `size` is the requested size in logical pixels and
// `pixel_size` the size after the text scale.
struct Text {
    Affine transform;
    Point origin;
    std::string text;
    FontFamily family = FontFamily::Sans;
    int weight = 0;  // level 0–3: normal, medium, semibold, bold
    float size = 0.0f;
    float pixel_size = 0.0f;
    std::optional<float> wrap_width;
    Color color;
    friend bool operator==(const Text&, const Text&) = default;
};

using Command = std::variant<Fill, Stroke, PushClip, PopClip, Text>;

class Scene {
public:
    void fill(const Affine& transform, Path path, Brush brush);
    void fill_rect(const Affine& transform, Rect rect, Color color);
    void stroke(const Affine& transform, Path path, double width, Color color);
    void push_clip(const Affine& transform, Path path);
    void push_clip_rect(const Affine& transform, Rect rect);
    void pop_clip();
    void text(Text run);

    // Empties the list, keeping its storage for the next frame.
    void reset() { commands_.clear(); }

    const std::vector<Command>& commands() const { return commands_; }
    std::size_t size() const { return commands_.size(); }
    bool empty() const { return commands_.empty(); }

private:
    std::vector<Command> commands_;
};

}  // namespace vorn::ui::scene
