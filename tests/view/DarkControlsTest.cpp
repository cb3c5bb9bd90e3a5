/*
 * Checks how the dark-styled controls draw and how they react to the mouse. Drawing is tested by
 * rendering a control offscreen, usually over black so that an alpha shows as a darker grey, and
 * comparing single pixels with values worked out from the gradients. Behaviour is tested with
 * synthesized presses, with counters or a log string recording which actions were sent and in what
 * order. The controls that need real press tracking are placed in a window first, and pauses keep
 * one group of clicks from running into the next.
 */
#include "app/classes/view/DarkBrushSlider.h"
#include "app/classes/view/DarkButton.h"
#include "app/classes/view/DarkDoubleClickSlider.h"
#include "app/classes/view/DarkPopupButton.h"
#include "app/classes/view/DarkScroller.h"
#include "app/classes/view/DarkSliderCell.h"
#include "app/classes/view/DarkStencilEraserButton.h"
#include "app/classes/view/UpDownButton.h"
#include "ViewTestSupport.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/Window.h"
#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::ui;
using namespace tonkara;
using namespace viewtest;

namespace {
// A mini 80 × height slider from 0 to 1 (the brush tools' sliders are 80 × 12, mini size).
template <class S> std::unique_ptr<S> miniSlider(double height, double value) {
    // The value is set last, when the range 0 to 1 is already in place.
    auto s = std::make_unique<S>(makeRect(0, 0, 80, height));
    s->setControlSize(ControlSize::Mini);
    s->setMinValue(0);
    s->setMaxValue(1);
    s->setDoubleValue(value);
    return s;
}
} // namespace

TEST(DarkSlider, KnobSitsOnePointBelowTheTopAndTheBarIsCentred) {
    for (double height : {12.0, 30.0}) {
        SCOPED_TRACE(height);
        auto s = miniSlider<DarkSlider>(height, 0.5);
        const Rect knob = DarkSliderCell::knobCircleForKnobRect(s->cell()->knobRectFlipped(true));
        EXPECT_EQ(knob, makeRect(35, 1, 10, 10)) << "knob x = 0.5 × (80 − 12), plus 1";
        const Rect bar = DarkSliderCell::barForRect(s->cell()->barRectFlipped(true));
        // The bar is 5 high and placed on whole points: height 12 gives floor(3.5 + 0.5) = 4,
        // height 30 gives floor(12.5 + 0.5) = 13. The knob stays at y = 1 for both heights.
        EXPECT_EQ(bar.origin.y, std::floor((height - 5) * 0.5 + 0.5));
        EXPECT_EQ(bar.size.height, 5);

        RenderedView r(*s, Color::black());
        // The middle of the knob, which covers x 35 to 45 and y 1 to 11. The bar is sampled at x =
        // 15, well clear of it.
        EXPECT_TRUE(nearGray(r.pixel({40, 6}), 1.0, 1)) << "white knob";
        // Bar gradient from grey 0.725 at its top to 0.333 at its bottom (pixel centres 0.1 and 0.9).
        EXPECT_TRUE(nearGray(r.pixel({15, bar.origin.y}), 0.725 - 0.392 * 0.1, 3));
        // The last of the bar's five rows: 0.725 − 0.392 × 0.9 is about 0.372.
        EXPECT_TRUE(nearGray(r.pixel({15, bar.origin.y + 4}), 0.725 - 0.392 * 0.9, 3));
        EXPECT_EQ(r.gray({15, bar.origin.y - 1}), 0) << "nothing above the bar";
    }
}

TEST(DarkSlider, DisabledSliderDimsKnobAndBar) {
    auto s = miniSlider<DarkSlider>(12, 0.5);
    s->setEnabled(false);
    RenderedView r(*s, Color::black());
    // At height 12 the bar starts at y = 4, so row 2 shows the knob over black alone. Further down
    // the bar would shine through the knob and change the grey.
    EXPECT_TRUE(nearGray(r.pixel({40, 2}), 0.8, 2)) << "knob at alpha 0.8 over black (above the bar)";
    EXPECT_TRUE(nearGray(r.pixel({15, 4}), 0.6 * (0.725 - 0.392 * 0.1), 3)) << "bar at alpha 0.6";
}

TEST(DarkSlider, ZeroRectanglesDrawNothing) {
    auto s = miniSlider<DarkSlider>(12, 0.5);
    // Starts fully transparent, so a single painted pixel would show as a non-zero alpha.
    QImage img(80, 12, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        GraphicsContext ctx(img, true);
        GraphicsContext::Scope scope(ctx);
        s->cell()->drawKnob(Rect{});
        s->cell()->drawBarInside(Rect{}, true);
    }
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 80; ++x) ASSERT_EQ(qAlpha(img.pixel(x, y)), 0);
}

TEST(DarkDoubleClickSlider, DoubleClickRestoresTheDefaultOnlyWhenEnabledAndSet) {
    auto* s = miniSlider<DarkDoubleClickSlider>(12, 0.2).release();
    auto window = RenderedView::host(s, {100, 30});
    // The target only has to be a non-null address; the action is a lambda that counts.
    int target = 0, sent = 0;
    s->setTarget(&target);
    s->setAction([&](Control*) { ++sent; });
    EventSynthesizer input;
    // The knob is 12 wide and travels 80 − 12 = 68, so its centre goes no further right than 74.
    // This point lies beyond that, which gives the maximum.
    const Point far{75, 6}; // an ordinary press here moves the knob to 1

    input.click(*s, far, 2);
    EXPECT_DOUBLE_EQ(s->doubleValue(), 1.0) << "no default yet: ordinary presses";

    s->setDefaultValue(0.25);
    s->setDoubleValue(0.7);
    // Cleared so that the count covers only the clicks that follow, not the earlier presses.
    sent = 0;
    // Ends the previous series of clicks, so that the next press counts as a first click again.
    input.pause();
    // An ordinary press at x = 20 would put the knob near (20 − 6) / 68 = 0.21, so exactly 0.25
    // can only come from the reset.
    input.click(*s, {20, 6}, 2);
    EXPECT_DOUBLE_EQ(s->doubleValue(), 0.25) << "the double click resets";
    EXPECT_GE(sent, 1);

    input.pause();
    // The second click resets to 0.25 and the third moves the knob again, so the final value is 1
    // and not the default.
    input.click(*s, far, 3);
    EXPECT_DOUBLE_EQ(s->doubleValue(), 1.0) << "the third click of a triple is an ordinary press";

    s->setEnabled(false);
    s->setDoubleValue(0.6);
    sent = 0;
    input.pause();
    // Tries both ways of changing the value on a disabled slider, the double click and the
    // ordinary press.
    input.click(*s, {20, 6}, 2);
    input.pause();
    input.click(*s, far, 1);
    EXPECT_DOUBLE_EQ(s->doubleValue(), 0.6) << "disabled: neither moves nor resets";
    EXPECT_EQ(sent, 0);
}

TEST(DarkBrushSlider, CursorRectangleFollowsTheBrushCursor) {
    auto s = miniSlider<DarkBrushSlider>(12, 0.5);
    s->updateTrackingAreas();
    EXPECT_TRUE(s->trackingAreas().empty()) << "no cursor: no tracking area";

    auto picture = std::make_shared<Image>(QImage(8, 8, QImage::Format_ARGB32));
    const Cursor brush(picture, {4, 4});
    s->setBrushCursor(brush);
    ASSERT_EQ(s->trackingAreas().size(), 1u);
    EXPECT_EQ(s->trackingAreas()[0]->options(), 135u);
    EXPECT_EQ(s->trackingAreas()[0]->rect(), s->bounds());
    ASSERT_EQ(s->cursorRects().size(), 1u);
    EXPECT_TRUE(s->cursorRects()[0].second == brush);

    s->updateTrackingAreas();
    EXPECT_EQ(s->trackingAreas().size(), 1u) << "rebuilt, not added";

    s->setBrushCursor(std::nullopt);
    EXPECT_TRUE(s->cursorRects().empty()) << "the old brush cursor does not linger";
    // Entering the slider after the cursor was removed must not bring a cursor rectangle back.
    s->mouseEntered(Event{});
    EXPECT_TRUE(s->cursorRects().empty());
}

TEST(DarkButton, GradientFollowsTheStateAndTheImageIsCentredInWholePoints) {
    // (25 − 10) / 2 = 7.5 is cut to 7, and (20 − 6) / 2 is exactly 7.
    EXPECT_EQ(DarkButton::imageOrigin({25, 20}, {10, 6}), (Point{7, 7}));
    EXPECT_EQ(DarkButton::imageOrigin({9, 9}, {10, 10}), (Point{0, 0})) << "−1 truncates to 0";
    EXPECT_EQ(DarkButton::imageOrigin({std::nan(""), 20}, {10, 6}).x, 0) << "no NaN reaches an int";

    DarkButton b(makeRect(0, 0, 25, 20));
    QImage red(10, 6, QImage::Format_ARGB32);
    red.fill(Qt::red);
    b.setImage(std::make_shared<Image>(red));
    struct Case { int state; bool enabled; double top, bottom; double alpha; };
    // Pixel rows 2 and 17 of the body (0.5..19.5): gradient fractions 0.0769 and 0.923.
    const double near0 = 0.178 + 0.648 * (2.0 / 19), near1 = 0.178 + 0.648 * (17.0 / 19);
    // The grey goes from about 0.246 at row 2 to 0.758 at row 17. State 1 swaps the two ends, and
    // disabling keeps the order but halves both values over black.
    const Case cases[] = {{0, true, near0, near1, 1}, {1, true, near1, near0, 1}, {0, false, near0, near1, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " enabled " << c.enabled);
        b.setState(c.state);
        b.setEnabled(c.enabled);
        RenderedView r(b, Color::black());
        EXPECT_TRUE(nearGray(r.pixel({3, 2}), c.top * c.alpha, 4)) << r.pixel({3, 2}).name().toStdString();
        EXPECT_TRUE(nearGray(r.pixel({3, 17}), c.bottom * c.alpha, 4));
        const QColor inImage = r.pixel({7, 7});
        // The pixel just left of the image stands for the body beneath it. Enabled, the image
        // hides the body and red is 255; disabled, half of the body's grey is added to 127.5.
        EXPECT_NEAR(inImage.red(), 255 * c.alpha + (1 - c.alpha) * r.pixel({6, 7}).red(), 4) << "image from x = 7, y = 7";
        EXPECT_LT(r.pixel({6, 7}).red() - r.pixel({6, 7}).green(), 5) << "nothing red left of x = 7";
    }
}

TEST(DarkScroller, DarkTrackAndInsetRoundedKnob) {
    DarkScroller s(makeRect(0, 0, 15, 100));
    s.setKnobProportion(0.5);
    s.setDoubleValue(0);
    // The knob keeps 4 points free on every side: 15 − 8 = 7 wide, and half of the 100 long track
    // less 8 is 42.
    EXPECT_EQ(s.knobDrawingRect(), makeRect(4, 4, 7, 42));
    RenderedView r(s);
    // The knob ends at y = 46, so row 25 lies on it and row 80 on the bare track.
    EXPECT_TRUE(nearGray(r.pixel({7, 25}), 0.15, 2)) << "knob";
    EXPECT_TRUE(nearGray(r.pixel({7, 80}), 0.09, 2)) << "track";
    EXPECT_EQ(r.alpha({7, 80}), 255);

    s.setTransparent(true);
    RenderedView clear(s);
    EXPECT_EQ(clear.alpha({7, 80}), 0) << "transparent: only the knob";
    EXPECT_TRUE(nearGray(clear.pixel({7, 25}), 0.15, 2));

    s.setKnobProportion(1);
    EXPECT_TRUE(isEmpty(s.knobDrawingRect())) << "no knob when all is shown";
}

TEST(DarkPopupButton, LightBodyBlueTabWhiteArrows) {
    DarkPopupButton p(makeRect(0, 0, 100, 14));
    p.addItemsWithTitles({"Auto", "Manual"});
    RenderedView r(p);
    const QColor body = r.pixel({50, 7});
    EXPECT_GT(body.red(), 235) << "light body";
    // The sample points are counted back from the right and bottom edges of the 100 × 14 button.
    const QColor tab = r.pixel({100 - 15, 11});
    EXPECT_GT(tab.blue(), tab.red() + 40) << "blue tab below its highlight's clear end";
    EXPECT_GT(r.gray({100 - 8.5, 14 - 9.5}), 200) << "downward arrow";
    EXPECT_GT(r.gray({100 - 8.5, 14 - 4.5}), 200) << "upward arrow";
}

TEST(DarkStencilEraserButton, HitTestsTheHalvesItDraws) {
    DarkStencilEraserButton s(makeRect(0, 0, 120, 40)); // larger than the 51 × 18 drawing
    // The drawing sits at the far end of the height, 40 − 18 = 22, and at the left edge.
    EXPECT_EQ(s.switchRect(), makeRect(0, 22, 51, 18));
    // false is the stencil, true the eraser. Where a press should change the selection, before is
    // the opposite of after, so a press that does nothing fails the case.
    struct Case { Point at; bool before; bool after; const char* where; };
    const Case cases[] = {
        {{30, 30}, false, true, "right segment, left of the view's middle"},
        {{26, 30}, true, false, "the split line selects the stencil"},
        {{26.5, 30}, false, true, "just right of the split"},
        {{80, 30}, false, false, "beside the drawing: no change"},
        {{30, 10}, false, false, "below the drawing: no change"},
        {{5, 30}, true, false, "left segment"},
    };
    for (const Case& c : cases) {
        s.setSelection(c.before);
        press(s, c.at);
        EXPECT_EQ(s.selection(), c.after) << c.where;
    }
}

TEST(DarkStencilEraserButton, DrawsOnlyItsAreaAndRaisesTheUnselectedSegment) {
    DarkStencilEraserButton s(makeRect(0, 0, 120, 40));
    RenderedView stencil(s);
    // x = 60 lies right of the 51 wide drawing, and y = 10 in the next check lies outside its rows
    // 22 to 40.
    EXPECT_EQ(stencil.alpha({60, 30}), 0) << "outside the 51 × 18 area";
    EXPECT_EQ(stencil.alpha({20, 10}), 0);
    // x = 13 and x = 38 are about the middles of the two halves, compared in the same row so that
    // only the shading of the segments differs.
    EXPECT_GT(stencil.gray({38, 37}), stencil.gray({13, 37}) + 60) << "eraser side raised while stencil selected";

    s.setSelection(true);
    RenderedView eraser(s);
    EXPECT_GT(eraser.gray({13, 37}), eraser.gray({38, 37}) + 60) << "stencil side raised while eraser selected";
    // Rendering has cleared the flag, which the next two checks need as their starting point.
    EXPECT_FALSE(s.needsDisplay());
    s.setSelection(true);
    EXPECT_FALSE(s.needsDisplay()) << "the same selection again is no redraw";
    s.setSelection(false);
    EXPECT_TRUE(s.needsDisplay());
}

TEST(UpDownButton, DownAndUpActionsOncePerPress) {
    auto* b = new UpDownButton(makeRect(0, 0, 40, 20));
    auto window = RenderedView::host(b, {100, 40});
    int target = 0;
    // Each action appends its word, so one comparison checks which actions ran, how often and in
    // what order.
    std::string log;
    b->setTarget(&target);
    b->setAction([&](Control*) { log += "click "; });
    b->setDownAction([&](Control*) { log += "down "; });
    b->setUpAction([&](Control*) { log += "up "; });
    EventSynthesizer input;

    input.mouseDown(*b, {10, 10});
    input.mouseUp(*b, {10, 10});
    EXPECT_EQ(log, "down click up ");

    log.clear();
    input.pause();
    input.mouseDown(*b, {10, 10});
    // x = 90 is outside the 40 wide button but still inside the 100 wide window.
    input.mouseDragged(*b, {90, 10});
    input.mouseUp(*b, {90, 10});
    EXPECT_EQ(log, "down up ") << "released outside: no click, but the up action";

    log.clear();
    input.pause();
    input.mouseDown(*b, {10, 10});
    // Hiding the button in mid-press must send the up action at once, since the release may never
    // arrive. The later release then finds the press already ended.
    b->setHidden(true);
    EXPECT_EQ(log, "down up ") << "a lost press still sends the up action";
    input.mouseUp(*b, {10, 10});
    EXPECT_EQ(log, "down up ") << "and only once";
    b->setHidden(false);

    log.clear();
    input.pause();
    input.mouseDown(*b, {10, 10});
    // Sent straight to the button, so the test does not depend on the desktop really changing the
    // active window. The release that follows must add neither a click nor a second up.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(b, &deactivate);
    input.mouseUp(*b, {10, 10});
    EXPECT_EQ(log, "down up ") << "window deactivation ends the press";

    log.clear();
    b->setEnabled(false);
    input.pause();
    input.click(*b, {10, 10});
    EXPECT_EQ(log, "") << "disabled: inert";

    b->setEnabled(true);
    // Without a target no action is sent, so the log stays empty, while pressing still highlights
    // the button and releasing still clears it.
    b->setTarget(nullptr);
    input.pause();
    input.mouseDown(*b, {10, 10});
    EXPECT_TRUE(b->isHighlighted()) << "still a platform button without a target";
    input.mouseUp(*b, {10, 10});
    EXPECT_FALSE(b->isHighlighted());
    EXPECT_EQ(log, "");
}
