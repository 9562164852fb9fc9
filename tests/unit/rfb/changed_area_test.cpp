/*
 * Checks which rectangles ChangedArea keeps as areas are added: empty and covered ones go, exact
 * neighbours merge, and past a fixed count one bounding box replaces them all. The comparisons
 * include the order of rects().
 */
#include "rfb/changed_area.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel::rfb {
namespace {

TEST(ChangedArea, KeepsDistinctRectanglesAndDropsCoveredOnes) {
    struct Case {
        std::string name;
        std::vector<Area> added;
        std::vector<Area> kept;
    };
    const std::vector<Case> cases{
        {"empty ones are left out", {{1, 1, 0, 5}, {1, 1, 5, 0}}, {}},
        {"apart", {{0, 0, 2, 2}, {5, 5, 1, 1}}, {{0, 0, 2, 2}, {5, 5, 1, 1}}},
        {"one inside another already listed", {{0, 0, 10, 10}, {2, 2, 3, 3}}, {{0, 0, 10, 10}}},
        {"a larger one replaces those inside it", {{2, 2, 3, 3}, {7, 0, 1, 1}, {0, 0, 8, 8}}, {{0, 0, 8, 8}}},
        {"overlapping ones both stay", {{0, 0, 4, 4}, {2, 2, 4, 4}}, {{0, 0, 4, 4}, {2, 2, 4, 4}}},
        {"tiles of one band become one", {{0, 0, 2, 3}, {5, 0, 5, 3}, {2, 0, 3, 3}, {0, 3, 10, 1}}, {{0, 0, 10, 4}}},
        {"side by side but of other heights stay", {{0, 0, 2, 3}, {2, 0, 2, 4}}, {{0, 0, 2, 3}, {2, 0, 2, 4}}},
    };
    for (const Case& c : cases) {
        ChangedArea area;
        // In the band case the third tile closes the gap between x 2 and 5, giving {0, 0, 10, 3};
        // the row below then extends it to height 4.
        for (const Area& a : c.added) area.add(a);
        EXPECT_EQ(std::vector<Area>(area.rects().begin(), area.rects().end()), c.kept) << c.name;
    }
}

TEST(ChangedArea, BeyondTheLimitBecomesTheBoundingBox) {
    ChangedArea area;
    // Steps of 3 leave gaps between the one-pixel areas, so none merge and the limit is reached
    // exactly.
    for (std::uint16_t i = 0; i < ChangedArea::kMaxRects; ++i) area.add(Area{static_cast<std::uint16_t>(i * 3), 7, 1, 1});
    EXPECT_EQ(area.rects().size(), ChangedArea::kMaxRects);
    // This area ends at 65535 both ways, so the box from (0, 7) is 65535 wide and 65535 - 7 =
    // 65528 high.
    area.add(Area{65000, 60000, 535, 5535});
    EXPECT_EQ(std::vector<Area>(area.rects().begin(), area.rects().end()),
              (std::vector<Area>{{0, 7, 65535, 65528}}));

    ChangedArea other;
    other.add(Area{1, 8, 1, 1});
    other.add(area);
    EXPECT_EQ(other.rects().size(), 1u);  // the box takes the place of the one inside it
}

}  // namespace
}  // namespace ondrel::rfb
