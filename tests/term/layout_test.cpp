/*
 * Checks how a list of constraints turns a total size into segment sizes, and how Layout cuts a
 * Rect into those segments. solve_lengths is tested on its own through a table of cases. split is
 * then checked for the positions it gives, for spacing between segments, and for every height from
 * 0 to 29: the screen rows must stay contiguous and end exactly at the area's bottom edge.
 */
#include "term/src/layout.hpp"

#include <gtest/gtest.h>

#include "tests/term/printers.hpp"

namespace term {
namespace {

using C = Constraint;

// The main screen's rows: header, metrics box, quote line, tables, status line.
const std::vector<Constraint> screen_rows{C::length(1), C::length(4), C::length(1), C::min(6), C::length(1)};

// With screen_rows the four Lengths need 7 rows. At 24 the Min gets 24 - 7 = 17, at 13 exactly its
// 6, and at 10 it shrinks to 3 before any Length gives way. Percentages round to nearest, so 40%
// of 17 is 6.8 → 7 and 60% is 10.2 → 10. Two Mins share what the Length leaves, 9 - 2 = 7, as 4
// and 3.
TEST(SolveLengths, Rules) {
    struct Case {
        const char* name;
        std::vector<Constraint> constraints;
        std::uint16_t total;
        std::vector<std::uint16_t> sizes;
    };
    const Case cases[] = {
        {"screen rows, roomy", screen_rows, 24, {1, 4, 1, 17, 1}},
        {"screen rows, exact", screen_rows, 13, {1, 4, 1, 6, 1}},
        {"screen rows, short: the Min gives first", screen_rows, 10, {1, 4, 1, 3, 1}},
        {"screen rows, tiny: then the last Length", screen_rows, 5, {1, 4, 0, 0, 0}},
        {"screen rows, nothing", screen_rows, 0, {0, 0, 0, 0, 0}},
        {"40/60 rounds to fill", {C::percentage(40), C::percentage(60)}, 17, {7, 10}},
        {"40/60 of one row", {C::percentage(40), C::percentage(60)}, 1, {0, 1}},
        {"50/50 of an odd size: overshoot taken from the last",
         {C::percentage(50), C::percentage(50)},
         5,
         {3, 2}},
        {"percentages short of 100: the last takes the rest",
         {C::percentage(10), C::percentage(10), C::percentage(70)},
         100,
         {10, 10, 80}},
        {"two Mins share the rest", {C::min(1), C::length(2), C::min(1)}, 9, {4, 2, 3}},
        {"percentage above 100 is 100", {C::percentage(250)}, 7, {7}},
        {"no constraints", {}, 10, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(solve_lengths(c.constraints, c.total), c.sizes) << c.name;
}

TEST(LayoutSplit, VerticalAndHorizontal) {
    // Each segment keeps the area's x and width and stacks downward from y = 1: 1 + 1 = 2, 2 + 4 =
    // 6, 6 + 1 = 7, 7 + 17 = 24.
    EXPECT_EQ(
        Layout::vertical(screen_rows).split(Rect{2, 1, 30, 24}),
        (std::vector<Rect>{{2, 1, 30, 1}, {2, 2, 30, 4}, {2, 6, 30, 1}, {2, 7, 30, 17}, {2, 24, 30, 1}}));
    EXPECT_EQ(Layout::horizontal({C::length(3), C::min(0)}).split(Rect{5, 2, 10, 3}),
              (std::vector<Rect>{{5, 2, 3, 3}, {8, 2, 7, 3}}));
}

TEST(LayoutSplit, SpacingBetweenSegments) {
    // The single space of spacing leaves 10 of the 11 columns, so each half gets 5 and the second
    // starts at 5 + 1 = 6.
    EXPECT_EQ(Layout::horizontal({C::percentage(50), C::percentage(50)}).spacing(1).split(Rect{0, 0, 11, 1}),
              (std::vector<Rect>{{0, 0, 5, 1}, {6, 0, 5, 1}}));
    // More spacing than room: segments stay inside the area.
    for (const Rect& r :
         Layout::horizontal({C::length(1), C::length(1), C::length(1)}).spacing(4).split(Rect{0, 0, 3, 1}))
        EXPECT_LE(r.right(), 3);
}

TEST(LayoutSplit, SegmentsNeverLeaveTheArea) {
    for (std::uint16_t h = 0; h < 30; ++h) {
        const Rect area{0, 0, 7, h};
        std::uint16_t next = 0;
        for (const Rect& r : Layout::vertical(screen_rows).split(area)) {
            EXPECT_EQ(r.y, next);
            EXPECT_LE(r.bottom(), area.bottom());
            next = r.bottom();
        }
        EXPECT_EQ(next, h) << "rows must cover the area exactly";
    }
}

}  // namespace
}  // namespace term
