#include <gtest/gtest.h>

#include <string>

#include "runner/automation.hpp"

namespace {

using vorn::ui::runner::nesting_exceeds;

TEST(CommandNesting, CountsOnlyBracketsOutsideStrings) {
    struct Case {
        std::string line;
        bool exceeds;
    };
    const std::vector<Case> cases{
        {R"({"a":[[1]]})", false},              // depth 3
        {R"({"a":[[[1]]]})", true},             // depth 4
        {R"({"a":"[[[[[[","b":1})", false},     // brackets inside a string
        {R"({"a":"\"[[[[","b":1})", false},     // an escaped quote does not end the string
        {R"({"a":"\\","b":[[[1]]]})", true},    // an escaped backslash does
        {"]]]]{[[[", true},                     // stray closers do not buy depth
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(nesting_exceeds(c.line, 3), c.exceeds) << c.line;
}

}  // namespace
