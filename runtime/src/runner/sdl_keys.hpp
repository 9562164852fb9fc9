#pragma once
// SDL key codes to the runtime's key records: logical keys as W3C UI Events
// key values (a named key or the character string) and physical keys as W3C
// UI Events code values.

#include <SDL2/SDL_keyboard.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/ui/event.hpp"

namespace vorn::ui::runner {

// The code value of a physical key ("KeyA", "Digit1", "ShiftLeft"), or
// nothing when the scancode names no key the code values know.
[[nodiscard]] std::optional<std::string_view> physical_code(SDL_Scancode scancode);

// The named key of a non-character key ("Enter", "ArrowLeft", "F5"), or
// nothing for keys that stand for a character.
[[nodiscard]] std::optional<std::string_view> named_key(SDL_Keycode keycode);

// The logical key: a named key, else the character the key types with the
// held modifiers (`typed`, when the platform reported text for the press),
// else the key's own character, upper-cased for letters under Shift or Caps
// Lock, else unidentified.
[[nodiscard]] event::LogicalKey logical_key(SDL_Keycode keycode, Uint16 modifiers,
                                            const std::optional<std::string>& typed);

// Text that came without a key of its own (an input-method commit, a compose
// result, a character no key of the keyboard map types) as the key events
// an application reads typing from: a press carrying the text and no
// physical key, then its release.
[[nodiscard]] std::array<event::KeyEvent, 2> keys_for_text(const std::string& text);

[[nodiscard]] event::Modifiers modifiers_from(Uint16 modifiers);

// A physical key name back to its scancode (for automation), or nothing.
[[nodiscard]] std::optional<SDL_Scancode> scancode_for_code(std::string_view code);

}  // namespace vorn::ui::runner
