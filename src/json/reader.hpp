#pragma once
// A pull reader over one JSON text. It hands out tokens one at a time, so the
// record readers above it decide what each value must be and refuse the first
// thing that does not fit, with the line and column where reading stopped.
//
// Limits: objects and arrays that a record reader descends into use a
// nesting budget of 128 levels; a value that is only skipped is passed over
// without recursion and without using the budget, whatever its depth.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel::json {

// One refusal: the message, and the 1-based line and the column (bytes read
// on that line) at which reading stopped.
struct Error {
    std::string message;
    std::size_t line = 1;
    std::size_t column = 0;

    // "{message} at line {line} column {column}".
    [[nodiscard]] std::string display() const;

    friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Result = std::expected<T, Error>;

enum class NumberKind : std::uint8_t {
    Unsigned,  // an integer without sign that fits 64 bits
    Signed,    // a negative integer that fits 64 bits
    Fraction,  // a number with a decimal point (and no exponent)
    Exponent,  // a number with an exponent, or an integer too large for 64 bits
};

struct Number {
    NumberKind kind = NumberKind::Unsigned;
    std::uint64_t unsigned_value = 0;  // Unsigned
    std::int64_t signed_value = 0;     // Signed
    double float_value = 0;            // every kind, as near as a double gets
    std::string text;                  // the number as written
};

// The kinds of value a reader can find, by their first byte.
enum class ValueKind : std::uint8_t { String, Number, Boolean, Null, Object, Array };

class Reader {
public:
    // Nesting levels a record reader may descend into.
    static constexpr int nesting_budget = 128;

    explicit Reader(std::string_view input) : input_(input) {}

    // Queries.
    // Skips whitespace and answers the next byte, none at the end of input.
    [[nodiscard]] std::optional<char> peek();
    // The kind of the value that starts at the next byte, or the error a
    // value reader would give there (end of input, expected value).
    [[nodiscard]] Result<ValueKind> peek_value();
    [[nodiscard]] std::size_t offset() const { return position_; }

    // Errors at the current place: after what was read, or including the
    // byte that was peeked.
    [[nodiscard]] Error error(std::string message) const;
    [[nodiscard]] Error peek_error(std::string message) const;
    // "invalid type: {what the next value is}, expected {expected}"; reads
    // the scalar it describes. Gives the syntax error when there is no value.
    [[nodiscard]] Error invalid_type(std::string_view expected);
    // The same for a value that was already read.
    [[nodiscard]] Error invalid_type(std::string_view found, std::string_view expected) const;
    [[nodiscard]] Error invalid_value(std::string_view found, std::string_view expected) const;

    // Scalars. Each skips whitespace first and requires its value to start
    // at the next byte.
    [[nodiscard]] Result<std::string> read_string();
    [[nodiscard]] Result<Number> read_number();
    [[nodiscard]] Result<bool> read_bool();
    [[nodiscard]] Result<void> read_null();

    // Objects and arrays that a record reader descends into; each uses one
    // level of the budget until its end.
    [[nodiscard]] Result<void> begin_object();
    // The next member's name (the colon after it consumed), or none at the
    // closing brace, which ends the object.
    [[nodiscard]] Result<std::optional<std::string>> next_member();
    [[nodiscard]] Result<void> begin_array();
    // Whether another element follows (its comma consumed); false at the
    // closing bracket, which ends the array.
    [[nodiscard]] Result<bool> next_element();

    // Passes over one whole value of any kind, checking its syntax, without
    // recursion and without using the budget.
    [[nodiscard]] Result<void> skip_value();
    // Accepts whitespace up to the end of input and nothing else.
    [[nodiscard]] Result<void> expect_end();

    // Uses or returns one level of the budget; for readers that enter a
    // container by hand.
    [[nodiscard]] Result<void> descend();
    void ascend() { ++budget_; }

private:
    void skip_whitespace();
    [[nodiscard]] Result<void> expect_literal(std::string_view word);
    [[nodiscard]] Result<void> scan_string(std::string* out);
    // A member's name (kept when `name` is not null) and the colon after it.
    [[nodiscard]] Result<void> scan_member_name(std::string* name);
    [[nodiscard]] Result<void> scan_number(Number* out);
    [[nodiscard]] Error position_error(std::string message, std::size_t consumed) const;

    std::string_view input_;
    std::size_t position_ = 0;
    int budget_ = nesting_budget;
    // Per level entered: whether that object or array has produced nothing yet.
    std::bitset<nesting_budget + 1> first_;
};

}  // namespace ondrel::json
