#pragma once
// Plain and weighted text at a box's top-left corner, through the draw's
// scene and transform: the two calls every screen makes most.

#include <optional>
#include <string_view>

#include "views/paint.hpp"

namespace ondrel::app {

inline void plain(DrawContext& context, std::string_view text, float size, Color colour, Point at,
                  std::optional<float> wrap = std::nullopt) {
    context.text.draw_text(context.scene, context.transform, text, size, colour, at, wrap);
}

inline void weighted(DrawContext& context, std::string_view text, float size, int weight, Color colour, Point at,
                     std::optional<float> wrap = std::nullopt) {
    context.text.draw_text_weighted(context.scene, context.transform, text, size, weight, colour, at, wrap);
}

}  // namespace ondrel::app
