// Reading sweep results: the zero crossing of a residual line and the minimum of a V-shaped curve.
#include "app/classes/alignment/SweepAnalysis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace tonkara {
namespace {

// count samples x = first + k step (computed in float, as a sweep does), y = f(x), mass 1.
std::vector<_NSMPoint> sampled(float first, float step, int count, const std::function<float(float)>& f) {
    std::vector<_NSMPoint> s;
    for (int k = 0; k < count; ++k) {
        const float x = first + step * float(k);
        s.push_back({x, f(x), 1});
    }
    return s;
}

TEST(SweepAnalysisTest, ZeroCrossingOfResidualLine) {
    float out = 99;
    auto s = sampled(0, 10, 4, [](float x) { return x - 10; });
    ASSERT_TRUE(regressionZeroCrossing(s.data(), int(s.size()), out));
    EXPECT_FLOAT_EQ(out, 10);

    // The offset sweep: 21 trials of whole 10-pixel steps, residual crossing at 37; failed trials
    // (mass 0, residual left at 0) do not pull the line.
    s = sampled(-100, 10, 21, [](float t) { return 0.5f * (t - 37); });
    for (int k : {0, 3, 11, 20}) s[k] = {s[k].x, 0, 0};
    ASSERT_TRUE(regressionZeroCrossing(s.data(), int(s.size()), out));
    EXPECT_NEAR(out, 37, 1e-3);
}

TEST(SweepAnalysisTest, ZeroCrossingRejections) {
    struct Case {
        const char* what;
        std::vector<_NSMPoint> samples;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<_NSMPoint> threeValid = sampled(0, 10, 5, [](float x) { return x - 10; });
    threeValid[1].mass = 0;
    threeValid[3].mass = nan;   // a NaN mass counts as none
    const Case cases[] = {
        {"three valid samples", threeValid},
        {"flat on zero: NaN crossing", sampled(0, 10, 4, [](float) { return 0.0f; })},
        {"flat off zero: infinite crossing", sampled(0, 10, 4, [](float) { return 5.0f; })},
        {"crossing before the samples", sampled(0, 10, 4, [](float x) { return x + 50; })},
        {"crossing after the samples", sampled(0, 10, 4, [](float x) { return x - 31; })},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        float out = 99;
        EXPECT_FALSE(regressionZeroCrossing(c.samples.data(), int(c.samples.size()), out)) << c.what;
        EXPECT_EQ(out, 0.0f) << c.what;
    }
}

// An offset sweep at one location: 21 trials t = -100, -90, ..., +100 with the measured residuals
// (x, y) in working pixels at the listed trials, no match at the others.
struct ShiftSweep {
    std::vector<_NSMPoint> xs, ys;
    explicit ShiftSweep(std::initializer_list<std::array<float, 3>> matches) {
        for (int k = 0; k < 21; ++k) xs.push_back({-100.0f + 10.0f * float(k), 0, 0}), ys.push_back(xs.back());
        for (const auto& [t, x, y] : matches) {
            const int k = int(std::lround((t + 100) / 10));
            xs[k] = {t, x, 1};
            ys[k] = {t, y, 1};
        }
    }
    std::vector<float> kept() const {
        std::vector<float> t;
        for (const _NSMPoint& p : xs)
            if (hasMass(p)) t.push_back(p.x);
        return t;
    }
};

TEST(SweepAnalysisTest, ShiftTrialsThatDisagreeAreDropped) {
    // 1.5 full pixels per working pixel; a true match at trial t reads about -t / 1.5.
    const float scale = 1.5f;
    struct Case {
        const char* what;
        ShiftSweep sweep;
        std::vector<float> kept;
    };
    const Case cases[] = {
        {"all agree: nothing changes",
         ShiftSweep{{-20, 13, 13}, {-10, 7, 6}, {0, 0, 0}, {10, -7, -7}, {20, -13, -14}},
         {-20, -10, 0, 10, 20}},
        {"a repeating texture matched one period off at two trials (a road set at -2 EV)",
         ShiftSweep{{-20, -8, 13}, {-10, 7, 6}, {0, 0, 0}, {10, 15, -7}},
         {-10, 0}},
        {"a consistent false position at three far trials loses to the five true ones",
         ShiftSweep{{-70, 5, 9.5f}, {-60, -1.5f, 3.5f}, {-50, -8, -3.5f}, {-20, 12, 12.5f}, {-10, 6, 6}, {0, -1, -1},
                    {10, -8, -8}, {20, -14, -14}},
         {-20, -10, 0, 10, 20}},
        {"a lone match beyond the matcher's reach",
         ShiftSweep{{-100, 9.5f, -14.5f}, {-20, 12, 13}, {-10, 6, 6}, {0, -1, -1}, {10, -8, -7}, {20, -14, -14}},
         {-20, -10, 0, 10, 20}},
        {"two groups of the same size: ambiguous",
         ShiftSweep{{-70, 5, 9.5f}, {-60, -1.5f, 3.5f}, {-50, -8, -3.5f}, {-10, 6, 6}, {0, -1, -1}, {10, -8, -8}},
         {}},
    };
    for (const Case& c : cases) {
        ShiftSweep sweep = c.sweep;
        dropDisagreeingShiftTrials(sweep.xs.data(), sweep.ys.data(), 21, scale, 2.0f);
        EXPECT_EQ(sweep.kept(), c.kept) << c.what;
        for (int k = 0; k < 21; ++k) EXPECT_EQ(sweep.xs[k].mass, sweep.ys[k].mass) << c.what << " " << k;
    }

    // The road set's fit: through all four matches the x crossing came out at -10.6 full pixels;
    // what is left is too little for a line, so the location gives no crossing.
    ShiftSweep road{{-20, -8, 13}, {-10, 7, 6}, {0, 0, 0}, {10, 15, -7}};
    float cx = 0;
    ASSERT_TRUE(regressionZeroCrossing(road.xs.data(), 21, cx));
    EXPECT_NEAR(cx, -10.6, 0.1);
    dropDisagreeingShiftTrials(road.xs.data(), road.ys.data(), 21, scale, 2.0f);
    EXPECT_FALSE(regressionZeroCrossing(road.xs.data(), 21, cx));

    // With the far false matches dropped, the crossing is the true one.
    ShiftSweep far{{-70, 5, 9.5f}, {-60, -1.5f, 3.5f}, {-50, -8, -3.5f}, {-20, 12, 12.5f}, {-10, 6, 6}, {0, -1, -1},
                   {10, -8, -8}, {20, -14, -14}};
    dropDisagreeingShiftTrials(far.xs.data(), far.ys.data(), 21, scale, 2.0f);
    ASSERT_TRUE(regressionZeroCrossing(far.xs.data(), 21, cx));
    EXPECT_NEAR(cx, -1.5, 0.5);
}

TEST(SweepAnalysisTest, VShapeMinimumBetweenSamples) {
    // 31 samples -3.0 .. 3.0: the threshold rises to about 0.2, both arms keep many points.
    auto s = sampled(-3.0f, 0.2f, 31, [](float x) { return std::fabs(x - 0.4f); });
    float out = 99;
    std::string text;
    ASSERT_TRUE(driftFromVShapedGraph(s.data(), int(s.size()), out, true, &text));
    EXPECT_NEAR(out, 0.4f, 1e-5);
    EXPECT_TRUE(text.empty());
}

TEST(SweepAnalysisTest, VShapeMinimumOnWholePixelSteps) {
    // A corner sweep over whole-pixel shifts -15 .. 15 with the minimum on a sample; failed trials
    // inside the arms are skipped, not taken as the bottom.
    auto s = sampled(-15, 1, 31, [](float x) { return 2 * std::fabs(x - 3) + 1; });
    s[2].mass = 0;
    s[28] = {s[28].x, 0, 0};
    float out = 99;
    ASSERT_TRUE(driftFromVShapedGraph(s.data(), int(s.size()), out, true));
    EXPECT_NEAR(out, 3, 1e-4);

    // Without the raised threshold the arms reach down to the minimum itself.
    ASSERT_TRUE(driftFromVShapedGraph(s.data(), int(s.size()), out, false));
    EXPECT_NEAR(out, 3, 1e-4);
}

TEST(SweepAnalysisTest, VShapeSurvivesNaNDistances) {
    // A trial that measured nothing sensible at the bottom must not upset the sort or the arms.
    auto s = sampled(-3.0f, 0.2f, 31, [](float x) { return std::fabs(x - 0.4f); });
    s[17].y = std::numeric_limits<float>::quiet_NaN();   // x = 0.4
    float out = 99;
    ASSERT_TRUE(driftFromVShapedGraph(s.data(), int(s.size()), out, true));
    EXPECT_NEAR(out, 0.4f, 1e-4);
}

TEST(SweepAnalysisTest, VShapeRejections) {
    struct Case {
        const char* what;
        std::vector<_NSMPoint> samples;
        std::string text;
    };
    std::vector<_NSMPoint> noMass = sampled(-3, 1, 7, [](float x) { return std::fabs(x); });
    for (auto& p : noMass) p.mass = 0;
    const Case cases[] = {
        {"only falling", sampled(0, 1, 31, [](float x) { return 40 - x; }),
         "Bad graph shape (no points at right or left)."},
        {"no sample with mass", noMass, "Bad graph shape (no points at right or left)."},
        // Arms of exactly three samples each: refused without a word.
        {"arms of three", {{0, 9, 1}, {1, 8, 1}, {2, 7, 1}, {3, 0, 1}, {4, 7, 1}, {5, 8, 1}, {6, 9, 1}}, ""},
        {"an arm of two",
         {{0, 9, 1}, {1, 8, 1}, {2, 0, 1}, {3, 7, 1}, {4, 8, 1}, {5, 9, 1}, {6, 10, 1}, {7, 11, 1}},
         "Bad graph shape (not enought points at right or left - <3)."},
        // Lines y = 10 - x and y = 9 - x / 2 cross at (2, 8), not below the right arm's end (10, 4).
        {"crossing above an arm",
         {{0, 10, 1}, {1, 9, 1}, {2, 8, 1}, {3, 7, 1}, {4, 0, 1}, {5, 0, 1}, {6, 0, 1},
          {7, 5.5f, 1}, {8, 5, 1}, {9, 4.5f, 1}, {10, 4, 1}},
         "Bad graph shape invalid drift ({0, 10} - {2, 8} - {10, 4})"},
        // Parallel arms: no crossing and no text.
        {"parallel arms",
         {{0, 10, 1}, {1, 9, 1}, {2, 8, 1}, {3, 7, 1}, {4, 0, 1}, {5, 0, 1}, {6, 0, 1},
          {7, 5, 1}, {8, 4, 1}, {9, 3, 1}, {10, 2, 1}},
         ""},
    };
    for (const Case& c : cases) {
        float out = 99;
        std::string text;
        EXPECT_FALSE(driftFromVShapedGraph(c.samples.data(), int(c.samples.size()), out, false, &text)) << c.what;
        EXPECT_EQ(out, 0.0f) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        // Without a text nothing is written anywhere.
        EXPECT_FALSE(driftFromVShapedGraph(c.samples.data(), int(c.samples.size()), out, false)) << c.what;
    }
}

} // namespace
} // namespace tonkara
