#pragma once
// Colours of the terminal: the sixteen indexed colours (0–7 normal, 8–15
// bright), the default foreground and the background.

#include <array>

#include "vorn/ui/color.hpp"

namespace vorn::ui::tokens::terminal_palette {

struct TerminalPalette {
    std::array<Color, 16> colors;
    Color foreground;
    Color background;

    // Matches the dark theme; every colour but black reads on the background.
    static TerminalPalette dark();

    friend bool operator==(const TerminalPalette&, const TerminalPalette&) = default;
};

}  // namespace vorn::ui::tokens::terminal_palette
