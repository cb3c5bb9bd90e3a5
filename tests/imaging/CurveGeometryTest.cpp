/*
 * Checks how a list of points becomes a smooth sampled curve. Points are added to a PolyBezier,
 * which may be closed; smoothedPointList then samples one cubic segment per pair of neighbours and
 * joins the samples end to end. The list is kept until a point or setting really changes, so
 * several tests alternate between changing the curve and asking for it again. The last tests take
 * a single Bezier segment and the free point functions on their own, with values worked out by
 * hand.
 */
#include "app/classes/imaging/Bezier.h"
#include "app/classes/imaging/CurvePointFunctions.h"
#include "app/classes/imaging/PolyBezier.h"

#include <gtest/gtest.h>

#include <cmath>

using platform::Point;
using tonkara::Bezier;
using tonkara::PolyBezier;

namespace {

void expectNear(Point actual, Point expected, double tolerance = 1e-5) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

} // namespace

TEST(CurveGeometry, TwoPointsGiveAStraightSegmentWithQuarterControls) {
    PolyBezier curve;
    curve.addPoint({0, 0});
    curve.addPoint({8, 4});
    const auto samples = curve.smoothedPointList();
    // The default resampling count of 9 covers only the inner samples; the two ends are added to
    // it.
    ASSERT_EQ(samples.size(), 11u);
    expectNear(samples.front(), {0, 0});
    expectNear(samples.back(), {8, 4});
    for (int j = 0; j < 11; ++j) {
        // Controls at one and three quarters of the way: the parameter maps to 3u²t/4 + 9ut²/4 + t³.
        const double t = j / 10.0, u = 1 - t;
        // The samples are not evenly spaced: t = 0.1 gives s = 0.06075 + 0.02025 + 0.001 = 0.082,
        // so the second sample is (0.656, 0.328) and not (0.8, 0.4).
        const double s = 0.75 * u * u * t + 2.25 * u * t * t + t * t * t;
        expectNear(samples[j], {8 * s, 4 * s});
    }
}

TEST(CurveGeometry, CollinearEvenPointsStayOnTheLine) {
    PolyBezier curve;
    for (int i = 0; i < 3; ++i) curve.addPoint({3.0 * i, 1.5 * i});
    const auto samples = curve.smoothedPointList();
    ASSERT_EQ(samples.size(), 22u);
    for (const Point& p : samples) EXPECT_NEAR(p.y, p.x / 2, 1e-5);
    // Segment ends are both sampled: the inner point appears twice in a row.
    expectNear(samples[10], {3, 1.5});
    expectNear(samples[11], {3, 1.5});
    // Equality must be allowed because of the repeated inner point.
    for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_GE(samples[i].x, samples[i - 1].x);
}

TEST(CurveGeometry, InnerControlPointsComeFromBothNeighbours) {
    PolyBezier curve;
    curve.addPoint({0, 0});
    curve.addPoint({10, 10});
    curve.addPoint({20, 0});
    const auto samples = curve.smoothedPointList();
    ASSERT_EQ(samples.size(), 22u);
    // Segment 0 runs P0, (2.5, 2.5), (6.25, 8.75), P1; its middle sample is (A + 3B + 3C + D) / 8.
    expectNear(samples[5], {4.53125, 5.46875});
    // The mirror image for segment 1.
    expectNear(samples[16], {15.46875, 5.46875});
}

TEST(CurveGeometry, ClosedCurvesReturnToTheFirstPointSmoothly) {
    PolyBezier triangle;
    triangle.addPoint({0, 0});
    triangle.addPoint({10, 0});
    triangle.addPoint({5, 8});
    triangle.closePath(true);
    const auto t = triangle.smoothedPointList();
    ASSERT_EQ(t.size(), 33u);
    expectNear(t.front(), {0, 0});
    expectNear(t[10], {10, 0});
    // Index 22 starts the third segment, the one that closing adds from the last point back to the
    // first.
    expectNear(t[22], {5, 8});
    expectNear(t.back(), {0, 0});

    // A closed square is symmetric under a quarter turn: the closing segments use the same
    // neighbour rule as the inner ones, so every segment is the previous one rotated.
    PolyBezier square;
    square.addPoint({1, 1});
    square.addPoint({-1, 1});
    square.addPoint({-1, -1});
    square.addPoint({1, -1});
    square.closePath(true);
    const auto s = square.smoothedPointList();
    ASSERT_EQ(s.size(), 44u);
    for (int segment = 1; segment < 4; ++segment)
        for (int j = 0; j < 11; ++j) {
            const Point& p = s[(segment - 1) * 11 + j];
            // A quarter turn takes (x, y) to (-y, x), which sends each corner to the next one
            // added: (1, 1) to (-1, 1), then to (-1, -1).
            expectNear(s[segment * 11 + j], {-p.y, p.x});
        }
    // The sampled curve bulges outward beyond the corners' chords.
    EXPECT_GT(s[5].y, 1.0);
}

TEST(CurveGeometry, CacheIsDroppedOnlyByRealChanges) {
    PolyBezier curve;
    curve.addPoint({0, 0});
    curve.addPoint({1, 1});
    EXPECT_FALSE(curve.hasSmoothedPointList());
    curve.smoothedPointList();
    EXPECT_TRUE(curve.hasSmoothedPointList());

    // These three calls repeat the values already in force, so the samples must survive them.
    curve.setSmoothFactor(0.5f);
    curve.setResamplingCount(9);
    curve.closePath(false);
    EXPECT_TRUE(curve.hasSmoothedPointList());

    curve.setSmoothFactor(0.7f);
    EXPECT_FALSE(curve.hasSmoothedPointList());
    curve.smoothedPointList();
    // The new point equals the last one, yet it still counts as a change.
    curve.addPoint({1, 1});
    EXPECT_FALSE(curve.hasSmoothedPointList());

    curve.setResamplingCount(2);
    // Three points make two open segments of 2 + 2 samples, so 8; closing adds a third segment and
    // gives 12.
    EXPECT_EQ(curve.smoothedPointList().size(), 8u);
    curve.closePath(true);
    EXPECT_EQ(curve.smoothedPointList().size(), 12u);
    curve.removePointList();
    EXPECT_TRUE(curve.pointList().empty());
    EXPECT_TRUE(curve.smoothedPointList().empty());
}

TEST(CurveGeometry, DegenerateCurves) {
    PolyBezier single;
    single.addPoint({2, 3});
    EXPECT_TRUE(single.smoothedPointList().empty());
    // Closing a single point makes one segment from the point to itself, while the open curve has
    // no segment at all.
    single.closePath(true);
    const auto loop = single.smoothedPointList();
    ASSERT_EQ(loop.size(), 11u);
    for (const Point& p : loop) expectNear(p, {2, 3});

    PolyBezier emptyClosed;
    emptyClosed.closePath(true);
    EXPECT_TRUE(emptyClosed.smoothedPointList().empty());

    PolyBezier counts;
    counts.addPoint({0, 0});
    counts.addPoint({4, 0});
    counts.addPoint({8, 0});
    // A segment gives count + 2 samples. With -1 only its start is left, so the final point (8, 0)
    // never appears; with -2 nothing is left.
    counts.setResamplingCount(-1);
    const auto starts = counts.smoothedPointList();
    ASSERT_EQ(starts.size(), 2u);
    expectNear(starts[0], {0, 0});
    expectNear(starts[1], {4, 0});
    counts.setResamplingCount(-2);
    EXPECT_TRUE(counts.smoothedPointList().empty());
}

TEST(CurveGeometry, BezierSegmentSampling) {
    Bezier fresh;
    fresh.setStartPoint({1, 2});
    fresh.setEndPoint({5, 6});
    const auto ends = fresh.bezierPointList();
    // A new segment has no inner samples, and its ends do not depend on the control points, which
    // are not set here.
    ASSERT_EQ(ends.size(), 2u);
    expectNear(ends[0], {1, 2});
    expectNear(ends[1], {5, 6});

    Bezier arc;
    arc.setStartPoint({0, 0});
    arc.setStartControlPoint({0, 4});
    arc.setEndControlPoint({4, 4});
    arc.setEndPoint({4, 0});
    arc.setSamplingCount(3);
    const auto samples = arc.bezierPointList();
    ASSERT_EQ(samples.size(), 5u);
    // Three inner samples put t at 0, 0.25, 0.5, 0.75 and 1. The middle one is ((0 + 0 + 12 + 4) /
    // 8, (0 + 12 + 12 + 0) / 8).
    expectNear(samples[2], {2, 3});
    // t = 0.25: u³·0 + 3u²t·(0,4) + 3ut²·(4,4) + t³·(4,0)
    expectNear(samples[1], {3 * 0.75 * 0.0625 * 4 + 0.015625 * 4, 3 * 0.5625 * 0.25 * 4 + 3 * 0.75 * 0.0625 * 4});
    // Coordinates are rounded to single precision.
    for (const Point& p : samples) EXPECT_EQ(p.x, static_cast<double>(static_cast<float>(p.x)));

    // Moving an end after sampling must show in the next list, so old samples may not be returned.
    arc.setEndPoint({8, 0});
    expectNear(arc.bezierPointList().back(), {8, 0});
}

TEST(CurveGeometry, PointFunctions) {
    // The result lies beyond the first point, on the side away from the second: 2 + 0.5 * (2 - 0)
    // = 3 and 2 + 0.5 * (2 - 1) = 2.5.
    expectNear(tonkara::extrapolatePoint({2, 2}, {0, 1}, 0.5f), {3, 2.5});
    expectNear(tonkara::midPoint({2, 2}, {0, 1}), {1, 1.5});
    // Same formula as the curve's inner controls.
    expectNear(tonkara::bezierControlPoint({10, 10}, {0, 0}, {20, 0}, 0.5f), {6.25, 8.75});
    EXPECT_FLOAT_EQ(tonkara::pointDistance({1, 1}, {4, 5}), 5.0f);
    EXPECT_FLOAT_EQ(tonkara::pointDistance({4, 5}, {1, 1}), 5.0f);
}
