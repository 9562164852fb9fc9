#include "text/text.hpp"

#include <gtest/gtest.h>

namespace ondrel::text {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string input, expected;
    } cases[] = {
        {"  host  ", "host"},
        {"\u3000\u00a0name\u2003\t\n", "name"},  // ideographic, no-break and em spaces
        {"a b", "a b"},                           // inner blanks stay
        {"\u200bx", "\u200bx"},                   // zero-width space is not White_Space
        {"", ""},
        {"\u3000", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.input), c.expected) << c.input;
    }
}

TEST(ToLower, AppliesTheFullDefaultMapping) {
    struct Case {
        std::string input, expected;
    } cases[] = {
        {"VORN", "vorn"},
        {"\u0130stanbul", "i\u0307stanbul"},  // İ becomes i with a combining dot
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
        {"\u03a3\u039f", "\u03c3\u03bf"},                          // non-final sigma
        {"\u00c4rger", "\u00e4rger"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.input), c.expected) << c.input;
    }
    // Every ASCII character lowers as it does within a text the full
    // mapping handles (one with a character outside ASCII).
    for (int c = 0; c < 0x80; ++c) {
        const std::string ascii(1, static_cast<char>(c));
        EXPECT_EQ(to_lower(ascii) + "\u00e4", to_lower(ascii + "\u00c4")) << c;
    }
}

TEST(Utf8, ValidityAndScalarCounts) {
    EXPECT_TRUE(is_valid_utf8("plain"));
    EXPECT_TRUE(is_valid_utf8("\u2026\U0001f600"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));          // truncated
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
    EXPECT_EQ(scalar_count("a\u2026\U0001f600"), 3u);
    EXPECT_EQ(prefix_bytes("a\u2026b", 2), 4u);
    EXPECT_EQ(prefix_bytes("ab", 5), 2u);
}

}  // namespace
}  // namespace ondrel::text
