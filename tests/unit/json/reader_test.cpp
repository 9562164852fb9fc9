/*
 * Pins the JSON reader's grammar, limits and exact error texts, and the writer's output. The
 * caller pulls the reader through its input, either skipping a value, entering arrays level by
 * level, or reading a number or string. Skipping checks syntax only, while reading adds limits on
 * range and nesting. The parsers for actions and known hosts are used too, to see that members
 * they skip keep to the looser rule.
 */
#include <gtest/gtest.h>

#include <string>

#include "actions/payloads.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "ssh/known_hosts_records.hpp"

namespace ondrel::json {
namespace {

// Skips one value of the whole input, giving the error's display text or "ok".
std::string skip_whole(std::string_view input) {
    // The callback's true is a mere placeholder. It is read_whole that refuses input left over
    // after the value, as the "1 2" row shows.
    auto result = read_whole(input, [](Reader& reader) -> Result<bool> {
        if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(skipped.error());
        return true;
    });
    return result ? "ok" : result.error().display();
}

TEST(JsonReader, SkipsWellFormedValuesAndRefusesBrokenOnes) {
    struct Case {
        std::string input;
        std::string outcome;
    };
    // Columns count bytes from 1, and an error at the end of input gives the number of bytes read,
    // hence column 0 for empty input. In the row with 12G4 the quote, backslash, u, 1 and 2 take
    // columns 1 to 5, so the bad digit G is column 6. A bad UTF-8 sequence is reported at the
    // closing quote, not at the bad byte.
    const Case cases[] = {
        {R"({"a":[1,-2,3.5,4e2,true,false,null,"x\u00e9\ud83d\ude00"],"b":{}})", "ok"},
        {" \t\r\n[ ] \n", "ok"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e999", "ok"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nul!", "expected ident at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"[\n1,\n  ]", "trailing comma at line 3 column 3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(skip_whole(c.input), c.outcome) << c.input;
    }
}

TEST(JsonReader, SkipsDeepNestingWithoutUsingTheBudget) {
    // Far more levels than begin_array allows. Skipping must not count against that limit, and one
    // recursive call per level could exhaust the stack here.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(skip_whole(deep), "ok");
    const std::string unclosed = std::string(100000, '[');
    EXPECT_EQ(skip_whole(unclosed), "EOF while parsing a list at line 1 column 100000");
}

// Valid JSON numbers no double holds: a skipped member may hold any of them,
// only a value that is read is refused.
TEST(JsonReader, OnlyReadNumbersMustFitADouble) {
    // A double ends near 1.8e308. The last entry is 1 followed by 400 zeros, so it is too large
    // without having an exponent.
    const std::string numbers[] = {"1e400", "-1e400", "1E+999", "1" + std::string(400, '0')};
    const std::string id = "3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c";
    for (const auto& number : numbers) {
        EXPECT_EQ(skip_whole("[" + number + "]"), "ok") << number;

        // The unknown member "x" is skipped, so its size does not matter. The streamed error() is
        // evaluated only when the check fails, and so is not reached on a result that holds a
        // value.
        auto action = actions::OndrelAction::read_json(R"({"DeleteConnection":{"id":")" + id + R"(","x":)" + number + "}}");
        EXPECT_TRUE(action) << number << ": " << action.error().display();

        auto pins = ssh::KnownHosts::parse(R"({"x":)" + number + R"(,"entries":[]})");
        EXPECT_TRUE(pins) << number << ": " << pins.error().display();

        Reader reader(number);
        auto read = reader.read_number();
        ASSERT_FALSE(read) << number;
        EXPECT_EQ(read.error().message, "number out of range");
    }
}

TEST(JsonReader, DescendingIsLimitedTo128Levels) {
    auto descend = [](int levels) -> std::string {
        std::string input = std::string(static_cast<std::size_t>(levels), '[') +
                            std::string(static_cast<std::size_t>(levels), ']');
        Reader reader(input);
        // Each begin_array enters one level. The refusal comes at the bracket that opens level
        // 129, so its column is 129 as well.
        for (int i = 0; i < levels; ++i) {
            if (auto begun = reader.begin_array(); !begun) return begun.error().display();
        }
        for (int i = 0; i < levels; ++i) {
            // With no elements inside, each call meets a closing bracket, leaves one level and
            // gives false.
            auto more = reader.next_element();
            if (!more) return more.error().display();
            if (*more) return "element";
        }
        return "ok";
    };
    EXPECT_EQ(descend(128), "ok");
    EXPECT_EQ(descend(129), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonReader, TellsNumberKindsApart) {
    struct Case {
        std::string_view input;
        NumberKind kind;
    };
    // The kind follows from spelling and range. 2^64 - 1 still fits an unsigned integer, but one
    // more falls into the Exponent kind despite having no exponent. A minus sign makes even -0
    // Signed, and 1e-400 is accepted although it is too small for a double.
    const Case cases[] = {
        {"0", NumberKind::Unsigned},
        {"18446744073709551615", NumberKind::Unsigned},
        {"18446744073709551616", NumberKind::Exponent},
        {"-9223372036854775808", NumberKind::Signed},
        {"-0", NumberKind::Signed},
        {"22.0", NumberKind::Fraction},
        {"2e1", NumberKind::Exponent},
        {"1e-400", NumberKind::Exponent},
    };
    for (const auto& c : cases) {
        Reader reader(c.input);
        auto number = reader.read_number();
        ASSERT_TRUE(number) << c.input;
        EXPECT_EQ(number->kind, c.kind) << c.input;
        EXPECT_EQ(number->text, c.input);
    }
    Reader reader("18446744073709551615");
    EXPECT_EQ(reader.read_number()->unsigned_value, 18446744073709551615u);
}

TEST(JsonReader, DecodesEscapesToUtf8) {
    Reader reader(R"("a\"\\\/\b\f\n\r\t\u0000\u00E9\ud83d\ude00")");
    auto text = reader.read_string();
    ASSERT_TRUE(text);
    // The surrogate pair d83d de00 joins to code point 1F600, four bytes in UTF-8. The zero byte
    // is added by a separate string because a literal converted to std::string would be cut off
    // there.
    EXPECT_EQ(*text, std::string("a\"\\/\b\f\n\r\t") + std::string(1, '\0') + "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonRecord, U16FieldRefusals) {
    struct Case {
        std::string_view input;
        std::string outcome;
    };
    // Whole numbers outside 0 to 65535 are an invalid value, even beyond 64 bits, while a fraction
    // or exponent is an invalid type even when the number is whole, as 22.0 is. A scalar is
    // reported at its last byte, an array at its opening bracket.
    const Case cases[] = {
        {"0", "0"},
        {"65535", "65535"},
        {"65536", "invalid value: integer `65536`, expected u16 at line 1 column 5"},
        {"-1", "invalid value: integer `-1`, expected u16 at line 1 column 2"},
        {"18446744073709551616", "invalid value: integer `18446744073709551616`, expected u16 at line 1 column 20"},
        {"-9223372036854775809", "invalid value: integer `-9223372036854775809`, expected u16 at line 1 column 20"},
        {"1E2", "invalid type: floating point `1E2`, expected u16 at line 1 column 3"},
        {"22.0", "invalid type: floating point `22.0`, expected u16 at line 1 column 4"},
        {"2e1", "invalid type: floating point `2e1`, expected u16 at line 1 column 3"},
        {"\"22\"", "invalid type: string \"22\", expected u16 at line 1 column 4"},
        {"null", "invalid type: null, expected u16 at line 1 column 4"},
        {"[22]", "invalid type: sequence, expected u16 at line 1 column 1"},
    };
    for (const auto& c : cases) {
        Reader reader(c.input);
        auto port = read_u16(reader);
        EXPECT_EQ(port ? std::to_string(*port) : port.error().display(), c.outcome) << c.input;
    }
}

TEST(JsonWriter, CompactAndPrettyForms) {
    std::string compact;
    Writer writer(compact);
    writer.begin_object();
    writer.key("a");
    writer.begin_array();
    writer.unsigned_integer(1);
    writer.boolean(true);
    writer.null();
    writer.end_array();
    writer.key("b");
    writer.begin_object();
    writer.end_object();
    writer.key("c");
    // Covers the escape choices: short forms where JSON has them, lowercase hex for other control
    // characters, and DEL, the slash and UTF-8 bytes passed through as they are.
    writer.string("\x01\x1f\x7f/\"\\\b\t\n\f\r\xC3\xA9");
    writer.end_object();
    EXPECT_EQ(compact, "{\"a\":[1,true,null],\"b\":{},\"c\":\"\\u0001\\u001f\x7f/\\\"\\\\\\b\\t\\n\\f\\r\xC3\xA9\"}");

    std::string pretty;
    auto pretty_writer = Writer::pretty(pretty);
    pretty_writer.begin_object();
    pretty_writer.key("a");
    pretty_writer.begin_array();
    pretty_writer.end_array();
    pretty_writer.key("b");
    pretty_writer.begin_array();
    pretty_writer.signed_integer(-1);
    pretty_writer.end_array();
    pretty_writer.end_object();
    // Pretty output indents by two spaces, keeps an empty array on one line and ends without a
    // line feed.
    EXPECT_EQ(pretty, "{\n  \"a\": [],\n  \"b\": [\n    -1\n  ]\n}");
}

}  // namespace
}  // namespace ondrel::json
