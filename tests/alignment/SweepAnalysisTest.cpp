// Reading sweep results: the zero crossing of a residual line and the minimum of a V-shaped curve.
#include "SweepAnalysis.h"

#include <gtest/gtest.h>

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
