/*
 * Feeds byte strings to a Terminal and checks the grid, cursor and pen they leave behind, plus a
 * few direct calls of first_param_or_one. Small helpers turn a row into text, read the cursor as
 * one value and build the escape sequence that places it, so a test reads as input followed by
 * expected screen. Tables of named cases drive the parameterised suites for tabs, cursor moves,
 * renditions and ignored sequences. The later tests compare whole snapshots, because the state
 * must not depend on how the bytes were cut into chunks. Tests build their own terminals, so no
 * screen state passes between them.
 */
#include "vt/terminal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::vt {
namespace {

// The row's characters, trailing blanks cut; non-ASCII shown as '?'.
std::string row_text(const Terminal& terminal, std::uint64_t row) {
    std::string out;
    for (const TerminalCell& cell : terminal.grid()[row]) {
        out += cell.ch < 0x80 ? static_cast<char>(cell.ch) : '?';
    }
    // For a row with no other character than spaces, find_last_not_of gives npos, and npos + 1
    // wraps to 0, so the result is the empty string. Colour and boldness are lost here, so tests
    // that care about style compare cells instead.
    return out.substr(0, out.find_last_not_of(' ') + 1);
}

bool all_blank(const Terminal& terminal) {
    for (const auto& row : terminal.grid()) {
        for (const TerminalCell& cell : row) {
            // Blank means equal to a default cell in colour and boldness too, so a space printed
            // with a coloured pen would count as not blank.
            if (cell != TerminalCell{}) return false;
        }
    }
    return true;
}

struct Cursor {
    std::uint64_t col;
    std::uint64_t row;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

// GoogleTest uses this operator to show both cursors when an EXPECT_EQ fails.
std::ostream& operator<<(std::ostream& os, const Cursor& c) {
    return os << "col " << c.col << " row " << c.row;
}

// The column can equal the width: after 80 characters on an 80-column row it is 80, one past the
// last cell, until the next printed character wraps.
Cursor cursor_of(const Terminal& t) { return {t.cursor_col(), t.cursor_row()}; }

// Puts the cursor at a 0-based place through the parser.
std::string move_to(std::uint64_t col, std::uint64_t row) {
    // The sequence takes the row first and counts from 1, so move_to(3, 5) gives ESC [ 6 ; 4 H.
    // The terminal clamps the place to the grid, so this cannot put the cursor past the last
    // column.
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// Only the first subparameter of the first parameter counts: {7, 9} followed by {3} gives 7. An
// empty list, a parameter without subparameters and an explicit 0 give 1, and a 0 does not make
// the search go on to the 3 after it.
TEST(FirstParamOrOne, ReadsTheFirstSubparameterWithZeroAndMissingAsOne) {
    const std::uint16_t zero[] = {0};
    const std::uint16_t seven_nine[] = {7, 9};
    const std::uint16_t three[] = {3};
    const Parameter none[] = {Parameter{}};
    const Parameter zero_first[] = {Parameter(zero), Parameter(three)};
    const Parameter seven_first[] = {Parameter(seven_nine), Parameter(three)};
    EXPECT_EQ(first_param_or_one(Parameters{}), 1);
    EXPECT_EQ(first_param_or_one(none), 1);
    EXPECT_EQ(first_param_or_one(zero_first), 1);
    EXPECT_EQ(first_param_or_one(seven_first), 7);
}

TEST(Terminal, NewRaisesZeroSizesToOneAndStartsBlank) {
    const Terminal tiny(0, 0);
    EXPECT_EQ(tiny.cols(), 1u);
    EXPECT_EQ(tiny.rows(), 1u);
    // These are assertions that stop the test, since the next lines index into the grid.
    ASSERT_EQ(tiny.grid().size(), 1u);
    ASSERT_EQ(tiny.grid()[0].size(), 1u);

    const Terminal t(80, 24);
    ASSERT_EQ(t.grid().size(), 24u);
    for (const auto& row : t.grid()) EXPECT_EQ(row.size(), 80u);
    EXPECT_TRUE(all_blank(t));
    EXPECT_EQ(cursor_of(t), (Cursor{0, 0}));
    EXPECT_EQ(t.fg(), std::nullopt);
    EXPECT_FALSE(t.bold());
    EXPECT_EQ(t.grid()[0][0].ch, U' ');
}

// Filling the row leaves the cursor at column 80 of row 0 with row 1 untouched. The wrap is put
// off until "y" arrives, which lands in column 0 of row 1 and leaves the cursor at column 1.
TEST(Terminal, WrapsOnlyAtTheNextPrintedCharacter) {
    Terminal t(80, 24);
    t.feed(std::string(80, 'x'));
    EXPECT_EQ(cursor_of(t), (Cursor{80, 0}));
    EXPECT_EQ(row_text(t, 1), "");

    t.feed("y");
    EXPECT_EQ(cursor_of(t), (Cursor{1, 1}));
    EXPECT_EQ(t.grid()[1][0].ch, U'y');
    EXPECT_EQ(row_text(t, 0), std::string(80, 'x'));
}

TEST(Terminal, WrapOnTheLastRowScrolls) {
    Terminal t(4, 2);
    // "abcd" fills the bottom row, so the next character has to wrap where there is no row below.
    // The grid scrolls, "top" is lost, "abcd" moves up to row 0 and the new character starts row
    // 1.
    t.feed("top\r\nabcd");
    EXPECT_EQ(cursor_of(t), (Cursor{4, 1}));
    t.feed("\xc3\xa9");  // the wrapping character may be any character
    EXPECT_EQ(row_text(t, 0), "abcd");
    EXPECT_EQ(t.grid()[1][0].ch, U'\u00e9');
    EXPECT_EQ(cursor_of(t), (Cursor{1, 1}));
}

TEST(Terminal, LongRunWrapsAcrossSeveralRows) {
    Terminal t(5, 3);
    // Seventeen letters at five a row need four rows: abcde, fghij, klmno and pq. The grid has
    // three, so the last wrap scrolls abcde away.
    t.feed("abcdefghijklmnopq");
    EXPECT_EQ(row_text(t, 0), "fghij");
    EXPECT_EQ(row_text(t, 1), "klmno");
    EXPECT_EQ(row_text(t, 2), "pq");
    EXPECT_EQ(cursor_of(t), (Cursor{2, 2}));
}

TEST(Terminal, CarriageReturnAndBackspacePastTheEndStayOnTheRow) {
    Terminal t(80, 24);
    t.feed(std::string(80, 'x') + "\r");
    EXPECT_EQ(cursor_of(t), (Cursor{0, 0}));

    // Backspace from column 80 goes to 79, the last real cell, and the pending wrap is gone. At
    // column 0 it stays put and does not climb to the row above.
    t.feed(std::string(80, 'x') + "\b");
    EXPECT_EQ(cursor_of(t), (Cursor{79, 0}));
    t.feed("\r\b");
    EXPECT_EQ(cursor_of(t), (Cursor{0, 0}));
}

TEST(Terminal, LineFeedOnTheLastRowScrollsWithoutScrollBack) {
    Terminal t(10, 3);
    // The pen is red and bold when the scroll happens, so the check on row 2 shows that a row
    // scrolled in gets default cells and not the pen's style.
    t.feed("\x1b[31;1mone\r\ntwo\r\nthree");
    t.feed("\n");
    EXPECT_EQ(row_text(t, 0), "two");
    EXPECT_EQ(row_text(t, 1), "three");
    EXPECT_EQ(row_text(t, 2), "");
    for (const TerminalCell& cell : t.grid()[2]) EXPECT_EQ(cell, TerminalCell{});
    EXPECT_EQ(cursor_of(t), (Cursor{5, 2}));  // a line feed keeps the column
    EXPECT_EQ(t.grid().size(), 3u);
}

// Scrolls inside one chunk and the writes after them must land on the rows
// that the screen shows, in order.
TEST(Terminal, ManyScrollsInOneChunkKeepRowOrder) {
    Terminal t(10, 3);
    // Seven lines on three rows scroll four times and leave 5, 6 and 7. X then replaces the 5, the
    // erase clears the 6, and Y goes after the 7. If rows were addressed by their place before the
    // scrolls, these writes would hit the wrong lines.
    t.feed("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\x1b[1;1HX\x1b[2;1H\x1b[2K\x1b[3;2HY");
    EXPECT_EQ(row_text(t, 0), "X");
    EXPECT_EQ(row_text(t, 1), "");
    EXPECT_EQ(row_text(t, 2), "7Y");
    EXPECT_EQ(cursor_of(t), (Cursor{2, 2}));

    t.feed("\n\n\n\n");  // more scrolls than rows
    for (std::uint64_t row = 0; row < 3; ++row) EXPECT_EQ(row_text(t, row), "") << row;
    t.feed("z\x1b[2J");
    EXPECT_TRUE(all_blank(t));
}

TEST(Terminal, VerticalTabAndFormFeedAreLineFeeds) {
    Terminal t(10, 5);
    t.feed("ab\x0b\x0c\n");
    EXPECT_EQ(cursor_of(t), (Cursor{2, 3}));
}

TEST(Terminal, OtherControlsDoNothing) {
    Terminal t(10, 5);
    // The length of 7 is given because the string holds a NUL, at which a plain C string would
    // end. The literal is split before "b" because b is a hex digit and would be taken into the
    // \x7f escape.
    t.feed(std::string_view("a\x07\x00\x0e\x0f\x7f" "b", 7));
    EXPECT_EQ(row_text(t, 0), "ab");
    EXPECT_EQ(cursor_of(t), (Cursor{2, 0}));
}

struct TabCase {
    std::uint64_t from;
    std::uint64_t to;
};

// Stops lie every 8 columns. From 72 the next would be 80, which is off the row, so the cursor
// stops at 79; a cursor already past the end at 80 comes back to 79.
class TabStops : public testing::TestWithParam<TabCase> {};

TEST_P(TabStops, MoveToTheNextStopOrTheLastColumn) {
    Terminal t(80, 24);
    // Cursor positioning clamps to column 79, so the only way to reach column 80 is to print a
    // full row.
    if (GetParam().from == 80) {
        t.feed(std::string(80, 'x'));  // past the last column
    } else {
        t.feed(move_to(GetParam().from, 3));
    }
    t.feed("\t");
    EXPECT_EQ(t.cursor_col(), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(Terminal, TabStops,
                         testing::Values(TabCase{0, 8}, TabCase{3, 8}, TabCase{7, 8},
                                         TabCase{8, 16}, TabCase{75, 79}, TabCase{72, 79},
                                         TabCase{79, 79}, TabCase{80, 79}));

struct MoveCase {
    std::string_view name;
    Cursor start;
    std::string_view sequence;
    Cursor expected;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class CursorMoves : public testing::TestWithParam<MoveCase> {};

TEST_P(CursorMoves, DefaultAndClampParameters) {
    Terminal t(80, 24);
    // The start is reached through the H sequence, so a fault in absolute positioning would make
    // the relative moves fail as well.
    t.feed(move_to(GetParam().start.col, GetParam().start.row));
    t.feed(GetParam().sequence);
    EXPECT_EQ(cursor_of(t), GetParam().expected);
}

// Expected cursors count from 0 while the sequences count from 1, so 20G gives column 19 and 5;10H
// gives column 9, row 4. Counts of 0 or none move by one, and moves past an edge stop there. In
// 3:9;4:9H the values after the colons are dropped, leaving row 3 and column 4. A leading ?
// changes nothing, so ?2A still moves up two.
INSTANTIATE_TEST_SUITE_P(
    Terminal, CursorMoves,
    testing::Values(
        MoveCase{"up_default", {5, 5}, "\x1b[A", {5, 4}},
        MoveCase{"up_zero_is_one", {5, 5}, "\x1b[0A", {5, 4}},
        MoveCase{"up_stops_at_top", {5, 2}, "\x1b[5A", {5, 0}},
        MoveCase{"down", {5, 5}, "\x1b[3B", {5, 8}},
        MoveCase{"down_stops_at_bottom", {5, 5}, "\x1b[99B", {5, 23}},
        MoveCase{"forward", {5, 5}, "\x1b[C", {6, 5}},
        MoveCase{"forward_stops_at_last_column", {5, 5}, "\x1b[500C", {79, 5}},
        MoveCase{"back", {5, 5}, "\x1b[2D", {3, 5}},
        MoveCase{"back_stops_at_zero", {5, 5}, "\x1b[65535D", {0, 5}},
        MoveCase{"column", {5, 5}, "\x1b[20G", {19, 5}},
        MoveCase{"column_default", {5, 5}, "\x1b[G", {0, 5}},
        MoveCase{"column_clamped", {5, 5}, "\x1b[200G", {79, 5}},
        MoveCase{"position", {0, 0}, "\x1b[5;10H", {9, 4}},
        MoveCase{"position_empty_row", {3, 3}, "\x1b[;5H", {4, 0}},
        MoveCase{"position_row_only", {3, 3}, "\x1b[7H", {0, 6}},
        MoveCase{"position_zeros", {3, 3}, "\x1b[0;0H", {0, 0}},
        MoveCase{"position_clamped", {0, 0}, "\x1b[999;999H", {79, 23}},
        MoveCase{"position_home", {40, 12}, "\x1b[H", {0, 0}},
        MoveCase{"position_hvp", {0, 0}, "\x1b[3;4f", {3, 2}},
        MoveCase{"subparameter_read", {0, 0}, "\x1b[3:9;4:9H", {3, 2}},
        MoveCase{"private_marker_ignored", {5, 5}, "\x1b[?2A", {5, 3}},
        MoveCase{"unknown_finals_do_nothing", {5, 5}, "\x1b[3E\x1b[2F\x1b[4d\x1b[2L\x1b[S",
                 {5, 5}}));

// Modes 2 and 3 clear the grid and leave the cursor where it was, at column 2 of row 1, instead of
// sending it home. The private marker makes no difference.
TEST(Terminal, EraseInDisplayWholeGridModes) {
    for (std::string_view seq : {"\x1b[2J", "\x1b[3J", "\x1b[?2J"}) {
        Terminal t(10, 4);
        t.feed("aaaa\r\nbbbb\r\ncccc\x1b[2;3H");
        t.feed(seq);
        EXPECT_TRUE(all_blank(t)) << seq;
        EXPECT_EQ(cursor_of(t), (Cursor{2, 1})) << seq;
    }
}

// Every mode here, 1 and the unknown 7 included, acts as an erase from the cursor to the end of
// its row. With the cursor at column 2, "bbbb" becomes "bb" and the rows above and below stay
// whole.
TEST(Terminal, EraseInDisplayOtherModesEraseTheRestOfTheRowOnly) {
    for (std::string_view seq : {"\x1b[J", "\x1b[0J", "\x1b[1J", "\x1b[7J"}) {
        Terminal t(10, 4);
        t.feed("aaaa\r\nbbbb\r\ncccc\x1b[2;3H");
        t.feed(seq);
        EXPECT_EQ(row_text(t, 0), "aaaa") << seq;
        EXPECT_EQ(row_text(t, 1), "bb") << seq;
        EXPECT_EQ(row_text(t, 2), "cccc") << seq;
        EXPECT_EQ(cursor_of(t), (Cursor{2, 1})) << seq;
    }
}

// Mode 1 gives the same result as mode 0: the cells from the cursor on are cleared and "ab" stays.
// Only mode 2 clears the cells before the cursor too. No mode moves the cursor.
TEST(Terminal, EraseInLine) {
    struct EraseCase {
        std::string_view sequence;
        std::string_view row;
    };
    for (const auto& [seq, expected] : {EraseCase{"\x1b[K", "ab"}, EraseCase{"\x1b[0K", "ab"},
                                        EraseCase{"\x1b[1K", "ab"}, EraseCase{"\x1b[2K", ""}}) {
        Terminal t(10, 4);
        t.feed("above\r\nabcdef\r\nbelow\x1b[2;3H");
        t.feed(seq);
        EXPECT_EQ(row_text(t, 0), "above") << seq;
        EXPECT_EQ(row_text(t, 1), expected) << seq;
        EXPECT_EQ(row_text(t, 2), "below") << seq;
        EXPECT_EQ(cursor_of(t), (Cursor{2, 1})) << seq;
    }
}

// Erasing and then printing further right in the same chunk must leave the
// cells in between blank, and printing inside the erased part keeps the rest
// of it blank.
TEST(Terminal, PrintingAfterAnEraseInTheSameChunk) {
    Terminal t(10, 2);
    // The erase leaves "ab", x goes to column 5 and y to column 3, which gives "ab y x". The old d
    // to j must not show through in columns 2 and 4.
    t.feed("abcdefghij\x1b[1;3H\x1b[K\x1b[1;6Hx\x1b[1;4Hy");
    EXPECT_EQ(row_text(t, 0), "ab y x");
    t.feed("\x1b[2;1Hlower\x1b[2;2H\x1b[2K\x1b[2;8Hz");
    EXPECT_EQ(row_text(t, 1), "       z");
    // Whole cells are compared, since row_text would not show a leftover colour or boldness.
    for (std::uint64_t col : {0, 3, 4, 6, 8, 9}) EXPECT_EQ(t.grid()[1][col], TerminalCell{}) << col;
}

TEST(Terminal, ErasingResetsTheCellStyleAndIgnoresThePen) {
    Terminal t(10, 2);
    // The text is bold green and the pen turns yellow just before the erase. Erased cells must
    // have neither style, while the "a" left of the cursor keeps colour 2 and its boldness.
    t.feed("\x1b[1;32mabcd\x1b[1;2H\x1b[33m\x1b[K");
    EXPECT_EQ(t.grid()[0][0], (TerminalCell{2, U'a', true}));
    EXPECT_EQ(t.grid()[0][1], TerminalCell{});
    EXPECT_EQ(t.grid()[0][3], TerminalCell{});
}

// The cursor stands at column 4, past the last cell, so there is nothing to its right to erase.
// The "d" must survive, and the wrap stays pending.
TEST(Terminal, EraseToEndOfRowPastTheLastColumnDoesNothing) {
    Terminal t(4, 2);
    t.feed("abcd\x1b[K");
    EXPECT_EQ(row_text(t, 0), "abcd");
    EXPECT_EQ(cursor_of(t), (Cursor{4, 0}));
}

// Runs of every length up to a row, ASCII and decoded UTF-8, written into a
// row that already holds other cells: each written cell carries the pen, and
// the cells after the run keep what they held.
TEST(Terminal, RunsOfAnyLengthWriteExactlyTheirCells) {
    for (std::uint64_t length = 1; length <= 12; ++length) {
        for (bool utf8 : {false, true}) {
            Terminal t(12, 2);
            // The row is first filled with plain magenta dots (35 gives colour 5), then the pen
            // becomes bold bright blue (94 gives colour 12). A cell written with the wrong pen, or
            // one touched beyond the run, therefore shows up.
            t.feed("\x1b[35m" + std::string(12, '.') + "\x1b[1;1H\x1b[1;94m");
            std::string run;
            for (std::uint64_t i = 0; i < length; ++i) {
                // The UTF-8 character takes two bytes but one cell, so the cursor must move by
                // characters and not by bytes.
                run += utf8 ? std::string("\xc3\xa9") : std::string(1, static_cast<char>('a' + i));
            }
            t.feed(run);
            for (std::uint64_t col = 0; col < 12; ++col) {
                const TerminalCell expected =
                    col < length ? TerminalCell{12, utf8 ? U'\u00e9' : U'a' + char32_t(col), true}
                                 : TerminalCell{5, U'.', false};
                EXPECT_EQ(t.grid()[0][col], expected) << length << (utf8 ? " utf8 " : " ascii ") << col;
            }
            // At length 12 this also checks that a run filling the row leaves the cursor past the
            // end without wrapping.
            EXPECT_EQ(t.cursor_col(), length);
        }
    }
}

struct PenCase {
    std::string_view name;
    std::string_view sequence;
    // Colours 30 to 37 are stored as 0 to 7 and 90 to 97 as 8 to 15; nullopt is the default
    // colour.
    std::optional<std::uint64_t> fg;
    bool bold;
};

void PrintTo(const PenCase& c, std::ostream* os) { *os << c.name; }

class Renditions : public testing::TestWithParam<PenCase> {};

// Each alone in its chunk and followed by text (which the parser reads
// sequences in differently).
TEST_P(Renditions, SetThePenOneParameterAtATime) {
    for (const std::string& tail : {std::string(), "\r" + std::string(30, '.')}) {
        Terminal t(80, 24);
        t.feed(std::string(GetParam().sequence) + tail);
        EXPECT_EQ(t.fg(), GetParam().fg) << tail.size();
        EXPECT_EQ(t.bold(), GetParam().bold) << tail.size();
    }
}

// Parameters are read one by one, each with its own effect. In 38;5;34 the 38 and 5 do nothing and
// the 34 sets colour 4; in 38;5;1 the 1 sets bold. Written with colons, 38:5:31 is a single
// parameter of which only the 38 is read, so the pen stays as it was. In 31;32;1;0;33 the 0 wipes
// what came before and the 33 leaves colour 3, not bold.
INSTANTIATE_TEST_SUITE_P(
    Terminal, Renditions,
    testing::Values(
        PenCase{"bold_and_red", "\x1b[1;31m", 1, true},
        PenCase{"normal_intensity_keeps_colour", "\x1b[1;31m\x1b[22m", 1, false},
        PenCase{"default_colour_keeps_bold", "\x1b[1;31m\x1b[39m", std::nullopt, true},
        PenCase{"reset", "\x1b[1;31m\x1b[0m", std::nullopt, false},
        PenCase{"no_parameter_resets", "\x1b[1;31m\x1b[m", std::nullopt, false},
        PenCase{"empty_parameter_resets", "\x1b[1;31m\x1b[;m", std::nullopt, false},
        PenCase{"bright", "\x1b[94m", 12, false},
        PenCase{"bright_range", "\x1b[90m\x1b[97m", 15, false},
        PenCase{"dark_range", "\x1b[37m\x1b[30m", 0, false},
        PenCase{"background_ignored", "\x1b[41m\x1b[107m\x1b[49m", std::nullopt, false},
        PenCase{"background_keeps_the_pen", "\x1b[1;31m\x1b[41m", 1, true},
        PenCase{"extended_index_one_is_bold", "\x1b[38;5;1m", std::nullopt, true},
        PenCase{"extended_index_read_as_colour", "\x1b[38;5;34m", 4, false},
        PenCase{"only_first_subparameter_read", "\x1b[38:5:31m", std::nullopt, false},
        PenCase{"subparameter_form_of_colour", "\x1b[31:1m", 1, false},
        PenCase{"later_wins", "\x1b[31;32;1;0;33m", 3, false},
        PenCase{"italic_underline_inverse_ignored", "\x1b[3;4;7m", std::nullopt, false},
        PenCase{"private_marker_ignored", "\x1b[?1m", std::nullopt, true}));

// A cell keeps the pen in force when it was printed. The 22 takes away only the boldness, so "B"
// is still colour 1, and "c" is back to the default after the empty reset.
TEST(Terminal, PenAppliesToLaterCharactersOnly) {
    Terminal t(80, 24);
    t.feed("a\x1b[1;31m" "A\x1b[22m" "B\x1b[m" "c");
    EXPECT_EQ(t.grid()[0][0], (TerminalCell{std::nullopt, U'a', false}));
    EXPECT_EQ(t.grid()[0][1], (TerminalCell{1, U'A', true}));
    EXPECT_EQ(t.grid()[0][2], (TerminalCell{1, U'B', false}));
    EXPECT_EQ(t.grid()[0][3], (TerminalCell{std::nullopt, U'c', false}));
}

TEST(Terminal, EveryCharacterTakesOneCell) {
    Terminal t(80, 24);
    // A CJK character and an emoji take one cell each, not two. The combining accent gets a cell
    // of its own instead of joining the "a", and the invalid byte 0xff becomes U+FFFD, so the
    // cursor ends at column 5.
    t.feed("\xe6\xbc\xa2\xf0\x9f\x98\x80" "a\xcc\x81\xff");
    EXPECT_EQ(t.grid()[0][0].ch, U'\u6f22');
    EXPECT_EQ(t.grid()[0][1].ch, U'\U0001F600');
    EXPECT_EQ(t.grid()[0][2].ch, U'a');
    EXPECT_EQ(t.grid()[0][3].ch, U'\u0301');
    EXPECT_EQ(t.grid()[0][4].ch, U'\uFFFD');
    EXPECT_EQ(t.cursor_col(), 5u);
}

// Grid, cursor and pen together, for comparing whole terminal states.
struct Snapshot {
    std::vector<std::vector<TerminalCell>> grid;
    Cursor cursor;
    std::optional<std::uint64_t> fg;
    bool bold;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The snapshot owns its grid, so it stays as it was when the terminal is fed again.
// IgnoredSequences relies on this to compare before and after.
Snapshot snapshot(const Terminal& t) { return {t.grid(), cursor_of(t), t.fg(), t.bold()}; }

TEST(Terminal, ChunkSplitAnywhereGivesTheSameState) {
    // The stream mixes multi-byte characters, a title string, sequences with several parameters, a
    // wrap, a tab and enough line feeds to scroll, so cuts fall inside unfinished characters and
    // sequences as well as between them.
    const std::string stream =
        "\x1b[2J\x1b[H\x1b[1;34mhello \xe2\x82\xac w\xc3\xb6rld\x1b[0m\r\n"
        "\x1b]0;user@host: ~\x07$ ls\r\n\x1b[38;5;1mx\x1b[39m\ty\x1b[5;70H"
        "a long line that wraps past the last column of the terminal\x1b[K"
        "\x1b[3A\x1b[10D\xf0\x9f\x98\x80\x1b[?25l\x1b[2K\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
        "bottom\x1b[22;31m!";
    Terminal whole(80, 24);
    whole.feed(stream);
    const Snapshot expected = snapshot(whole);

    // Cuts run from 1 to size - 1, so both parts hold at least one byte. The first mismatch stops
    // the test, and its message names the cut.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        Terminal split(80, 24);
        split.feed(std::string_view(stream).substr(0, cut));
        split.feed(std::string_view(stream).substr(cut));
        ASSERT_EQ(snapshot(split), expected) << "cut at " << cut;
    }
    Terminal bytewise(80, 24);
    for (char c : stream) bytewise.feed(std::string_view(&c, 1));
    EXPECT_EQ(snapshot(bytewise), expected);
}

// Output that overwrites, erases and scrolls rows within one chunk, against
// the same bytes fed one at a time (each its own chunk).
struct ChunkCase {
    std::string_view name;
    std::uint64_t cols;
    std::uint64_t rows;
    std::string before;  // fed first, as a chunk of its own
    std::string stream;
    // One string for each row, top to bottom, in the form row_text gives.
    std::vector<std::string> expected;
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class WithinOneChunk : public testing::TestWithParam<ChunkCase> {};

TEST_P(WithinOneChunk, GivesWhatByteByByteFeedingGives) {
    const ChunkCase& c = GetParam();
    Terminal whole(c.cols, c.rows);
    whole.feed(c.before);
    whole.feed(c.stream);
    Terminal bytewise(c.cols, c.rows);
    for (char byte : c.before + c.stream) bytewise.feed(std::string_view(&byte, 1));
    // Comparing the two ways of feeding covers style and cursor as well. The literal rows below
    // are needed too, because both terminals could be wrong in the same way.
    EXPECT_EQ(snapshot(whole), snapshot(bytewise));
    // The loop indexes expected by row, so a case with too few strings must stop here.
    ASSERT_EQ(c.expected.size(), c.rows);
    for (std::uint64_t row = 0; row < c.rows; ++row) {
        EXPECT_EQ(row_text(whole, row), c.expected[row]) << "row " << row;
    }
}

// Twenty one-character runs, the pen changing between them.
std::string styled_letters(char first) {
    std::string out;
    for (int i = 0; i < 20; ++i) {
        // Even letters are bold with colour 0, 2, 4 or 6 and odd ones follow a reset, so
        // neighbours always differ in style and cannot share one run.
        out += i % 2 == 0 ? "\x1b[1;3" + std::to_string(i % 8) + "m" : std::string("\x1b[m");
        out += static_cast<char>(first + i);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, WithinOneChunk,
    testing::Values(
        ChunkCase{"shorter_line_over_longer", 20, 3, "", "abcdefghijklmnop\rXY",
                  {"XYcdefghijklmnop", "", ""}},
        ChunkCase{"over_an_earlier_chunk", 20, 3, "abcdefghijklmnop", "\rXY\x1b[1;10HZ",
                  {"XYcdefghiZklmnop", "", ""}},
        ChunkCase{"short_run_then_next_line", 20, 3, "", "abc\r\nzzzzz", {"abc", "zzzzz", ""}},
        ChunkCase{"erase_after_overwrite", 20, 3, "", "abcdefgh\r\x1b[3Cx\x1b[K",
                  {"abcx", "", ""}},
        ChunkCase{"erase_line_then_print", 20, 3, "", "abcdefgh\x1b[2Kxy", {"        xy", "", ""}},
        ChunkCase{"erase_display_then_print", 20, 3, "", "abc\r\ndef\x1b[2Jgh", {"", "   gh", ""}},
        ChunkCase{"lines_of_varied_length_scroll_away", 20, 3, "",
                  "1111\r\n2222222\r\n33\r\n4444444444\r\n55555\r\n6",
                  {"4444444444", "55555", "6"}},
        ChunkCase{"scrolled_in_row_keeps_its_gap_blank", 20, 3, "",
                  "xxxxxxxxxxxxxxxxxxxx\r\n\n\n\tab", {"", "", "        ab"}},
        ChunkCase{"earlier_rows_scroll_in_blank", 20, 3, "full row one\r\nfull row two\r\nthree",
                  "\r\n\n\n\x1b[3;5Hx", {"", "", "    x"}},
        ChunkCase{"utf8_between_ascii_runs", 20, 3, "", "ab\xc3\xa9" "cd\rX\x1b[4G\xc3\xa9",
                  {"Xb??d", "", ""}},
        ChunkCase{"wraps_through_the_rows", 4, 2, "", "abcdefghijk", {"efgh", "ijk"}},
        ChunkCase{"runs_near_the_last_column", 20, 3, "", "\x1b[17Gabc\x1b[1;19Hde\x1b[2;18Hfghij",
                  {"                abde", "                 fgh", "ij"}},
        ChunkCase{"many_runs_on_one_row", 20, 3, "",
                  styled_letters('a') + "\r" + styled_letters('A'),
                  {"ABCDEFGHIJKLMNOPQRST", "", ""}},
        ChunkCase{"many_runs_then_erase", 20, 3, "",
                  styled_letters('a') + "\x1b[1;12H\x1b[K" + styled_letters('A') + "z",
                  {"abcdefghijkABCDEFGHI", "JKLMNOPQRSTz", ""}}));

// A row that gets more runs than fit in a short buffer before the chunk ends
// still gives every cell the pen it was printed with.
TEST(Terminal, RunsKeepTheirPenWhenARowHoldsMany) {
    Terminal t(40, 2);
    std::string stream;
    for (int i = 0; i < 40; ++i) {
        // Boldness stays on until it is cleared, so letters that are not bold must send 22. The
        // letter at column i gets colour i % 8 and is bold when i is a multiple of 3.
        stream += std::string(i % 3 == 0 ? "\x1b[1;" : "\x1b[22;") + std::to_string(30 + i % 8);
        stream += "m";
        stream += static_cast<char>('a' + i % 26);
    }
    stream += "\x1b[1;11H\x1b[m" "0123456789";  // overwrites columns 10-19 unstyled
    t.feed(stream);
    for (std::uint64_t col = 0; col < 40; ++col) {
        const TerminalCell expected =
            col >= 10 && col < 20
                ? TerminalCell{std::nullopt, U'0' + char32_t(col - 10), false}
                : TerminalCell{col % 8, U'a' + char32_t(col % 26), col % 3 == 0};
        EXPECT_EQ(t.grid()[0][col], expected) << col;
    }
}

// Rendition sequences seen before are applied from memory: more texts
// than are remembered, each coming back several times, whatever came between,
// must still give every character the pen that reading the values gives.
TEST(Terminal, RepeatedRenditionsGiveWhatTheirValuesGive) {
    // Some texts differ but mean the same, such as 1;31, 01;31 and 31;1, while 38;5;1 and 38:5:1
    // look alike and differ in effect: the first sets bold, the second nothing.
    std::vector<std::string> texts = {"", "0", ";", "1", "22", "39", "1;31", "01;31", "31;1",
                                      "0;1;33;44", "38;5;1", "38:5:1", "97;1", ":3", "4::1;22"};
    for (int value = 0; value < 110; ++value) texts.push_back(std::to_string(value));
    for (int value = 0; value < 256; ++value) texts.push_back("38;5;" + std::to_string(value));
    for (int value = 30; value < 38; ++value) texts.push_back("1;" + std::to_string(value) + ";49");
    std::string stream;
    std::uint64_t letters = 0;
    // A different order each round (steps prime to the count), so that each
    // text follows others.
    for (const std::size_t step : {1, 3, 7}) {
        // With no common factor, i * step modulo the count visits each text once a round. With
        // one, some texts would repeat and others be left out, so a change to the list that breaks
        // this stops the test.
        ASSERT_EQ(std::gcd(step, texts.size()), 1u);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string& text = texts[(i * step) % texts.size()];
            stream += "\x1b[" + text + "m" + static_cast<char>('a' + letters % 26);
            ++letters;
        }
    }
    stream += std::string(30, ' ');
    // The single row is wide enough for each letter and the 30 closing spaces, so nothing wraps or
    // scrolls and the cell of every letter is still there to compare.
    Terminal whole(letters + 30, 1);
    whole.feed(stream);
    Terminal bytewise(letters + 30, 1);
    for (char byte : stream) bytewise.feed(std::string_view(&byte, 1));
    EXPECT_EQ(snapshot(whole), snapshot(bytewise));
}

class IgnoredSequences : public testing::TestWithParam<std::string_view> {};

TEST_P(IgnoredSequences, LeaveGridCursorAndPenAlone) {
    Terminal t(20, 5);
    // The pen is bold magenta and the cursor at column 3 of row 1, all away from their defaults,
    // so a sequence that resets the style, homes the cursor or clears text would be noticed.
    t.feed("first\r\n\x1b[1;35msecond\x1b[2;4H");
    const Snapshot before = snapshot(t);
    t.feed(GetParam());
    EXPECT_EQ(snapshot(t), before);
}

// The splits in "\x1b" "c" and "\x1b" "7" keep the hex digit after the escape out of it. The list
// also has malformed input: 1?5A has its marker after a digit, and the CAN byte \x18 cuts a
// sequence short. The NUL needs an explicit length, or the view would be empty.
INSTANTIATE_TEST_SUITE_P(
    Terminal, IgnoredSequences,
    testing::Values("\x1b[?25l", "\x1b[?1049h", "\x1b[1;24r", "\x1b" "c", "\x1bM", "\x1b" "7",
                    "\x1b(B", "\x1b]0;window title\x07", "\x1b]2;title\x1b\\",
                    "\x1b]8;;http://example.test\x1b\\", "\x1bP1$qm\x1b\\", "\x1b_private\x1b\\",
                    "\x1b[6n", "\x1b[c", "\x1b[>c", "\x1b[5S", "\x1b[2T", "\x1b[3L", "\x1b[2M",
                    "\x1b[4P", "\x1b[4h", "\x1b[1 q", "\x1b[!p", "\x1b[1?5A",
                    "\x1b[12\x18", "\x07", std::string_view("\x00", 1)));

}  // namespace
}  // namespace ondrel::vt
