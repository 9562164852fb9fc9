/*
 * Turns one key event into what a remote session receives: terminal bytes for SSH, a keysym for
 * VNC. Both functions look up named keys in the tables first and otherwise fall back on the
 * event's text. Neither keeps any state.
 */
#include "views/key_tables.hpp"

#include <string>

namespace ondrel::app {

namespace {

using vorn::ui::event::CharacterKey;
using vorn::ui::event::KeyEvent;
using vorn::ui::event::Modifiers;
using vorn::ui::event::NamedKey;

// The first Unicode scalar of valid UTF-8 text.
std::optional<std::uint32_t> first_code_point(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte tells the sequence length. For é, bytes C3 A9, 0xC3 is below 0xE0 and gives 2;
    // then 0x03 << 6 | 0x29 is 0xE9.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut short yields none instead of reading past the end.
    if (text.size() < length) return std::nullopt;
    std::uint32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return value;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

std::optional<std::vector<std::uint8_t>> ssh_key_input(const KeyEvent& key, const Modifiers& modifiers) {
    if (const auto* named = std::get_if<NamedKey>(&key.logical)) {
        // A named key outside the table falls through to the text below.
        if (auto bytes = ssh_key_bytes(named->name)) return bytes_of(*bytes);
    } else if (const auto* character = std::get_if<CharacterKey>(&key.logical)) {
        if (modifiers.control && !character->text.empty()) {
            const char first = character->text[0];
            if ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) {
                // Clearing bit 0x20 makes the letter a capital: c is 0x63, becomes 0x43, and minus
                // 0x40 gives 0x03.
                const auto upper = static_cast<std::uint8_t>(first & ~0x20);
                return std::vector<std::uint8_t>{static_cast<std::uint8_t>(upper - 0x40)};
            }
        }
        return bytes_of(key.text ? *key.text : character->text);
    }
    if (key.text) return bytes_of(*key.text);
    return std::nullopt;
}

std::optional<std::uint32_t> vnc_key_input(const KeyEvent& key) {
    if (const auto* named = std::get_if<NamedKey>(&key.logical)) {
        if (auto keysym = vnc_keysym(named->name)) return keysym;
    }
    if (key.text) return first_code_point(*key.text);
    return std::nullopt;
}

}  // namespace ondrel::app
