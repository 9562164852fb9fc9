#pragma once
// What a key sends to each kind of live session: the bytes of an SSH
// terminal's named keys, the X keysyms of a VNC desktop's named keys, and the
// Linux input codes of the physical keys a Vorn device takes.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vorn/ui/event.hpp"

namespace ondrel::app {

struct SshKeyBytes {
    std::string_view key;    // the W3C UI Events key value
    std::string_view bytes;  // what the terminal receives
};

// Named keys outside this table send the key's text.
inline constexpr std::array<SshKeyBytes, 12> ssh_key_table{{
    {"Enter", "\x0D"},
    {"Tab", "\x09"},
    {"Space", "\x20"},
    {"Backspace", "\x7F"},
    {"Escape", "\x1B"},
    {"Delete", "\x1B[3~"},
    {"ArrowUp", "\x1B[A"},
    {"ArrowDown", "\x1B[B"},
    {"ArrowRight", "\x1B[C"},
    {"ArrowLeft", "\x1B[D"},
    {"Home", "\x1B[H"},
    {"End", "\x1B[F"},
}};

struct VncKeysym {
    std::string_view key;
    std::uint32_t keysym = 0;
};

// X11 keysyms as RFC 6143 prescribes. Other named keys (Home, End, PageUp
// and PageDown among them) send the first character of their text.
inline constexpr std::array<VncKeysym, 10> vnc_key_table{{
    {"Enter", 0xFF0D},
    {"Tab", 0xFF09},
    {"Space", 0x0020},
    {"Backspace", 0xFF08},
    {"Escape", 0xFF1B},
    {"Delete", 0xFFFF},
    {"ArrowLeft", 0xFF51},
    {"ArrowUp", 0xFF52},
    {"ArrowRight", 0xFF53},
    {"ArrowDown", 0xFF54},
}};

struct DeviceKeyCode {
    std::string_view code;  // the W3C UI Events code value of the physical key
    std::uint32_t linux_code = 0;  // KEY_* of linux/input-event-codes.h
};

// The 51 physical keys a device takes; every other physical key is dropped.
inline constexpr std::array<DeviceKeyCode, 51> device_key_table{{
    {"Digit1", 2}, {"Digit2", 3}, {"Digit3", 4}, {"Digit4", 5}, {"Digit5", 6},
    {"Digit6", 7}, {"Digit7", 8}, {"Digit8", 9}, {"Digit9", 10}, {"Digit0", 11},
    {"KeyA", 30}, {"KeyB", 48}, {"KeyC", 46}, {"KeyD", 32}, {"KeyE", 18},
    {"KeyF", 33}, {"KeyG", 34}, {"KeyH", 35}, {"KeyI", 23}, {"KeyJ", 36},
    {"KeyK", 37}, {"KeyL", 38}, {"KeyM", 50}, {"KeyN", 49}, {"KeyO", 24},
    {"KeyP", 25}, {"KeyQ", 16}, {"KeyR", 19}, {"KeyS", 31}, {"KeyT", 20},
    {"KeyU", 22}, {"KeyV", 47}, {"KeyW", 17}, {"KeyX", 45}, {"KeyY", 21},
    {"KeyZ", 44},
    {"Escape", 1},
    {"Backspace", 14},
    {"Tab", 15},
    {"Enter", 28},
    {"ControlLeft", 29}, {"ControlRight", 97},
    {"ShiftLeft", 42}, {"ShiftRight", 54},
    {"AltLeft", 56}, {"AltRight", 100},
    {"Space", 57},
    {"ArrowUp", 103}, {"ArrowLeft", 105}, {"ArrowRight", 106}, {"ArrowDown", 108},
}};

[[nodiscard]] constexpr std::optional<std::string_view> ssh_key_bytes(std::string_view key) {
    for (const auto& entry : ssh_key_table) {
        if (entry.key == key) return entry.bytes;
    }
    return std::nullopt;
}

[[nodiscard]] constexpr std::optional<std::uint32_t> vnc_keysym(std::string_view key) {
    for (const auto& entry : vnc_key_table) {
        if (entry.key == key) return entry.keysym;
    }
    return std::nullopt;
}

[[nodiscard]] constexpr std::optional<std::uint32_t> device_key_code(std::string_view code) {
    for (const auto& entry : device_key_table) {
        if (entry.code == code) return entry.linux_code;
    }
    return std::nullopt;
}

// What a key sends to an SSH terminal: a named key of the table its bytes;
// a character with Control held whose first character is a letter a–z or
// A–Z the letter's control code (0x01–0x1A); any other character its text,
// else the character itself; any other key its text. None when it sends
// nothing.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ssh_key_input(const vorn::ui::event::KeyEvent& key,
                                                                     const vorn::ui::event::Modifiers& modifiers);

// The keysym a key sends to a VNC desktop: a named key of the table its
// keysym, any other key the code point of the first character of its text.
// None when it sends nothing.
[[nodiscard]] std::optional<std::uint32_t> vnc_key_input(const vorn::ui::event::KeyEvent& key);

static_assert(ssh_key_bytes("Delete") == std::string_view("\x1B\x5B\x33\x7E"));
static_assert(vnc_keysym("ArrowDown") == 0xFF54);
static_assert(device_key_code("KeyQ") == 16 && device_key_code("Digit0") == 11);

}  // namespace ondrel::app
