// Tone settings, presets and levels of the merged image through the application controller: each
// control reaches the render through its curve, undo and redo of all nine values, presets, the
// automatic levels and the display histogram.
#include "MergedImageSupport.h"

#include "platform/foundation/RunLoop.h"

#include <cmath>
#include <functional>
#include <numeric>

using namespace tonkara;
using mergedtest::MergedImageTest;
using platform::Value;

namespace {

class ToneSettings : public MergedImageTest {
protected:
    // Ends the current event's undo group, as a turn of the main loop does.
    void nextEvent() { platform::RunLoop::runOnce(); }

    // The mean of the three 16-bit channels at (x, y) of a fresh whole-picture render.
    std::shared_ptr<platform::BitmapImageRep> render16() {
        merged->lock();
        auto rep = merged->fullImageWithCrop({}, 16);
        auto copy = rep ? rep->copy() : nullptr;
        merged->unlock();
        return copy;
    }
    static double mean16(const platform::BitmapImageRep& rep, int x, int y) {
        const std::uint16_t* p = rep.row16(rep.pixelsHigh() - 1 - y) + 3 * x;  // bottom row first
        return (double(p[0]) + p[1] + p[2]) / 3.0;
    }
    std::vector<Value> settingsValues() {
        const Value s = controller->stackSettings();
        std::vector<Value> v;
        for (const char* k : {"min", "max", "saturation", "exposure", "contrast", "darkLightTone", "lowLightTone",
                              "mediumLightTone", "highLightTone"})
            v.push_back(s[k]);
        return v;
    }
    const AppController::ToneControls& c() { return controller->toneControls(); }
};

TEST_F(ToneSettings, EachControlReachesTheRenderThroughItsCurve) {
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<bool()> applied;
    };
    const std::vector<Case> cases = {
        {"exposure", [&] { c().exposureSlider->setDoubleValue(1.6); c().exposureSlider->sendAction(); },
         [&] { return merged->exposure() == 1.6f; }},
        {"contrast", [&] { c().contrastSlider->setDoubleValue(0.5); c().contrastSlider->sendAction(); },
         [&] { return merged->contrast() == 0.5f; }},
        {"dark", [&] { c().blSlider->setDoubleValue(40); c().blSlider->sendAction(); },
         [&] { return merged->darkLightTone() == 40; }},
        {"low", [&] { c().slSlider->setDoubleValue(-30); c().slSlider->sendAction(); },
         [&] { return merged->lowLightTone() == -30; }},
        {"medium", [&] { c().mlSlider->setDoubleValue(50); c().mlSlider->sendAction(); },
         [&] { return merged->mediumLightTone() == 50; }},
        {"high", [&] { c().hlSlider->setDoubleValue(-60); c().hlSlider->sendAction(); },
         [&] { return merged->highLightTone() == -60; }},
        {"levels", [&] { controller->adjustmentChangedWithLowValue(10, 200); },
         [&] { return merged->min() == 2560 && merged->max() == 51200; }},
    };
    // Sample pixels of the grey ramp (its three channels are equal, so no colour clamps).
    const std::vector<int> xs = {40, 200, 360, 520};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        controller->setHdrSettings(Value{{"min", 0}, {"max", 65535}, {"saturation", 1.0}, {"exposure", 1.0},
                                         {"contrast", 0.0}, {"darkLightTone", 0}, {"lowLightTone", 0},
                                         {"mediumLightTone", 0}, {"highLightTone", 0}});
        auto before = render16();
        const std::vector<std::int32_t> neutral = merged->lumTransformationCurve();
        k.act();
        EXPECT_TRUE(k.applied());
        EXPECT_TRUE(controller->projectNeedsToBeSaved());
        auto after = render16();
        ASSERT_TRUE(before && after);
        const std::vector<std::int32_t> curve = merged->lumTransformationCurve();
        int moved = 0;
        for (int x : xs) {
            const int y = height / 2;
            const std::uint16_t L = lumAt(x, y);
            EXPECT_NEAR(mean16(*after, x, y), std::clamp(curve[L], 0, 65535), 2.0) << "x " << x << " L " << L;
            if (curve[L] != neutral[L]) {
                ++moved;
                EXPECT_NE(mean16(*after, x, y), mean16(*before, x, y));
            }
        }
        EXPECT_GT(moved, 0) << "the control changed the curve over the ramp";
    }
    // The saturation curve works on the colours only: the red band's spread grows, its mean stays.
    controller->setHdrSettings(Value{{"saturation", 1.0}, {"exposure", 1.0}, {"contrast", 0.0}, {"min", 0},
                                     {"max", 65535}, {"darkLightTone", 0}, {"lowLightTone", 0},
                                     {"mediumLightTone", 0}, {"highLightTone", 0}});
    auto plain = render16();
    c().saturationSlider->setDoubleValue(1.8);
    c().saturationSlider->sendAction();
    EXPECT_EQ(merged->saturation(), 1.8f);
    auto saturated = render16();
    auto spread = [](const platform::BitmapImageRep& rep, int x, int y) {
        const std::uint16_t* p = rep.row16(rep.pixelsHigh() - 1 - y) + 3 * x;
        return int(p[0]) - int(p[2]);
    };
    EXPECT_GT(spread(*saturated, 300, 20), spread(*plain, 300, 20));
}

TEST_F(ToneSettings, OneUndoRestoresAllNineValuesAndTheControlsAndRedoMovesThemAgain) {
    controller->setHdrSettings(Value{{"min", 768}, {"max", 60000}, {"saturation", 1.2}, {"contrast", 0.25},
                                     {"darkLightTone", 5}, {"lowLightTone", -5}, {"mediumLightTone", 7},
                                     {"highLightTone", -9}});
    controller->refreshToneControlsFromStackSlicer();
    const std::vector<Value> before = settingsValues();
    ASSERT_FALSE(controller->undoManager()->canUndo());

    c().exposureSlider->setDoubleValue(2.5);
    c().exposureSlider->sendAction();
    nextEvent();
    EXPECT_EQ(controller->undoManager()->undoActionName(), platform::localizedStringForKey("ExposureChanged"));
    // Everything moves: the slider and handles are put elsewhere by hand before undoing.
    for (auto* s : {c().contrastSlider, c().saturationSlider, c().hlSlider, c().blSlider}) s->setDoubleValue(0.75);
    histogramView->setLowValue(99);

    controller->undo();
    EXPECT_EQ(settingsValues(), before);
    EXPECT_EQ(merged->exposure(), 1.0f);
    EXPECT_FLOAT_EQ(c().exposureSlider->floatValue(), 1.0f);
    EXPECT_FLOAT_EQ(c().contrastSlider->floatValue(), 0.25f);
    EXPECT_FLOAT_EQ(c().saturationSlider->floatValue(), 1.2f);
    EXPECT_EQ(c().blSlider->intValue(), 5);
    EXPECT_EQ(c().slSlider->intValue(), -5);
    EXPECT_EQ(c().mlSlider->intValue(), 7);
    EXPECT_EQ(c().hlSlider->intValue(), -9);
    EXPECT_EQ(histogramView->lowValue(), 3u);
    EXPECT_EQ(histogramView->highValue(), 234u);
    EXPECT_FALSE(controller->undoManager()->canUndo());

    ASSERT_TRUE(controller->undoManager()->canRedo());
    controller->redo();
    EXPECT_EQ(merged->exposure(), 2.5f);
    EXPECT_FLOAT_EQ(c().exposureSlider->floatValue(), 2.5f);
    EXPECT_EQ(merged->min(), 768);
    EXPECT_TRUE(controller->undoManager()->canUndo());
}

TEST_F(ToneSettings, AHandlerFiredWhileUndoingRegistersNothing) {
    auto um = controller->undoManager();
    um->registerUndoWithTarget(this, "slider update", "nil", [&] {
        c().contrastSlider->setDoubleValue(0.4);
        c().contrastSlider->sendAction();
    });
    nextEvent();
    controller->undo();
    EXPECT_EQ(merged->contrast(), 0.4f);
    EXPECT_FALSE(um->canRedo()) << "the handler registered no step while undoing";
}

TEST_F(ToneSettings, PresetsCopyAndPaste) {
    // Paste before any copy: the alert, nothing changed, nothing to undo.
    EXPECT_FALSE(controller->canPastePreset());
    controller->pastePreset();
    ASSERT_EQ(presenter.alerts().size(), 1u);
    EXPECT_EQ(presenter.alerts()[0].title, platform::localizedStringForKey("Sorry"));
    EXPECT_EQ(presenter.alerts()[0].message, platform::localizedStringForKey("NoPresetToPaste"));
    EXPECT_FALSE(controller->undoManager()->canUndo());
    EXPECT_FALSE(controller->projectNeedsToBeSaved());

    controller->setHdrSettings(Value{{"exposure", 1.7}, {"min", 1024}, {"highLightTone", 12}});
    EXPECT_TRUE(controller->canCopyPreset());
    controller->copyPreset();
    EXPECT_EQ(controller->preset()["version"].toString(),
              platform::Bundle::main().infoString("CFBundleShortVersionString"));
    controller->setHdrSettings(Value{{"exposure", 0.6}, {"min", 0}, {"highLightTone", 0}});
    ASSERT_TRUE(controller->canPastePreset());
    controller->pastePreset();
    EXPECT_EQ(merged->exposure(), 1.7f);
    EXPECT_EQ(merged->min(), 1024);
    EXPECT_EQ(merged->highLightTone(), 12);
    EXPECT_EQ(c().hlSlider->intValue(), 12);
    EXPECT_EQ(histogramView->lowValue(), 4u);
    EXPECT_EQ(controller->undoManager()->undoActionName(), platform::localizedStringForKey("PastePreset"));
    nextEvent();
    controller->undo();
    EXPECT_EQ(merged->exposure(), 0.6f);
    EXPECT_EQ(merged->min(), 0);
}

TEST_F(ToneSettings, ADictionaryChangesOnlyTheKeysItHolds) {
    const std::vector<Value> before = settingsValues();
    controller->setHdrSettings(Value{{"exposure", 1.9}, {"version", "0.1"}, {"contrast", "much"}});
    std::vector<Value> after = settingsValues();
    EXPECT_EQ(merged->exposure(), 1.9f);
    after[3] = before[3];
    EXPECT_EQ(after, before);
    // Levels are held to 16 bits.
    controller->setHdrSettings(Value{{"max", 70000}, {"min", -5}});
    EXPECT_EQ(merged->max(), 65535);
    EXPECT_EQ(merged->min(), 0);
}

TEST_F(ToneSettings, AutomaticLevelsOnAKnownHistogram) {
    // 640 x 360 pixels: the threshold is 92 (0.04 %).
    auto& h = controller->histogram8();
    h.fill(0);
    h[0] = 50, h[1] = 20, h[2] = 20, h[3] = 10, h[128] = 1000;
    h[250] = 93, h[255] = 100000;  // level 255 never counts toward the high level
    controller->magicWandForLumMinMax();
    EXPECT_EQ(merged->min(), 768);
    EXPECT_EQ(merged->max(), 250 * 256);
    EXPECT_EQ(histogramView->lowValue(), 3u);
    EXPECT_EQ(histogramView->highValue(), 250u);
    EXPECT_EQ(controller->undoManager()->undoActionName(), platform::localizedStringForKey("LightAdjustmentChanged"));

    std::array<std::uint64_t, 256> none{};
    EXPECT_EQ(AppController::automaticLevels(none, {640, 360}), std::make_pair(255, 0));
    none[255] = 1u << 20;
    EXPECT_EQ(AppController::automaticLevels(none, {640, 360}), std::make_pair(255, 0));
}

TEST_F(ToneSettings, TheDisplayHistogramFollowsTheToneCurve) {
    const std::vector<std::int32_t>& bins = histogramView->pixelArray();
    ASSERT_EQ(bins.size(), 256u);
    EXPECT_EQ(histogramView->maxX(), 255u);
    const auto total = std::accumulate(bins.begin(), bins.end(), std::int64_t{0});
    EXPECT_EQ(total, std::int64_t(width) * height);
    // Neutral settings map every level to itself: the bins are the merge histogram's.
    const auto& h = controller->histogram();
    for (int b : {0, 60, 128, 200})
        EXPECT_EQ(bins[b], std::accumulate(h.begin() + 256 * b, h.begin() + 256 * (b + 1), std::int64_t{0})) << b;
    // A brighter exposure moves counts up; the curve rebuild before the next render refreshes it.
    const auto meanBin = [&] {
        double s = 0;
        for (int i = 0; i < 256; ++i) s += double(i) * histogramView->pixelArray()[i];
        return s / double(width * height);
    };
    const double neutral = meanBin();
    c().exposureSlider->setDoubleValue(1.5);
    c().exposureSlider->sendAction();
    merged->buildCurves();
    EXPECT_GT(meanBin(), neutral + 5);
    EXPECT_EQ(std::accumulate(histogramView->pixelArray().begin(), histogramView->pixelArray().end(), std::int64_t{0}),
              std::int64_t(width) * height);
}

TEST_F(ToneSettings, WithoutAMergedImageToneActionsDoNothing) {
    controller->setStackSlicer(nullptr);
    c().exposureSlider->setDoubleValue(2);
    c().exposureSlider->sendAction();
    controller->adjustmentChangedWithLowValue(10, 20);
    controller->magicWandForLumMinMax();
    controller->copyPreset();
    controller->setHdrSettings(Value{{"exposure", 3.0}});
    controller->histogramNeedsRefresh();
    EXPECT_FALSE(controller->projectNeedsToBeSaved());
    EXPECT_FALSE(controller->undoManager()->canUndo());
    EXPECT_TRUE(controller->stackSettings().isNull());
    EXPECT_FALSE(controller->canCopyPreset());
    EXPECT_EQ(merged->exposure(), 1.0f);
}

TEST_F(ToneSettings, TheColourBalanceButtonOnlyToggles) {
    EXPECT_FALSE(controller->bwBalance());
    controller->colorBalance();
    EXPECT_TRUE(controller->bwBalance());
    controller->colorBalance();
    EXPECT_FALSE(controller->bwBalance());
}

} // namespace
