#pragma once
// Input events as the runtime delivers them to widgets.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vorn::ui::event {

enum class KeyState : std::uint8_t { Pressed, Released };

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// The logical key: a W3C UI Events named key ("Enter", "ArrowLeft", ...), the
// character string the key stands for, or a key with no name.
struct NamedKey {
    std::string name;
    friend bool operator==(const NamedKey&, const NamedKey&) = default;
};
struct CharacterKey {
    std::string text;
    friend bool operator==(const CharacterKey&, const CharacterKey&) = default;
};
struct UnidentifiedKey {
    friend bool operator==(const UnidentifiedKey&, const UnidentifiedKey&) = default;
};
using LogicalKey = std::variant<NamedKey, CharacterKey, UnidentifiedKey>;

struct KeyEvent {
    LogicalKey logical;
    std::optional<std::string> physical;  // W3C UI Events code value ("KeyA", "Digit1")
    std::optional<std::string> text;      // what the key types, when it types
    KeyState state = KeyState::Pressed;
    bool repeat = false;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Committed text outside any key event. The window runner sends none: text
// without a key of its own comes as a KeyEvent with that text and no
// physical key.
struct TextEvent {
    std::string text;
    friend bool operator==(const TextEvent&, const TextEvent&) = default;
};

// Positions are in physical pixels.
struct PointerMove {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const PointerMove&, const PointerMove&) = default;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Other };

// Carries no position: the last pointer move gives it.
struct PointerButtonEvent {
    PointerButton button = PointerButton::Primary;
    std::uint16_t other_number = 0;  // the button's number when `button` is Other
    KeyState state = KeyState::Pressed;
    friend bool operator==(const PointerButtonEvent&, const PointerButtonEvent&) = default;
};

struct LineDelta {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const LineDelta&, const LineDelta&) = default;
};
struct PixelDelta {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const PixelDelta&, const PixelDelta&) = default;
};
struct ScrollEvent {
    std::variant<LineDelta, PixelDelta> delta;
    friend bool operator==(const ScrollEvent&, const ScrollEvent&) = default;
};

struct PointerLeft {
    friend bool operator==(const PointerLeft&, const PointerLeft&) = default;
};
struct FocusChanged {
    bool focused = false;
    friend bool operator==(const FocusChanged&, const FocusChanged&) = default;
};

using Event = std::variant<KeyEvent, TextEvent, PointerMove, PointerButtonEvent, ScrollEvent, PointerLeft, FocusChanged>;

// What travels with every event besides the event itself.
struct EventContext {
    double scale_factor = 1.0;  // physical pixels per logical pixel
    Modifiers modifiers;
    bool handled = false;       // set by the widget that consumed the event
};

}  // namespace vorn::ui::event
