#include "vt/terminal.hpp"

#include <algorithm>
#include <array>

namespace ondrel::vt {

namespace {

constexpr TerminalCell kBlank{};
constexpr std::uint64_t kTabWidth = 8;

// Subparameter one of parameter `index`; 1 when missing or 0.
std::uint64_t param_or_one(Parameters params, std::size_t index) {
    if (index >= params.size() || params[index].empty() || params[index][0] == 0) return 1;
    return params[index][0];
}

// Subparameter one of the first parameter; 0 when missing.
std::uint16_t first_param_or_zero(Parameters params) {
    return params.empty() || params[0].empty() ? 0 : params[0][0];
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

std::uint16_t first_param_or_one(Parameters params) {
    return static_cast<std::uint16_t>(param_or_one(params, 0));
}

Terminal::Terminal(std::uint64_t cols, std::uint64_t rows)
    : grid_(std::max<std::uint64_t>(rows, 1),
            std::vector<TerminalCell>(std::max<std::uint64_t>(cols, 1), kBlank)),
      cols_(std::max<std::uint64_t>(cols, 1)),
      rows_(std::max<std::uint64_t>(rows, 1)),
      blank_from_(rows_, cols_),
      blank_row_(cols_, kBlank) {}

void Terminal::feed(std::span<const std::uint8_t> bytes) {
    parser_.advance(*this, bytes);
    settle();
}

void Terminal::feed(std::string_view bytes) {
    feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

[[gnu::always_inline]] inline std::uint64_t Terminal::grid_index(std::uint64_t row) const {
    const std::uint64_t index = row + top_;
    return index < rows_ ? index : index - rows_;
}

// The cursor row's cells from the cursor column on, for `count` writes. A
// pending blank tail that starts before the cursor is written out up to it.
[[gnu::always_inline]] inline TerminalCell* Terminal::prepare_write(std::uint64_t count) {
    const std::uint64_t index = grid_index(cursor_row_);
    std::vector<TerminalCell>& cells = grid_[index];
    std::uint64_t& blank_from = blank_from_[index];
    if (cursor_col_ > blank_from) {
        blank(std::span(cells).subspan(blank_from, cursor_col_ - blank_from));
    }
    blank_from = std::max(blank_from, cursor_col_ + count);
    return cells.data() + cursor_col_;
}

void Terminal::settle() {
    for (std::uint64_t index = 0; index < rows_; ++index) {
        if (blank_from_[index] < cols_) {
            blank(std::span(grid_[index]).subspan(blank_from_[index]));
            blank_from_[index] = cols_;
        }
    }
    if (top_ != 0) {
        std::rotate(grid_.begin(), grid_.begin() + static_cast<std::ptrdiff_t>(top_), grid_.end());
        top_ = 0;
    }
}

void Terminal::blank(std::span<TerminalCell> cells) const {
    std::copy_n(blank_row_.begin(), cells.size(), cells.begin());
}

// ---- printing ---------------------------------------------------------------

[[gnu::always_inline]] inline void Terminal::wrap_if_past_end() {
    if (cursor_col_ >= cols_) {
        cursor_col_ = 0;
        line_feed();
    }
}

// Cells are written field by field: building a whole cell first and copying
// it makes every character wait on a store-forwarding stall.
void Terminal::print(char32_t ch) {
    wrap_if_past_end();
    TerminalCell& cell = *prepare_write(1);
    cell.fg = fg_;
    cell.ch = ch;
    cell.bold = bold_;
    ++cursor_col_;
}

[[gnu::always_inline]] inline void Terminal::print_run(std::span<const std::uint8_t> run) {
    print_cells(run);
}

void Terminal::print_run(std::span<const char32_t> run) { print_cells(run); }

template <class Char>
[[gnu::always_inline]] inline void Terminal::print_cells(std::span<const Char> run) {
    const std::optional<std::uint64_t> fg = fg_;
    const bool bold = bold_;
    while (!run.empty()) {
        wrap_if_past_end();
        const auto count = std::min<std::uint64_t>(run.size(), cols_ - cursor_col_);
        TerminalCell* cell = prepare_write(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            cell[i].fg = fg;
            cell[i].ch = run[i];
            cell[i].bold = bold;
        }
        cursor_col_ += count;
        run = run.subspan(count);
    }
}

// ---- C0 controls ------------------------------------------------------------

void Terminal::execute(std::uint8_t byte) {
    switch (byte) {
    case 0x08: backspace(); break;
    case 0x09: horizontal_tab(); break;
    case 0x0A:  // LF
    case 0x0B:  // VT
    case 0x0C:  // FF
        line_feed();
        break;
    case 0x0D: carriage_return(); break;
    default: break;  // BEL, NUL, SO, SI and the rest do nothing here
    }
}

void Terminal::backspace() { cursor_col_ = saturating_sub(cursor_col_, 1); }

// Stops are fixed every eight columns; the last column stops every tab.
void Terminal::horizontal_tab() {
    cursor_col_ = std::min((cursor_col_ & ~(kTabWidth - 1)) + kTabWidth, cols_ - 1);
}

void Terminal::carriage_return() { cursor_col_ = 0; }

// No scroll-back: the top row is lost. Its storage becomes the new bottom
// row, so scrolling allocates nothing.
void Terminal::line_feed() {
    if (cursor_row_ + 1 < rows_) {
        ++cursor_row_;
        return;
    }
    blank_from_[top_] = 0;  // the top row comes back as the bottom row
    top_ = top_ + 1 < rows_ ? top_ + 1 : 0;
}

// ---- control sequences ------------------------------------------------------

// Only the final byte selects the function: private markers and the ignore
// flag are not looked at, so CSI ? 2 J erases like CSI 2 J.
[[gnu::always_inline]] inline void Terminal::csi_dispatch(
    Parameters params, std::span<const std::uint8_t> /*intermediates*/, bool /*ignore*/,
    std::uint8_t final_byte) {
    switch (final_byte) {
    case 'A': cursor_up(first_param_or_one(params)); break;
    case 'B': cursor_down(first_param_or_one(params)); break;
    case 'C': cursor_forward(first_param_or_one(params)); break;
    case 'D': cursor_back(first_param_or_one(params)); break;
    case 'G': cursor_character_absolute(first_param_or_one(params)); break;
    case 'H':
    case 'f': cursor_position(params); break;
    case 'J': erase_in_display(params); break;
    case 'K': erase_in_line(params); break;
    case 'm': select_graphic_rendition(params); break;
    default: break;
    }
}

void Terminal::cursor_up(std::uint64_t n) { cursor_row_ = saturating_sub(cursor_row_, n); }

void Terminal::cursor_down(std::uint64_t n) { cursor_row_ = std::min(cursor_row_ + n, rows_ - 1); }

void Terminal::cursor_forward(std::uint64_t n) {
    cursor_col_ = std::min(cursor_col_ + n, cols_ - 1);
}

void Terminal::cursor_back(std::uint64_t n) { cursor_col_ = saturating_sub(cursor_col_, n); }

void Terminal::cursor_character_absolute(std::uint64_t n) {
    cursor_col_ = std::min(n - 1, cols_ - 1);
}

void Terminal::cursor_position(Parameters params) {
    cursor_row_ = std::min(param_or_one(params, 0) - 1, rows_ - 1);
    cursor_col_ = std::min(param_or_one(params, 1) - 1, cols_ - 1);
}

void Terminal::erase_in_display(Parameters params) {
    const std::uint16_t mode = first_param_or_zero(params);
    if (mode == 2 || mode == 3) {
        std::ranges::fill(blank_from_, 0);
    } else {
        // Modes 0 and 1 erase only the rest of the cursor row here.
        erase_to_end_of_row();
    }
}

void Terminal::erase_in_line(Parameters params) {
    if (first_param_or_zero(params) == 2) {
        blank_from_[grid_index(cursor_row_)] = 0;
    } else {
        erase_to_end_of_row();
    }
}

void Terminal::erase_to_end_of_row() {
    if (cursor_row_ >= rows_ || cursor_col_ >= cols_) return;
    std::uint64_t& blank_from = blank_from_[grid_index(cursor_row_)];
    blank_from = std::min(blank_from, cursor_col_);
}

// What one rendition value does to the pen, packed in one byte so that it is
// read with one load and applied without branches: output changes colour
// every few characters, and a chain of tests mispredicts on nearly every
// sequence.
namespace pen {
constexpr std::uint8_t kIndexMask = 0x0F;   // the palette index to set
constexpr std::uint8_t kSetsColour = 0x10;
constexpr std::uint8_t kKeepsColour = 0x20;
constexpr std::uint8_t kKeepsBold = 0x40;
constexpr std::uint8_t kBold = 0x80;

constexpr std::uint8_t kNothing = kKeepsColour | kKeepsBold;
constexpr std::uint8_t kReset = 0;
constexpr std::uint8_t kBoldOn = kKeepsColour | kBold;
constexpr std::uint8_t kBoldOff = kKeepsColour;
constexpr std::uint8_t kDefaultColour = kKeepsBold;
constexpr std::uint8_t colour(int index) {
    return static_cast<std::uint8_t>(kSetsColour | kKeepsBold | index);
}
}  // namespace pen

// Values past the end (such as 38;5's arguments above 107) do nothing.
constexpr std::size_t kRenditionCount = 108;

consteval std::array<std::uint8_t, kRenditionCount + 1> build_renditions() {
    std::array<std::uint8_t, kRenditionCount + 1> table{};
    table.fill(pen::kNothing);
    table[0] = pen::kReset;
    table[1] = pen::kBoldOn;
    table[22] = pen::kBoldOff;  // normal intensity
    table[39] = pen::kDefaultColour;
    for (int v = 30; v <= 37; ++v) table[v] = pen::colour(v - 30);
    for (int v = 90; v <= 97; ++v) table[v] = pen::colour(v - 82);
    // Background colours, extended colours, italic, underline, inverse and
    // the rest are not kept.
    return table;
}

constexpr auto kRenditions = build_renditions();

// No colour, then palette indexes 0-15.
constexpr std::size_t kPaletteSize = 16;
constexpr auto kPenColours = [] {
    std::array<std::optional<std::uint64_t>, kPaletteSize + 1> colours{};
    for (std::size_t i = 0; i < kPaletteSize; ++i) colours[i + 1] = i;
    return colours;
}();
static_assert(kRenditions[31] == (pen::kSetsColour | pen::kKeepsBold | 1));
static_assert((kRenditions[94] & pen::kIndexMask) == 12);
static_assert(kRenditions[41] == pen::kNothing && kRenditions[kRenditionCount] == pen::kNothing);

// Each parameter is judged by its first subparameter alone, so the arguments
// of an extended colour (38;5;n) are read as renditions of their own.
[[gnu::always_inline]] inline void Terminal::select_graphic_rendition(Parameters params) {
    if (params.empty()) {
        fg_.reset();
        bold_ = false;
        return;
    }
    // Flags as 0 or 1 in integers: bitwise operations on them stay branch-free.
    unsigned has_colour = fg_.has_value();
    std::uint64_t colour = fg_.value_or(0);
    unsigned bold = bold_;
    for (const Parameter& param : params) {
        const std::uint16_t value = param.empty() ? 0 : param[0];
        const unsigned change = kRenditions[std::min<std::size_t>(value, kRenditionCount)];
        const unsigned sets = (change & pen::kSetsColour) >> 4;
        const std::uint64_t replace = 0 - std::uint64_t{sets};
        colour = (colour & ~replace) | (change & pen::kIndexMask & replace);
        has_colour = (has_colour & ((change & pen::kKeepsColour) >> 5)) | sets;
        bold = (bold & ((change & pen::kKeepsBold) >> 6)) | ((change & pen::kBold) >> 7);
    }
    // One whole copy of a prepared pen colour: the print path reads the pen's
    // 16 bytes at once, which stalls when they were just written in parts.
    fg_ = kPenColours[has_colour * (std::min<std::uint64_t>(colour, kPaletteSize - 1) + 1)];
    bold_ = bold != 0;
}

}  // namespace ondrel::vt
