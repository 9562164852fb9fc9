#include "vt/terminal.hpp"

#include <algorithm>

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
      rows_(std::max<std::uint64_t>(rows, 1)) {}

void Terminal::feed(std::span<const std::uint8_t> bytes) { parser_.advance(*this, bytes); }

void Terminal::feed(std::string_view bytes) {
    feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// ---- printing ---------------------------------------------------------------

void Terminal::wrap_if_past_end() {
    if (cursor_col_ >= cols_) {
        cursor_col_ = 0;
        line_feed();
    }
}

void Terminal::print(char32_t ch) {
    wrap_if_past_end();
    grid_[cursor_row_][cursor_col_] = TerminalCell{fg_, ch, bold_};
    ++cursor_col_;
}

void Terminal::print_ascii(std::span<const std::uint8_t> run) {
    const TerminalCell pen{fg_, U' ', bold_};
    while (!run.empty()) {
        wrap_if_past_end();
        const auto count = std::min<std::uint64_t>(run.size(), cols_ - cursor_col_);
        TerminalCell* cell = grid_[cursor_row_].data() + cursor_col_;
        for (std::uint64_t i = 0; i < count; ++i) {
            cell[i] = pen;
            cell[i].ch = run[i];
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
    std::rotate(grid_.begin(), grid_.begin() + 1, grid_.end());
    std::ranges::fill(grid_.back(), kBlank);
}

// ---- control sequences ------------------------------------------------------

// Only the final byte selects the function: private markers and the ignore
// flag are not looked at, so CSI ? 2 J erases like CSI 2 J.
void Terminal::csi_dispatch(Parameters params, std::span<const std::uint8_t> /*intermediates*/,
                            bool /*ignore*/, std::uint8_t final_byte) {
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
        for (auto& row : grid_) std::ranges::fill(row, kBlank);
    } else {
        // Modes 0 and 1 erase only the rest of the cursor row here.
        erase_to_end_of_row();
    }
}

void Terminal::erase_in_line(Parameters params) {
    if (first_param_or_zero(params) == 2) {
        std::ranges::fill(grid_[cursor_row_], kBlank);
    } else {
        erase_to_end_of_row();
    }
}

void Terminal::erase_to_end_of_row() {
    if (cursor_row_ >= rows_ || cursor_col_ >= cols_) return;
    auto& row = grid_[cursor_row_];
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(cursor_col_), row.end(), kBlank);
}

// Each parameter is judged by its first subparameter alone, so the arguments
// of an extended colour (38;5;n) are read as renditions of their own.
void Terminal::select_graphic_rendition(Parameters params) {
    if (params.empty()) {
        fg_.reset();
        bold_ = false;
        return;
    }
    for (const Parameter& param : params) {
        const std::uint16_t value = param.empty() ? 0 : param[0];
        if (value == 0) {
            fg_.reset();
            bold_ = false;
        } else if (value == 1) {
            bold_ = true;
        } else if (value == 22) {
            bold_ = false;
        } else if (value == 39) {
            fg_.reset();
        } else if (value >= 30 && value <= 37) {
            fg_ = value - 30u;
        } else if (value >= 90 && value <= 97) {
            fg_ = value - 82u;
        }
        // Background, extended colours, italic, underline and the rest are not kept.
    }
}

}  // namespace ondrel::vt
