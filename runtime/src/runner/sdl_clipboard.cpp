/*
 * Exchanges text with the SDL clipboard; absence of text reads as nothing, and a failed write is
 * only logged.
 */
#include "runner/sdl_clipboard.hpp"

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

namespace vorn::ui::runner {

std::optional<std::string> SdlClipboard::read_text() {
    if (SDL_HasClipboardText() != SDL_TRUE) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return std::nullopt;
    // SDL allocated the buffer, so copy before SDL_free releases it.
    std::string copy(text);
    SDL_free(text);
    return copy;
}

void SdlClipboard::write_text(std::string_view text) {
    if (SDL_SetClipboardText(std::string(text).c_str()) != 0) {
        spdlog::warn("cannot write the clipboard: {}", SDL_GetError());
    }
}

}  // namespace vorn::ui::runner
