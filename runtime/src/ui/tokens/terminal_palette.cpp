#include "vorn/ui/tokens/terminal_palette.hpp"

namespace vorn::ui::tokens::terminal_palette {

TerminalPalette TerminalPalette::dark() {
    return TerminalPalette{
        .colors = {
            Color::from_hex(0x1C2027),  // black
            Color::from_hex(0xE5605A),  // red
            Color::from_hex(0x5CC48A),  // green
            Color::from_hex(0xE3B54E),  // yellow
            Color::from_hex(0x5E9BEA),  // blue
            Color::from_hex(0xC183E8),  // magenta
            Color::from_hex(0x4FC3C9),  // cyan
            Color::from_hex(0xC9D0DA),  // white
            Color::from_hex(0x6A7383),  // bright black
            Color::from_hex(0xFF827C),  // bright red
            Color::from_hex(0x83E0AA),  // bright green
            Color::from_hex(0xF7D27A),  // bright yellow
            Color::from_hex(0x8DBBFF),  // bright blue
            Color::from_hex(0xDDA8FF),  // bright magenta
            Color::from_hex(0x7DE3E8),  // bright cyan
            Color::from_hex(0xF4F7FB),  // bright white
        },
        .foreground = Color::from_hex(0xD8DEE7),
        .background = Color::from_hex(0x0B0E12),
    };
}

}  // namespace vorn::ui::tokens::terminal_palette
