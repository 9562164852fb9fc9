/*
 * Translates SDL key input into the runtime's key records along two separate paths. A scancode
 * tells where a key sits and goes through physical_code, which scancode_for_code searches to go
 * the other way. A keycode tells what a key means and goes through logical_key, which asks
 * named_key first and falls back to a character. Text that has no key takes the second path too,
 * through keys_for_text. The tables are constants and nothing is remembered between calls, so the
 * functions may be called in any order.
 */
#include "runner/sdl_keys.hpp"

#include <array>
#include <utility>

namespace vorn::ui::runner {
namespace {

// The view points at a string literal, so the codes that physical_code hands out stay valid for
// the whole run.
struct CodeName {
    SDL_Scancode scancode;
    std::string_view code;
};

// The keys of a PC keyboard that have a code value; letters and digits are
// computed.
constexpr std::array code_table{
    CodeName{SDL_SCANCODE_RETURN, "Enter"},
    CodeName{SDL_SCANCODE_ESCAPE, "Escape"},
    CodeName{SDL_SCANCODE_BACKSPACE, "Backspace"},
    CodeName{SDL_SCANCODE_TAB, "Tab"},
    CodeName{SDL_SCANCODE_SPACE, "Space"},
    CodeName{SDL_SCANCODE_MINUS, "Minus"},
    CodeName{SDL_SCANCODE_EQUALS, "Equal"},
    CodeName{SDL_SCANCODE_LEFTBRACKET, "BracketLeft"},
    CodeName{SDL_SCANCODE_RIGHTBRACKET, "BracketRight"},
    CodeName{SDL_SCANCODE_BACKSLASH, "Backslash"},
    CodeName{SDL_SCANCODE_NONUSHASH, "Backslash"},
    CodeName{SDL_SCANCODE_SEMICOLON, "Semicolon"},
    CodeName{SDL_SCANCODE_APOSTROPHE, "Quote"},
    CodeName{SDL_SCANCODE_GRAVE, "Backquote"},
    CodeName{SDL_SCANCODE_COMMA, "Comma"},
    CodeName{SDL_SCANCODE_PERIOD, "Period"},
    CodeName{SDL_SCANCODE_SLASH, "Slash"},
    CodeName{SDL_SCANCODE_CAPSLOCK, "CapsLock"},
    CodeName{SDL_SCANCODE_PRINTSCREEN, "PrintScreen"},
    CodeName{SDL_SCANCODE_SCROLLLOCK, "ScrollLock"},
    CodeName{SDL_SCANCODE_PAUSE, "Pause"},
    CodeName{SDL_SCANCODE_INSERT, "Insert"},
    CodeName{SDL_SCANCODE_HOME, "Home"},
    CodeName{SDL_SCANCODE_PAGEUP, "PageUp"},
    CodeName{SDL_SCANCODE_DELETE, "Delete"},
    CodeName{SDL_SCANCODE_END, "End"},
    CodeName{SDL_SCANCODE_PAGEDOWN, "PageDown"},
    CodeName{SDL_SCANCODE_RIGHT, "ArrowRight"},
    CodeName{SDL_SCANCODE_LEFT, "ArrowLeft"},
    CodeName{SDL_SCANCODE_DOWN, "ArrowDown"},
    CodeName{SDL_SCANCODE_UP, "ArrowUp"},
    CodeName{SDL_SCANCODE_NUMLOCKCLEAR, "NumLock"},
    CodeName{SDL_SCANCODE_KP_DIVIDE, "NumpadDivide"},
    CodeName{SDL_SCANCODE_KP_MULTIPLY, "NumpadMultiply"},
    CodeName{SDL_SCANCODE_KP_MINUS, "NumpadSubtract"},
    CodeName{SDL_SCANCODE_KP_PLUS, "NumpadAdd"},
    CodeName{SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
    CodeName{SDL_SCANCODE_KP_1, "Numpad1"},
    CodeName{SDL_SCANCODE_KP_2, "Numpad2"},
    CodeName{SDL_SCANCODE_KP_3, "Numpad3"},
    CodeName{SDL_SCANCODE_KP_4, "Numpad4"},
    CodeName{SDL_SCANCODE_KP_5, "Numpad5"},
    CodeName{SDL_SCANCODE_KP_6, "Numpad6"},
    CodeName{SDL_SCANCODE_KP_7, "Numpad7"},
    CodeName{SDL_SCANCODE_KP_8, "Numpad8"},
    CodeName{SDL_SCANCODE_KP_9, "Numpad9"},
    CodeName{SDL_SCANCODE_KP_0, "Numpad0"},
    CodeName{SDL_SCANCODE_KP_PERIOD, "NumpadDecimal"},
    CodeName{SDL_SCANCODE_KP_COMMA, "NumpadComma"},
    CodeName{SDL_SCANCODE_KP_EQUALS, "NumpadEqual"},
    CodeName{SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"},
    CodeName{SDL_SCANCODE_INTERNATIONAL1, "IntlRo"},
    CodeName{SDL_SCANCODE_INTERNATIONAL3, "IntlYen"},
    CodeName{SDL_SCANCODE_LANG1, "Lang1"},
    CodeName{SDL_SCANCODE_LANG2, "Lang2"},
    CodeName{SDL_SCANCODE_APPLICATION, "ContextMenu"},
    CodeName{SDL_SCANCODE_POWER, "Power"},
    CodeName{SDL_SCANCODE_HELP, "Help"},
    CodeName{SDL_SCANCODE_MUTE, "AudioVolumeMute"},
    CodeName{SDL_SCANCODE_VOLUMEUP, "AudioVolumeUp"},
    CodeName{SDL_SCANCODE_VOLUMEDOWN, "AudioVolumeDown"},
    CodeName{SDL_SCANCODE_LCTRL, "ControlLeft"},
    CodeName{SDL_SCANCODE_LSHIFT, "ShiftLeft"},
    CodeName{SDL_SCANCODE_LALT, "AltLeft"},
    CodeName{SDL_SCANCODE_LGUI, "MetaLeft"},
    CodeName{SDL_SCANCODE_RCTRL, "ControlRight"},
    CodeName{SDL_SCANCODE_RSHIFT, "ShiftRight"},
    CodeName{SDL_SCANCODE_RALT, "AltRight"},
    CodeName{SDL_SCANCODE_RGUI, "MetaRight"},
};

// Indexed by the distance from SDL_SCANCODE_A, so the alphabetical order must stay: SDL_SCANCODE_C
// lies 2 further and gives "KeyC".
constexpr std::array<std::string_view, 26> key_codes{
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
    "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
// SDL orders the digit row 1 … 9, 0.
constexpr std::array<std::string_view, 10> digit_codes{"Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
                                                       "Digit6", "Digit7", "Digit8", "Digit9", "Digit0"};
// Shared by physical_code and named_key, since function keys have the same text as code and as key
// value. Index 0 is F1 and index 12 is F13.
constexpr std::array<std::string_view, 24> function_names{
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};

// Unlike a code, a name may stand for several keys: both Shift keys are "Shift" here, and only the
// physical code tells left from right.
struct KeyName {
    SDL_Keycode keycode;
    std::string_view name;
};

// Searched before any character is considered, so a key listed here is reported by name even if it
// types text.
constexpr std::array named_table{
    KeyName{SDLK_RETURN, "Enter"},
    KeyName{SDLK_RETURN2, "Enter"},
    KeyName{SDLK_KP_ENTER, "Enter"},
    KeyName{SDLK_ESCAPE, "Escape"},
    KeyName{SDLK_BACKSPACE, "Backspace"},
    KeyName{SDLK_TAB, "Tab"},
    KeyName{SDLK_SPACE, "Space"},
    KeyName{SDLK_DELETE, "Delete"},
    KeyName{SDLK_INSERT, "Insert"},
    KeyName{SDLK_HOME, "Home"},
    KeyName{SDLK_END, "End"},
    KeyName{SDLK_PAGEUP, "PageUp"},
    KeyName{SDLK_PAGEDOWN, "PageDown"},
    KeyName{SDLK_LEFT, "ArrowLeft"},
    KeyName{SDLK_RIGHT, "ArrowRight"},
    KeyName{SDLK_UP, "ArrowUp"},
    KeyName{SDLK_DOWN, "ArrowDown"},
    KeyName{SDLK_LSHIFT, "Shift"},
    KeyName{SDLK_RSHIFT, "Shift"},
    KeyName{SDLK_LCTRL, "Control"},
    KeyName{SDLK_RCTRL, "Control"},
    KeyName{SDLK_LALT, "Alt"},
    KeyName{SDLK_RALT, "Alt"},
    KeyName{SDLK_MODE, "AltGraph"},
    KeyName{SDLK_LGUI, "Meta"},
    KeyName{SDLK_RGUI, "Meta"},
    KeyName{SDLK_CAPSLOCK, "CapsLock"},
    KeyName{SDLK_NUMLOCKCLEAR, "NumLock"},
    KeyName{SDLK_SCROLLLOCK, "ScrollLock"},
    KeyName{SDLK_PRINTSCREEN, "PrintScreen"},
    KeyName{SDLK_PAUSE, "Pause"},
    KeyName{SDLK_APPLICATION, "ContextMenu"},
    KeyName{SDLK_MENU, "ContextMenu"},
    KeyName{SDLK_HELP, "Help"},
    KeyName{SDLK_POWER, "Power"},
    KeyName{SDLK_MUTE, "AudioVolumeMute"},
    KeyName{SDLK_VOLUMEUP, "AudioVolumeUp"},
    KeyName{SDLK_VOLUMEDOWN, "AudioVolumeDown"},
    KeyName{SDLK_AUDIOPLAY, "MediaPlayPause"},
    KeyName{SDLK_AUDIOSTOP, "MediaStop"},
    KeyName{SDLK_AUDIONEXT, "MediaTrackNext"},
    KeyName{SDLK_AUDIOPREV, "MediaTrackPrevious"},
    KeyName{SDLK_UNDO, "Undo"},
    KeyName{SDLK_COPY, "Copy"},
    KeyName{SDLK_CUT, "Cut"},
    KeyName{SDLK_PASTE, "Paste"},
    KeyName{SDLK_FIND, "Find"},
};

// Appends one code point as one to four UTF-8 bytes. There is no upper check here: logical_key
// passes only values below 0x110000, which fit the four-byte form.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+00E9 gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Splits into 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // Splits into 3, 6, 6 and 6 bits: U+1F600 becomes F0 9F 98 80.
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

// Letters, digits and function keys lie in unbroken scancode ranges and are found by subtraction;
// the remaining keys need a linear search of code_table.
std::optional<std::string_view> physical_code(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return key_codes[scancode - SDL_SCANCODE_A];
    // The upper bound is SDL_SCANCODE_0, not 9, because zero comes last: its offset is 9, which
    // picks "Digit0".
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) return digit_codes[scancode - SDL_SCANCODE_1];
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return function_names[scancode - SDL_SCANCODE_F1];
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
        // F13 to F24 form a second range that does not follow F12 directly, hence the fixed
        // offset: F13 gives 12 and F24 gives 23, the last entry.
        return function_names[12 + (scancode - SDL_SCANCODE_F13)];
    }
    for (const auto& entry : code_table) {
        if (entry.scancode == scancode) return entry.code;
    }
    return std::nullopt;
}

// Tries scancodes in ascending order through physical_code, so the two directions cannot drift
// apart when a table changes. When two keys share a code the lower scancode wins: "Backslash"
// gives SDL_SCANCODE_BACKSLASH, not SDL_SCANCODE_NONUSHASH.
std::optional<SDL_Scancode> scancode_for_code(std::string_view code) {
    for (int s = SDL_SCANCODE_UNKNOWN + 1; s < SDL_NUM_SCANCODES; ++s) {
        const auto scancode = static_cast<SDL_Scancode>(s);
        // An empty optional never equals a string view, so scancodes without a code are passed
        // over.
        if (physical_code(scancode) == code) return scancode;
    }
    return std::nullopt;
}

// Function keys use the same two ranges and offset as in physical_code, because SDL builds their
// keycodes from the scancodes.
std::optional<std::string_view> named_key(SDL_Keycode keycode) {
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return function_names[keycode - SDLK_F1];
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24) return function_names[12 + (keycode - SDLK_F13)];
    for (const auto& entry : named_table) {
        if (entry.keycode == keycode) return entry.name;
    }
    return std::nullopt;
}

event::LogicalKey logical_key(SDL_Keycode keycode, Uint16 modifiers, const std::optional<std::string>& typed) {
    // The name comes before the typed text: a space bar press that reported " " is still the named
    // key "Space".
    if (auto name = named_key(keycode)) return event::NamedKey{std::string(*name)};
    // Typed text already reflects layout and modifiers, so it is taken unchanged. Empty text
    // counts as none and falls through to the keycode.
    if (typed && !typed->empty()) return event::CharacterKey{*typed};
    // Character keycodes are the Unicode scalar of the unshifted key.
    if (keycode > 0 && keycode < 0x110000 && (keycode & SDLK_SCANCODE_MASK) == 0 && keycode >= 0x20 &&
        keycode != 0x7F) {
        // Reached only by keycodes from 0x20 up to 0x10FFFF, without 0x7F, so control characters
        // and keycodes derived from scancodes stay unidentified. Window::translate passes no typed
        // text for a release, so character key releases come this way.
        char32_t c = static_cast<char32_t>(keycode);
        // Shift and Caps Lock cancel each other: either alone gives "A", both together give "a".
        const bool upper = ((modifiers & KMOD_SHIFT) != 0) != ((modifiers & KMOD_CAPS) != 0);
        // Only ASCII letters change case, as in 0x71 - 0x61 + 0x41 = 0x51 for q to Q. Shift with
        // the 1 key stays "1" here, since the shifted symbol depends on the layout.
        if (upper && c >= U'a' && c <= U'z') c = c - U'a' + U'A';
        std::string text;
        append_utf8(text, c);
        return event::CharacterKey{std::move(text)};
    }
    return event::UnidentifiedKey{};
}

std::array<event::KeyEvent, 2> keys_for_text(const std::string& text) {
    // SDLK_UNKNOWN has no name, so logical_key takes the text itself. A commit of several
    // characters becomes a single CharacterKey holding the whole string. Both events share this
    // key, but only the press carries the text, so that a reader of text gets it once.
    const event::LogicalKey logical = logical_key(SDLK_UNKNOWN, KMOD_NONE, text);
    return {
        event::KeyEvent{.logical = logical, .physical = std::nullopt, .text = text, .state = event::KeyState::Pressed},
        event::KeyEvent{.logical = logical, .physical = std::nullopt, .text = std::nullopt, .state = event::KeyState::Released},
    };
}

// Each KMOD mask covers the left and the right key, so holding either one sets the flag. Caps Lock
// has no flag here; logical_key accounts for it on its own.
event::Modifiers modifiers_from(Uint16 modifiers) {
    return event::Modifiers{
        .shift = (modifiers & KMOD_SHIFT) != 0,
        .control = (modifiers & KMOD_CTRL) != 0,
        .alt = (modifiers & KMOD_ALT) != 0,
        .super = (modifiers & KMOD_GUI) != 0,
    };
}

}  // namespace vorn::ui::runner
