// The 8-coefficient mapping: the solver, the coefficient builder, point lists, the buffer helper and
// the point and box helpers.
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/PerspectiveMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace tonkara {
namespace {

using platform::Point;

// An n x n system with its rows as the solver wants them.
struct System {
    std::vector<std::vector<float>> rows;
    std::vector<float> rhs;
    // Solves in place: on 0 the solution stands in rhs, so the system is used up by the call. The
    // pointers borrow the row vectors' storage. The size comes from rhs, so rows must have as many
    // rows, and each row as many values, as rhs has entries.
    int solve() {
        std::vector<float*> pointers;
        for (auto& r : rows) pointers.push_back(r.data());
        return gaussJordanSolve(pointers.data(), rhs.data(), static_cast<int>(rhs.size()));
    }
};

TEST(GaussJordanSolve, SolvesSystemsThatNeedPivoting) {
    struct Case {
        const char* name;
        System system;
        std::vector<float> solution;
    };
    // Not const, because solve() writes the answer over rhs. "zero diagonal" reads y = 5, x = 7,
    // 2z = 4, which gives (7, 5, 2); "dense" checks as 1 + 4 + 9 = 14, 2 + 12 = 14 and 5 + 12 =
    // 17.
    std::vector<Case> cases = {
        {"diagonal", {{{2, 0}, {0, 4}}, {6, 8}}, {3, 2}},
        // A zero on the diagonal: only full pivoting gets through.
        {"zero diagonal", {{{0, 1, 0}, {1, 0, 0}, {0, 0, 2}}, {5, 7, 4}}, {7, 5, 2}},
        {"dense", {{{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}, {14, 14, 17}}, {1, 2, 3}},
        {"one by one", {{{-4}}, {10}}, {-2.5f}},
    };
    for (auto& c : cases) {
        ASSERT_EQ(c.system.solve(), 0) << c.name;
        for (std::size_t k = 0; k < c.solution.size(); ++k) EXPECT_NEAR(c.system.rhs[k], c.solution[k], 1e-4) << c.name;
    }
}

TEST(GaussJordanSolve, ReportsSingularSystemsAndMissingArguments) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The second equation is twice the first on both sides, so the two agree and have endless
    // solutions. That still counts as singular: elimination leaves a zero row with no pivot.
    System duplicateRows{{{1, 2}, {2, 4}}, {3, 6}};
    EXPECT_EQ(duplicateRows.solve(), -7);
    System zero{{{0, 0}, {0, 0}}, {0, 0}};
    EXPECT_EQ(zero.solve(), -7);
    // Nothing but non-numbers to pivot on: refused, never an uninitialised pivot.
    System notANumber{{{nan, nan}, {nan, nan}}, {1, 1}};
    EXPECT_EQ(notANumber.solve(), -7);

    float row[1] = {1};
    float* rows[1] = {row};
    float b[1] = {1};
    EXPECT_EQ(gaussJordanSolve(nullptr, b, 1), -1);
    EXPECT_EQ(gaussJordanSolve(rows, nullptr, 1), -2);
}

// The caller owns the returned reference and gives it back with pointListRelease. Coordinates
// narrow from double to float on the way in, so mapped points need a tolerance.
PointList* listOf(std::initializer_list<Point> points) {
    PointList* list = pointListCreate(0);
    for (const Point& p : points) pointListAppend(list, static_cast<float>(p.x), static_cast<float>(p.y));
    return list;
}

TEST(PerspectiveCoefficients, TakeEachSourceToItsDestination) {
    struct Case {
        const char* name;
        std::array<Point, 4> from, to;
    };
    // The corners run (0, 0), (0, H), (W, H), (W, 0). Points are paired by index, so both lists
    // must start at the same corner and go the same way round.
    const std::array<Point, 4> image{Point{0, 0}, Point{0, 3000}, Point{4000, 3000}, Point{4000, 0}};
    const std::vector<Case> cases = {
        {"identity", image, image},
        {"shift", image, {Point{10, -5}, Point{10, 2995}, Point{4010, 2995}, Point{4010, -5}}},
        {"keystone", image, {Point{40, 12}, Point{-20, 3010}, Point{4030, 2980}, Point{3950, -15}}},
        {"small quad to large", {Point{0, 0}, Point{0, 1}, Point{1, 1}, Point{1, 0}}, image},
    };
    for (const auto& c : cases) {
        PointList* from = listOf({c.from[0], c.from[1], c.from[2], c.from[3]});
        PointList* to = listOf({c.to[0], c.to[1], c.to[2], c.to[3]});
        std::optional<PerspectiveCoefficients> forward;
        ASSERT_EQ(perspectiveCoefficients(from, to, forward), 0) << c.name;
        ASSERT_TRUE(forward) << c.name;
        for (int k = 0; k < 4; ++k) {
            const Point p = applyPerspective(*forward, c.from[k]);
            EXPECT_NEAR(p.x, c.to[k].x, 0.02) << c.name << " point " << k;
            EXPECT_NEAR(p.y, c.to[k].y, 0.02) << c.name << " point " << k;
        }
        pointListRelease(&from);
        pointListRelease(&to);
    }
}

TEST(PerspectiveCoefficients, CollapsedQuadrilateralsGiveNoMapping) {
    const Point nan{std::nan(""), std::nan("")};
    const std::vector<std::pair<const char*, std::array<Point, 4>>> collapsed = {
        {"one point", {Point{5, 5}, Point{5, 5}, Point{5, 5}, Point{5, 5}}},
        {"a line", {Point{0, 0}, Point{1, 1}, Point{2, 2}, Point{3, 3}}},
        {"not a number", {nan, Point{0, 10}, Point{10, 10}, Point{10, 0}}},
    };
    for (const auto& [name, quad] : collapsed) {
        PointList* square = listOf({Point{0, 0}, Point{0, 10}, Point{10, 10}, Point{10, 0}});
        PointList* bad = listOf({quad[0], quad[1], quad[2], quad[3]});
        // Starts out engaged, so the empty result below proves that a failing call clears it
        // instead of leaving an old mapping for the caller to use.
        std::optional<PerspectiveCoefficients> result = PerspectiveCoefficients{};
        EXPECT_NE(perspectiveCoefficients(bad, square, result), 0) << name;
        EXPECT_FALSE(result) << name;
        pointListRelease(&square);
        pointListRelease(&bad);
    }
    // Missing points count as (0, 0): three points at the origin cannot span a mapping.
    PointList* one = listOf({Point{1, 1}});
    std::optional<PerspectiveCoefficients> result;
    // One list serves as source and destination, and both read as (1, 1), (0, 0), (0, 0), (0, 0).
    // Even this identity is refused, because the points span no area.
    EXPECT_NE(perspectiveCoefficients(one, one, result), 0);
    EXPECT_FALSE(result);
    pointListRelease(&one);
}

TEST(PointList, GrowsKeepsItsPointsAndCountsReferences) {
    PointList* list = pointListCreate(-3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->capacity, 20);
    EXPECT_EQ(pointListRetainCount(list), 1);
    // Past 20 points the list must grow and keep what it holds. 45 points fit neither 20 nor 40,
    // and 20 doubled twice is the 80 checked below. Point k is (k, -k), so index 44 must read (44,
    // -44).
    for (int k = 0; k < 45; ++k) ASSERT_EQ(pointListAppend(list, static_cast<float>(k), static_cast<float>(-k)), 0);
    EXPECT_EQ(list->count, 45);
    EXPECT_EQ(list->capacity, 80);
    float x = 99, y = 99;
    EXPECT_EQ(pointListGet(list, 44, &x, &y), 0);
    EXPECT_EQ(x, 44);
    EXPECT_EQ(y, -44);
    EXPECT_EQ(pointListGet(list, 0, &x, &y), 0);
    EXPECT_EQ(x, 0);
    // The limit is the count, not the capacity: index 45 lies inside the 80 places but past the
    // last point.
    EXPECT_EQ(pointListGet(list, 45, &x, &y), -2);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(pointListGet(list, -1, &x, &y), -2);

    EXPECT_EQ(pointListRetain(list, 2), 0);
    EXPECT_EQ(pointListRetainCount(list), 3);
    // pointListRelease sets the pointer it is given to null, so a copy is passed to keep list
    // usable. The count goes 3, 2, 1, and the release through list itself drops the last
    // reference.
    PointList* second = list;
    pointListRelease(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(pointListRetainCount(list), 2);
    PointList* third = list;
    pointListRelease(&third);
    pointListRelease(&list);
    EXPECT_EQ(list, nullptr);
}

TEST(PointList, WithoutAListAnswersItsCodes) {
    // Starting at 5 shows that a failed get still writes zeros to its outputs. Appending without a
    // list answers a positive 1, unlike the negative codes around it, so a check for less than
    // zero would miss it.
    float x = 5, y = 5;
    EXPECT_EQ(pointListAppend(nullptr, 1, 1), 1);
    EXPECT_EQ(pointListGet(nullptr, 0, &x, &y), -1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(pointListRetain(nullptr, 1), -1);
    EXPECT_EQ(pointListRetainCount(nullptr), -1);
    PointList* none = nullptr;
    pointListRelease(&none);
    pointListRelease(nullptr);
}

TEST(ResizeBuffer, KeepsTheCommonBytesZeroesTheRestAndFreesTheOld) {
    void* buffer = std::malloc(4);
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    std::memcpy(buffer, bytes, 4);
    // The old block is freed and the caller's pointer set to null, so the returned pointer is the
    // one handle left. Growing from 4 to 8 copies 4 bytes and zeroes the other 4.
    auto* grown = static_cast<std::uint8_t*>(resizeBuffer(&buffer, 4, 8));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(buffer, nullptr);
    const std::uint8_t expected[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(grown, expected, 8), 0);

    void* holder = grown;
    auto* shrunk = static_cast<std::uint8_t*>(resizeBuffer(&holder, 8, 2));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(shrunk[0], 1);
    EXPECT_EQ(shrunk[1], 2);

    void* last = shrunk;
    // Size 0 frees the block and returns null, so a null result alone does not mean that memory
    // ran out. Nothing is left to free afterwards.
    EXPECT_EQ(resizeBuffer(&last, 2, 0), nullptr);
    EXPECT_EQ(last, nullptr);
}

TEST(MappingHelpers, RotatePointTurnsAboutTheCentreAndShiftsByOffsetAndOrigin) {
    // A quarter turn about (10, 10) takes (20, 10) to (10, 20).
    Point p = ImageSlicerProjection::rotatePoint({20, 10}, 90, {}, {10, 10}, {});
    EXPECT_NEAR(p.x, 10, 1e-5);
    EXPECT_NEAR(p.y, 20, 1e-5);
    // The x offset is added and the y offset subtracted; the origin is subtracted from both.
    p = ImageSlicerProjection::rotatePoint({20, 10}, 0, {3, 4}, {10, 10}, {1, 2});
    // x is 20 + 3 - 1 = 22 and y is 10 - 4 - 2 = 4.
    EXPECT_FLOAT_EQ(p.x, 22);
    EXPECT_FLOAT_EQ(p.y, 4);
}

TEST(MappingHelpers, BoundBoxForSizeGivesTurnedCornersTheirMeanAndTheirBox) {
    std::array<Point, 4> corners;
    Point centre;
    const platform::Rect box = ImageSlicerProjection::boundBoxForSize({40, 20}, 90, {1, 2}, {20, 10}, &corners, &centre);
    // Turned a quarter about the centre, the 40 x 20 rectangle spans 20 x 40, then moves by -(1, 2).
    EXPECT_NEAR(box.origin.x, 9, 1e-4);
    EXPECT_NEAR(box.origin.y, -12, 1e-4);
    EXPECT_NEAR(box.size.width, 20, 1e-4);
    EXPECT_NEAR(box.size.height, 40, 1e-4);
    // The centre of the turn, (20, 10), stays put under it and then moves by -(1, 2) to (19, 8).
    EXPECT_NEAR(centre.x, 19, 1e-4);
    EXPECT_NEAR(centre.y, 8, 1e-4);
    EXPECT_NEAR(corners[0].x, 29, 1e-4); // (0, 0) turned to (30, -10), shifted
    EXPECT_NEAR(corners[0].y, -12, 1e-4);
}

TEST(MappingHelpers, BoundingBoxForCornersStartsItsRunningExtremesAtAMillion) {
    platform::Rect box = ImageSlicerProjection::boundingBoxForCorners({Point{3, 8}, Point{-2, 5}, Point{7, -1}, Point{0, 0}});
    EXPECT_EQ(box, platform::makeRect(-2.0, -1.0, 9.0, 9.0));
    // Everything beyond a million on one side is cut to it.
    box = ImageSlicerProjection::boundingBoxForCorners({Point{2e6, 0}, Point{3e6, 0}, Point{2e6, 1}, Point{3e6, 1}});
    // 2e6 is not below the starting minimum of 1e6, so that start stays as the left edge. The
    // maximum does follow to 3e6, which makes the width 3e6 - 1e6 = 2e6.
    EXPECT_EQ(box.origin.x, 1e6);
    EXPECT_EQ(box.size.width, 2e6);
    // Non-numbers never win a comparison: the box stays inside out, empty.
    const double nan = std::nan("");
    box = ImageSlicerProjection::boundingBoxForCorners({Point{nan, nan}, Point{nan, nan}, Point{nan, nan}, Point{nan, nan}});
    // Both extremes keep their starting values, the minimum above the maximum, so the width comes
    // out negative.
    EXPECT_LT(box.size.width, 0);
}

} // namespace
} // namespace tonkara
