/*
 * Feeds byte strings to a terminal escape-sequence parser and compares the callbacks it makes,
 * written out as lines of text, with expected lists. A recorder turns each callback into one line,
 * and a helper runs a fresh parser over a whole input in a single chunk, which serves the
 * table-driven cases and is the reference for several later tests. Those later tests split the
 * same bytes differently, vary what follows a sequence, or swap in receivers with more or fewer
 * callbacks. A parser keeps its state between calls to advance, so chunks of one stream must go to
 * the same parser in order.
 */
#include "vt/parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::vt {
namespace {

// Digits come out lowest first and are put at the front, with zeros added up to the width: 0xE9 at
// width 4 gives "00E9". Wider values are not cut, so 0x1F600 gives all five digits.
std::string hex(std::uint32_t value, std::size_t width) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0 || out.size() < width);
    return out;
}

// Brackets separate parameters and colons separate the subparameters within one, as in
// "[38:2:10:20:30][1]". An empty list gives an empty string, which is why sequences without
// parameters are expected as "csi  ''" with two spaces.
std::string describe(Parameters params) {
    std::string out;
    for (const Parameter& param : params) {
        out += '[';
        for (std::size_t i = 0; i < param.size(); ++i) {
            if (i != 0) out += ':';
            out += std::to_string(param[i]);
        }
        out += ']';
    }
    return out;
}

// Bytes are copied unchanged, so UTF-8 inside a string has to match byte for byte in the expected
// line.
std::string text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Records every callback as one line; ASCII runs are recorded per character so
// that the fast path and the table path compare equal.
struct Recorder {
    // Kept in the order of the calls; the tests compare this whole list, so a change in any line's
    // format has to be made in the expected strings too.
    std::vector<std::string> events;

    // Characters from space to tilde are shown as themselves, everything else as a code point, so
    // a replacement character reads "print U+FFFD".
    void print(char32_t ch) {
        if (ch >= 0x20 && ch < 0x7F) {
            events.push_back(std::string("print ") + static_cast<char>(ch));
        } else {
            events.push_back("print U+" + hex(ch, 4));
        }
    }
    // Each byte goes through print as its own character, so a run may only hold single-byte
    // characters; the overload below takes code points that are already decoded.
    void print_run(std::span<const std::uint8_t> run) {
        for (std::uint8_t byte : run) print(byte);
    }
    void print_run(std::span<const char32_t> run) {
        for (char32_t ch : run) print(ch);
    }
    void execute(std::uint8_t byte) { events.push_back("execute " + hex(byte, 2)); }
    // The word "ignore" appears only when the flag is set, just before the final byte: "csi [1] '
    // !' ignore p". The parser still makes the call in that case, and a receiver must look at the
    // flag itself.
    void csi_dispatch(Parameters params, std::span<const std::uint8_t> intermediates, bool ignore,
                      std::uint8_t final_byte) {
        events.push_back("csi " + describe(params) + " '" + text(intermediates) + "' " +
                         (ignore ? "ignore " : "") + static_cast<char>(final_byte));
    }
    void esc_dispatch(std::span<const std::uint8_t> intermediates, bool ignore,
                      std::uint8_t final_byte) {
        events.push_back("esc '" + text(intermediates) + "' " + (ignore ? "ignore " : "") +
                         static_cast<char>(final_byte));
    }
    // Each parameter stands in angle brackets, and the last word tells whether BEL or another
    // terminator ended the string.
    void osc_dispatch(std::span<const std::span<const std::uint8_t>> params, bool bell_terminated) {
        std::string line = "osc";
        for (auto param : params) line += " <" + text(param) + ">";
        events.push_back(line + (bell_terminated ? " bel" : " st"));
    }
    // Opens a device control string; put then records its data bytes one at a time and unhook
    // closes it, also when the string is cancelled.
    void hook(Parameters params, std::span<const std::uint8_t> intermediates, bool ignore,
              std::uint8_t final_byte) {
        events.push_back("hook " + describe(params) + " '" + text(intermediates) + "' " +
                         (ignore ? "ignore " : "") + static_cast<char>(final_byte));
    }
    void put(std::uint8_t byte) { events.push_back("put " + hex(byte, 2)); }
    void unhook() { events.push_back("unhook"); }
};

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Parser and recorder are new on each call, so nothing carries over from one input to the next,
// and a sequence left unfinished at the end of the input adds no line for itself.
std::vector<std::string> parse(std::string_view input) {
    Parser<> parser;
    Recorder recorder;
    parser.advance(recorder, bytes_of(input));
    return recorder.events;
}

// The name is only a view and must refer to storage that outlives the case, such as a literal. An
// input written as a plain literal would end at its first zero byte.
struct Case {
    std::string_view name;
    std::string input;
    std::vector<std::string> events;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Printing just the name keeps raw escape bytes out of the test output.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParserCases : public testing::TestWithParam<Case> {};

// Comparing the full lists makes an extra, missing or reordered callback fail, so cases that
// expect something to be dropped need no check of their own.
TEST_P(ParserCases, DeliversCallbacksInStreamOrder) {
    EXPECT_EQ(parse(GetParam().input), GetParam().events);
}

// Count 3 gives ESC "[1;2;3m". The last number gets no separator, because a trailing one would add
// a zero parameter.
std::string many_params(int count) {
    std::string s = "\x1b[";
    for (int i = 1; i <= count; ++i) s += std::to_string(i) + (i == count ? "" : ";");
    return s + "m";
}

// Matches what describe gives for parameters with a single value each: 1 to 3 becomes "[1][2][3]".
std::string describe_range(int first, int last) {
    std::string out;
    for (int i = first; i <= last; ++i) out += "[" + std::to_string(i) + "]";
    return out;
}

// A malformed sequence is swallowed up to its final byte: in "1?hA" the h makes no callback and A
// prints. A control inside runs at once without ending the number, so "2\r3" executes 0D first and
// still yields 23. Some literals are split in two because a hex escape takes every hex digit after
// it; "\x18A" would be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Csi, ParserCases,
    testing::Values(
        Case{"no_parameters", "\x1b[m", {"csi  '' m"}},
        Case{"empty_first_reads_zero", "\x1b[;5H", {"csi [0][5] '' H"}},
        Case{"trailing_separator_adds_zero", "\x1b[1;H", {"csi [1][0] '' H"}},
        Case{"subparameters", "\x1b[38:2:10:20:30;1m", {"csi [38:2:10:20:30][1] '' m"}},
        Case{"empty_subparameter", "\x1b[4::1m", {"csi [4:0:1] '' m"}},
        Case{"private_marker", "\x1b[?25l", {"csi [25] '?' l"}},
        Case{"marker_and_intermediate", "\x1b[?1$p", {"csi [1] '?$' p"}},
        Case{"value_saturates", "\x1b[99999999A", {"csi [65535] '' A"}},
        Case{"third_intermediate_sets_ignore", "\x1b[1 !\"p", {"csi [1] ' !' ignore p"}},
        Case{"marker_after_parameter_drops_it", "\x1b[1?hA", {"print A"}},
        Case{"parameter_after_intermediate_drops_it", "\x1b[ 1hA", {"print A"}},
        Case{"control_inside_runs_in_place", "\x1b[1;2\r3H",
             {"execute 0D", "csi [1][23] '' H"}},
        Case{"cancel_aborts", "\x1b[12\x18" "A", {"execute 18", "print A"}},
        Case{"substitute_aborts", "\x1b[12\x1a" "A", {"execute 1A", "print A"}},
        Case{"escape_restarts", "\x1b[12\x1b[3A", {"csi [3] '' A"}},
        Case{"del_ignored_inside", "\x1b[1\x7f" "2A", {"csi [12] '' A"}},
        Case{"high_byte_ignored_inside", "\x1b[1\xc3" "2A", {"csi [12] '' A"}}));

// Going past 32 parameters does not lose the sequence: the first 32 are delivered with the ignore
// flag set, and the rest are dropped.
INSTANTIATE_TEST_SUITE_P(
    Limits, ParserCases,
    testing::Values(
        Case{"thirty_two_parameters_kept", many_params(32),
             {"csi " + describe_range(1, 32) + " '' m"}},
        Case{"thirty_third_sets_ignore", many_params(40),
             {"csi " + describe_range(1, 32) + " '' ignore m"}}));

// With ESC backslash as terminator, the ESC already ends the string and the backslash then arrives
// as an escape sequence of its own, hence the extra "esc '' \" line. A cancelled OSC is never
// dispatched, whereas a cancelled DCS, already hooked, is unhooked before the cancel byte
// executes.
INSTANTIATE_TEST_SUITE_P(
    EscapeOscDcs, ParserCases,
    testing::Values(
        Case{"esc_final", "\x1b" "c", {"esc '' c"}},
        Case{"esc_intermediate", "\x1b(B", {"esc '(' B"}},
        Case{"esc_control_inside", "\x1b(\nB", {"execute 0A", "esc '(' B"}},
        Case{"osc_bell", "\x1b]0;title\x07", {"osc <0> <title> bel"}},
        Case{"osc_string_terminator", "\x1b]2;a;b\x1b\\", {"osc <2> <a> <b> st", "esc '' \\"}},
        Case{"osc_keeps_utf8", "\x1b]2;\xc3\xa9\x07", {"osc <2> <\xc3\xa9> bel"}},
        Case{"osc_cancelled", "\x1b]2;x\x18" "A", {"execute 18", "print A"}},
        Case{"osc_ignores_controls", "\x1b]2;a\nb\x07", {"osc <2> <ab> bel"}},
        Case{"dcs_passthrough", "\x1bP1$qm\x1b\\",
             {"hook [1] '$' q", "put 6D", "unhook", "esc '' \\"}},
        Case{"dcs_cancelled", "\x1bPqab\x18", {"hook  '' q", "put 61", "put 62", "unhook",
                                               "execute 18"}},
        Case{"apc_dropped", "\x1b_anything\x1b\\A", {"esc '' \\", "print A"}},
        Case{"sos_dropped", "\x1bXx\x07y\x1b\\", {"esc '' \\"}}));

// A valid beginning that is cut short gives one U+FFFD, however many bytes it had, and the byte
// that broke it is then read afresh: E2 82 "A" gives U+FFFD and A. Where the second byte can't
// follow the lead, as in E0 80 80, each byte gets its own U+FFFD. C2 9B decodes to a C1 control
// and is dropped without starting a control sequence, so the A after it prints.
INSTANTIATE_TEST_SUITE_P(
    Utf8, ParserCases,
    testing::Values(
        Case{"two_bytes", "\xc3\xa9", {"print U+00E9"}},
        Case{"three_bytes", "\xe2\x82\xac", {"print U+20AC"}},
        Case{"four_bytes", "\xf0\x9f\x98\x80", {"print U+1F600"}},
        Case{"highest_scalar", "\xf4\x8f\xbf\xbf", {"print U+10FFFF"}},
        Case{"stray_continuation", "\x80" "A", {"print U+FFFD", "print A"}},
        Case{"truncated_by_ascii", "\xe2\x82" "A", {"print U+FFFD", "print A"}},
        Case{"truncated_by_control", "\xe2\n", {"print U+FFFD", "execute 0A"}},
        Case{"truncated_by_escape", "\xe2\x82\x1b[A", {"print U+FFFD", "csi  '' A"}},
        Case{"truncated_by_lead", "\xe2\xc3\xa9", {"print U+FFFD", "print U+00E9"}},
        Case{"overlong_two_bytes", "\xc0\xaf", {"print U+FFFD", "print U+FFFD"}},
        Case{"overlong_three_bytes", "\xe0\x80\x80",
             {"print U+FFFD", "print U+FFFD", "print U+FFFD"}},
        Case{"surrogate", "\xed\xa0\x80", {"print U+FFFD", "print U+FFFD", "print U+FFFD"}},
        Case{"beyond_unicode", "\xf4\x90\x80\x80",
             {"print U+FFFD", "print U+FFFD", "print U+FFFD", "print U+FFFD"}},
        Case{"impossible_lead", "\xf5" "A", {"print U+FFFD", "print A"}},
        Case{"c1_control_dropped", "\xc2\x9b" "A", {"print A"}},
        Case{"del_dropped", "a\x7f" "b", {"print a", "print b"}}));

TEST(Parser, EveryChunkingGivesTheSameCallbacks) {
    // Mixes the states a chunk border can fall into: multi-byte characters, one of them left
    // unfinished before a carriage return, string sequences, a long printable run, and parameter
    // lists of more than 32 values with both separators.
    const std::string_view stream =
        "ab\xc3\xa9\x1b[1;38:5:2m\xf0\x9f\x98\x80\x1b]0;t\x07\x1bP1q\x9c\x1b\\\x1b(B"
        "\xe2\x82\r\nlong enough to take the vector path\x1b[?25l\x1b[1;2;3;4;5;6;7;8;9;10;11;12;"
        "13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31;32;33;34m\x1b[1:2:3:4:5:6:7:8:9:"
        "10:11:12:13:14:15:16:17:18:19:20:21:22:23:24:25:26:27:28:29:30:31:32:33;34:35:36:37:38:39:"
        "40:41:42:43:44:45:46:47:48:49:50:51:52:53:54:55:56:57:58:59:60:61:62:63:64:65:66:67;1H";
    const auto whole = parse(stream);
    // Both parts are non-empty at every cut. A cut between C3 and A9, for instance, must still
    // give a single U+00E9, so the half-read character has to survive in the parser.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        Parser<> parser;
        Recorder recorder;
        parser.advance(recorder, bytes_of(stream.substr(0, cut)));
        parser.advance(recorder, bytes_of(stream.substr(cut)));
        EXPECT_EQ(recorder.events, whole) << "cut at " << cut;
    }
    Parser<> parser;
    Recorder recorder;
    // One byte per call puts a chunk border at every position at once, which a single cut can't
    // do.
    for (char c : stream) parser.advance(recorder, bytes_of(std::string_view(&c, 1)));
    EXPECT_EQ(recorder.events, whole);
}

// Numbers are read several bytes at a time when enough of the chunk follows
// and byte by byte near its end; both must agree.
TEST(Parser, NumbersReadTheSameWhateverFollows) {
    struct NumberCase {
        std::string digits;
        std::string parameter;
    };
    const NumberCase cases[] = {
        {"0", "[0]"},          {"7", "[7]"},         {"42", "[42]"},
        {"0001", "[1]"},       {"65535", "[65535]"}, {"65536", "[65535]"},
        {"1234567", "[65535]"}, {"12345678", "[65535]"}, {"123456789012", "[65535]"},
    };
    for (const auto& [digits, parameter] : cases) {
        // The empty tail puts the final byte at the very end of the chunk; the ten letters leave
        // bytes to read ahead into, and must then be printed untouched.
        for (const std::string tail : {"", "abcdefghij"}) {
            std::vector<std::string> expected{"csi " + parameter + " '' A"};
            for (char c : tail) expected.push_back(std::string("print ") + c);
            EXPECT_EQ(parse("\x1b[" + digits + "A" + tail), expected) << digits << " " << tail;
            // The same number as a parameter, then as both halves of a subparameter pair. For 42
            // the expected text is "[42]" + "[42" + ":" + "42]", giving "[42][42:42]". Only the
            // first event is compared, since the tail's prints follow it.
            EXPECT_EQ(parse("\x1b[" + digits + ";" + digits + ":" + digits + "A" + tail).front(),
                      "csi " + parameter + parameter.substr(0, parameter.size() - 1) + ":" +
                          parameter.substr(1) + " '' A")
                << digits << " " << tail;
        }
    }
}

// A control sequence followed by enough of its chunk is read in one go; one
// that ends its chunk byte by byte. Both must give the same callbacks.
TEST(Parser, ControlSequencesReadTheSameWhateverFollows) {
    const std::string_view sequences[] = {
        "\x1b[m", "\x1b[0m", "\x1b[;5H", "\x1b[1;H", "\x1b[;m", "\x1b[38:2:10:20:30;1m",
        "\x1b[4::1m", "\x1b[:m", "\x1b[1:;2m", "\x1b[?25l", "\x1b[>c", "\x1b[?1$p", "\x1b[1 q",
        "\x1b[99999999A", "\x1b[123456789A", "\x1b[00000031m", "\x1b[65535;65536m",
        "\x1b[;;;;;;;;;;;;;;;m",      // sixteen values, all empty
        "\x1b[1;2;3;4;5;6;7;8m",      // fifteen bytes of parameters
        "\x1b[1;2;3;4;5;6;7;88m",     // sixteen
        "\x1b[1;2;3;4;5;6;7;8;9;10;11m", "\x1b[1;2\r3H", "\x1b[12\x18", "\x1b[1\x7f" "2A",
        "\x1b[1\xc3" "2A", "\x1b[1?hA", "\x1b[2\x1b[3A"};
    const std::string tail(40, 'x');
    for (std::string_view sequence : sequences) {
        // One parser takes both chunks, so the split recorder also holds the tail's prints and the
        // two lists can be compared whole. The failure message leaves out the leading ESC.
        Parser<> parser;
        Recorder split;
        parser.advance(split, bytes_of(sequence));
        parser.advance(split, bytes_of(tail));
        EXPECT_EQ(parse(std::string(sequence) + tail), split.events) << sequence.substr(1);
    }
}

// A receiver that takes renditions apart gets the first subparameter of each
// parameter, or the whole sequence where the parser does not split it off.
TEST(Parser, RenditionsCarryTheFirstSubparameters) {
    // The parser is handed this derived type itself, so it can find the two extra methods without
    // any virtual functions. Answering false each time makes it deliver the values for every
    // sequence it splits off.
    struct RenditionRecorder : Recorder {
        bool known_renditions(ParameterText) { return false; }
        void renditions(std::span<const std::uint16_t> values, ParameterText) {
            std::string line = "renditions";
            for (std::uint16_t value : values) line += " " + std::to_string(value);
            events.push_back(line);
        }
    };
    struct RenditionCase {
        std::string_view sequence;
        std::string expected;  // when followed by enough of the chunk
    };
    // Colons hide what follows them: "38:5:1;1" gives 38 and 1, while "38;5;1" gives all three. A
    // private marker, a nine-digit number, sixteen parameter bytes or a final byte other than m
    // fall back to csi_dispatch with everything included; eight digits, as in 00000094, still
    // pass.
    const RenditionCase cases[] = {
        {"\x1b[m", "renditions"},
        {"\x1b[0m", "renditions 0"},
        {"\x1b[;m", "renditions 0 0"},
        {"\x1b[1;31m", "renditions 1 31"},
        {"\x1b[38:5:1;1m", "renditions 38 1"},
        {"\x1b[38;5;1m", "renditions 38 5 1"},
        {"\x1b[:3m", "renditions 0"},
        {"\x1b[4::1;22m", "renditions 4 22"},
        {"\x1b[65536;00000094m", "renditions 65535 94"},
        {"\x1b[?1m", "csi [1] '?' m"},
        {"\x1b[123456789;1m", "csi [65535][1] '' m"},
        {"\x1b[1;2;3;4;5;6;7;88m", "csi [1][2][3][4][5][6][7][88] '' m"},
        {"\x1b[1;31H", "csi [1][31] '' H"},
    };
    const std::string tail(30, 'x');
    for (const auto& [sequence, expected] : cases) {
        Parser<> parser;
        RenditionRecorder recorder;
        parser.advance(recorder, bytes_of(std::string(sequence) + tail));
        // Stops the test here, because front on an empty vector is undefined.
        ASSERT_FALSE(recorder.events.empty());
        EXPECT_EQ(recorder.events.front(), expected) << sequence.substr(1);
        // One event for the sequence and one for each tail character, so a sequence reported both
        // ways would fail.
        EXPECT_EQ(recorder.events.size(), 1 + tail.size()) << sequence.substr(1);
    }
}

// A receiver that remembers renditions is asked about each text first and
// gets the values with the text only when it does not know it; texts are the
// parameter bytes alone, so different spellings of the same values differ.
TEST(Parser, RenditionTextsAreAskedForBeforeTheValues) {
    struct Remembering : Recorder {
        std::vector<std::string> known;
        // Unpacks the text from two 64-bit words, low word first and lowest byte first within
        // each, skipping zero bytes as unused. For "1;31" the lowest byte of low is the first 1.
        static std::string spelled(const ParameterText& text) {
            std::string out;
            for (std::uint64_t word : {text.low, text.high}) {
                for (int byte = 0; byte < 8; ++byte) {
                    if (const auto c = static_cast<char>(word >> (8 * byte)); c != 0) out += c;
                }
            }
            return out;
        }
        // The question is logged before it is answered, so the expected list shows that it
        // precedes the values and is asked again on every repeat.
        bool known_renditions(ParameterText text) {
            const std::string name = spelled(text);
            events.push_back("known? <" + name + ">");
            return std::ranges::find(known, name) != known.end();
        }
        // Remembering the spelling here makes the next identical sequence answer true, after which
        // the parser sends no values for it.
        void renditions(std::span<const std::uint16_t> values, ParameterText text) {
            std::string line = "renditions <" + spelled(text) + ">";
            for (std::uint16_t value : values) line += " " + std::to_string(value);
            events.push_back(line);
            known.push_back(spelled(text));
        }
    };
    const std::string tail(30, 'x');
    Parser<> parser;
    Remembering receiver;
    // Most sequences come twice, with a letter between them to mark where each one's events end.
    // "01;31" has the values of "1;31" but is asked about as new. The long tail gives even the
    // last sequence plenty of chunk after it.
    const std::string stream = "\x1b[1;31m" "a" "\x1b[1;31m" "b" "\x1b[01;31m" "c" "\x1b[m" "d"
                               "\x1b[m" "e" "\x1b[38:2:10:200:30m" "f" "\x1b[38:2:10:200:30m" "g"
                               "\x1b[38:2:100:200:300m" "h" "\x1b[?1m" "i" + tail;
    parser.advance(receiver, bytes_of(stream));
    // Cuts off the tail's prints, relying on one event per character.
    receiver.events.resize(receiver.events.size() - tail.size());
    const std::vector<std::string> expected = {
        "known? <1;31>", "renditions <1;31> 1 31", "print a",
        "known? <1;31>", "print b",
        "known? <01;31>", "renditions <01;31> 1 31", "print c",
        "known? <>", "renditions <>", "print d",
        "known? <>", "print e",
        "known? <38:2:10:200:30>", "renditions <38:2:10:200:30> 38", "print f",
        "known? <38:2:10:200:30>", "print g",
        // Sixteen parameter bytes are more than a text holds.
        "csi [38:2:100:200:300] '' m", "print h",
        "csi [1] '?' m", "print i"};
    EXPECT_EQ(receiver.events, expected);
}

// Printable runs are scanned several bytes at a time; whatever ends them must
// be found at every position, with more or less of the chunk after it.
TEST(Parser, PrintableRunsEndAtTheFirstOtherByte) {
    struct Stop {
        std::string bytes;
        std::vector<std::string> events;
    };
    // DEL has no event of its own, so there the characters before and after it must simply follow
    // each other.
    const Stop stops[] = {{"\n", {"execute 0A"}},
                          {"\x1b[m", {"csi  '' m"}},
                          {"\x7f", {}},
                          {"\xc3\xa9", {"print U+00E9"}}};
    // Length 0 puts the stop byte first in the chunk. With length 2, a newline and 3 after, the
    // list is two "print a", "execute 0A" and three "print b".
    for (std::size_t length = 0; length <= 150; ++length) {
        for (const Stop& stop : stops) {
            for (std::size_t after : {0, 3, 70}) {
                std::vector<std::string> expected(length, "print a");
                expected.insert(expected.end(), stop.events.begin(), stop.events.end());
                expected.insert(expected.end(), after, "print b");
                EXPECT_EQ(parse(std::string(length, 'a') + stop.bytes + std::string(after, 'b')),
                          expected)
                    << length << " " << after << " " << stop.bytes.size();
            }
        }
    }
}

// "0;abcdef" is eight bytes counting the separator; the remaining ghij is dropped, yet the string
// is still dispatched when BEL arrives.
TEST(Parser, LongOscStringIsCutAtTheBufferSize) {
    Parser<8> parser;
    Recorder recorder;
    parser.advance(recorder, bytes_of("\x1b]0;abcdefghij\x07"));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"osc <0> <abcdef> bel"});
}

// Minimal has no methods for strings, escapes, runs or renditions, so the OSC, the DCS and ESC c
// must be consumed without leaking text into printed. Only the letters between them and the final
// é arrive there, and K is the sole control sequence.
TEST(Parser, ReceiverWithoutOptionalCallbacksStillParses) {
    struct Minimal {
        std::u32string printed;
        std::string finals;
        void print(char32_t ch) { printed += ch; }
        void execute(std::uint8_t) {}
        void csi_dispatch(Parameters, std::span<const std::uint8_t>, bool,
                          std::uint8_t final_byte) {
            finals += static_cast<char>(final_byte);
        }
    };
    Parser<> parser;
    Minimal minimal;
    parser.advance(minimal, bytes_of("a\x1b]0;x\x07\x1bP q\x1b\\\x1b" "cb\x1b[Kc\xc3\xa9"));
    EXPECT_EQ(minimal.printed, U"abc\u00e9");
    EXPECT_EQ(minimal.finals, "K");
}

}  // namespace
}  // namespace ondrel::vt
