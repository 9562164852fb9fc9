// Matching a parent's earlier children to its children now: who takes over
// which object, and who may stay in place while the rest are announced.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "atspi/child_order.hpp"

namespace vorn::ui::atspi {
namespace {

constexpr std::size_t n = no_child;

// For each wanted child, from gives the index of the known child it takes over, or n when it is
// new.
struct Case {
    const char* what;
    std::vector<std::string> known;
    std::vector<std::string> wanted;
    std::vector<std::size_t> from;
    std::size_t staying;  // how many keep their place
};

// The children that stay keep their earlier order among themselves, and
// only children that were taken over stay.
void expect_ordered(const std::vector<std::size_t>& from, const std::vector<bool>& stays) {
    std::size_t last = 0;
    bool any = false;
    for (const std::size_t j : from) {
        // New children and those that move have no order to keep, so they are left out of the
        // comparison.
        if (j == no_child || !stays[j]) continue;
        // The first staying child may have index 0, which would fail a strict comparison with the
        // initial last.
        if (any) {
            EXPECT_LT(last, j);
        }
        last = j;
        any = true;
    }
    for (std::size_t j = 0; j < stays.size(); ++j) {
        // A removed child has no index in from and so must not be marked as staying.
        if (stays[j]) {
            EXPECT_NE(std::find(from.begin(), from.end(), j), from.end()) << j;
        }
    }
}

TEST(ChildOrder, EachChildTakesOverItsEarlierSelfAndTheMostThatKeepTheirOrderStay) {
    // The staying count is the longest rising sequence in from, leaving out n: {3, 0, 1, 2} keeps
    // 0, 1, 2 and moves one child, while {2, 1, 0} can keep only one. With equal keys, the second
    // wanted "a" takes known index 1 and the third finds none left.
    const std::vector<Case> cases{
        {"unchanged", {"a", "b", "c"}, {"a", "b", "c"}, {0, 1, 2}, 3},
        {"one added in the middle", {"a", "b", "c"}, {"a", "x", "b", "c"}, {0, n, 1, 2}, 3},
        {"one removed", {"a", "b", "c"}, {"a", "c"}, {0, 2}, 2},
        {"the last moved to the front", {"a", "b", "c", "d"}, {"d", "a", "b", "c"}, {3, 0, 1, 2}, 3},
        {"reversed", {"a", "b", "c"}, {"c", "b", "a"}, {2, 1, 0}, 1},
        {"two swapped", {"a", "b", "c"}, {"a", "c", "b"}, {0, 2, 1}, 2},
        {"all new", {"a", "b"}, {"x", "y"}, {n, n}, 0},
        {"from nothing", {}, {"a"}, {n}, 0},
        {"to nothing", {"a", "b"}, {}, {}, 0},
        {"equal keys taken in order", {"a", "a", "b"}, {"a", "b", "a", "a"}, {0, 2, 1, n}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto from = match_children<std::string, std::hash<std::string>>(c.known, c.wanted);
        EXPECT_EQ(from, c.from);
        const auto stays = staying_children(from, c.known.size());
        ASSERT_EQ(stays.size(), c.known.size());
        // Only the number is fixed, because several choices can be equally long: in {0, 2, 1}
        // either of the last two may stay.
        EXPECT_EQ(static_cast<std::size_t>(std::count(stays.begin(), stays.end(), true)), c.staying);
        expect_ordered(from, stays);
    }
}

TEST(ChildOrder, OneRowAddedToTenThousandMovesNoOther) {
    std::vector<std::string> known;
    for (int i = 0; i < 10'000; ++i) known.push_back("row " + std::to_string(i));
    std::vector<std::string> wanted = known;
    wanted.insert(wanted.begin() + 5'000, "new row");
    const auto from = match_children<std::string, std::hash<std::string>>(known, wanted);
    EXPECT_EQ(from[5'000], n);
    // Behind the new row each index is shifted by one: wanted 5,001 is the old row 5,000.
    EXPECT_EQ(from[5'001], 5'000u);
    const auto stays = staying_children(from, known.size());
    // The shift alone must not count as a move, so all the earlier rows stay.
    EXPECT_EQ(std::count(stays.begin(), stays.end(), true), 10'000);
}

}  // namespace
}  // namespace vorn::ui::atspi
