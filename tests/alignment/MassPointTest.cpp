// Records, their dictionary forms, the sweep tables, and the merge and average of measurements.
#include "app/classes/alignment/MassPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tonkara {
namespace {

// The result for "no measurement": both coordinates hold the marker and the mass is exactly 0, so
// callers can test either.
void expectNotFound(const _NSMPoint& p) {
    EXPECT_EQ(p.x, notFoundCoordinate);
    EXPECT_EQ(p.y, notFoundCoordinate);
    EXPECT_EQ(p.mass, 0.0f);
}

// One row of the merge table. `expected` is read only when `merges` is true; refused rows leave it
// empty and are checked against the not-found record.
struct MergeCase {
    _NSMPoint first, second;
    float tolerance;
    bool merges;
    _NSMPoint expected;
};

// The tolerance is tested per axis on the first magnitude minus the second, signs dropped and
// fractions cut off, so swapping the arguments can change the outcome. The merged position still
// uses the signed, untruncated coordinates: 5 and -7 with equal mass give (5 - 7) / 2 = -1. In the
// weighted row the y difference 6 - 2 = 4 just meets the tolerance, and x becomes (3 * 3 - 1 * 1)
// / 4 = 2.
TEST(MassPointTest, MergeComparesWholePixelMagnitudesInArgumentOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const MergeCase cases[] = {
        // 5 - 7 = -2 never exceeds the tolerance; 7 - 5 = 2 does.
        {{5, 0, 1}, {-7, 0, 1}, 1, true, {-1, 0, 2}},
        {{-7, 0, 1}, {5, 0, 1}, 1, false, {}},
        {{0, 5, 1}, {0, -7, 1}, 1, true, {0, -1, 2}},
        {{0, -7, 1}, {0, 5, 1}, 1, false, {}},
        // Truncated magnitudes 2 and 2: merged although 2.9 and 2.1 differ by 0.8.
        {{2.9f, 0, 1}, {-2.1f, 0, 1}, 0, true, {0.4f, 0, 2}},
        // Weighted by mass.
        {{3, 6, 3}, {-1, -2, 1}, 4, true, {2, 4, 4}},
        // Without mass on either side, whatever the coordinates.
        {{1, 1, 0}, {1, 1, 1}, 100, false, {}},
        {{1, 1, 1}, {1, 1, 0}, 100, false, {}},
        {{1, 1, nan}, {1, 1, 1}, 100, false, {}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.first.x << ", " << c.first.y << ") + (" << c.second.x << ", "
                                        << c.second.y << ") tolerance " << c.tolerance);
        const _NSMPoint m = mergeMassPoints(c.first, c.second, c.tolerance);
        if (!c.merges) {
            expectNotFound(m);
            continue;
        }
        EXPECT_FLOAT_EQ(m.x, c.expected.x);
        EXPECT_FLOAT_EQ(m.y, c.expected.y);
        EXPECT_FLOAT_EQ(m.mass, c.expected.mass);
    }
}

TEST(MassPointTest, AverageWeighsOnlyRecordsWithMass) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The massless neighbours lie far off, so counting either of them would visibly pull the
    // result away from (2, 3).
    const _NSMPoint onlySecond[] = {{100, 100, 0}, {2, 3, 4}, {-50, 7, 0}};
    _NSMPoint a = averageMassPoints(onlySecond, 3);
    EXPECT_FLOAT_EQ(a.x, 2);
    EXPECT_FLOAT_EQ(a.y, 3);
    EXPECT_FLOAT_EQ(a.mass, 4);

    // x = (0 * 1 + 4 * 3) / 4 = 3 and y = (0 * 1 + 8 * 3) / 4 = 6. The NaN mass must be skipped,
    // since adding it once would turn both the sums and the total mass into NaN.
    const _NSMPoint weighted[] = {{0, 0, 1}, {4, 8, 3}, {1000, 1000, nan}};
    a = averageMassPoints(weighted, 3);
    EXPECT_FLOAT_EQ(a.x, 3);
    EXPECT_FLOAT_EQ(a.y, 6);
    EXPECT_FLOAT_EQ(a.mass, 4);
    // Only the first `count` records count.
    a = averageMassPoints(weighted, 1);
    EXPECT_FLOAT_EQ(a.x, 0);
    EXPECT_FLOAT_EQ(a.mass, 1);

    // With a total mass of 0 there is nothing to divide by, so the not-found record comes back
    // instead of NaN.
    const _NSMPoint none[] = {{1, 2, 0}, {3, 4, 0}};
    expectNotFound(averageMassPoints(none, 2));
    expectNotFound(averageMassPoints(weighted, 0));
    // A count below 1 means the pointer is not read, so null is acceptable here.
    expectNotFound(averageMassPoints(nullptr, -3));
}

TEST(MassPointTest, DictionaryFormsRoundTripWithTheirKeys) {
    // These values are exact in binary floating point, which is why the round trip can be compared
    // with EXPECT_EQ.
    const _NSMPoint p{1.25f, -3.5f, 2};
    const platform::Value xy = dictionaryFromMassPoint(p);
    ASSERT_EQ(xy.count(), 3u);
    EXPECT_TRUE(xy["X"].isRealNumber());
    EXPECT_FLOAT_EQ(xy["X"].toFloat(), 1.25f);
    EXPECT_FLOAT_EQ(xy["Y"].toFloat(), -3.5f);
    EXPECT_FLOAT_EQ(xy["Mass"].toFloat(), 2);
    const _NSMPoint back = massPointFromDictionary(xy);
    EXPECT_EQ(back.x, p.x);
    EXPECT_EQ(back.y, p.y);
    EXPECT_EQ(back.mass, p.mass);

    // The same record under other keys: x is stored as Value and y as Dist, while Mass keeps its
    // name in both forms.
    const platform::Value vd = valueDistDictionaryFromMassPoint(p);
    ASSERT_EQ(vd.count(), 3u);
    EXPECT_FLOAT_EQ(vd["Value"].toFloat(), 1.25f);
    EXPECT_FLOAT_EQ(vd["Dist"].toFloat(), -3.5f);
    EXPECT_EQ(massPointFromValueDistDictionary(vd).y, p.y);

    // A missing key reads as 0; the offset form is not read as the sample form.
    const _NSMPoint partial = massPointFromValueDistDictionary(xy);
    EXPECT_EQ(partial.x, 0.0f);
    EXPECT_EQ(partial.y, 0.0f);
    EXPECT_EQ(partial.mass, 2.0f);
}

TEST(MassPointTest, ArraysKeepRecordOrder) {
    // The middle record has no mass, yet it must keep its place: the conversions do not filter as
    // the average does, so indexes still match the source.
    const _NSMPoint points[] = {{-100, 1, 1}, {-90, 2, 0}, {-80, 3, 1}};
    const platform::Value xy = xyArrayFromMassPoints(points, 3);
    const platform::Value vd = valueDistArrayFromMassPoints(points, 3);
    ASSERT_EQ(xy.count(), 3u);
    EXPECT_FLOAT_EQ(xy[1]["X"].toFloat(), -90);
    EXPECT_FLOAT_EQ(vd[2]["Value"].toFloat(), -80);

    const std::vector<_NSMPoint> fromXy = massPointsFromXYArray(xy);
    const std::vector<_NSMPoint> fromVd = massPointsFromValueDistArray(vd);
    ASSERT_EQ(fromXy.size(), 3u);
    ASSERT_EQ(fromVd.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fromXy[i].x, points[i].x);
        EXPECT_EQ(fromVd[i].y, points[i].y);
        EXPECT_EQ(fromVd[i].mass, points[i].mass);
    }

    // No records gives an empty array, not a null value.
    EXPECT_TRUE(xyArrayFromMassPoints(points, 0).isArray());
    EXPECT_EQ(xyArrayFromMassPoints(points, 0).count(), 0u);
    EXPECT_EQ(valueDistArrayFromMassPoints(points, -1).count(), 0u);
    EXPECT_TRUE(massPointsFromXYArray(platform::Value::array()).empty());
}

TEST(MassPointTest, SweepTableRowsAreIndependent) {
    const int cols = 31, rows = 8;
    // Columns come first, then rows, then the record size in bytes; table[r] is the start of row
    // r.
    void** table = alloc2DBuffer(cols, rows, sizeof(_NSMPoint));
    ASSERT_NE(table, nullptr);
    // The whole table is written before any of it is read. If rows overlapped, a later row would
    // overwrite the end of an earlier one, and row[30].x would no longer read 30.
    for (int r = 0; r < rows; ++r) {
        auto* row = static_cast<_NSMPoint*>(table[r]);
        for (int c = 0; c < cols; ++c) row[c] = {float(c), float(r), 1};
    }
    for (int r = 0; r < rows; ++r) {
        const auto* row = static_cast<const _NSMPoint*>(table[r]);
        EXPECT_EQ(row[0].y, float(r));
        EXPECT_EQ(row[cols - 1].x, float(cols - 1));
    }
    free2DBuffer(table, cols, rows);

    // The returned pointer is not checked, as only releasing a table without rows matters here.
    void** empty = alloc2DBuffer(21, 0, sizeof(_NSMPoint));
    free2DBuffer(empty, 21, 0);
    free2DBuffer(nullptr, 21, 9);
}

} // namespace
} // namespace tonkara
