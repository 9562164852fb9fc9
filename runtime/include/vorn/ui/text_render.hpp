#pragma once
// Text measuring and text runs for the scene, shaped by Pango with Inter
// (weight levels 0–3: regular, medium, semibold, bold; DejaVu Sans where
// Inter is missing) and DejaVu Sans Mono for terminal text, sized so that it
// advances 8.4 px per character at 14 px and fits inside a 21 px row.
//
// Every size is in logical pixels and is multiplied by the text scale before
// shaping (default 1.0; VORN_TEXT_SCALE overrides it). Positions are the
// top-left corner of the text's box. An optional wrap width breaks lines at
// word boundaries.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "vorn/ui/color.hpp"
#include "vorn/ui/geometry.hpp"
#include "vorn/ui/scene.hpp"

namespace vorn::ui::render {
class Renderer;
}

namespace vorn::ui::text_render {

using scene::FontFamily;

struct TextSize {
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const TextSize&, const TextSize&) = default;
};

// Fontconfig family lists of the two families.
inline constexpr const char* sans_font_family = "Inter, DejaVu Sans";
inline constexpr const char* mono_font_family = "DejaVu Sans Mono";

inline constexpr int max_weight_level = 3;
// Accepted range of the text scale; other values of VORN_TEXT_SCALE are ignored.
inline constexpr double min_text_scale = 0.25;
inline constexpr double max_text_scale = 4.0;

class TextRenderer {
public:
    // Text scale from VORN_TEXT_SCALE when it holds a number in range, else 1.0.
    TextRenderer();
    explicit TextRenderer(double text_scale);
    ~TextRenderer();
    TextRenderer(TextRenderer&&) noexcept;
    TextRenderer& operator=(TextRenderer&&) noexcept;
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    double text_scale() const;
    // Ignored unless within min_text_scale … max_text_scale.
    void set_text_scale(double scale);

    // Width and height of the text's box in logical pixels (plain = level 0).
    TextSize measure(std::string_view text, float size, std::optional<float> wrap_width = std::nullopt) const;
    TextSize measure_weighted(std::string_view text, float size, int weight,
                              std::optional<float> wrap_width = std::nullopt,
                              FontFamily family = FontFamily::Sans) const;

    // Appends a text run to the scene with its box's top-left corner at `position`.
    void draw_text(scene::Scene& scene, const Affine& transform, std::string_view text, float size, Color color,
                   Point position, std::optional<float> wrap_width = std::nullopt) const;
    void draw_text_weighted(scene::Scene& scene, const Affine& transform, std::string_view text, float size,
                            int weight, Color color, Point position,
                            std::optional<float> wrap_width = std::nullopt,
                            FontFamily family = FontFamily::Sans) const;

    // The x offset (logical pixels, from the box's left edge) of every
    // character boundary of a single-line text, in byte order: the pairs
    // (UTF-8 byte offset, x), starting with (0, 0.0) and ending with the text's
    // length. Used for caret placement and hit testing.
    struct Boundary {
        std::size_t offset = 0;
        float x = 0.0f;
    };
    std::vector<Boundary> boundaries(std::string_view text, float size, int weight,
                                     FontFamily family = FontFamily::Sans) const;

private:
    friend class render::Renderer;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::ui::text_render
