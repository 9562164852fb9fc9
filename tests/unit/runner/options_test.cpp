/*
 * Checks the command line parser from both sides: option lines that must be accepted, with the
 * values they yield, and lines that must be refused, with the message they give. Each line is cut
 * into words by a helper and handed over as the argument list. The parser answers either the
 * options or an error text.
 */
#include <gtest/gtest.h>

#include "runner/options.hpp"

namespace {

using vorn::ui::runner::parse_options;

// Cuts at runs of whitespace, so it cannot produce an empty word. An empty value therefore has to
// be written inline, as in "--review-state=".
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

TEST(Options, Accepted) {
    auto all = parse_options(split("--headless --size 1280x800 --scale 1.5 --automation --review-state narrow-open"));
    ASSERT_TRUE(all) << all.error();
    EXPECT_TRUE(all->headless);
    EXPECT_TRUE(all->automation);
    EXPECT_EQ(all->size, (std::pair<std::uint32_t, std::uint32_t>{1280, 800}));
    EXPECT_EQ(all->scale, 1.5);
    EXPECT_EQ(all->review_state, "narrow-open");

    auto inline_values = parse_options(split("--size=2x3 --scale=2 --review-state="));
    ASSERT_TRUE(inline_values) << inline_values.error();
    EXPECT_EQ(inline_values->size, (std::pair<std::uint32_t, std::uint32_t>{2, 3}));
    // Nothing after the equals sign is still a value, whereas a bare "--review-state" at the end
    // of the line is refused.
    EXPECT_EQ(inline_values->review_state, "");
    EXPECT_FALSE(inline_values->headless);
}

TEST(Options, Refused) {
    struct Case {
        const char* line;
        const char* error;
    };
    // The size rows probe the limits (0 and 16385 are refused) and leftovers after a valid start,
    // such as the last x of "10x5x".
    const Case cases[] = {
        {"--size", "--size needs a value"},
        {"--size 1280", "--size wants WIDTHxHEIGHT"},
        {"--size 0x800", "--size wants WIDTHxHEIGHT"},
        {"--size 16385x10", "--size wants WIDTHxHEIGHT"},
        {"--size 10x-5", "--size wants WIDTHxHEIGHT"},
        {"--size 10x5x", "--size wants WIDTHxHEIGHT"},
        {"--scale 0", "--scale wants a number"},
        {"--scale nan", "--scale wants a number"},
        {"--scale 9", "--scale wants a number"},
        {"--scale 1e", "--scale wants a number"},
        {"--headless=yes", "--headless takes no value"},
        {"--review-state", "--review-state needs a value"},
        {"--verbose", "unknown option \"--verbose\""},
        {"stray", "unknown option \"stray\""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_options(split(c.line));
        ASSERT_FALSE(parsed) << c.line;
        // Looks for the expected text anywhere in the message, so the parser may add details
        // around it.
        EXPECT_NE(parsed.error().find(c.error), std::string::npos) << c.line << ": " << parsed.error();
    }
}

}  // namespace
