// The main image view's input: where presses, drags and releases go and at which coordinates in
// fit and one-to-one mode (and one to one selected but drawn fitted), the edge of the input area,
// pressure, the knob drags and the wheel with their clamps, the anchor-point overlay's share of
// the input, the lens geometry without a picture area, and the mode switch.
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/ImageSlicerProjectionDisplayViewPointingDeviceDelegate.h"
#include "app/classes/alignment/ui/AlignmentDelegateProtocol.h"
#include "app/classes/alignment/ui/AlignmentMagnifierView.h"
#include "app/classes/alignment/ui/ImageSlicerProjectionAnchorPointDisplay.h"
#include "FakeProjection.h"
#include "ViewTestSupport.h"

#include "platform/ui/Cursor.h"
#include "platform/ui/ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tonkara;
using platform::makeRect;
using platform::Point;
using platform::Rect;
using platform::ui::Event;
using platform::ui::EventType;
using viewtest::FakeProjection;

namespace {

// One delegate call as it arrived. Storing the kind as text lets a single list keep the order of
// presses, drags and releases.
struct Stroke {
    std::string kind;
    Point p;
    float pressure;
};

// Strokes and device changes go into separate lists, so a test can count the calls of a stroke
// without proximity events among them.
struct RecordingPointer : ImageSlicerProjectionDisplayViewPointingDeviceDelegate {
    std::vector<Stroke> calls;
    std::vector<unsigned> kinds;
    void pointingDeviceChanged(unsigned kind) override { kinds.push_back(kind); }
    void pointingDeviceDownAtLocation(Point p, float pr) override { calls.push_back({"down", p, pr}); }
    void pointingDeviceRightDownAtLocation(Point p, float pr) override { calls.push_back({"right", p, pr}); }
    void pointingDeviceDraggedAtLocation(Point p, float pr) override { calls.push_back({"dragged", p, pr}); }
    void pointingDeviceUpAtLocation(Point p, float pr) override { calls.push_back({"up", p, pr}); }
};

// Counts both halves of an alignment change, so a test can tell that each announced change was
// also completed.
struct RecordingAlignment : AlignmentDelegateProtocol {
    int will = 0, did = 0;
    void imageSlicerWillChangeAlignment(const std::shared_ptr<ImageSlicerProjection>&) override { ++will; }
    void imageSlicerDidChangedAlignment(const std::shared_ptr<ImageSlicerProjection>&) override { ++did; }
};

// Counts only the requests to redraw; change notifications are accepted and ignored.
struct CountingRedraws : ImageSlicerProjectionDisplayViewDelegate {
    int redraws = 0;
    void imageSlicerDidChanged(const std::shared_ptr<ImageSlicerProjection>&) override {}
    void imageSlicerProjectionNeedsDisplay() override { ++redraws; }
};

// Takes a point in the view's own coordinates and converts it to window coordinates, which is what
// an event carries. Used where a test needs a pen's pressure, a device kind or a right press.
Event event(platform::ui::View& view, EventType type, Point p, float pressure = 1, unsigned kind = 0) {
    Event::Init init;
    init.type = type;
    init.locationInWindow = view.convertPointToView(p, nullptr);
    init.clickCount = 1;
    init.pressure = pressure;
    init.pointingDeviceType = kind;
    return Event(init);
}

// Sets no location, so the wheel tests depend on the deltas alone.
Event wheel(double dx, double dy) {
    Event::Init init;
    init.type = EventType::ScrollWheel;
    init.deltaX = dx;
    init.deltaY = dy;
    return Event(init);
}

// A 300 x 200 view with a recording delegate; the picture's size decides the drawn mode.
struct Fixture {
    ImageSlicerProjectionDisplayView view{makeRect(0, 0, 300, 200)};
    RecordingPointer pointer;
    explicit Fixture(int w = 1000, int h = 800, std::uint64_t mode = 1) {
        view.setImageSlicerProjection(FakeProjection::withSize(w, h));
        view.setPointingDeviceDelegate(&pointer);
        view.setSelectedDisplay(mode);
    }
    // The pointer is declared after the view and so is destroyed first. Clearing the delegate here
    // keeps the view from holding a dangling pointer during its own destruction.
    ~Fixture() { view.setPointingDeviceDelegate(nullptr); }
};

} // namespace

TEST(MainImageViewInput, DelegateGetsViewPointsWhenFittedAndImagePointsOneToOne) {
    struct Case {
        int w, h;
        std::uint64_t mode;
        Point expected;   // for a press at (50.4, 60.5), with contentOrigin (100, 40)
    };
    // One to one selected over a picture no larger than the view is drawn fitted: view points.
    for (const Case c : {Case{1000, 800, 0, {50, 61}}, Case{1000, 800, 1, {150, 101}}, Case{250, 800, 1, {50, 61}}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " mode " << c.mode);
        Fixture f(c.w, c.h, c.mode);
        // Fitted, the point (50.4, 60.5) is only rounded, to (50, 61). One to one the origin is
        // added, giving (150.4, 100.5) and thus (150, 101). The third picture is taller than the
        // view, but its width of 250 is within the view's 300 and it is still drawn fitted.
        f.view.setContentOrigin({100, 40});
        viewtest::press(f.view, {50.4, 60.5});
        viewtest::drag(f.view, {50.4, 60.5});
        viewtest::release(f.view, {50.4, 60.5});
        ASSERT_EQ(f.pointer.calls.size(), 3u);
        for (const Stroke& s : f.pointer.calls) {
            EXPECT_EQ(s.p, c.expected) << s.kind;
            EXPECT_FLOAT_EQ(s.pressure, 1.0f) << s.kind;   // a mouse, also on its release
        }
    }
}

TEST(MainImageViewInput, AStrokeEndsWhereverThePointerIsReleased) {
    Fixture f;   // one to one: the input area is 285 x 185
    ASSERT_TRUE(f.view.isFullSizeDisplay());
    // The last whole point inside the input area, as each scroller band takes 15 off the view's
    // 300 by 200. The drags below land on the first point of either band.
    viewtest::press(f.view, {284, 184});
    viewtest::drag(f.view, {285, 100});    // on the right scroller band: not input
    viewtest::drag(f.view, {100, 185});    // on the bottom band
    // The release is outside the view altogether, yet the delegate has to hear of it, or it would
    // never learn that the stroke ended.
    viewtest::release(f.view, {400, 300});
    ASSERT_EQ(f.pointer.calls.size(), 2u);
    EXPECT_EQ(f.pointer.calls[0].kind, "down");
    EXPECT_EQ(f.pointer.calls[1].kind, "up");

    // A press on the band misses the input but takes a knob; its release still reaches the delegate.
    f.pointer.calls.clear();
    // With the origin at zero the vertical knob sits at the start of its band, where the press at
    // (290, 10) meets it.
    f.view.setContentOrigin({0, 0});
    viewtest::press(f.view, {290, 10});
    // The scroll mode tells which knob is held: 2 for the vertical one, 1 for the horizontal one,
    // 0 for none.
    EXPECT_EQ(f.view.scrollMode(), 2u);
    EXPECT_TRUE(f.pointer.calls.empty());
    viewtest::release(f.view, {290, 10});
    ASSERT_EQ(f.pointer.calls.size(), 1u);
    EXPECT_EQ(f.pointer.calls[0].kind, "up");
}

TEST(MainImageViewInput, APenGivesItsOwnPressureAndProximity) {
    Fixture f(1000, 800, 0);
    f.view.dispatch(event(f.view, EventType::LeftMouseDown, {10, 10}, 0.35f, platform::ui::PointingDevicePen));
    f.view.dispatch(event(f.view, EventType::LeftMouseDragged, {12, 10}, 0.5f, platform::ui::PointingDeviceEraser));
    // This press uses the default device kind and carries a pressure of 0, but the delegate must
    // receive 1: only the pen and the eraser report their own pressure here.
    f.view.dispatch(event(f.view, EventType::RightMouseDown, {12, 10}, 0.0f));
    ASSERT_EQ(f.pointer.calls.size(), 3u);
    EXPECT_FLOAT_EQ(f.pointer.calls[0].pressure, 0.35f);
    EXPECT_FLOAT_EQ(f.pointer.calls[1].pressure, 0.5f);
    EXPECT_EQ(f.pointer.calls[2].kind, "right");
    EXPECT_FLOAT_EQ(f.pointer.calls[2].pressure, 1.0f);

    Event::Init entering;
    entering.type = EventType::TabletProximity;
    entering.enteringProximity = true;
    entering.pointingDeviceType = platform::ui::PointingDeviceEraser;
    f.view.dispatch(Event(entering));
    entering.enteringProximity = false;
    f.view.dispatch(Event(entering));
    // The braces make a list holding the single value 3, the eraser's kind, not three zeros. Only
    // entering is reported, so leaving adds nothing.
    EXPECT_EQ(f.pointer.kinds, std::vector<unsigned>{3});
}

TEST(MainImageViewInput, KnobsAndWheelScrollWithinThePicture) {
    Fixture f;   // picture 1000 x 800, visible 285 x 185
    f.view.setContentOrigin({100, 100});
    // Vertical knob: 10 points down move the picture 10 * 800 / 185 points.
    const Rect v = f.view.verticalKnobRect();
    // A point inside the knob. The drags below keep its x and change only y, so the horizontal
    // origin has to stay at 100.
    const Point grab{v.origin.x + 7, v.origin.y + 5};
    viewtest::press(f.view, grab);
    ASSERT_EQ(f.view.scrollMode(), 2u);
    viewtest::drag(f.view, {grab.x, grab.y + 10});
    // The ratio 800 / 185 is about 4.32, so 10 points of knob travel move the origin from 100 to
    // about 143.24. The tolerance absorbs single-precision rounding.
    EXPECT_NEAR(f.view.contentOrigin().y, 100 + 10 * (800.0f / 185.0f), 1e-3);
    EXPECT_EQ(f.view.contentOrigin().x, 100);
    viewtest::drag(f.view, {grab.x, grab.y + 1000});
    // 1000 points of travel would ask for more than 4000, so the origin stops at 800 - 185 = 615,
    // where the picture's end meets the visible edge.
    EXPECT_EQ(f.view.contentOrigin().y, 800 - 185);
    viewtest::drag(f.view, {grab.x, grab.y - 1000});
    EXPECT_EQ(f.view.contentOrigin().y, 0);
    viewtest::release(f.view, grab);
    // The knob drags never reach the delegate, but the release does, as it does after every press.
    EXPECT_TRUE(f.pointer.calls.size() == 1u && f.pointer.calls[0].kind == "up");

    // Horizontal knob.
    const Rect h = f.view.horizontalKnobRect();
    const Point hold{h.origin.x + 5, h.origin.y + 7};
    viewtest::press(f.view, hold);
    ASSERT_EQ(f.view.scrollMode(), 1u);
    viewtest::drag(f.view, {hold.x + 2000, hold.y});
    // The horizontal limit follows the same rule: 1000 - 285 = 715.
    EXPECT_EQ(f.view.contentOrigin().x, 1000 - 285);
    viewtest::release(f.view, hold);

    // Wheel: one notch is 10 points, clamped at 0 and at picture less visible size.
    f.view.setContentOrigin({100, 100});
    f.view.dispatch(wheel(1, -3));
    // Deltas are subtracted, ten points a notch: 100 - 10 = 90 across and 100 + 30 = 130 down.
    EXPECT_EQ(f.view.contentOrigin(), (Point{90, 130}));
    f.view.dispatch(wheel(100, -100));
    // From (90, 130) the wheel asks for (-910, 1130). Each axis is clamped on its own, to 0 and to
    // 615.
    EXPECT_EQ(f.view.contentOrigin(), (Point{0, 800 - 185}));
    f.view.dispatch(wheel(-1000, 1000));
    EXPECT_EQ(f.view.contentOrigin(), (Point{1000 - 285, 0}));

    // Drawn fitted (fit selected, or one to one over a small picture): neither knobs nor wheel.
    for (const auto& [w, mode] : {std::pair{1000, 0u}, std::pair{250, 1u}}) {
        Fixture fitted(w, 800, mode);
        fitted.view.setContentOrigin({5, 5});
        fitted.view.dispatch(wheel(-1, -1));
        // The spot where the right scroller band would be one to one. Fitted there is no knob to
        // take, so neither the drag nor the wheel may change the origin.
        viewtest::press(fitted.view, {295, 100});
        viewtest::drag(fitted.view, {295, 150});
        EXPECT_EQ(fitted.view.scrollMode(), 0u);
        EXPECT_EQ(fitted.view.contentOrigin(), (Point{5, 5}));
    }
}

TEST(MainImageViewInput, TheAnchorOverlayTakesTheInputButNotTheRightPress) {
    Fixture f(1000, 800, 0);
    RecordingAlignment alignment;
    CountingRedraws redraws;
    f.view.setAlignmentDelegate(&alignment);
    f.view.setImageSlicerProjectionDisplayViewDelegate(&redraws);
    // In this mode the overlay offers the zoom handle but neither rotation nor distortion, as the
    // checks below confirm.
    f.view.setEditionMode(1);
    f.view.setEnableAnchorPoints(true);
    auto* overlay = f.view.anchorPointDisplay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->editionEnabled());
    EXPECT_TRUE(overlay->zoomAnchorPointEnabled());
    EXPECT_FALSE(overlay->rotationAnchorPointEnabled());
    EXPECT_FALSE(overlay->distortionAnchorPointsEnabled());
    f.view.setEnableAnchorPoints(true);   // already there: the same overlay
    EXPECT_EQ(f.view.anchorPointDisplay(), overlay);

    viewtest::press(f.view, {40, 40});
    viewtest::release(f.view, {40, 40});
    // Taken after the left press and release, because these may cause redraws too; the difference
    // then belongs to the right press alone.
    const int before = redraws.redraws;
    f.view.dispatch(event(f.view, EventType::RightMouseDown, {40, 40}));
    EXPECT_EQ(redraws.redraws, before + 1);   // nobody gets it, the view redraws
    EXPECT_TRUE(f.pointer.calls.empty());
    // The one left stroke accounts for the whole pair. The right press came before this check and
    // must not have started another change.
    EXPECT_EQ(alignment.will, 1);
    EXPECT_EQ(alignment.did, 1);

    f.view.setEnableAnchorPoints(false);
    EXPECT_EQ(f.view.anchorPointDisplay(), nullptr);
    viewtest::press(f.view, {40, 40});
    // Once the overlay is gone, the same press goes to the pointing delegate again.
    EXPECT_EQ(f.pointer.calls.size(), 1u);
    // Both recorders are declared after the fixture and are destroyed before it, so the view has
    // to let go of them first.
    f.view.setAlignmentDelegate(nullptr);
    f.view.setImageSlicerProjectionDisplayViewDelegate(nullptr);
}

TEST(MainImageViewInput, LensGeometryWithoutAPictureAreaIsZeroNotNaN) {
    ImageSlicerProjectionDisplayView empty(makeRect(0, 0, 300, 200));
    // There is no picture here, so scaling by its size would divide zero by zero; the point must
    // come out as zero instead.
    EXPECT_EQ(empty.imageLocationForPoint({30, 40}), (Point{0, 0}));
    EXPECT_EQ(empty.adjustedImageLocationForPoint({30, 40}), (Point{0, 0}));
    // Without a picture the view takes no lens, and the caller gets null instead of a pointer to
    // the one it handed over.
    EXPECT_EQ(empty.addAlignmentMagnifierView(std::make_unique<AlignmentMagnifierView>()), nullptr);
    empty.setShowMagnifierGlasses(true);
    EXPECT_TRUE(empty.alignmentViews().empty());
    EXPECT_EQ(empty.selectedAlignmentMagnifierView(), nullptr);

    // A view too small to fit any picture: the picture's rectangle has no area.
    ImageSlicerProjectionDisplayView tiny(makeRect(0, 0, 15, 15));
    tiny.setImageSlicerProjection(FakeProjection::withSize(400, 300));
    // The fitted picture keeps a margin of 10 on either side, as the case below shows, so a view
    // 15 wide leaves 15 - 20, less than nothing. An assertion is used because the rest is
    // meaningless if there is an area.
    ASSERT_LE(tiny.adjustedImageRect().size.width, 0);
    const Point p = tiny.imageLocationForPoint({3, 4});
    EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y));
    EXPECT_EQ(p, (Point{0, 0}));

    // Fitted: view point to image point and back.
    ImageSlicerProjectionDisplayView fitted(makeRect(0, 0, 220, 170));
    fitted.setImageSlicerProjection(FakeProjection::withSize(400, 200));   // drawn at {10, 35, 200, 100}
    // The picture is drawn at half size from (10, 35), so (60, 60) is (50, 25) inside it and (100,
    // 50) in image points.
    EXPECT_EQ(fitted.imageLocationForPoint({60, 60}), (Point{100, 50}));
    // The way back applies the scale only: the result is measured from the drawn picture's corner,
    // without the offset (10, 35), and so differs from the view point (60, 60).
    EXPECT_EQ(fitted.adjustedImageLocationForPoint({100, 50}), (Point{50, 25}));
}

TEST(MainImageViewInput, LensesShowOverThePictureAndComeBackWhereTheyWere) {
    ImageSlicerProjectionDisplayView view(makeRect(0, 0, 220, 170));
    view.setImageSlicerProjection(FakeProjection::withSize(400, 200));
    view.setShowMagnifierGlasses(true);
    ASSERT_EQ(view.alignmentViews().size(), 5u);
    EXPECT_EQ(view.selectedAlignmentMagnifierView(), view.alignmentViews()[0].get());
    const Rect middle = view.alignmentViews()[0]->frame();
    // The first lens is centred across the view, at 220 / 2.
    EXPECT_DOUBLE_EQ(middle.origin.x + middle.size.width / 2, 110);
    // Moves the selection to the fourth lens, so that the check after showing them again proves it
    // returns to the first.
    view.alignmentViews()[3]->setSelected(true);
    view.alignmentViews()[0]->setSelected(false);
    view.setShowMagnifierGlasses(false);
    // Hiding detaches the lenses but keeps them in the list, which is how they can come back with
    // their old frames.
    EXPECT_EQ(view.alignmentViews()[0]->superview(), nullptr);
    view.setShowMagnifierGlasses(true);
    EXPECT_EQ(view.alignmentViews()[0]->frame(), middle);
    EXPECT_EQ(view.selectedAlignmentMagnifierView(), view.alignmentViews()[0].get());
    view.deleteMagnifierGlasses();
    EXPECT_TRUE(view.alignmentViews().empty());
    // Deleting also switches the setting off, unlike hiding, which leaves the list in place.
    EXPECT_FALSE(view.showMagnifierGlasses());
}

TEST(MainImageViewInput, TheModeSwitchAttachesTheNavigatorAndCentresOnce) {
    Fixture f(1000, 800, 0);
    ZoomView* nav = f.view.zoomView();
    EXPECT_EQ(nav->superview(), nullptr);
    EXPECT_EQ(nav->anchorPoint(), ZoomView::BottomRight);
    f.view.setSelectedDisplay(1);
    EXPECT_EQ(nav->superview(), &f.view);
    EXPECT_EQ(nav->imageSlicerProjection(), f.view.imageSlicerProjection().get());
    // (1000 - 300) / 2, (800 - 200) / 2: the whole bounds, the bands not deducted.
    EXPECT_EQ(f.view.contentOrigin(), (Point{350, 300}));
    // Any place other than the centre will do: returning to one to one must restore it, not centre
    // the picture a second time.
    f.view.setContentOrigin({20, 30});
    f.view.setSelectedDisplay(0);
    EXPECT_EQ(nav->superview(), nullptr);
    f.view.setSelectedDisplay(1);
    EXPECT_EQ(f.view.contentOrigin(), (Point{20, 30}));   // not centred again
    // The navigator's frame drag scrolls the view through scrollRectToVisible.
    f.view.zoomViewScrolled(makeRect(60, 70, 285, 185));
    EXPECT_EQ(f.view.contentOrigin(), (Point{60, 70}));
}

TEST(MainImageViewInput, TheBrushCursorCoversTheInputAreaAfterABurstOfChanges) {
    // Declared before the fixture, so the clock still exists while the view is being destroyed.
    platform::ui::ManualClock clock;
    Fixture f(1000, 800, 0);
    f.view.setBrushCursor(platform::ui::Cursor::crosshair());
    clock.advance(0.05);
    f.view.setBrushCursor(platform::ui::Cursor::pointingHand());   // restarts the 0.1 s wait
    clock.advance(0.07);
    // Now at 0.12 s. The first change alone would have fired at 0.10, but the second, at 0.05,
    // moved that to 0.15.
    EXPECT_TRUE(f.view.trackingAreas().empty());
    clock.advance(0.05);
    // At 0.17 s the wait is over, and the two changes have produced one area between them, with
    // the later cursor.
    ASSERT_EQ(f.view.trackingAreas().size(), 1u);
    EXPECT_EQ(f.view.trackingAreas()[0]->rect(), makeRect(0, 0, 300, 200));
    ASSERT_EQ(f.view.cursorRects().size(), 1u);
    EXPECT_EQ(f.view.cursorRects()[0].second, platform::ui::Cursor::pointingHand());

    // One to one the scroller bands are left out.
    f.view.setSelectedDisplay(1);
    // The clock isn't advanced after the mode switch, so here the area has to be updated at once,
    // without the wait.
    ASSERT_EQ(f.view.trackingAreas().size(), 1u);
    EXPECT_EQ(f.view.trackingAreas()[0]->rect(), makeRect(0, 0, 285, 185));
    EXPECT_EQ(f.view.cursorRects()[0].first, makeRect(0, 0, 285, 185));

    f.view.setBrushCursor(std::nullopt);
    // Removing the cursor is checked only after 0.2 s, comfortably past the 0.1 s wait.
    clock.advance(0.2);
    EXPECT_TRUE(f.view.trackingAreas().empty());
}
