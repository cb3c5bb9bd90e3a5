// Lines through points, their crossings, and rounding to whole pixels.
#include "app/classes/alignment/LineGeometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace tonkara {
namespace {

TEST(LineGeometryTest, LineThroughTwoPoints) {
    float slope = 7, intercept = 7;
    // Slope is (7 - 3) / (3 - 1) = 2, and the intercept is 3 - 2 * 1 = 1. The starting 7s match
    // neither result, so outputs left unwritten would fail.
    ASSERT_TRUE(lineThroughPoints(slope, intercept, {1, 3}, {3, 7}));
    EXPECT_FLOAT_EQ(slope, 2);
    EXPECT_FLOAT_EQ(intercept, 1);

    ASSERT_TRUE(lineThroughPoints(slope, intercept, {-2, 10}, {2, 6}));
    EXPECT_FLOAT_EQ(slope, -1);
    EXPECT_FLOAT_EQ(intercept, 8);
}

TEST(LineGeometryTest, VerticalLineLeavesOutputsAlone) {
    float slope = 7, intercept = 9;
    EXPECT_FALSE(lineThroughPoints(slope, intercept, {4, 1}, {4, 100}));
    // A NaN abscissa compares unequal to everything, so a plain test for equal x would let it
    // through; it has to be refused like the vertical line.
    EXPECT_FALSE(lineThroughPoints(slope, intercept, {std::numeric_limits<double>::quiet_NaN(), 1}, {4, 100}));
    EXPECT_EQ(slope, 7);
    EXPECT_EQ(intercept, 9);
}

TEST(LineGeometryTest, IntersectLines) {
    platform::Point p{-5, -5};
    // Arguments run slope, intercept, slope, intercept: 2x + 1 = -x + 4 gives x = 1, y = 3.
    ASSERT_TRUE(intersectLines(p, 2, 1, -1, 4));
    EXPECT_DOUBLE_EQ(p.x, 1);
    EXPECT_DOUBLE_EQ(p.y, 3);

    // Reset first, so the check below shows that parallel lines leave the point untouched.
    p = {-5, -5};
    EXPECT_FALSE(intersectLines(p, 0.5, 1, 0.5, 4));
    EXPECT_EQ(p, (platform::Point{-5, -5}));
}

TEST(LineGeometryTest, RoundPointTakesHalvesAwayFromZero) {
    struct Case {
        platform::Point in, out;
    };
    const Case cases[] = {
        {{1.5, -1.5}, {2, -2}},
        {{2.5, -2.5}, {3, -3}},   // not to even
        {{0.49, -0.49}, {0, 0}},
        {{-100.51, 99.5}, {-101, 100}},
        {{7, -7}, {7, -7}},
    };
    for (const Case& c : cases) {
        platform::Point p = c.in;
        roundPoint(p);
        EXPECT_EQ(p.x, c.out.x) << c.in.x;
        EXPECT_EQ(p.y, c.out.y) << c.in.y;
    }
}

} // namespace
} // namespace tonkara
