// The navigator inside a one-to-one main view: its frame over the thumbnail, the frame drag that
// scrolls the main view, the panel drag and its snap to a corner on the manual clock, a press
// during the snap, and a navigator without a picture.
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/ZoomView.h"
#include "FakeProjection.h"
#include "ViewTestSupport.h"

#include "platform/ui/ManualClock.h"
#include "platform/ui/RenderedView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace tonkara;
using platform::makeRect;
using platform::Point;
using platform::Rect;
using viewtest::FakeProjection;

namespace {

struct ForwardedCalls : ZoomViewDelegate {
    int finished = 0, moved = 0;
    void zoomViewScrolled(const Rect&) override { ADD_FAILURE() << "the main view forwards no scroll"; }
    void zoomViewDidFinishScroll() override { ++finished; }
    void zoomViewDidMove() override { ++moved; }
};

// Runs a hook on every redraw request of the main view (the navigator's frames ask for one).
struct RedrawHook : ImageSlicerProjectionDisplayViewDelegate {
    std::function<void()> hook;
    void imageSlicerDidChanged(const std::shared_ptr<ImageSlicerProjection>&) override {}
    void imageSlicerProjectionNeedsDisplay() override { if (hook) hook(); }
};

// A 600 x 400 main view one to one over a 2000 x 1000 picture: the thumbnail is 256 x 128, the
// panel 266 x 138 at the bottom-right corner (600 - 266 - 20, 400 - 138 - 20).
struct OneToOne {
    ImageSlicerProjectionDisplayView view{makeRect(0, 0, 600, 400)};
    std::shared_ptr<FakeProjection> picture = FakeProjection::withSize(2000, 1000);
    ForwardedCalls forwarded;
    OneToOne() {
        view.setImageSlicerProjection(picture);
        view.setZoomViewDelegate(&forwarded);
        view.setSelectedDisplay(1);
    }
    ~OneToOne() { view.setZoomViewDelegate(nullptr); }
    ZoomView& nav() { return *view.zoomView(); }
};

} // namespace

TEST(Navigator, FramesTheVisiblePartAndDragsItWithinThePicture) {
    OneToOne f;
    ASSERT_EQ(f.nav().superview(), &f.view);
    EXPECT_EQ(f.nav().frame(), makeRect(314, 242, 266, 138));
    // Centred over the whole bounds the first time: (2000 - 600) / 2, (1000 - 400) / 2.
    EXPECT_EQ(f.view.contentOrigin(), (Point{700, 300}));
    // round(700 * 0.128 + 5), round(300 * 0.128 + 5), round(585 * 0.128), round(385 * 0.128).
    EXPECT_EQ(f.nav().zoomRect(), makeRect(95, 43, 75, 49));

    viewtest::press(f.nav(), {100, 50});
    EXPECT_TRUE(f.nav().isDraggingZoomFrame());
    EXPECT_FALSE(f.nav().isDraggingView());
    viewtest::drag(f.nav(), {110.4, 54.6});   // delta (-10, -5) at 2000 / 256 = 7.8125 per point
    EXPECT_EQ(f.view.contentOrigin(), (Point{778.125, 339.0625}));
    viewtest::drag(f.nav(), {400, 300});      // far past the corner: clamped to picture less view
    EXPECT_EQ(f.view.contentOrigin(), (Point{2000 - 585, 1000 - 385}));
    viewtest::drag(f.nav(), {-300, -300});
    EXPECT_EQ(f.view.contentOrigin(), (Point{0, 0}));
    viewtest::release(f.nav(), {-300, -300});
    EXPECT_FALSE(f.nav().isDraggingZoomFrame());
    EXPECT_EQ(f.forwarded.finished, 1);
    EXPECT_EQ(f.forwarded.moved, 0);
    EXPECT_EQ(f.nav().zoomRect(), makeRect(5, 5, 75, 49));

    // Drawn: the framed part bright, the rest darkened to 40 %.
    platform::ui::RenderedView r(f.view);
    const Point at = f.nav().frame().origin;
    EXPECT_NEAR(r.pixel({at.x + 40, at.y + 30}).blue(), 200, 2);
    EXPECT_NEAR(r.pixel({at.x + 200, at.y + 100}).blue(), 80, 3);
    EXPECT_FALSE(f.nav().isHidden());
}

TEST(Navigator, SnapsToTheNearestCornerOnRelease) {
    struct Case {
        Point dragTo;   // from a press at (250, 130), outside the frame
        std::uint64_t anchor;
        Rect snapped;
    };
    // The panel's centre starts at (447, 311); the view's centre is (300, 200). Its exact centre
    // goes to the top right.
    for (const Case c : {Case{{-50, -70}, ZoomView::TopLeft, makeRect(5, 5, 266, 138)},
                         Case{{-50, 130}, ZoomView::BottomLeft, makeRect(5, 242, 266, 138)},
                         Case{{250, -70}, ZoomView::TopRight, makeRect(314, 5, 266, 138)},
                         Case{{103, 19}, ZoomView::TopRight, makeRect(314, 5, 266, 138)},
                         Case{{255, 135}, ZoomView::BottomRight, makeRect(314, 242, 266, 138)}}) {
        SCOPED_TRACE(testing::Message() << c.dragTo.x << ", " << c.dragTo.y);
        OneToOne f;
        platform::ui::ManualClock clock;
        viewtest::press(f.nav(), {250, 130});
        EXPECT_TRUE(f.nav().isDraggingView());
        viewtest::drag(f.nav(), c.dragTo);
        const Point moved{314 + c.dragTo.x - 250, 242 + c.dragTo.y - 130};
        EXPECT_EQ(f.nav().frame().origin, moved);   // the grabbed point stays under the pointer
        const double before = clock.now();
        viewtest::release(f.nav(), c.dragTo);
        EXPECT_NEAR(clock.now() - before, ZoomView::snapDuration, 0.05);   // it blocked for the animation
        EXPECT_EQ(f.nav().anchorPoint(), c.anchor);
        EXPECT_EQ(f.nav().frame(), c.snapped);
        EXPECT_FALSE(f.nav().isDraggingView());
        EXPECT_EQ(f.forwarded.moved, 1);
        EXPECT_EQ(f.view.contentOrigin(), (Point{700, 300}));   // moving the panel scrolls nothing
    }
}

TEST(Navigator, KeepsItsCornerWhenTheMainViewIsResized) {
    OneToOne f;
    f.view.setFrameSize({700, 450});
    EXPECT_EQ(f.nav().frame(), makeRect(700 - 266 - 20, 450 - 138 - 20, 266, 138));
    f.nav().setAnchorPoint(ZoomView::TopRight);
    f.view.setFrameSize({640, 420});
    EXPECT_EQ(f.nav().frame(), makeRect(640 - 266 - 20, 5, 266, 138));
    f.nav().setAnchorPoint(ZoomView::BottomLeft);
    f.view.setFrameSize({700, 500});
    EXPECT_EQ(f.nav().frame(), makeRect(5, 500 - 138 - 20, 266, 138));
}

TEST(Navigator, PanelDragStopsAtTheEdgesAndClearOfTheScrollers) {
    OneToOne f;
    viewtest::press(f.nav(), {250, 130});
    viewtest::drag(f.nav(), {900, 900});
    EXPECT_EQ(f.nav().frame().origin, (Point{600 - 266 - 15, 400 - 138 - 15}));
    viewtest::drag(f.nav(), {-900, -900});
    EXPECT_EQ(f.nav().frame().origin, (Point{0, 0}));
}

TEST(Navigator, APressDuringTheSnapIsIgnored) {
    OneToOne f;
    platform::ui::ManualClock clock;
    RedrawHook redraws;
    f.view.setImageSlicerProjectionDisplayViewDelegate(&redraws);
    int pressesDuringSnap = 0;
    redraws.hook = [&] {
        if (!f.nav().isSnapping() || pressesDuringSnap++) return;
        // A second press and release delivered by the animation's frames.
        viewtest::press(f.nav(), {20, 20});
        viewtest::drag(f.nav(), {400, 400});
        viewtest::release(f.nav(), {400, 400});
    };
    viewtest::press(f.nav(), {250, 130});
    viewtest::drag(f.nav(), {-50, -70});
    viewtest::release(f.nav(), {-50, -70});
    EXPECT_GT(pressesDuringSnap, 0);
    EXPECT_FALSE(f.nav().isSnapping());
    EXPECT_FALSE(f.nav().isDraggingView());
    EXPECT_FALSE(f.nav().isDraggingZoomFrame());
    EXPECT_EQ(f.nav().anchorPoint(), ZoomView::TopLeft);
    EXPECT_EQ(f.nav().frame(), makeRect(5, 5, 266, 138));
    EXPECT_EQ(f.forwarded.moved, 1);
    f.view.setImageSlicerProjectionDisplayViewDelegate(nullptr);
}

TEST(Navigator, WithoutAPictureFramesNothingAndDragsNothing) {
    struct Visible : ZoomViewDelegate {
        std::vector<Rect> scrolled;
        int finished = 0;
        void zoomViewScrolled(const Rect& r) override { scrolled.push_back(r); }
        void zoomViewDidFinishScroll() override { ++finished; }
        void zoomViewDidMove() override {}
        Rect documentVisibleRect() const override { return makeRect(700, 300, 585, 385); }
    } delegate;
    platform::ui::View main(makeRect(0, 0, 600, 400));
    auto* nav = new ZoomView(makeRect(0, 0, 256, 256));
    main.addSubview(nav);
    nav->setDelegate(&delegate);
    EXPECT_EQ(nav->zoomRect(), Rect{});

    auto picture = FakeProjection::withSize(2000, 1000);
    nav->setImageSlicerProjection(picture.get());
    EXPECT_EQ(nav->zoomRect(), makeRect(95, 43, 75, 49));
    viewtest::press(*nav, {100, 50});
    ASSERT_TRUE(nav->isDraggingZoomFrame());
    nav->setImageSlicerProjection(nullptr);   // the picture goes in the middle of a frame drag
    EXPECT_EQ(nav->zoomRect(), Rect{});
    viewtest::drag(*nav, {130, 70});
    EXPECT_TRUE(delegate.scrolled.empty());
    viewtest::release(*nav, {130, 70});
    EXPECT_EQ(delegate.finished, 1);
    platform::ui::RenderedView r(main);   // the panel's background alone, no thumbnail
    nav->setDelegate(nullptr);
}

TEST(Navigator, ShownOnlyWhileThePictureIsDrawnOneToOne) {
    ImageSlicerProjectionDisplayView view(makeRect(0, 0, 600, 400));
    view.setImageSlicerProjection(FakeProjection::withSize(500, 300));   // smaller: drawn fitted
    view.setSelectedDisplay(1);
    ASSERT_EQ(view.zoomView()->superview(), &view);
    { platform::ui::RenderedView r(view); }
    EXPECT_TRUE(view.zoomView()->isHidden());
    view.setImageSlicerProjection(FakeProjection::withSize(2000, 1000));
    { platform::ui::RenderedView r(view); }
    EXPECT_FALSE(view.zoomView()->isHidden());
    view.setSelectedDisplay(0);
    EXPECT_EQ(view.zoomView()->superview(), nullptr);
}
