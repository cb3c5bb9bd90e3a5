// The exposure-compensation curve: its building blocks on synthetic lists and renders, and whole
// curves between thumbnails of image folders.
#include "app/classes/alignment/DynamicAnalyzer.h"
#include "imaging/ImagingTestSupport.h"

#include "platform/foundation/Log.h"
#include "platform/graphics/ImageDestination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

namespace tonkara {
namespace {

using PointList = DynamicAnalyzer::PointList;
using Curve = DynamicAnalyzer::Curve;

// An 8-bit RGB render whose sample (x, y, c) is value(x, y, c).
std::shared_ptr<platform::BitmapImageRep> render(int w, int h, const std::function<int(int, int, int)>& value) {
    auto rep = platform::BitmapImageRep::make(w, h, 3, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) rep->row(y)[3 * x + c] = static_cast<std::uint8_t>(value(x, y, c));
    return rep;
}

void expectValidCurve(const Curve& curve) {
    ASSERT_EQ(curve.size(), 65536u);
    for (std::int32_t v : curve) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 65535);
    }
}

TEST(DynamicAnalyzerTest, LeastSquaresLine) {
    const double x[] = {0, 1, 2, 3}, up[] = {1, 3, 5, 7}, down[] = {9, 6, 3, 0};
    double slope = 0, intercept = 0, correlation = 0;
    leastSquaresLineFit(x, up, 4, slope, intercept, correlation);
    EXPECT_DOUBLE_EQ(slope, 2);
    EXPECT_DOUBLE_EQ(intercept, 1);
    EXPECT_DOUBLE_EQ(correlation, 1);
    leastSquaresLineFit(x, down, 4, slope, intercept, correlation);
    EXPECT_DOUBLE_EQ(slope, -3);
    EXPECT_DOUBLE_EQ(intercept, 9);
    EXPECT_DOUBLE_EQ(correlation, -1);

    slope = intercept = correlation = 42;
    leastSquaresLineFit(x, up, 0, slope, intercept, correlation);
    EXPECT_EQ(slope, 42);
    EXPECT_EQ(intercept, 42);
    EXPECT_EQ(correlation, 42);

    float a = 5, b = 5;
    DynamicAnalyzer::linearRegressionForPoints({}, a, b);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
    DynamicAnalyzer::linearRegressionForPoints({{10, 0}, {20, 5}, {30, 10}}, a, b);
    EXPECT_FLOAT_EQ(a, 0.5f);
    EXPECT_FLOAT_EQ(b, -5);
}

TEST(DynamicAnalyzerTest, RegressionWindowShrinksSymmetricallyAtTheEnds) {
    PointList line;   // y = 0.5 x + 100 every 100 levels
    for (int x = 0; x <= 65500; x += 100) line.push_back({double(x), 0.5 * x + 100});
    struct Case {
        int level, points;
    };
    const Case cases[] = {
        {32000, 41},   // [29953, 34047]
        {1000, 21},    // [0, 2000] instead of [-1047, 3047]
        {65000, 11},   // [64465, 65535] instead of [62953, 67047]
        {0, 1},        // [0, 0]
    };
    for (const Case& c : cases) {
        int n = -1;
        const int v = DynamicAnalyzer::regressionFor(c.level, 4095, line, n);
        EXPECT_EQ(n, c.points) << c.level;
        if (n > 1) {
            EXPECT_NEAR(v, 0.5 * c.level + 100, 1) << c.level;
        }
    }
}

TEST(DynamicAnalyzerTest, RegressionValueClampedAndUndefinedFitsGiveZero) {
    int n = 0;
    EXPECT_EQ(DynamicAnalyzer::regressionFor(40000, 4095, {{39000, 78000}, {41000, 82000}}, n), 65535);
    EXPECT_EQ(DynamicAnalyzer::regressionFor(1000, 4095, {{500, -3000}, {1500, -1000}}, n), 0);
    EXPECT_EQ(DynamicAnalyzer::regressionFor(1000, 4095, {{1200, 5000}}, n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(DynamicAnalyzer::regressionFor(1000, 4095, {{1200, 5000}, {1200, 6000}}, n), 0);
    EXPECT_EQ(DynamicAnalyzer::regressionFor(1000, 4095, {{9000, 5000}}, n), 0);
    EXPECT_EQ(n, 0);
}

TEST(DynamicAnalyzerTest, LinearFillInterpolatesAndRepeatsTheLastEntry) {
    // maxValue 32768: levels are halved (f = 32768 / 65535 in single precision).
    const PointList s = {{0, 0}, {20000, 40000}, {40000, 40000}};
    const Curve t = DynamicAnalyzer::linearExtrapolationForArray(s, 32768, 32768);
    expectValidCurve(t);
    EXPECT_EQ(t[0], 0);
    EXPECT_NEAR(t[5000], 10000, 2);
    EXPECT_NEAR(t[9999], 19998, 2);
    EXPECT_NEAR(t[15000], 20000, 1);
    // Past the last interpolated index (about 19999) every entry repeats it.
    EXPECT_EQ(t[25000], t[19998]);
    EXPECT_EQ(t[65535], t[19998]);

    // A default of 0 or below fills the tail with 0.
    const Curve zeroTail = DynamicAnalyzer::linearExtrapolationForArray(s, 32768, 0);
    EXPECT_NEAR(zeroTail[15000], 20000, 1);
    EXPECT_EQ(zeroTail[25000], 0);
    EXPECT_EQ(zeroTail[65535], 0);

    // A pair running backward leaves the forward curve alone (no lone value at its ends); fewer
    // than two points give a table of zeros.
    const Curve backward = DynamicAnalyzer::linearExtrapolationForArray(
        {{0, 0}, {60000, 60000}, {50000, 65535}, {40000, 0}}, 65535, 65535);
    expectValidCurve(backward);
    EXPECT_NEAR(backward[30000], 30000, 1);
    EXPECT_NEAR(backward[49999], 49999, 1);
    EXPECT_NEAR(backward[50000], 50000, 1);
    EXPECT_NEAR(backward[40000], 40000, 1);
    const Curve single = DynamicAnalyzer::linearExtrapolationForArray({{30000, 30000}}, 65535, 65535);
    EXPECT_TRUE(std::all_of(single.begin(), single.end(), [](std::int32_t v) { return v == 0; }));
}

TEST(DynamicAnalyzerTest, SmoothingKeepsTheSquareInXOnly) {
    const PointList smoothed = DynamicAnalyzer::bezierExtrapolationForArray({{1000, -5000}, {0, 0}, {30000, 30000}});
    ASSERT_FALSE(smoothed.empty());
    bool belowZero = false;
    for (const platform::Point& p : smoothed) {
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 65535);
        belowZero = belowZero || p.y < 0;
    }
    EXPECT_TRUE(belowZero);   // y is not filtered
    const PointList wide = DynamicAnalyzer::bezierExtrapolationForArray({{-20000, 0}, {70000, 70000}, {90000, 0}});
    for (const platform::Point& p : wide) EXPECT_TRUE(p.x >= 0 && p.x <= 65535);
}

TEST(DynamicAnalyzerTest, LevelPairsIgnoreZeroSamples) {
    // Samples (a, b): b = 10 at a = 20 and 31, b = 40 at a = 100, zeros on either side ignored.
    const int as[] = {20, 31, 100, 0, 55, 7};
    const int bs[] = {10, 10, 40, 40, 0, 0};
    auto a = render(2, 1, [&](int x, int, int c) { return as[3 * x + c]; });
    auto b = render(2, 1, [&](int x, int, int c) { return bs[3 * x + c]; });
    int maxX = -1, maxY = -1, average = -1;
    const auto pairs = DynamicAnalyzer::deltaArrayWithImageRep(a.get(), b.get(), maxX, maxY, average);
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 2u);
    EXPECT_EQ((*pairs)[0], (platform::Point{10 * 256, (51 * 256) / 2}));
    EXPECT_EQ((*pairs)[1], (platform::Point{40 * 256, 100 * 256}));
    EXPECT_EQ(maxX, 40 * 256);
    EXPECT_EQ(maxY, 100 * 256);
    EXPECT_EQ(average, (51 * 128 + 100 * 256) / 2);

    maxX = maxY = average = -1;
    EXPECT_FALSE(DynamicAnalyzer::deltaArrayWithImageRep(a.get(), nullptr, maxX, maxY, average));
    EXPECT_EQ(maxX, -1);
    EXPECT_EQ(maxY, -1);
    EXPECT_EQ(average, -1);

    auto black = render(2, 1, [](int, int, int) { return 0; });
    const auto none = DynamicAnalyzer::deltaArrayWithImageRep(a.get(), black.get(), maxX, maxY, average);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(maxX, 0);
    EXPECT_EQ(average, 0);
}

TEST(DynamicAnalyzerTest, LevelPairsReadEachRenderWithItsOwnSize) {
    // The same scene at 64 x 48 and at 32 x 24: places are matched by their relative position, never
    // by reading the smaller render with the larger one's size.
    auto scene = [](int x, int y) { return 1 + (x / 8) * 30 + (y / 8) % 2; };
    auto large = render(64, 48, [&](int x, int y, int) { return scene(x, y); });
    auto small = render(32, 24, [&](int x, int y, int) { return scene(2 * x, 2 * y); });
    auto darker = render(64, 48, [&](int x, int y, int) { return scene(x, y) / 2 + 1; });
    auto smallDarker = render(32, 24, [&](int x, int y, int) { return scene(2 * x, 2 * y) / 2 + 1; });
    int mx, my, av;
    const auto same = DynamicAnalyzer::deltaArrayWithImageRep(darker.get(), large.get(), mx, my, av);
    const auto fromSmall = DynamicAnalyzer::deltaArrayWithImageRep(darker.get(), small.get(), mx, my, av);
    const auto ontoSmall = DynamicAnalyzer::deltaArrayWithImageRep(smallDarker.get(), large.get(), mx, my, av);
    ASSERT_TRUE(same && fromSmall && ontoSmall);
    ASSERT_EQ(same->size(), 16u);
    EXPECT_EQ(*fromSmall, *same);
    EXPECT_EQ(*ontoSmall, *same);
}

TEST(DynamicAnalyzerTest, RankPairsDoNotDependOnAlignment) {
    // A fine texture and its darker copy (levels halved), the copy shifted by 3 columns and 2 rows
    // (wrapping round, so both show the same levels): at the same places the texture's levels pair
    // with its mean, at the same ranks with their own.
    auto texture = [](int x, int y) {
        return 2 + static_cast<int>((static_cast<unsigned>(x % 64 * 37 + y % 48 * 91) * 2654435761u >> 7) % 250);
    };
    auto reference = render(64, 48, [&](int x, int y, int) { return texture(x, y); });
    auto darker = render(64, 48, [&](int x, int y, int) { return texture(x + 3, y + 2) / 2; });
    auto aligned = render(64, 48, [&](int x, int y, int) { return texture(x, y) / 2; });
    int mx = -1, my = -1, av = -1;
    const auto ranked = DynamicAnalyzer::rankDeltaArrayWithImageRep(reference.get(), darker.get(), mx, my, av);
    ASSERT_TRUE(ranked);
    ASSERT_GE(ranked->size(), 100u);
    // Darker level d shows reference levels 2d and 2d + 1: a mean of the two.
    for (const platform::Point& p : *ranked) EXPECT_NEAR(p.y / 256, p.x / 128 + 0.5, 0.51) << p.x / 256;
    EXPECT_EQ(mx, static_cast<int>(ranked->back().x));
    const auto byPlace = DynamicAnalyzer::deltaArrayWithImageRep(reference.get(), darker.get(), mx, my, av);
    ASSERT_TRUE(byPlace);
    EXPECT_GT(std::fabs(byPlace->front().y - byPlace->front().x * 2), 50 * 256) << "the same places pair with the mean";

    // Aligned renders whose levels follow each other: both pairings agree.
    const auto rankedAligned = DynamicAnalyzer::rankDeltaArrayWithImageRep(reference.get(), aligned.get(), mx, my, av);
    const auto placedAligned = DynamicAnalyzer::deltaArrayWithImageRep(reference.get(), aligned.get(), mx, my, av);
    ASSERT_TRUE(rankedAligned && placedAligned);
    ASSERT_EQ(rankedAligned->size(), placedAligned->size());
    for (std::size_t i = 0; i < rankedAligned->size(); ++i)
        EXPECT_NEAR((*rankedAligned)[i].y, (*placedAligned)[i].y, 1) << (*rankedAligned)[i].x / 256;

    // A render against itself lies on the diagonal; level 0 gives no point; no render, no list.
    const auto itself = DynamicAnalyzer::rankDeltaArrayWithImageRep(darker.get(), darker.get(), mx, my, av);
    ASSERT_TRUE(itself);
    for (const platform::Point& p : *itself) EXPECT_EQ(p.y, p.x);
    EXPECT_NE(itself->front().x, 0);
    mx = -1;
    EXPECT_FALSE(DynamicAnalyzer::rankDeltaArrayWithImageRep(nullptr, darker.get(), mx, my, av));
    EXPECT_EQ(mx, -1);
}

TEST(DynamicAnalyzerTest, CurveBuilderNeedsTwoPairs) {
    EXPECT_FALSE(DynamicAnalyzer::buildFullDynamicArray({}, 65535, 65535));
    EXPECT_FALSE(DynamicAnalyzer::buildFullDynamicArray({{25600, 30000}}, 65535, 65535));
    EXPECT_FALSE(DynamicAnalyzer::buildFullDynamicArray({{25600, 0}, {30000, 0}}, 0, 0));
}

// Level pairs of a photograph whose level p shows the reference level ref(p) (all 8-bit levels).
PointList pairsOf(const std::function<double(int)>& ref, int lowest = 1, int highest = 255) {
    PointList p;
    for (int level = lowest; level <= highest; ++level) p.push_back({level * 256.0, std::floor(ref(level) * 256)});
    return p;
}

TEST(DynamicAnalyzerTest, IdentityCurveWhenBothAgree) {
    const int m = 250 * 256;
    const auto curve = DynamicAnalyzer::buildFullDynamicArray(pairsOf([](int l) { return l; }), m, m);
    ASSERT_TRUE(curve);
    expectValidCurve(*curve);
    for (int i = 0; i < m - 4; i += 97) EXPECT_NEAR((*curve)[i], i, 2) << i;
    // Above the last interpolated index the entries repeat it.
    const std::int32_t top = (*curve)[m];
    EXPECT_NEAR(top, m, 4);
    EXPECT_EQ((*curve)[65535], top);
}

TEST(DynamicAnalyzerTest, DarkerPhotographIsLiftedTowardsTheReference) {
    // The photograph shows half the reference's level; M is its largest mean level.
    const int m = 127 * 256;
    const auto curve = DynamicAnalyzer::buildFullDynamicArray(pairsOf([](int l) { return 2 * l + 0.5; }, 1, 127), m, m);
    ASSERT_TRUE(curve);
    expectValidCurve(*curve);
    // Doubling through the lowest guide levels (16383 on the working scale is level 8128 here),
    // then rising without a fall towards M, never above it.
    for (int i = 1024; i < 8000; i += 101) EXPECT_NEAR((*curve)[i], 2 * i, 0.01 * m) << i;
    for (int i = 1; i < 65536; ++i) ASSERT_GE((*curve)[i], (*curve)[i - 1]) << i;
    EXPECT_NEAR((*curve)[m - 256], m, 0.01 * m);
    EXPECT_LE((*curve)[65535], m);
}

TEST(DynamicAnalyzerTest, BrighterPhotographIsLoweredNeverAboveItsLevel) {
    // The photograph shows twice the reference's level.
    const int m = 254 * 256;
    PointList p;
    for (int level = 2; level <= 254; level += 2) p.push_back({level * 256.0, level * 128.0});
    const auto curve = DynamicAnalyzer::buildFullDynamicArray(p, m, m);
    ASSERT_TRUE(curve);
    expectValidCurve(*curve);
    for (int i = 4096; i < 60000; i += 101) EXPECT_NEAR((*curve)[i], i / 2, 0.01 * m) << i;
    for (int i = 1; i < m; i += 13) EXPECT_LE((*curve)[i], i + 256) << i;
    // The curve turns up towards (65535, 65535) through mirrored guide points; where the smoothed
    // curve runs back no lone level jumps off it.
    for (int i = 1; i < 65535; ++i) {
        const int prev = (*curve)[i - 1], here = (*curve)[i], next = (*curve)[i + 1];
        ASSERT_FALSE(here > prev + 1500 && here > next + 1500) << "lone level " << i << ": " << here;
    }
    EXPECT_GT((*curve)[m], 60000);
}

// ---- Whole curves between image folders ----

// A store whose image folder under `temp` holds `thumbnail` as "thumbnail.jpg" (or no thumbnail).
std::shared_ptr<ImageSlicer> storeWithThumbnail(const test::TempFolder& temp, const std::string& name,
                                                const platform::BitmapImageRep* thumbnail) {
    const std::string folder = temp.sub(name);
    if (thumbnail) {
        platform::ImageDestinationOptions options;
        options.type = platform::ImageFileType::Jpeg;
        options.jpegQuality = 1.0;
        std::string error;
        EXPECT_TRUE(platform::writeImage(*thumbnail, folder + "/thumbnail.jpg", options, &error)) << error;
    }
    auto s = ImageSlicer::make();
    s->setSlicesPath(folder);
    return s;
}

// A smooth scene (flat areas, so the thumbnails' compression keeps the levels) of 256 x 160.
std::shared_ptr<platform::BitmapImageRep> scene(const std::function<int(int)>& level) {
    return render(256, 160, [&](int x, int y, int c) { return level(std::clamp(((x / 16) * 10 + (y / 40) * 60 + c * 3 + 8) % 250 + 2, 2, 251)); });
}

TEST(DynamicAnalyzerTest, NoCurveWithoutReferenceOrThumbnail) {
    platform::LogCapture quiet;
    test::TempFolder temp;
    auto reference = storeWithThumbnail(temp, "ref", scene([](int l) { return l; }).get());
    auto photograph = storeWithThumbnail(temp, "photo", scene([](int l) { return l / 2; }).get());
    auto missing = storeWithThumbnail(temp, "missing", nullptr);
    auto analyzer = DynamicAnalyzer::make();
    EXPECT_FALSE(analyzer->buildDynamicForImageSlicer(*photograph));

    analyzer->loadReferenceImageSlicer(*reference);
    ASSERT_TRUE(analyzer->imgRepRef());
    EXPECT_FALSE(analyzer->buildDynamicForImageSlicer(*missing));
    EXPECT_TRUE(analyzer->buildDynamicForImageSlicer(*photograph));

    // Only one level in the non-zero samples: one pair, no curve.
    auto flat = storeWithThumbnail(temp, "flat", render(64, 64, [](int x, int, int) { return x < 32 ? 0 : 128; }).get());
    analyzer->loadReferenceImageSlicer(*flat);
    EXPECT_FALSE(analyzer->buildDynamicForImageSlicer(*flat));

    // A store without a thumbnail unloads the reference.
    analyzer->loadReferenceImageSlicer(*missing);
    EXPECT_FALSE(analyzer->imgRepRef());
    EXPECT_FALSE(analyzer->buildDynamicForImageSlicer(*photograph));
}

TEST(DynamicAnalyzerTest, PhotographAgainstItselfGivesTheDiagonal) {
    test::TempFolder temp;
    auto reference = storeWithThumbnail(temp, "ref", scene([](int l) { return l; }).get());
    auto analyzer = DynamicAnalyzer::make();
    analyzer->loadReferenceImageSlicer(*reference);
    const auto curve = analyzer->buildDynamicForImageSlicer(*reference);
    ASSERT_TRUE(curve);
    expectValidCurve(*curve);
    for (int i = 0; i < 240 * 256; i += 89) EXPECT_NEAR((*curve)[i], i, 0.01 * 65535) << i;
    // M is at most 255 x 256, so the entries above 65280 repeat the last interpolated one.
    EXPECT_EQ((*curve)[65535], (*curve)[65300]);

    // The shared analyser is never duplicated.
    EXPECT_EQ(analyzer->copyWithZone().get(), analyzer.get());
}

TEST(DynamicAnalyzerTest, CompensationBringsADarkerPhotographToTheReference) {
    test::TempFolder temp;
    auto reference = storeWithThumbnail(temp, "ref", scene([](int l) { return l; }).get());
    auto photograph = storeWithThumbnail(temp, "photo", scene([](int l) { return (l * 3) / 4; }).get());
    auto analyzer = DynamicAnalyzer::make();
    analyzer->loadReferenceImageSlicer(*reference);
    const auto curve = analyzer->buildDynamicForImageSlicer(*photograph);
    ASSERT_TRUE(curve);
    expectValidCurve(*curve);
    // Photograph level p (16-bit) maps near the reference's 4 p / 3 while that stays within the range.
    for (int p = 40 * 256; p < 130 * 256; p += 257) EXPECT_NEAR((*curve)[p], 4.0 * p / 3, 0.03 * 65535) << p;

    // The curve is what the store takes as its forced curve.
    photograph->setForcedLumTransformationCurve(*curve);
    EXPECT_TRUE(photograph->isLumTransformationCurveForced());
}

TEST(DynamicAnalyzerTest, DarkerPhotographWithoutClippedHighlightsGetsAUsableCurve) {
    // Neither thumbnail reaches white: the reference's brightest level lies far above the darker
    // photograph's, and the curve must still carry every photograph level onto the reference's.
    test::TempFolder temp;
    auto reference = storeWithThumbnail(temp, "ref", scene([](int l) { return l; }).get());
    auto analyzer = DynamicAnalyzer::make();
    analyzer->loadReferenceImageSlicer(*reference);
    for (const double ev : {-1.0, -2.0}) {
        SCOPED_TRACE(ev);
        const double gain = std::pow(std::pow(2.0, ev), 1 / 2.2);   // an exposure change, gamma-encoded
        auto photograph = storeWithThumbnail(temp, "photo" + std::to_string(int(ev)),
                                             scene([&](int l) { return int(std::lround(l * gain)); }).get());
        const auto curve = analyzer->buildDynamicForImageSlicer(*photograph);
        ASSERT_TRUE(curve);
        expectValidCurve(*curve);
        for (int i = 1; i < 65536; ++i) ASSERT_GE((*curve)[i], (*curve)[i - 1]) << i;
        // Close to the reference through the lower two thirds of the photograph's levels (above
        // them the smoothed curve bends towards its end point), and near the reference's brightest
        // level at the photograph's brightest.
        const int brightest = int(std::lround(251 * gain)) * 256;
        for (int p = 8 * 256; p < brightest * 2 / 3; p += 257) EXPECT_NEAR((*curve)[p], p / gain, 0.03 * 65535) << p;
        EXPECT_GT((*curve)[brightest], 0.85 * 251 * 256);
    }
}

TEST(DynamicAnalyzerTest, DiagnosticHelpers) {
    const PointList smoothed = DynamicAnalyzer::lowPass({{0, 0}, {1, 3}, {2, 0}, {3, 6}});
    ASSERT_EQ(smoothed.size(), 4u);
    EXPECT_EQ(smoothed[0].y, 0);
    EXPECT_EQ(smoothed[1].y, 1);
    EXPECT_EQ(smoothed[2].y, 3);
    EXPECT_EQ(smoothed[3].y, 6);

    Curve full(65536);
    for (int i = 0; i < 65536; ++i) full[i] = i;
    const Curve reduced = DynamicAnalyzer::reduceArray(full);
    ASSERT_EQ(reduced.size(), 257u);
    EXPECT_EQ(reduced[1], 256);
    EXPECT_EQ(reduced[255], 65280);
    EXPECT_EQ(reduced[256], 65535);

    platform::Value logs = platform::Value::dictionary();
    logs.set("RawSample", platform::Value::array({1, 2}));
    logs.set("RawModel", platform::Value::array({3, 4}));
    logs.set("ResponseCurve", platform::Value::array({5, 6}));
    logs.set("CompensationCurve", platform::Value::array({7, 8}));
    std::ostringstream out;
    const std::string clip = DynamicAnalyzer::traceLogs(logs, out);
    EXPECT_EQ(out.str(), "\nRef;RawSample;RawModel;ResponseCurve;CompensationCurve\n0;1;3;5;7\n255;2;4;6;8\n");
    EXPECT_EQ(clip, "Ref;ResponseCurve\n0;5\n255;6\n");
}

} // namespace
} // namespace tonkara
