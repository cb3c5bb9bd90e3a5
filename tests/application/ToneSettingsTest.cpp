// Tone settings, presets and levels of the merged image through the application controller: each
// control reaches the render through its curve, undo and redo of all nine values, presets, the
// automatic levels and the display histogram; then the tone panel's controller on its own for what
// the merge run asks of it.
#include "MergedImageSupport.h"

#include "platform/foundation/RunLoop.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>

using namespace tonkara;
using mergedtest::MergedImageTest;
using platform::Value;

namespace {

// Fixture for the tests that go through the application controller. A test moves a control or
// hands over a settings dictionary, then reads the outcome from the merged image's settings, a
// 16-bit render or the controls.
class TonePanel : public MergedImageTest {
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
        // y counts from the other end than the rows of the image: with 360 rows, y = 0 reads row
        // 359. A pixel has three samples, so x = 40 starts at sample 120.
        const std::uint16_t* p = rep.row16(rep.pixelsHigh() - 1 - y) + 3 * x;  // bottom row first
        return (double(p[0]) + p[1] + p[2]) / 3.0;
    }
    std::vector<Value> settingsValues() {
        const Value s = controller->stackSettings();
        std::vector<Value> v;
        // The order of the keys matters to callers: exposure sits at index 3, and the dictionary
        // test puts that one element back by its index before it compares the rest.
        for (const char* k : {"min", "max", "saturation", "exposure", "contrast", "darkLightTone", "lowLightTone",
                              "mediumLightTone", "highLightTone"})
            v.push_back(s[k]);
        return v;
    }
    const AppController::ToneControls& c() { return controls; }
    ToneSettings tone() const { return merged->toneSettings(); }
};

TEST_F(TonePanel, EachControlReachesTheRenderThroughItsCurve) {
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<bool()> applied;
    };
    // The lambdas read the controls and settings when they are called, so one table serves all
    // resets. Exposure and contrast are stored as float, which is why 1.6 is compared with 1.6f.
    // Levels arrive as 8-bit numbers and are stored times 256: 10 becomes 2560 and 200 becomes
    // 51200.
    const std::vector<Case> cases = {
        {"exposure", [&] { c().exposureSlider->setDoubleValue(1.6); c().exposureSlider->sendAction(); },
         [&] { return tone().exposure == 1.6f; }},
        {"contrast", [&] { c().contrastSlider->setDoubleValue(0.5); c().contrastSlider->sendAction(); },
         [&] { return tone().contrast == 0.5f; }},
        {"dark", [&] { c().blSlider->setDoubleValue(40); c().blSlider->sendAction(); },
         [&] { return tone().darkLightTone == 40; }},
        {"low", [&] { c().slSlider->setDoubleValue(-30); c().slSlider->sendAction(); },
         [&] { return tone().lowLightTone == -30; }},
        {"medium", [&] { c().mlSlider->setDoubleValue(50); c().mlSlider->sendAction(); },
         [&] { return tone().mediumLightTone == 50; }},
        {"high", [&] { c().hlSlider->setDoubleValue(-60); c().hlSlider->sendAction(); },
         [&] { return tone().highLightTone == -60; }},
        {"levels", [&] { controller->adjustmentChangedWithLowValue(10, 200); },
         [&] { return tone().min == 2560 && tone().max == 51200; }},
    };
    // Sample pixels of the grey ramp (its three channels are equal, so no colour clamps).
    const std::vector<int> xs = {40, 200, 360, 520};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        controller->setHdrSettings(Value{{"min", 0}, {"max", 65535}, {"saturation", 1.0}, {"exposure", 1.0},
                                         {"contrast", 0.0}, {"darkLightTone", 0}, {"lowLightTone", 0},
                                         {"mediumLightTone", 0}, {"highLightTone", 0}});
        auto before = render16();
        // The curve is taken after the render because rendering brings it up to date; read before,
        // it could still belong to the previous case.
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
            // The curve is indexed by the pixel's luminance L. Its entries are signed 32-bit
            // numbers, so the expectation is clamped to what a 16-bit channel can hold. A
            // difference of up to 2 levels is accepted.
            EXPECT_NEAR(mean16(*after, x, y), std::clamp(curve[L], 0, 65535), 2.0) << "x " << x << " L " << L;
            // A control may leave some of the four sampled levels where they were, so a pixel has
            // to change just where its curve entry did.
            if (curve[L] != neutral[L]) {
                ++moved;
                EXPECT_NE(mean16(*after, x, y), mean16(*before, x, y));
            }
        }
        // Without this count, a control that never reached the curve would pass the loop, since no
        // sample would be expected to move.
        EXPECT_GT(moved, 0) << "the control changed the curve over the ramp";
    }
    // The saturation curve works on the colours only: the red band's spread grows, its mean stays.
    controller->setHdrSettings(Value{{"saturation", 1.0}, {"exposure", 1.0}, {"contrast", 0.0}, {"min", 0},
                                     {"max", 65535}, {"darkLightTone", 0}, {"lowLightTone", 0},
                                     {"mediumLightTone", 0}, {"highLightTone", 0}});
    auto plain = render16();
    c().saturationSlider->setDoubleValue(1.8);
    c().saturationSlider->sendAction();
    EXPECT_EQ(tone().saturation, 1.8f);
    auto saturated = render16();
    auto spread = [](const platform::BitmapImageRep& rep, int x, int y) {
        const std::uint16_t* p = rep.row16(rep.pixelsHigh() - 1 - y) + 3 * x;
        return int(p[0]) - int(p[2]);
    };
    EXPECT_GT(spread(*saturated, 300, 20), spread(*plain, 300, 20));
}

TEST_F(TonePanel, OneUndoRestoresAllNineValuesAndTheControlsAndRedoMovesThemAgain) {
    // Exposure is missing from this dictionary and keeps its value of 1.0, which the undo has to
    // bring back. The other eight get values that differ from neutral, so a reset to defaults
    // cannot pass for an undo.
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
    EXPECT_EQ(tone().exposure, 1.0f);
    EXPECT_FLOAT_EQ(c().exposureSlider->floatValue(), 1.0f);
    EXPECT_FLOAT_EQ(c().contrastSlider->floatValue(), 0.25f);
    EXPECT_FLOAT_EQ(c().saturationSlider->floatValue(), 1.2f);
    EXPECT_EQ(c().blSlider->intValue(), 5);
    EXPECT_EQ(c().slSlider->intValue(), -5);
    EXPECT_EQ(c().mlSlider->intValue(), 7);
    EXPECT_EQ(c().hlSlider->intValue(), -9);
    // The handles show 8-bit levels: 768 / 256 is 3, and 60000 / 256 is 234.4, cut to 234.
    EXPECT_EQ(histogramView->lowValue(), 3u);
    EXPECT_EQ(histogramView->highValue(), 234u);
    EXPECT_FALSE(controller->undoManager()->canUndo());

    ASSERT_TRUE(controller->undoManager()->canRedo());
    controller->redo();
    EXPECT_EQ(tone().exposure, 2.5f);
    EXPECT_FLOAT_EQ(c().exposureSlider->floatValue(), 2.5f);
    EXPECT_EQ(tone().min, 768);
    EXPECT_TRUE(controller->undoManager()->canUndo());
}

TEST_F(TonePanel, AHandlerFiredWhileUndoingRegistersNothing) {
    auto um = controller->undoManager();
    // The step being undone moves a slider and fires its action. A registration made while undoing
    // would become a redo step, so canRedo shows whether the handler held back, while the contrast
    // itself must still be applied.
    um->registerUndoWithTarget(this, "slider update", "nil", [&] {
        c().contrastSlider->setDoubleValue(0.4);
        c().contrastSlider->sendAction();
    });
    nextEvent();
    controller->undo();
    EXPECT_EQ(tone().contrast, 0.4f);
    EXPECT_FALSE(um->canRedo()) << "the handler registered no step while undoing";
}

TEST_F(TonePanel, PresetsCopyAndPaste) {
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
    EXPECT_EQ(controller->stackSettings()["version"].toString(),
              platform::Bundle::main().infoString("CFBundleShortVersionString"));
    controller->setHdrSettings(Value{{"exposure", 0.6}, {"min", 0}, {"highLightTone", 0}});
    ASSERT_TRUE(controller->canPastePreset());
    controller->pastePreset();
    EXPECT_EQ(tone().exposure, 1.7f);
    EXPECT_EQ(tone().min, 1024);
    EXPECT_EQ(tone().highLightTone, 12);
    EXPECT_EQ(c().hlSlider->intValue(), 12);
    EXPECT_EQ(histogramView->lowValue(), 4u);
    EXPECT_EQ(controller->undoManager()->undoActionName(), platform::localizedStringForKey("PastePreset"));
    nextEvent();
    controller->undo();
    // Undo goes back to the values just before the paste, 0.6 and 0, and not to those that were
    // copied earlier.
    EXPECT_EQ(tone().exposure, 0.6f);
    EXPECT_EQ(tone().min, 0);
}

TEST_F(TonePanel, ADictionaryChangesOnlyTheKeysItHolds) {
    const std::vector<Value> before = settingsValues();
    // "version" is no tone value and "much" is no number, so both must be passed over without
    // disturbing the exposure next to them.
    controller->setHdrSettings(Value{{"exposure", 1.9}, {"version", "0.1"}, {"contrast", "much"}});
    std::vector<Value> after = settingsValues();
    EXPECT_EQ(tone().exposure, 1.9f);
    after[3] = before[3];
    EXPECT_EQ(after, before);
    // Levels are held to 16 bits.
    controller->setHdrSettings(Value{{"max", 70000}, {"min", -5}});
    EXPECT_EQ(tone().max, 65535);
    EXPECT_EQ(tone().min, 0);
}

TEST_F(TonePanel, AutomaticLevelsOnAKnownHistogram) {
    // 640 x 360 pixels: the threshold is 92 (0.04 %).
    auto& h = AppControllerTestProbe(*controller).histogram8();
    h.fill(0);
    // The low level is found by adding up from 0: 50, 70, 90, then 100 at level 3, the first sum
    // past 92. Level 3 times 256 gives the min of 768.
    h[0] = 50, h[1] = 20, h[2] = 20, h[3] = 10, h[128] = 1000;
    // From the top, the 93 at level 250 is enough by itself to pass 92, which gives 250 * 256 =
    // 64000. If level 255 were counted, its 100000 would set the max instead.
    h[250] = 93, h[255] = 100000;  // level 255 never counts toward the high level
    controller->magicWandForLumMinMax();
    EXPECT_EQ(tone().min, 768);
    EXPECT_EQ(tone().max, 250 * 256);
    EXPECT_EQ(histogramView->lowValue(), 3u);
    EXPECT_EQ(histogramView->highValue(), 250u);
    EXPECT_EQ(controller->undoManager()->undoActionName(), platform::localizedStringForKey("LightAdjustmentChanged"));

    std::array<std::uint64_t, 256> none{};
    // With no counts the threshold is not reached from either side, and the result is the crossed
    // pair 255 and 0, low above high.
    EXPECT_EQ(automaticLevels(none, {640, 360}), std::make_pair(255, 0));
    // Counts in level 255 alone end the same way: the low level cannot be below 255, and the high
    // search skips that level and falls through to 0.
    none[255] = 1u << 20;
    EXPECT_EQ(automaticLevels(none, {640, 360}), std::make_pair(255, 0));
}

TEST_F(TonePanel, TheDisplayHistogramFollowsTheToneCurve) {
    const std::vector<std::int32_t>& bins = histogramView->pixelArray();
    ASSERT_EQ(bins.size(), 256u);
    EXPECT_EQ(histogramView->maxX(), 255u);
    const auto total = std::accumulate(bins.begin(), bins.end(), std::int64_t{0});
    EXPECT_EQ(total, std::int64_t(width) * height);
    // Neutral settings map every level to itself: the bins are the merge histogram's.
    const auto& h = AppControllerTestProbe(*controller).histogram();
    // A bin gathers 256 neighbouring 16-bit levels: bin 60 holds levels 15360 to 15615.
    for (int b : {0, 60, 128, 200})
        EXPECT_EQ(bins[b], std::accumulate(h.begin() + 256 * b, h.begin() + 256 * (b + 1), std::int64_t{0})) << b;
    // A brighter exposure moves counts up; the curve rebuild before the next render refreshes it.
    const auto meanBin = [&] {
        // Dividing by the number of pixels gives the mean bin because the bins add up to that
        // number. The view is asked again on each call, so a refreshed array is seen.
        double s = 0;
        for (int i = 0; i < 256; ++i) s += double(i) * histogramView->pixelArray()[i];
        return s / double(width * height);
    };
    const double neutral = meanBin();
    c().exposureSlider->setDoubleValue(1.5);
    c().exposureSlider->sendAction();
    // Sending the action stores the exposure; the histogram follows when the curves are built, so
    // they are built here directly instead of through a render.
    merged->buildCurves();
    EXPECT_GT(meanBin(), neutral + 5);
    // Levels that the brighter curve pushes past the top must still fall into a bin, so the total
    // stays the same.
    EXPECT_EQ(std::accumulate(histogramView->pixelArray().begin(), histogramView->pixelArray().end(), std::int64_t{0}),
              std::int64_t(width) * height);
}

TEST_F(TonePanel, WithoutAMergedImageToneActionsDoNothing) {
    // This takes the merged image from the controller, while the fixture keeps its own pointer. So
    // tone() can still read the image at the end and show that none of the calls reached it.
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
    EXPECT_EQ(tone().exposure, 1.0f);
}

// The merge run's side of the panel on its own: a merge resets the sliders and histograms, and
// the new merged image takes either the automatic levels with the sliders' values or a reopened
// project's settings, which the sliders then show.
TEST(TonePanelController, AMergeResetsThePanelAndTheMergedImageTakesItsSettings) {
    auto image = ImageSlicerProjectionBrushLayer::make();
    TonePanelController panel({.mergedImage = [&] { return image.get(); }});
    // The vector owns the sliders and the panel gets raw pointers; these stay valid while the
    // vector grows because a slider itself lives on the heap.
    std::vector<std::unique_ptr<DarkDoubleClickSlider>> owned;
    auto slider = [&] {
        owned.push_back(std::make_unique<DarkDoubleClickSlider>(platform::makeRect(0, 0, 150, 20)));
        owned.back()->setMinValue(-100), owned.back()->setMaxValue(100);
        return owned.back().get();
    };
    AdjustmentView range(platform::makeRect(0, 0, 266, 100));
    TonePanelController::Controls c{.exposureSlider = slider(), .contrastSlider = slider(),
                                    .saturationSlider = slider(), .hlSlider = slider(), .mlSlider = slider(),
                                    .slSlider = slider(), .blSlider = slider(), .histogramView = &range};
    panel.connect(c);
    const double moved[] = {1.5, -0.5, 0.25, 4, 3, 2, 1};
    // The same order as moved above and neutral below: exposure, contrast, saturation, then high,
    // medium, low and dark. The loops depend on it.
    DarkDoubleClickSlider* const all[] = {c.exposureSlider, c.contrastSlider, c.saturationSlider, c.hlSlider,
                                          c.mlSlider, c.slSlider, c.blSlider};
    for (int i = 0; i < 7; ++i) all[i]->setDoubleValue(moved[i]);

    panel.mergeStarted(false);
    EXPECT_DOUBLE_EQ(c.contrastSlider->doubleValue(), -0.5) << "kept without a reset";
    EXPECT_EQ(range.lowValue(), 0u);
    EXPECT_EQ(range.highValue(), 255u);
    // One tile's counts: 16-bit levels 1000 (8-bit 3) and 50000 (8-bit 195).
    std::vector<std::uint64_t> counts(65535, 0);
    counts[1000] = 5, counts[50000] = 7;
    platform::Bytes bytes(counts.size() * sizeof(std::uint64_t));
    std::memcpy(bytes.data(), counts.data(), bytes.size());
    panel.addMergeHistogram(bytes);
    EXPECT_EQ(panel.histogram()[50000], 7u);
    EXPECT_EQ(panel.histogram8()[195], 7u);
    EXPECT_EQ(range.pixelArray()[3], 5);

    // A null value means there are no stored settings: the levels then come from the histogram and
    // the other seven values from the sliders as they stand.
    panel.mergedImageReady(Value());
    const ToneSettings t = image->toneSettings();
    // The levels come from the 8-bit histogram, so 1000 turns into 3 and then 768, and 50000 into
    // 195 and then 49920.
    EXPECT_EQ(t.min, 3 * 256);
    EXPECT_EQ(t.max, 195 * 256);
    EXPECT_EQ(range.lowValue(), 3u);
    EXPECT_EQ(t.exposure, 1.5f);
    EXPECT_EQ(t.contrast, -0.5f);
    EXPECT_EQ(t.saturation, 0.25f);
    EXPECT_EQ(t.highLightTone, 4);
    EXPECT_EQ(t.mediumLightTone, 3);
    EXPECT_EQ(t.lowLightTone, 2);
    EXPECT_EQ(t.darkLightTone, 1);

    panel.mergeStarted(true);
    const double neutral[] = {1, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(all[i]->doubleValue(), neutral[i]) << i;
    EXPECT_EQ(panel.histogram()[50000], 0u);
    EXPECT_EQ(panel.histogram8()[195], 0u);

    const ToneSettings project{.min = 512, .max = 40960, .saturation = 1.1f, .exposure = 0.9f, .contrast = 0.2f,
                               .darkLightTone = -3, .lowLightTone = 6, .mediumLightTone = -7, .highLightTone = 8};
    // A filled dictionary wins over sliders and histogram: its settings are taken as stored and
    // the panel follows them. 512 / 256 puts the low handle at 2, and 40960 / 256 puts the high
    // one at 160.
    panel.mergedImageReady(project.dictionary());
    EXPECT_EQ(image->toneSettings(), project);
    EXPECT_EQ(range.lowValue(), 2u);
    EXPECT_EQ(range.highValue(), 160u);
    EXPECT_FLOAT_EQ(c.exposureSlider->floatValue(), 0.9f);
    EXPECT_FLOAT_EQ(c.saturationSlider->floatValue(), 1.1f);
    EXPECT_EQ(c.blSlider->intValue(), -3);
    EXPECT_EQ(c.mlSlider->intValue(), -7);
}

TEST(TonePanelController, TheColourBalanceButtonOnlyToggles) {
    // Neither callbacks nor controls are connected, so the toggle has to work on the panel's own
    // flag.
    TonePanelController panel({});
    EXPECT_FALSE(panel.bwBalance());
    panel.colorBalance();
    EXPECT_TRUE(panel.bwBalance());
    panel.colorBalance();
    EXPECT_FALSE(panel.bwBalance());
}

} // namespace
