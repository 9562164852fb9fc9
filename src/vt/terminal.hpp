#pragma once
// The terminal emulator of an SSH session: a fixed grid of character cells
// with a cursor and a pen (optional palette index, bold), fed with the bytes
// the server writes. It implements printing with automatic wrap, BS, HT, LF,
// VT, FF and CR, cursor movement, erase in display and line, and a few
// graphic renditions; every other sequence is parsed and dropped. It never
// answers the server. Not thread-safe: fed and read on the UI thread.

#include "vt/parameters.hpp"
#include "vt/parser.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ondrel::vt {

struct TerminalCell {
    std::optional<std::uint64_t> fg;  // palette index; absent: the default foreground
    char32_t ch = U' ';
    bool bold = false;

    friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// 16 bytes of optional 64-bit index, 4 of character, 1 of bold and 3 of
// padding. Every printed character writes one cell, erasing and scrolling
// copy blank cells, and the painter copies the grid, so this size is what each
// of them costs per cell; growing it must be a deliberate choice.
static_assert(sizeof(TerminalCell) == 24);

class Terminal {
public:
    // A grid of `rows` × `cols` blank cells; a 0 is raised to 1. The cursor
    // starts at column 0, row 0, the pen with no colour and bold off.
    Terminal(std::uint64_t cols, std::uint64_t rows);

    // Rows top to bottom, each exactly `cols()` cells, left to right.
    [[nodiscard]] const std::vector<std::vector<TerminalCell>>& grid() const { return grid_; }
    [[nodiscard]] std::uint64_t cols() const { return cols_; }
    [[nodiscard]] std::uint64_t rows() const { return rows_; }
    // At most `cols()`: equal to it after a character was printed in the last
    // column, until the next printed character wraps.
    [[nodiscard]] std::uint64_t cursor_col() const { return cursor_col_; }
    [[nodiscard]] std::uint64_t cursor_row() const { return cursor_row_; }
    // The pen, applied to characters printed from now on.
    [[nodiscard]] const std::optional<std::uint64_t>& fg() const;
    [[nodiscard]] bool bold() const;

    // Feeds the next chunk of server output; sequences and characters split
    // across chunks are completed by the following chunk.
    void feed(std::span<const std::uint8_t> bytes);
    void feed(std::string_view bytes);

private:
    template <std::size_t>
    friend class Parser;

    // Parser callbacks.
    void print(char32_t ch);
    void print_run(std::span<const std::uint8_t> run);
    void print_run(std::span<const char32_t> run);
    template <class Char>
    void print_cells(std::span<const Char> run);
    void execute(std::uint8_t byte);
    void csi_dispatch(Parameters params, std::span<const std::uint8_t> intermediates,
                      bool ignore, std::uint8_t final_byte);
    // CSI ... m: what the text did before, or the values and the text.
    [[nodiscard]] bool known_renditions(ParameterText text);
    void renditions(std::span<const std::uint16_t> first_subparameters, ParameterText text);

    // Control functions.
    void backspace();                                  // BS
    void horizontal_tab();                             // HT
    void carriage_return();                            // CR
    void cursor_up(std::uint64_t n);                   // CUU
    void cursor_down(std::uint64_t n);                 // CUD
    void cursor_forward(std::uint64_t n);              // CUF
    void cursor_back(std::uint64_t n);                 // CUB
    void cursor_character_absolute(std::uint64_t n);   // CHA
    void cursor_position(Parameters params);           // CUP and HVP
    void erase_in_display(Parameters params);          // ED
    void erase_in_line(Parameters params);             // EL
    void select_graphic_rendition(Parameters params);  // SGR

    void line_feed();
    void erase_to_end_of_row();
    void wrap_if_past_end();

    // Inside a chunk, scrolling moves a ring offset instead of the rows,
    // erasing only records where a row's blank tail starts, and runs of ASCII
    // text are only noted (where in the chunk, where on the row, which pen).
    // The notes and tails are written out, and the row order restored, once at
    // the end of the chunk, so rows that scroll away before then cost nothing
    // but their notes. Anything else that touches a row writes its notes first.
    // Pens and counts are noted as words: a byte store may alias any member,
    // which the compiler would then read again.
    struct PendingRun {
        const std::uint8_t* text;  // in the chunk being fed
        std::uint64_t col;
        std::uint32_t count;
        std::uint32_t pen;
    };
    static constexpr std::size_t kPendingPerRow = 16;

    [[nodiscard]] std::uint64_t grid_index(std::uint64_t row) const;
    void note_run(const std::uint8_t* text, std::uint64_t count);
    void write_pending(std::uint64_t index);
    void discard_pending(std::uint64_t index);
    TerminalCell* prepare_write(std::uint64_t index, std::uint64_t col, std::uint64_t count,
                                std::uint64_t stored);
    void settle();
    void blank(std::uint64_t index, std::uint64_t from, std::uint64_t to);

    std::vector<std::vector<TerminalCell>> grid_;
    std::uint64_t cols_;
    std::uint64_t rows_;
    std::uint64_t cursor_col_ = 0;
    std::uint64_t cursor_row_ = 0;
    // The pen's colour and bold flag as one code: 0 for no colour or the
    // palette index + 1 in the low five bits, bold above them. Cells are
    // written from a table of ready-made cell words indexed by it.
    std::uint8_t pen_ = 0;
    Parser<> parser_;
    std::uint64_t top_ = 0;                     // grid index of the top row during a feed
    std::vector<std::uint64_t> blank_from_;     // per grid index: cells from here on are blank
    std::vector<std::uint64_t> ink_end_;        // per grid index: cells from here on hold blanks
    std::vector<PendingRun> pending_;           // kPendingPerRow per grid index
    std::vector<std::uint32_t> pending_count_;  // per grid index
    std::vector<TerminalCell> blank_row_;       // copied from, which beats filling
    const std::uint8_t* feed_end_ = nullptr;    // end of the chunk being fed

    // What recent rendition sequences did to the pen, by their parameter
    // text: pen code becomes (code & keep) | set. One entry per slot of the
    // text's hash, the latest text winning; enough slots that the few dozen
    // texts of a colour scheme seldom share one.
    struct RememberedRenditions {
        ParameterText text;
        std::uint8_t keep = 0;
        std::uint8_t set = 0;
    };
    static constexpr std::size_t kRememberedRenditions = 256;
    std::array<RememberedRenditions, kRememberedRenditions> remembered_{};
};

}  // namespace ondrel::vt
