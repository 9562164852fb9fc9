#pragma once
// Internal: the Pango side of TextRenderer, shared with the renderer so that a
// text run is shaped once and drawn from the same layout.

#include <pango/pangocairo.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vorn/ui/scene.hpp"
#include "vorn/ui/text_render.hpp"

namespace vorn::ui::text_render {

struct TextRenderer::Impl {
    Impl();
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // A layout owned by the cache; valid until the next call that may evict.
    PangoLayout* layout(std::string_view text, FontFamily family, int weight, float pixel_size,
                        std::optional<float> wrap_width);
    // Marks the start of a frame; layouts unused for a whole frame may go.
    void begin_frame();

    double text_scale = 1.0;

private:
    float mono_pixel_size(float pixel_size) const { return pixel_size * mono_size_factor_; }

    struct Entry {
        PangoLayout* layout = nullptr;
        std::uint64_t last_use = 0;
    };
    void evict();

    PangoFontMap* font_map_ = nullptr;
    PangoContext* context_ = nullptr;
    std::unordered_map<std::string, Entry> cache_;
    std::uint64_t frame_ = 0;
    // Sizes the mono family so that it advances exactly 0.6 em (8.4 px at 14 px).
    float mono_size_factor_ = 1.0f;
};

}  // namespace vorn::ui::text_render
