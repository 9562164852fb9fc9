/*
 * Checks that generated UUIDs are version 4 and survive a round trip through text, that parse()
 * takes several spellings of one id, and that it refuses other input with a reason.
 */
#include "uuid/uuid.hpp"

#include <gtest/gtest.h>

namespace ondrel::uuid {
namespace {

TEST(Uuid, GeneratedIdsAreVersionFourInLowerCaseHyphenatedText) {
    const Uuid a = Uuid::generate_v4();
    const Uuid b = Uuid::generate_v4();
    EXPECT_NE(a, b);
    const std::string text = a.to_string();
    ASSERT_EQ(text.size(), 36u);
    // Index 14 follows eight digits, a hyphen, four digits and another hyphen; it starts the third
    // group, where the version digit stands.
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_EQ(Uuid::parse(text), a);
}

TEST(Uuid, ParsesTheAcceptedFormsToTheSameId) {
    const std::string canonical = "3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c";
    const auto expected = Uuid::parse(canonical);
    ASSERT_TRUE(expected);
    for (const std::string form : {"3F2B8C1E-7D4A-4E9B-A6C5-0D1E2F3A4B5C", "3f2b8c1e7d4a4e9ba6c50d1e2f3a4b5c",
                                   "{3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c}",
                                   "urn:uuid:3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c"}) {
        const auto parsed = Uuid::parse(form);
        ASSERT_TRUE(parsed) << form << ": " << parsed.error();
        EXPECT_EQ(*parsed, *expected) << form;
        // Whichever form was read, to_string() gives the lower-case hyphenated one, so ids can be
        // compared as text after a round trip.
        EXPECT_EQ(parsed->to_string(), canonical);
    }
}

TEST(Uuid, RefusesOtherTextsWithAReason) {
    // Covers empty and short input, a digit outside hexadecimal, a wrong separator and a leading
    // blank, which isn't trimmed.
    for (const std::string bad : {"", "3f2b8c1e", "3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5g",
                                  "3f2b8c1e_7d4a-4e9b-a6c5-0d1e2f3a4b5c", " 3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c"}) {
        const auto parsed = Uuid::parse(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_FALSE(parsed.error().empty());
    }
}

}  // namespace
}  // namespace ondrel::uuid
