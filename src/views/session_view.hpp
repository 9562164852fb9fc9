#pragma once
// The parts of the session screen that tests and benchmarks reach directly:
// the status panel record, the terminal painter and the placement of a live
// picture.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/connection_profile.hpp"
#include "vorn/ui/geometry.hpp"
#include "vorn/ui/scene.hpp"
#include "vorn/ui/text_render.hpp"
#include "vorn/ui/tokens/terminal_palette.hpp"
#include "vt/terminal.hpp"

namespace ondrel::app {

// The terminal grid's fixed pitch: DejaVu Sans Mono at 14 px.
inline constexpr float terminal_text_size = 14.0f;
inline constexpr double terminal_advance = 8.4;
inline constexpr double terminal_row_pitch = 21.0;
inline constexpr double terminal_inset = 16.0;

enum class PanelTone : std::uint8_t { Neutral, Busy, Error };

// What the status panel shows while a session is not connected.
struct SessionPanel {
    vorn::ui::Rect area;
    std::string title;
    std::vector<std::string> lines;
    ConnectionProfile profile;
    PanelTone tone = PanelTone::Neutral;
    bool offer_edit = false;
};

// A terminal's rows and cursor as the painter reads them.
struct TerminalPicture {
    std::span<const std::vector<vt::TerminalCell>> rows;
    std::uint64_t cursor_col = 0;
    std::uint64_t cursor_row = 0;

    [[nodiscard]] static TerminalPicture of(const vt::Terminal& terminal) {
        return {terminal.grid(), terminal.cursor_col(), terminal.cursor_row()};
    }
};

// Fills `surface` with the palette's background and paints every row, cut
// into runs of one colour and weight, and the cursor, clipped to the surface.
// Palette indices above 15 take colour 15.
void paint_terminal(vorn::ui::scene::Scene& scene, const vorn::ui::Affine& transform,
                    const vorn::ui::text_render::TextRenderer& text,
                    const vorn::ui::tokens::terminal_palette::TerminalPalette& palette, TerminalPicture terminal,
                    vorn::ui::Rect surface);

// Where a picture of this size is drawn in `surface`: scaled to fit, or 1:1
// squeezed to the surface on any axis larger than it; centred either way. A
// side of 0 counts as 1 pixel.
[[nodiscard]] vorn::ui::Rect place_picture(std::uint32_t width, std::uint32_t height, vorn::ui::Rect surface, bool fit);

}  // namespace ondrel::app
