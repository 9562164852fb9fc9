#include "vt/terminal.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// ---- the pen ----------------------------------------------------------------

namespace {

namespace pen {
constexpr std::uint8_t kColourMask = 0x1F;  // 0: no colour, else palette index + 1
constexpr std::uint8_t kBoldShift = 5;
constexpr std::size_t kCodeCount = 64;
constexpr std::size_t kPaletteSize = 16;
}  // namespace pen

// No colour, then palette indexes 0-15; codes past them are never made.
constexpr auto kPenColours = [] {
    std::array<std::optional<std::uint64_t>, pen::kColourMask + 1> colours{};
    for (std::size_t i = 0; i < pen::kPaletteSize; ++i) colours[i + 1] = i;
    return colours;
}();

}  // namespace

const std::optional<std::uint64_t>& Terminal::fg() const {
    return kPenColours[pen_ & pen::kColourMask];
}

bool Terminal::bold() const { return (pen_ >> pen::kBoldShift) != 0; }

// ---- construction, feeding and settling --------------------------------------

Terminal::Terminal(std::uint64_t cols, std::uint64_t rows)
    : grid_(std::max<std::uint64_t>(rows, 1),
            std::vector<TerminalCell>(std::max<std::uint64_t>(cols, 1), kBlank)),
      cols_(std::max<std::uint64_t>(cols, 1)),
      rows_(std::max<std::uint64_t>(rows, 1)),
      blank_from_(rows_, cols_),
      ink_end_(rows_, 0),
      pending_(rows_ * kPendingPerRow),
      pending_count_(rows_, 0),
      blank_row_(cols_, kBlank) {}

void Terminal::feed(std::span<const std::uint8_t> bytes) {
    feed_end_ = bytes.data() + bytes.size();
    parser_.advance(*this, bytes);
    settle();
    feed_end_ = nullptr;
}

void Terminal::feed(std::string_view bytes) {
    feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

[[gnu::always_inline]] inline std::uint64_t Terminal::grid_index(std::uint64_t row) const {
    const std::uint64_t index = row + top_;
    return index < rows_ ? index : index - rows_;
}

namespace {

// One grid row's cells with where its blank tail starts and where its ink
// ends, taken into locals while a row is written: cell stores may alias any
// member, which would otherwise be read again after each of them.
struct RowState {
    TerminalCell* cells;
    std::uint64_t blank_from;
    std::uint64_t ink_end;

    // Cells from the ink end on are blank already: a row that scrolls in or
    // is erased usually held less than a full line, and the line written
    // over it covers most of that.
    void blank(const TerminalCell* blanks, std::uint64_t from, std::uint64_t to) {
        const std::uint64_t stop = std::min(to, ink_end);
        if (from < stop) std::copy_n(blanks, stop - from, cells + from);
        if (to >= ink_end) ink_end = std::min(ink_end, from);
    }

    // The cells from `col` on, for `count` writes of which `stored` (at
    // least `count`) may leave ink behind. A pending blank tail that starts
    // before `col` is written out up to it.
    [[gnu::always_inline]] TerminalCell* prepare(const TerminalCell* blanks, std::uint64_t col,
                                                 std::uint64_t count, std::uint64_t stored) {
        if (col > blank_from) blank(blanks, blank_from, col);
        blank_from = std::max(blank_from, col + count);
        ink_end = std::max(ink_end, col + stored);
        return cells + col;
    }
};

}  // namespace

[[gnu::always_inline]] inline TerminalCell* Terminal::prepare_write(std::uint64_t index,
                                                                    std::uint64_t col,
                                                                    std::uint64_t count,
                                                                    std::uint64_t stored) {
    RowState row{grid_[index].data(), blank_from_[index], ink_end_[index]};
    TerminalCell* cells = row.prepare(blank_row_.data(), col, count, stored);
    blank_from_[index] = row.blank_from;
    ink_end_[index] = row.ink_end;
    return cells;
}

void Terminal::settle() {
    for (std::uint64_t index = 0; index < rows_; ++index) {
        write_pending(index);
        if (blank_from_[index] < cols_) {
            blank(index, blank_from_[index], cols_);
            blank_from_[index] = cols_;
        }
    }
    if (top_ != 0) {
        std::rotate(grid_.begin(), grid_.begin() + static_cast<std::ptrdiff_t>(top_), grid_.end());
        std::rotate(ink_end_.begin(), ink_end_.begin() + static_cast<std::ptrdiff_t>(top_),
                    ink_end_.end());
        top_ = 0;
    }
}

void Terminal::blank(std::uint64_t index, std::uint64_t from, std::uint64_t to) {
    RowState row{grid_[index].data(), blank_from_[index], ink_end_[index]};
    row.blank(blank_row_.data(), from, to);
    ink_end_[index] = row.ink_end;
}

// ---- writing cells -----------------------------------------------------------

namespace {

// With libstdc++ on a little-endian machine a cell is three 64-bit words: the
// optional's value, its engaged flag (and padding), then `ch` in the low half
// and `bold` in the byte after it. Two cells are 48 bytes, written as three
// 16-byte stores: [value engaged] [last|ch0 value] [engaged last|ch1], where
// `last` is the bold word without its character. Each pen's three stores are
// made once, here.
#if defined(__GLIBCXX__) && defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ONDREL_VT_CELL_WORDS 1
static_assert(sizeof(std::optional<std::uint64_t>) == 16);

struct PenWords {
    alignas(16) std::array<std::uint64_t, 6> words;
};

constexpr auto kPenWords = [] {
    std::array<PenWords, pen::kCodeCount> table{};
    for (std::size_t code = 0; code < pen::kCodeCount; ++code) {
        const std::uint64_t colour = code & pen::kColourMask;
        const std::uint64_t value = colour == 0 ? 0 : colour - 1;
        const std::uint64_t engaged = colour == 0 ? 0 : 1;
        const std::uint64_t last = std::uint64_t{(code >> pen::kBoldShift) & 1} << 32;
        table[code].words = {value, engaged, last, value, engaged, last};
    }
    return table;
}();

struct PenStores {
    __m128i first, second, third;

    explicit PenStores(std::uint8_t code) {
        const auto* words = reinterpret_cast<const __m128i*>(kPenWords[code].words.data());
        first = _mm_load_si128(words);
        second = _mm_load_si128(words + 1);
        third = _mm_load_si128(words + 2);
    }

    // Cells `i` and `i` + 1.
    template <class Char>
    [[gnu::always_inline]] void write_pair(TerminalCell* cells, const Char* run,
                                           std::uint64_t i) const {
        auto* out = reinterpret_cast<__m128i*>(cells + i);
        const __m128i ch0 = _mm_cvtsi32_si128(static_cast<int>(run[i]));
        const __m128i ch1 = _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(run[i + 1])), 8);
        _mm_storeu_si128(out, first);
        _mm_storeu_si128(out + 1, _mm_or_si128(second, ch0));
        _mm_storeu_si128(out + 2, _mm_or_si128(third, ch1));
    }
};

// Exactly `count` cells, at least 1.
template <class Char>
[[gnu::always_inline]] inline void write_cells(TerminalCell* cells, const Char* run,
                                               std::uint64_t count, std::uint8_t code) {
    const PenStores pen(code);
    if (count == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), pen.first);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cells) + 1,
                         _mm_or_si128(pen.second, _mm_cvtsi32_si128(static_cast<int>(run[0]))));
        return;
    }
    // Pairs from the start, then the last pair again whatever the parity
    // (rewriting a cell with the same value is cheaper than a branch that the
    // run's length makes unpredictable).
    for (std::uint64_t i = 0; i + 2 <= count; i += 2) pen.write_pair(cells, run, i);
    pen.write_pair(cells, run, count - 2);
}

constexpr std::uint64_t kBlock = 8;

constexpr std::uint64_t round_up_to_block(std::uint64_t count) {
    return (count + kBlock - 1) & ~(kBlock - 1);
}

// `count` (at least 1) cells in whole blocks of eight: the cells and
// characters past `count` up to the next block must exist and the cells must
// be free to overwrite. Colourful output has short runs of varying length,
// and one block's fixed stores cost less than a mispredicted loop exit. A
// block's eight characters are widened together, each to the word that holds
// it with the bold flag above it; each cell is then one 16-byte store of the
// colour and one 8-byte store of that word.
[[gnu::always_inline]] inline void write_blocks(TerminalCell* cells, const std::uint8_t* run,
                                                std::uint64_t count, std::uint8_t code) {
    const __m128i colour = PenStores(code).first;  // [value engaged]
    const __m128i bold = _mm_set1_epi32((code >> pen::kBoldShift) & 1);
    const __m128i zero = _mm_setzero_si128();
    // Cells `at` and `at` + 1, whose last words are the two halves of `last`.
    auto write_pair = [colour](TerminalCell* at, __m128i last) {
        auto* out = reinterpret_cast<std::uint64_t*>(at);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), colour);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2), last);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3), colour);
        _mm_storeh_pd(reinterpret_cast<double*>(out + 5), _mm_castsi128_pd(last));
    };
    std::uint64_t i = 0;
    do {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(run + i));
        const __m128i chars16 = _mm_unpacklo_epi8(bytes, zero);
        const __m128i low = _mm_unpacklo_epi16(chars16, zero);
        const __m128i high = _mm_unpackhi_epi16(chars16, zero);
        write_pair(cells + i, _mm_unpacklo_epi32(low, bold));
        write_pair(cells + i + 2, _mm_unpackhi_epi32(low, bold));
        write_pair(cells + i + 4, _mm_unpacklo_epi32(high, bold));
        write_pair(cells + i + 6, _mm_unpackhi_epi32(high, bold));
        i += kBlock;
    } while (i < count);
}
#else
template <class Char>
void write_cells(TerminalCell* cells, const Char* run, std::uint64_t count, std::uint8_t code) {
    const std::optional<std::uint64_t>& fg = kPenColours[code & pen::kColourMask];
    const bool bold = (code >> pen::kBoldShift) != 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        cells[i].fg = fg;
        cells[i].ch = run[i];
        cells[i].bold = bold;
    }
}
#endif

}  // namespace

// Writes the runs noted for grid row `index`, in the order they were printed.
void Terminal::write_pending(std::uint64_t index) {
    std::uint32_t& count = pending_count_[index];
    if (count == 0) return;
    RowState row{grid_[index].data(), blank_from_[index], ink_end_[index]};
    const TerminalCell* const blanks = blank_row_.data();
    [[maybe_unused]] const std::uint64_t cols = cols_;
    [[maybe_unused]] const std::uint8_t* const feed_end = feed_end_;
    const PendingRun* run = pending_.data() + index * kPendingPerRow;
    for (const PendingRun* const end = run + count; run != end; ++run) {
#if defined(ONDREL_VT_CELL_WORDS)
        // Cells past the run's end are free to overwrite when they lie in the
        // row's blank tail, which is rewritten before anything reads it.
        const std::uint64_t whole = round_up_to_block(run->count);
        if (run->col + run->count >= row.blank_from && run->col + whole <= cols &&
            static_cast<std::uint64_t>(feed_end - run->text) >= whole) {
            write_blocks(row.prepare(blanks, run->col, run->count, whole), run->text, run->count,
                         static_cast<std::uint8_t>(run->pen));
            continue;
        }
#endif
        write_cells(row.prepare(blanks, run->col, run->count, run->count), run->text, run->count,
                    static_cast<std::uint8_t>(run->pen));
    }
    blank_from_[index] = row.blank_from;
    ink_end_[index] = row.ink_end;
    count = 0;
}

void Terminal::discard_pending(std::uint64_t index) { pending_count_[index] = 0; }

// ---- printing ---------------------------------------------------------------

[[gnu::always_inline]] inline void Terminal::wrap_if_past_end() {
    if (cursor_col_ >= cols_) {
        cursor_col_ = 0;
        line_feed();
    }
}

void Terminal::print(char32_t ch) { print_cells(std::span<const char32_t>(&ch, 1)); }

// `count` is at least 1 and fits the cursor row.
[[gnu::always_inline]] inline void Terminal::note_run(const std::uint8_t* text,
                                                      std::uint64_t count) {
    const std::uint64_t index = grid_index(cursor_row_);
    std::uint32_t& noted = pending_count_[index];
    if (noted == kPendingPerRow) write_pending(index);
    pending_[index * kPendingPerRow + noted++] =
        PendingRun{text, cursor_col_, static_cast<std::uint32_t>(count), pen_};
}

// The parser's ASCII runs lie in the chunk being fed, which outlives the notes.
[[gnu::always_inline]] inline void Terminal::print_run(std::span<const std::uint8_t> run) {
    constexpr std::uint64_t kMaxNoted = 0xFFFFFFFF;
    // Most runs fit the rest of the row (none fits a cursor past its end).
    if (run.size() <= std::min(cols_ - cursor_col_, kMaxNoted)) [[likely]] {
        note_run(run.data(), run.size());
        cursor_col_ += run.size();
        return;
    }
    while (!run.empty()) {
        wrap_if_past_end();
        const auto count = std::min({std::uint64_t{run.size()}, cols_ - cursor_col_, kMaxNoted});
        note_run(run.data(), count);
        cursor_col_ += count;
        run = run.subspan(count);
    }
}

void Terminal::print_run(std::span<const char32_t> run) { print_cells(run); }

template <class Char>
[[gnu::always_inline]] inline void Terminal::print_cells(std::span<const Char> run) {
    while (!run.empty()) {
        wrap_if_past_end();
        const std::uint64_t index = grid_index(cursor_row_);
        write_pending(index);
        const auto count = std::min<std::uint64_t>(run.size(), cols_ - cursor_col_);
        write_cells(prepare_write(index, cursor_col_, count, count), run.data(), count, pen_);
        cursor_col_ += count;
        run = run.subspan(count);
    }
}

// ---- C0 controls ------------------------------------------------------------

[[gnu::always_inline]] inline void Terminal::execute(std::uint8_t byte) {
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
    // The top row comes back as the bottom row; what was noted for it is lost.
    discard_pending(top_);
    blank_from_[top_] = 0;
    top_ = top_ + 1 < rows_ ? top_ + 1 : 0;
}

// ---- control sequences ------------------------------------------------------

// Only the final byte selects the function: private markers and the ignore
// flag are not looked at, so CSI ? 2 J erases like CSI 2 J.
[[gnu::always_inline]] inline void Terminal::csi_dispatch(
    Parameters params, std::span<const std::uint8_t> /*intermediates*/, bool /*ignore*/,
    std::uint8_t final_byte) {
    // Renditions outnumber every other function in real output.
    if (final_byte == 'm') [[likely]] {
        select_graphic_rendition(params);
        return;
    }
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
        std::ranges::fill(pending_count_, 0);
        std::ranges::fill(blank_from_, 0);
    } else {
        // Modes 0 and 1 erase only the rest of the cursor row here.
        erase_to_end_of_row();
    }
}

void Terminal::erase_in_line(Parameters params) {
    if (first_param_or_zero(params) == 2) {
        const std::uint64_t index = grid_index(cursor_row_);
        discard_pending(index);
        blank_from_[index] = 0;
    } else {
        erase_to_end_of_row();
    }
}

void Terminal::erase_to_end_of_row() {
    if (cursor_row_ >= rows_ || cursor_col_ >= cols_) return;
    const std::uint64_t index = grid_index(cursor_row_);
    write_pending(index);
    std::uint64_t& blank_from = blank_from_[index];
    blank_from = std::min(blank_from, cursor_col_);
}

namespace {

// What one rendition value does to the pen code: the bits it keeps and the
// bits it sets, applied without branches (output changes colour every few
// characters, and a chain of tests mispredicts on nearly every sequence).
struct PenChange {
    std::uint8_t keep;
    std::uint8_t set;
};

namespace pen {
constexpr std::uint8_t kBold = 1 << kBoldShift;
constexpr std::uint8_t kAll = kColourMask | kBold;

constexpr PenChange kNothing{kAll, 0};
constexpr PenChange kReset{0, 0};
constexpr PenChange kBoldOn{kColourMask, kBold};
constexpr PenChange kBoldOff{kColourMask, 0};
constexpr PenChange kDefaultColour{kBold, 0};
constexpr PenChange colour(int index) { return {kBold, static_cast<std::uint8_t>(index + 1)}; }
}  // namespace pen

// Values past the end (such as 38;5's arguments above 107) do nothing.
constexpr std::size_t kRenditionCount = 108;

consteval std::array<PenChange, kRenditionCount + 1> build_renditions() {
    std::array<PenChange, kRenditionCount + 1> table{};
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
static_assert(kRenditions[31].set == 2 && kRenditions[31].keep == pen::kBold);
static_assert(kRenditions[94].set == 13);
static_assert(kRenditions[41].keep == pen::kAll && kRenditions[kRenditionCount].keep == pen::kAll);

[[gnu::always_inline]] inline PenChange rendition(std::uint16_t value) {
    return kRenditions[std::min<std::size_t>(value, kRenditionCount)];
}

[[gnu::always_inline]] constexpr std::uint8_t changed(std::uint8_t code, PenChange change) {
    return static_cast<std::uint8_t>((code & change.keep) | change.set);
}

// `first`, then `second`, as one change.
constexpr PenChange then(PenChange first, PenChange second) {
    return {static_cast<std::uint8_t>(first.keep & second.keep), changed(first.set, second)};
}

// What a whole CSI ... m does to any pen, from each parameter's first
// subparameter (`first` reads it); CSI m resets.
template <class Values, class First>
[[gnu::always_inline]] inline PenChange combined_renditions(const Values& values, First first) {
    if (values.empty()) return pen::kReset;
    PenChange all = pen::kNothing;
    for (const auto& value : values) all = then(all, rendition(first(value)));
    return all;
}

// Multiplicative hashing: the top bits of the product depend on every byte.
template <std::size_t Slots>
std::size_t remembered_slot(const ParameterText& text) {
    static_assert(std::has_single_bit(Slots));
    constexpr std::uint64_t kFactor = 0x9E3779B97F4A7C15u;
    constexpr int kShift = 64 - std::countr_zero(Slots);
    return static_cast<std::size_t>(((text.low ^ std::rotl(text.high, 29)) * kFactor) >> kShift);
}

}  // namespace

// Each parameter is judged by its first subparameter alone, so the arguments
// of an extended colour (38;5;n) are read as renditions of their own.
[[gnu::always_inline]] inline void Terminal::select_graphic_rendition(Parameters params) {
    pen_ = changed(pen_, combined_renditions(params, [](const Parameter& param) {
                       return param.empty() ? std::uint16_t{0} : param[0];
                   }));
}

[[gnu::always_inline]] inline bool Terminal::known_renditions(ParameterText text) {
    const RememberedRenditions& known = remembered_[remembered_slot<kRememberedRenditions>(text)];
    if (known.text != text) return false;
    pen_ = changed(pen_, {known.keep, known.set});
    return true;
}

[[gnu::always_inline]] inline void Terminal::renditions(std::span<const std::uint16_t> values,
                                                        ParameterText text) {
    const PenChange change = combined_renditions(values, [](std::uint16_t value) { return value; });
    pen_ = changed(pen_, change);
    remembered_[remembered_slot<kRememberedRenditions>(text)] = {text, change.keep, change.set};
}

}  // namespace ondrel::vt
