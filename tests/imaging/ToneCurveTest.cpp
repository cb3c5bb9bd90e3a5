// Tone settings, the curve rebuild, the forced curve and the histogram re-binning.
#include "app/classes/imaging/ImageSlicer.h"
#include "app/classes/imaging/LightTones.h"

#include <gtest/gtest.h>

namespace tonkara {
namespace {

// Exercises the tone settings from setter to finished lookup table. A setter stores its value and
// raises the rebuild flag and the slot flags; buildCurves() then fills the luminance curve and the
// colour tables that follow it, lowers the rebuild flag and tells the histogram delegate. Tests
// that read a table after changing a setting therefore call buildCurves() first. Histogram
// re-binning and the reference knots behind the light tones are checked without that step.
class CountingDelegate : public HistogramDelegate {
public:
    void histogramNeedsRefresh() override { ++calls; }
    int calls = 0;
};

bool allSlotsFlagged(ImageSlicer& s) {
    for (int t = 0; t < ImageSlicer::destImageRepCount; ++t)
        if (!s.needsRefreshForType(t)) return false;
    return true;
}

// Clears the rebuild flag and every slot flag the way a render would.
struct Rendered : ImageSlicer {
    void settle() {
        buildCurves();
        for (int t = 0; t < destImageRepCount; ++t) tabDestImageRepStruct(t).needsRefresh = false;
    }
};

TEST(ToneCurves, DefaultsGiveTheIdentity) {
    auto s = ImageSlicer::make();
    EXPECT_EQ(s->min(), 0);
    EXPECT_EQ(s->max(), 65535);
    EXPECT_EQ(s->exposure(), 1.0f);
    EXPECT_FALSE(s->needCurveRebuild()) << "built once at creation";
    const std::int32_t* lum = s->lumTransformationCurveData();
    for (int i = 0; i < ImageSlicer::curveSize; ++i) ASSERT_EQ(lum[i], i);
    // The colour tables take an 8-bit value and answer on the 16-bit scale, so 255 maps to 65280,
    // not 65535.
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(s->rTransformationCurveData()[v], 256 * v);
        ASSERT_EQ(s->bTransformationCurveData()[v], 256 * v);
    }
    EXPECT_EQ(s->lumTransformationCurve().size(), 65535u);
}

TEST(ToneCurves, SettersFlagAndExposureOnlyOnChange) {
    auto s = ImageSlicer::make<Rendered>();
    s->settle();
    // Exposure already is 1.0, so this call must leave the flags down. The setters below flag even
    // an unchanged value, such as setMin(0) when the minimum is 0.
    s->setExposure(1.0f);
    EXPECT_FALSE(s->needCurveRebuild());
    EXPECT_FALSE(s->needsRefreshForType(0));
    const std::vector<std::function<void(ImageSlicer&)>> setters = {
        [](ImageSlicer& x) { x.setExposure(1.5f); },     [](ImageSlicer& x) { x.setMin(0); },
        [](ImageSlicer& x) { x.setMax(65535); },         [](ImageSlicer& x) { x.setContrast(0); },
        [](ImageSlicer& x) { x.setSaturation(1); },      [](ImageSlicer& x) { x.setDarkLightTone(0); },
        [](ImageSlicer& x) { x.setLowLightTone(0); },    [](ImageSlicer& x) { x.setMediumLightTone(0); },
        [](ImageSlicer& x) { x.setHighLightTone(0); },   [](ImageSlicer& x) { x.forceRefresh(); },
    };
    for (std::size_t k = 0; k < setters.size(); ++k) {
        // Flags are lowered before each setter; otherwise those raised by the previous one would
        // satisfy the checks.
        s->settle();
        setters[k](*s);
        EXPECT_TRUE(s->needCurveRebuild()) << k;
        EXPECT_TRUE(allSlotsFlagged(*s)) << k;
    }
}

TEST(ToneCurves, DarkToneExampleAndLevels) {
    auto s = ImageSlicer::make();
    s->setDarkLightTone(10);
    s->buildCurves();
    // Level 256 is knot 1, where the dark reference curve holds 3916. Tone 10 goes half the way
    // there: 256 + (3916 - 256) / 2 = 2086.
    EXPECT_EQ(s->lumTransformationCurveData()[256], 2086);
    EXPECT_EQ(applyLightTones(256, 0, 0, 0, 10), 2086);
    s->setDarkLightTone(0);
    // Levels 1000 to 33767 span 32767, so the gain is about 2: entry 1000 becomes 0, entry 33767
    // becomes white and entry 0 lands near -2000.
    s->setMin(1000);
    s->setMax(33767);
    s->buildCurves();
    EXPECT_EQ(s->lumTransformationCurveData()[1000], 0);
    EXPECT_NEAR(s->lumTransformationCurveData()[33767], 65535, 1);
    EXPECT_LT(s->lumTransformationCurveData()[0], 0) << "below black may fall outside 0..65535";
}

TEST(ToneCurves, ContrastIsAFullSinePeriod) {
    auto s = ImageSlicer::make();
    s->setContrast(0.5f);
    s->buildCurves();
    const std::int32_t* lum = s->lumTransformationCurveData();
    EXPECT_EQ(lum[0], 0);
    EXPECT_LT(lum[16384], 16384) << "the lower half darkens";
    EXPECT_GT(lum[49152], 49152) << "the upper half brightens";
    // A quarter of the way up, the sine is at its peak, and contrast 0.5 shifts the level by 5000
    // there.
    EXPECT_NEAR(lum[16384], 16384 - 5000, 2);
}

TEST(ToneCurves, EqualLevelsAndWildSettingsNeverConvertNaN) {
    auto s = ImageSlicer::make();
    s->setMin(30000);
    s->setMax(30000);
    s->setExposure(std::numeric_limits<float>::infinity());
    s->setDarkLightTone(std::numeric_limits<int>::max());
    // This build only has to get through an infinite exposure and the largest tone; its values are
    // not compared. Both settings are reset before the threshold is checked.
    s->buildCurves();
    s->setExposure(1);
    s->setDarkLightTone(0);
    s->buildCurves();
    const std::int32_t* lum = s->lumTransformationCurveData();
    EXPECT_LE(lum[29999], 0) << "equal levels are a hard threshold";
    // Max minus min is 0, so this entry is the 0 / 0 case and has to come out as 0.
    EXPECT_EQ(lum[30000], 0);
    EXPECT_GE(lum[30001], 65535);
    s->setSaturation(std::numeric_limits<float>::quiet_NaN());
    s->buildCurves();
    EXPECT_EQ(s->rTransformationCurveData()[100], 0);
}

TEST(ToneCurves, ForcedCurveKeepsItsLastEntryZeroAndCanBeRemoved) {
    auto s = ImageSlicer::make();
    std::vector<std::int32_t> curve(65536);
    for (int i = 0; i < 65536; ++i) curve[i] = 65535 - i;
    s->setForcedLumTransformationCurve(curve);
    EXPECT_TRUE(s->isLumTransformationCurveForced());
    EXPECT_TRUE(s->needCurveRebuild());
    s->buildCurves();
    const std::int32_t* lum = s->lumTransformationCurveData();
    EXPECT_EQ(lum[0], 65535);
    EXPECT_EQ(lum[65534], 1);
    EXPECT_EQ(lum[65535], 0) << "entry 65535 of the forced curve is never written";
    // Colour entry 1 matches the luminance curve at level 256, so a forced curve reaches the
    // colours too.
    EXPECT_EQ(s->rTransformationCurveData()[1], 65535 - 256);
    // An empty vector takes the forced curve away; the identity returns with the next
    // buildCurves().
    s->setForcedLumTransformationCurve({});
    EXPECT_FALSE(s->isLumTransformationCurveForced());
    s->buildCurves();
    EXPECT_EQ(s->lumTransformationCurveData()[65535], 65535);
    EXPECT_EQ(s->lumTransformationCurveData()[0], 0);
}

TEST(ToneCurves, DelegateHearsEveryRealRebuildOnly) {
    auto s = ImageSlicer::make();
    CountingDelegate delegate;
    s->setHistogramDelegate(&delegate);
    s->buildCurves();
    EXPECT_EQ(delegate.calls, 0);
    s->setContrast(0.1f);
    s->buildCurves();
    s->buildCurves();
    EXPECT_EQ(delegate.calls, 1);
    // The delegate is declared after the slicer and so is destroyed first; the slicer must let go
    // of the pointer before that.
    s->setHistogramDelegate(nullptr);
}

TEST(ToneCurves, HistogramIsRebinnedThroughToneButNotLevels) {
    auto s = ImageSlicer::make();
    std::vector<std::uint32_t> histogram(65536, 0);
    histogram[100] = 7;
    histogram[40000] = 3;
    histogram[65535] = 1;
    s->setMin(5000);
    EXPECT_EQ(s->histogramUpdate(histogram), histogram) << "levels take no part";
    // Doubling moves bin 100 to 200. Bin 40000 would go to 80000 and is held at 65535, where its 3
    // join the 1 already there.
    s->setExposure(2);
    auto moved = s->histogramUpdate(histogram);
    EXPECT_EQ(moved[200], 7u);
    EXPECT_EQ(moved[65535], 4u) << "beyond white lands in the last bin";
    EXPECT_EQ(moved[100], 0u);
}

TEST(LightTones, ReferenceCurvesHoldTheirKnotsAndRise) {
    struct Knot { int k; int dark, low, medium, high; };
    for (auto n : {Knot{1, 3916, 1770, 390, 258}, Knot{16, 7504, 16654, 6202, 4108},
                   Knot{128, 34590, 38614, 41744, 33750}, Knot{256, 65296, 65284, 65534, 65510}}) {
        EXPECT_EQ(lightToneKnots(LightToneCurve::Dark)[n.k], n.dark);
        EXPECT_EQ(lightToneKnots(LightToneCurve::Low)[n.k], n.low);
        EXPECT_EQ(lightToneKnots(LightToneCurve::Medium)[n.k], n.medium);
        EXPECT_EQ(lightToneKnots(LightToneCurve::High)[n.k], n.high);
    }
    for (auto c : {LightToneCurve::Dark, LightToneCurve::Low, LightToneCurve::Medium, LightToneCurve::High}) {
        const std::uint16_t* k = lightToneKnots(c);
        EXPECT_EQ(k[0], 0);
        for (int i = 1; i <= 256; ++i) {
            ASSERT_GE(k[i], k[i - 1]) << i;
            ASSERT_EQ(k[i] % 2, 0) << i;
        }
        const std::int32_t* t = lightToneTable(c);
        // Level 896 lies midway between knots 3 and 4. Even knots make that midpoint a whole
        // number, so the division drops nothing.
        EXPECT_EQ(t[256 * 3 + 128], (k[3] * 256 + 128 * (k[4] - k[3])) / 256);
    }
}

} // namespace
} // namespace tonkara
