/*
 * Turns one JSON text into strings, numbers, literals and container steps by moving a single
 * position forward over a view, so the input must outlive the reader. Value readers peek past
 * whitespace, check the first byte and hand over to a scan function that starts on it. Containers
 * follow a fixed order: begin_object or begin_array, then next_member or next_element before each
 * value until it reports the end. The budget doubles as the current level and picks the bit that
 * says whether a comma is due. Errors roll nothing back; their line and column come from where the
 * position stopped.
 */
#include "json/reader.hpp"

#include <charconv>
#include <locale.h>
#include <stdlib.h>
#include <cstdlib>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "json/writer.hpp"
#include "text/text.hpp"

namespace ondrel::json {

namespace {

// The message depends on what was still open or due when the input ended: after `[1` it is the
// list one, after `[1,` the value one.
constexpr std::string_view eof_value = "EOF while parsing a value";
constexpr std::string_view eof_string = "EOF while parsing a string";
constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view eof_list = "EOF while parsing a list";

// Made on the first call and kept for the life of the process. strtod_l needs it so that the
// decimal point is `.` whatever locale the process has set.
locale_t c_locale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string Error::display() const { return fmt::format("{} at line {} column {}", message, line, column); }

void Reader::skip_whitespace() {
    while (position_ < input_.size() && is_whitespace(input_[position_])) {
        ++position_;
    }
}

// Moves past whitespace but not past the byte it returns, so afterwards position_ is at that byte
// or at the end of input. peek_error and the scan functions rely on this.
std::optional<char> Reader::peek() {
    skip_whitespace();
    if (position_ >= input_.size()) {
        return std::nullopt;
    }
    return input_[position_];
}

// Judges by the first byte alone: `nope` answers Null here and fails in expect_literal when it is
// read.
Result<ValueKind> Reader::peek_value() {
    auto c = peek();
    if (!c) {
        return std::unexpected(error(std::string(eof_value)));
    }
    switch (*c) {
        case '"': return ValueKind::String;
        case '{': return ValueKind::Object;
        case '[': return ValueKind::Array;
        case 't':
        case 'f': return ValueKind::Boolean;
        case 'n': return ValueKind::Null;
        default:
            if (*c == '-' || is_digit(*c)) {
                return ValueKind::Number;
            }
            return std::unexpected(peek_error("expected value"));
    }
}

Error Reader::position_error(std::string message, std::size_t consumed) const {
    consumed = std::min(consumed, input_.size());
    Error result{std::move(message), 1, 0};
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < consumed; ++i) {
        if (input_[i] == '\n') {
            ++result.line;
            line_start = i + 1;
        }
    }
    result.column = consumed - line_start;
    return result;
}

Error Reader::error(std::string message) const { return position_error(std::move(message), position_); }

Error Reader::peek_error(std::string message) const { return position_error(std::move(message), position_ + 1); }

Error Reader::invalid_type(std::string_view found, std::string_view expected) const {
    return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

Error Reader::invalid_value(std::string_view found, std::string_view expected) const {
    return error(fmt::format("invalid value: {}, expected {}", found, expected));
}

// Reading the scalar lets the message show its value and moves the position behind it, so the
// column covers all of it. A malformed scalar gives its own syntax error instead. The readers
// called here cannot come back to this overload, because the kind already matches the first byte
// they check.
Error Reader::invalid_type(std::string_view expected) {
    auto kind = peek_value();
    if (!kind) {
        return kind.error();
    }
    std::string found;
    switch (*kind) {
        case ValueKind::String: {
            auto text = read_string();
            if (!text) return text.error();
            // Quoted and escaped as JSON, so that a line break or a quote in
            // the text cannot change how the message reads where it is shown.
            found = "string ";
            write_string(found, *text);
            break;
        }
        case ValueKind::Number: {
            auto number = read_number();
            if (!number) return number.error();
            bool integer = number->kind == NumberKind::Unsigned || number->kind == NumberKind::Signed;
            found = fmt::format("{} `{}`", integer ? "integer" : "floating point", number->text);
            break;
        }
        case ValueKind::Boolean: {
            auto value = read_bool();
            if (!value) return value.error();
            found = fmt::format("boolean `{}`", *value ? "true" : "false");
            break;
        }
        case ValueKind::Null: {
            if (auto null = read_null(); !null) return null.error();
            found = "null";
            break;
        }
        case ValueKind::Object: return peek_error(fmt::format("invalid type: map, expected {}", expected));
        case ValueKind::Array: return peek_error(fmt::format("invalid type: sequence, expected {}", expected));
    }
    return invalid_type(found, expected);
}

// Advances byte by byte, so a mismatch is reported at the first wrong byte: `trux` stops at column
// 4. What follows the word is not checked; in `truex` the last `x` is left for whatever reads
// next.
Result<void> Reader::expect_literal(std::string_view word) {
    for (char c : word) {
        if (position_ >= input_.size()) {
            return std::unexpected(error(std::string(eof_value)));
        }
        if (input_[position_] != c) {
            return std::unexpected(peek_error("expected ident"));
        }
        ++position_;
    }
    return {};
}

// The position must be on the opening quote, which is passed without a check. With a null `out`
// the text is still collected in `scratch`, because the UTF-8 check at the end needs it. On
// failure `*out` may hold a decoded part.
Result<void> Reader::scan_string(std::string* out) {
    std::string scratch;
    std::string& text = out != nullptr ? *out : scratch;
    text.clear();
    ++position_;  // the opening quote
    for (;;) {
        if (position_ >= input_.size()) {
            return std::unexpected(error(std::string(eof_string)));
        }
        char c = input_[position_];
        if (c == '"') {
            ++position_;
            break;
        }
        // The cast matters where char is signed: bytes from 0x80 up would be negative, compare
        // below 0x20 and make non-ASCII text fail as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            return std::unexpected(peek_error("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        if (c != '\\') {
            text.push_back(c);
            ++position_;
            continue;
        }
        ++position_;
        if (position_ >= input_.size()) {
            return std::unexpected(error(std::string(eof_string)));
        }
        char escape = input_[position_++];
        switch (escape) {
            case '"': text.push_back('"'); break;
            case '\\': text.push_back('\\'); break;
            case '/': text.push_back('/'); break;
            case 'b': text.push_back('\b'); break;
            case 'f': text.push_back('\f'); break;
            case 'n': text.push_back('\n'); break;
            case 'r': text.push_back('\r'); break;
            case 't': text.push_back('\t'); break;
            case 'u': {
                auto read_unit = [&]() -> Result<std::uint32_t> {
                    std::uint32_t unit = 0;
                    for (int i = 0; i < 4; ++i) {
                        if (position_ >= input_.size()) {
                            return std::unexpected(error(std::string(eof_string)));
                        }
                        int digit = hex_digit(input_[position_]);
                        if (digit < 0) {
                            return std::unexpected(peek_error("invalid escape"));
                        }
                        ++position_;
                        unit = unit * 16 + static_cast<std::uint32_t>(digit);
                    }
                    return unit;
                };
                auto unit = read_unit();
                if (!unit) return std::unexpected(unit.error());
                std::uint32_t code_point = *unit;
                if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
                    return std::unexpected(error("lone trailing surrogate in hex escape"));
                }
                if (code_point >= 0xD800 && code_point <= 0xDBFF) {
                    // The position never exceeds the input size, so substr cannot throw. Near the
                    // end it returns fewer than two bytes, which fails the comparison and gives
                    // the surrogate error, not the end-of-input one.
                    if (input_.substr(position_, 2) != "\\u") {
                        return std::unexpected(error("lone leading surrogate in hex escape"));
                    }
                    position_ += 2;
                    auto low = read_unit();
                    if (!low) return std::unexpected(low.error());
                    if (*low < 0xDC00 || *low > 0xDFFF) {
                        return std::unexpected(error("lone leading surrogate in hex escape"));
                    }
                    // Each half carries ten bits of the amount above 0x10000. For D83D followed by
                    // DE00, 0x3D << 10 is 0xF400, the low half adds 0x200, and the sum is 0x1F600.
                    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
                }
                text::append_utf8(text, code_point);
                break;
            }
            default: return std::unexpected(error("invalid escape"));
        }
    }
    // Escapes always give well-formed UTF-8, so only raw bytes can be broken.
    if (!text::is_valid_utf8(text)) {
        return std::unexpected(error("invalid unicode code point"));
    }
    return {};
}

// The position must be on `-` or a digit, as the first byte is read without a bounds check.
// Walking the JSON grammar by hand keeps forms that strtod would take, such as `1.`, hex or `inf`,
// away from it. The first byte that cannot continue the number is left unread.
Result<void> Reader::scan_number(Number* out) {
    const std::size_t start = position_;
    bool negative = false;
    if (input_[position_] == '-') {
        negative = true;
        ++position_;
    }
    auto at_digit = [&] { return position_ < input_.size() && is_digit(input_[position_]); };
    if (!at_digit()) {
        return std::unexpected(position_ >= input_.size() ? error(std::string(eof_value))
                                                          : peek_error("invalid number"));
    }
    // A leading zero must stand alone: `0` and `0.5` pass, `01` is refused at the `1`.
    if (input_[position_] == '0') {
        ++position_;
        if (at_digit()) {
            return std::unexpected(peek_error("invalid number"));
        }
    } else {
        while (at_digit()) ++position_;
    }
    bool fraction = false;
    bool exponent = false;
    if (position_ < input_.size() && input_[position_] == '.') {
        fraction = true;
        ++position_;
        if (!at_digit()) {
            return std::unexpected(position_ >= input_.size() ? error(std::string(eof_value))
                                                              : peek_error("invalid number"));
        }
        while (at_digit()) ++position_;
    }
    if (position_ < input_.size() && (input_[position_] == 'e' || input_[position_] == 'E')) {
        exponent = true;
        ++position_;
        if (position_ < input_.size() && (input_[position_] == '+' || input_[position_] == '-')) {
            ++position_;
        }
        if (!at_digit()) {
            return std::unexpected(position_ >= input_.size() ? error(std::string(eof_value))
                                                              : peek_error("invalid number"));
        }
        while (at_digit()) ++position_;
    }
    // A skipped number needs only its syntax: any size is valid JSON, and
    // only a value that is read must fit a double.
    if (out == nullptr) {
        return {};
    }
    std::string_view written = input_.substr(start, position_ - start);
    // from_chars does not tell overflow from underflow; strtod in the C
    // locale does (an underflow is no error: it reads as zero).
    std::string copy(written);
    double float_value = ::strtod_l(copy.c_str(), nullptr, c_locale());
    // `1e400` overflows to infinity and is refused, as is an integer with too many digits for a
    // double. Nothing has been written to `out` up to here.
    if (std::isinf(float_value)) {
        return std::unexpected(error("number out of range"));
    }
    out->text = std::string(written);
    out->float_value = float_value;
    // The exponent is tested first, so `1.5e3` is Exponent, not Fraction, and `1e2` is not treated
    // as an integer.
    if (exponent) {
        out->kind = NumberKind::Exponent;
    } else if (fraction) {
        out->kind = NumberKind::Fraction;
    } else if (!negative) {
        // 18446744073709551615 still fits. One more makes from_chars report out of range and leave
        // unsigned_value unchanged; the kind then falls back to Exponent, and float_value holds
        // the nearest double.
        auto result = std::from_chars(written.data(), written.data() + written.size(), out->unsigned_value);
        out->kind = result.ec == std::errc{} ? NumberKind::Unsigned : NumberKind::Exponent;
    } else {
        auto result = std::from_chars(written.data(), written.data() + written.size(), out->signed_value);
        out->kind = result.ec == std::errc{} ? NumberKind::Signed : NumberKind::Exponent;
    }
    return {};
}

Result<void> Reader::scan_member_name(std::string* name) {
    auto c = peek();
    if (!c) return std::unexpected(error(std::string(eof_object)));
    if (*c != '"') return std::unexpected(peek_error("key must be a string"));
    if (auto scanned = scan_string(name); !scanned) return scanned;
    c = peek();
    if (!c) return std::unexpected(error(std::string(eof_object)));
    if (*c != ':') return std::unexpected(peek_error("expected `:`"));
    ++position_;
    return {};
}

Result<std::string> Reader::read_string() {
    auto c = peek();
    if (!c) return std::unexpected(error(std::string(eof_value)));
    if (*c != '"') return std::unexpected(invalid_type("a string"));
    std::string text;
    if (auto scanned = scan_string(&text); !scanned) return std::unexpected(scanned.error());
    return text;
}

Result<Number> Reader::read_number() {
    auto c = peek();
    if (!c) return std::unexpected(error(std::string(eof_value)));
    if (*c != '-' && !is_digit(*c)) return std::unexpected(invalid_type("a number"));
    Number number;
    if (auto scanned = scan_number(&number); !scanned) return std::unexpected(scanned.error());
    return number;
}

Result<bool> Reader::read_bool() {
    auto c = peek();
    if (!c) return std::unexpected(error(std::string(eof_value)));
    if (*c == 't') {
        if (auto word = expect_literal("true"); !word) return std::unexpected(word.error());
        return true;
    }
    if (*c == 'f') {
        if (auto word = expect_literal("false"); !word) return std::unexpected(word.error());
        return false;
    }
    return std::unexpected(invalid_type("a boolean"));
}

Result<void> Reader::read_null() {
    auto c = peek();
    if (!c) return std::unexpected(error(std::string(eof_value)));
    if (*c != 'n') return std::unexpected(invalid_type("unit"));
    return expect_literal("null");
}

// The test comes before the decrement, so with 128 levels open the next one is refused. Each
// success must be matched by one ascend, which next_member and next_element make at the closing
// byte.
Result<void> Reader::descend() {
    if (budget_ == 0) {
        return std::unexpected(peek_error("recursion limit exceeded"));
    }
    --budget_;
    return {};
}

Result<void> Reader::begin_object() {
    auto c = peek();
    if (!c) return std::unexpected(error(std::string(eof_value)));
    if (*c != '{') return std::unexpected(invalid_type("a map"));
    if (auto level = descend(); !level) return std::unexpected(level.error());
    ++position_;
    // Levels run from 1 for the outermost container to 128, hence the extra bit in first_. A bit
    // left set by an empty container does no harm, since both begin functions set it anyway.
    first_.set(static_cast<std::size_t>(nesting_budget - budget_));
    return {};
}

Result<std::optional<std::string>> Reader::next_member() {
    // The level comes from the budget, so the previous member's value must have been read to its
    // end; with an inner container still open, this call would work on the inner one.
    const auto level = static_cast<std::size_t>(nesting_budget - budget_);
    auto c = peek();
    if (!c) return std::unexpected(error(std::string(eof_object)));
    if (*c == '}') {
        ++position_;
        ascend();
        return std::optional<std::string>{};
    }
    // The first member needs no comma and later ones do. `{,` takes this branch and then fails in
    // scan_member_name with the key error.
    if (first_.test(level)) {
        first_.reset(level);
    } else {
        if (*c != ',') return std::unexpected(peek_error("expected `,` or `}`"));
        ++position_;
        c = peek();
        if (!c) return std::unexpected(error(std::string(eof_object)));
        if (*c == '}') return std::unexpected(peek_error("trailing comma"));
    }
    std::string name;
    if (auto scanned = scan_member_name(&name); !scanned) return std::unexpected(scanned.error());
    return std::optional<std::string>(std::move(name));
}

Result<void> Reader::begin_array() {
    auto c = peek();
    if (!c) return std::unexpected(error(std::string(eof_value)));
    if (*c != '[') return std::unexpected(invalid_type("a sequence"));
    if (auto level = descend(); !level) return std::unexpected(level.error());
    ++position_;
    first_.set(static_cast<std::size_t>(nesting_budget - budget_));
    return {};
}

// After true, the caller must read or skip the element before calling again. For `[1,2]` the calls
// give true at `1`, true at `2` with the comma consumed, then false past the bracket.
Result<bool> Reader::next_element() {
    const auto level = static_cast<std::size_t>(nesting_budget - budget_);
    auto c = peek();
    if (!c) return std::unexpected(error(std::string(eof_list)));
    if (*c == ']') {
        ++position_;
        ascend();
        return false;
    }
    if (first_.test(level)) {
        first_.reset(level);
        return true;
    }
    if (*c != ',') return std::unexpected(peek_error("expected `,` or `]`"));
    ++position_;
    c = peek();
    if (!c) return std::unexpected(error(std::string(eof_value)));
    if (*c == ']') return std::unexpected(peek_error("trailing comma"));
    return true;
}

// The outer loop reads one value start per turn; the inner loop closes containers after it. For
// `{"a":[1,2]}` the stack grows to `}]`, the comma after `1` asks for another value, and after `2`
// the bracket and the brace are popped, which ends the call. The budget and the first_ bits stay
// untouched, so a caller can use this for a value inside its own open container.
Result<void> Reader::skip_value() {
    // The closers of the containers entered so far; the only state that grows
    // with depth, one byte per level.
    std::vector<char> open;
    for (;;) {
        // A value starts here.
        auto kind = peek_value();
        if (!kind) return std::unexpected(kind.error());
        bool entered = false;
        switch (*kind) {
            case ValueKind::String:
                if (auto s = scan_string(nullptr); !s) return s;
                break;
            case ValueKind::Number:
                if (auto n = scan_number(nullptr); !n) return n;
                break;
            case ValueKind::Boolean:
                if (auto b = expect_literal(input_[position_] == 't' ? "true" : "false"); !b) return b;
                break;
            case ValueKind::Null:
                if (auto n = expect_literal("null"); !n) return n;
                break;
            case ValueKind::Object: {
                ++position_;
                auto c = peek();
                if (!c) return std::unexpected(error(std::string(eof_object)));
                // An empty container counts as a finished value: it is never pushed, and the break
                // leaves the switch with `entered` still false.
                if (*c == '}') {
                    ++position_;
                    break;
                }
                // The first name and its colon are read here, so that the next turn of the outer
                // loop starts at the member's value.
                if (auto name = scan_member_name(nullptr); !name) return name;
                open.push_back('}');
                entered = true;
                break;
            }
            case ValueKind::Array: {
                ++position_;
                auto c = peek();
                if (!c) return std::unexpected(error(std::string(eof_list)));
                if (*c == ']') {
                    ++position_;
                    break;
                }
                open.push_back(']');
                entered = true;
                break;
            }
        }
        if (entered) {
            continue;
        }
        // A value ended: close containers until one wants another value.
        bool more = false;
        // One value may be the last of several nested containers, so closers are popped until a
        // comma asks for another value or the stack is empty.
        while (!open.empty() && !more) {
            auto c = peek();
            if (open.back() == '}') {
                if (!c) return std::unexpected(error(std::string(eof_object)));
                if (*c == '}') {
                    ++position_;
                    open.pop_back();
                } else if (*c == ',') {
                    ++position_;
                    c = peek();
                    if (!c) return std::unexpected(error(std::string(eof_object)));
                    if (*c == '}') return std::unexpected(peek_error("trailing comma"));
                    if (auto name = scan_member_name(nullptr); !name) return name;
                    more = true;
                } else {
                    return std::unexpected(peek_error("expected `,` or `}`"));
                }
            } else {
                if (!c) return std::unexpected(error(std::string(eof_list)));
                if (*c == ']') {
                    ++position_;
                    open.pop_back();
                } else if (*c == ',') {
                    ++position_;
                    c = peek();
                    if (!c) return std::unexpected(error(std::string(eof_value)));
                    if (*c == ']') return std::unexpected(peek_error("trailing comma"));
                    more = true;
                } else {
                    return std::unexpected(peek_error("expected `,` or `]`"));
                }
            }
        }
        if (!more) {
            return {};
        }
    }
}

// Meant for after the top-level value has been read; without this call `1 2` would pass as `1`.
Result<void> Reader::expect_end() {
    if (peek()) {
        return std::unexpected(peek_error("trailing characters"));
    }
    return {};
}

}  // namespace ondrel::json
