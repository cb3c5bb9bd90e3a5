// The histogram range view: its slider's life cycle and handles, knob dragging with its limits,
// the delegate's calls, and chosen pixels of the graph (level-mapping fill, shading, knobs).
#include "app/classes/view/HistogramRangeView.h"
#include "app/classes/view/HistogramRangeViewBackground.h"
#include "ViewTestSupport.h"

#include "platform/ui/RenderedView.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace platform;
using namespace platform::ui;
using namespace tonkara;
using namespace viewtest;

namespace {

struct Recorder : AdjustmentViewProtocol {
    std::vector<std::pair<int, int>> calls;
    void adjustmentChangedWithLowValue(int low, int high) override { calls.push_back({low, high}); }
};

std::vector<std::int32_t> flat(int bins, std::int32_t v) { return std::vector<std::int32_t>(bins, v); }

class HistogramRangeViewTest : public ::testing::Test {
protected:
    HistogramRangeViewTest() : view(makeRect(0, 0, 266, 100)) { view.setDelegate(&recorder); }
    // A knob's x in the slider for a value (F = 268 - 10 = 258).
    static double knob(double v) { return v / 255.0 * 258.0; }
    void dragKnob(double from, double to) {
        DarkDoubleSlider& s = *view.startEndSlider();
        press(s, {from + 5, 5});
        drag(s, {to + 5, 5});
        release(s, {to + 5, 5});
    }
    AdjustmentView view;
    Recorder recorder;
};

TEST_F(HistogramRangeViewTest, TheFirstHistogramMakesTheSliderAndLaterOnesKeepTheHandles) {
    std::vector<std::int32_t> bins(256);
    std::iota(bins.begin(), bins.end(), 1);
    view.setPixelArray(bins);
    EXPECT_EQ(view.maxX(), 255u);
    EXPECT_EQ(view.maxY(), 256u);
    DarkDoubleSlider* slider = view.startEndSlider();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->frame(), makeRect(-1, 0, 268, 16));
    EXPECT_EQ(slider->autoresizingMask(), unsigned(ViewWidthSizable));
    EXPECT_EQ(slider->doubleLoValue(), 0);
    EXPECT_EQ(slider->doubleHiValue(), 255);
    EXPECT_EQ(view.lowValue(), 0u);
    EXPECT_EQ(view.highValue(), 255u);

    view.setLowValue(10);
    view.setHighValue(200);
    EXPECT_EQ(slider->doubleLoValue(), 10);
    view.setPixelArray(flat(256, 7));
    EXPECT_EQ(view.startEndSlider(), slider);
    EXPECT_EQ(view.lowValue(), 10u);
    EXPECT_EQ(view.highValue(), 200u);
    EXPECT_EQ(view.maxY(), 7u);

    // No histogram (a document reset): no slider; the next histogram brings a full-range one.
    view.setPixelArray({});
    EXPECT_EQ(view.startEndSlider(), nullptr);
    EXPECT_TRUE(view.subviews().empty());
    view.setPixelArray(flat(100, 3));
    ASSERT_NE(view.startEndSlider(), nullptr);
    EXPECT_EQ(view.maxX(), 99u) << "the graph places the handles by its own bins";
    EXPECT_EQ(view.highValue(), 99u);
    EXPECT_EQ(view.startEndSlider()->maxValue(), 255) << "the slider's range stays 0 to 255";

    // Minimum and maximum are ignored.
    view.startEndSlider()->setMinValue(50);
    view.startEndSlider()->setMaxValue(60);
    EXPECT_EQ(view.startEndSlider()->minValue(), 0);
    EXPECT_EQ(view.startEndSlider()->maxValue(), 255);
}

TEST_F(HistogramRangeViewTest, KnobsStopShortOfEachOtherAndNeverLeaveTheRange) {
    view.setPixelArray(flat(256, 10));
    view.setHighValue(100);
    dragKnob(knob(0), 260);
    EXPECT_EQ(view.startEndSlider()->doubleLoValue(), 99) << "the low knob stops below the high one";
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.back(), std::make_pair(99, 100));

    dragKnob(knob(100), -50);
    EXPECT_EQ(view.startEndSlider()->doubleHiValue(), 100) << "the high knob stops above the low one";

    // A high knob at 0: "one below it" would be -1.
    view.setLowValue(0);
    view.setHighValue(0);
    dragKnob(knob(0), 100);
    EXPECT_EQ(view.startEndSlider()->doubleLoValue(), 0);
    EXPECT_EQ(recorder.calls.back(), std::make_pair(0, 0));
    // Values are stored as dragged and passed on truncated, at every step even when unchanged.
    view.setLowValue(0);
    view.setHighValue(255);
    recorder.calls.clear();
    DarkDoubleSlider& s = *view.startEndSlider();
    press(s, {5, 5});
    drag(s, {5 + 50, 5});
    drag(s, {5 + 50, 5});
    release(s, {55, 5});
    EXPECT_DOUBLE_EQ(s.doubleLoValue(), 50.0 / 258.0 * 255.0);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0], std::make_pair(49, 255));
    EXPECT_EQ(recorder.calls[1], recorder.calls[0]);
    EXPECT_EQ(view.lowValue(), 49u);
    EXPECT_FALSE(s.draggingMinValue());
    // A press beside the knobs drags nothing; the setters hold the range.
    press(s, {120, 5});
    drag(s, {200, 5});
    EXPECT_EQ(recorder.calls.size(), 2u);
    s.setDoubleHiValue(300);
    s.setDoubleLoValue(-4);
    EXPECT_EQ(s.doubleHiValue(), 255);
    EXPECT_EQ(s.doubleLoValue(), 0);
}

TEST_F(HistogramRangeViewTest, WithoutAdjustmentThereIsNoSliderAndTheGraphTakesTheView) {
    view.setAllowAdjusment(false);
    view.setPixelArray(flat(256, 1));
    EXPECT_EQ(view.startEndSlider(), nullptr);
    EXPECT_EQ(view.graphRect(), view.bounds());
    view.setAllowAdjusment(true);
    EXPECT_EQ(view.graphRect(), makeRect(5, 14, 256, 86));
}

TEST_F(HistogramRangeViewTest, TheFillShowsTheLevelMapping) {
    view.setPixelArray(flat(256, 100));
    view.setLowValue(64);
    view.setHighValue(192);
    RenderedView r(view);
    EXPECT_LT(r.pixel({5 + 30, 14 + 40}).red(), 40) << "black below the low handle";
    const int mid = r.pixel({5 + 128, 14 + 40}).red();
    EXPECT_GT(mid, 90);
    EXPECT_LT(mid, 170);
    EXPECT_GT(r.pixel({5 + 230, 14 + 40}).red(), 220) << "white above the high handle";

    // Another angle: a plain ramp at that angle whatever the handles.
    view.setLowValue(0);
    view.setHighValue(255);
    view.setGradiantAngle(90);
    RenderedView turned(view);
    EXPECT_LT(turned.pixel({5 + 128, 14 + 4}).red(), 50);
    EXPECT_GT(turned.pixel({5 + 128, 14 + 80}).red(), 200);

    // The knobs: light grey houses at their values.
    RenderedView knobs(*view.startEndSlider());
    EXPECT_TRUE(nearGray(knobs.pixel({4.75, 3}), 0.941, 12));
    EXPECT_TRUE(nearGray(knobs.pixel({knob(255) + 4.75, 3}), 0.941, 12));
}

TEST_F(HistogramRangeViewTest, DegenerateHistogramsDrawWithoutAScale) {
    for (const auto& bins : {flat(1, 40), flat(256, 0), flat(1, 0)}) {
        view.setPixelArray(bins);
        RenderedView r(view);
        // The outline at the graph's top edge is drawn, nothing crashed or ran off.
        EXPECT_GT(r.pixel({130, 99.5}).alpha(), 0);
    }
    AdjustmentBackground background(makeRect(0, 0, 50, 40));
    RenderedView b(background);
    EXPECT_TRUE(nearGray(b.pixel({25, 39.5}), 30.0 / 255, 2));
    EXPECT_TRUE(nearGray(b.pixel({25, 0.5}), 15.0 / 255, 2));
}

} // namespace
