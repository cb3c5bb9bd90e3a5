/*
 * Sends synthetic mouse, tablet and wheel input to views in a hosted window and checks what
 * arrives, then runs view animations on a hand-driven clock. Calls such as click name a target
 * view and a point in that view's coordinates; Recorder stores what its handlers receive and the
 * test reads the lists afterwards. The animation tests create the ManualClock first, because the
 * animation takes no clock argument yet follows its time.
 */
#include "platform/ui/Animation.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/ManualClock.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace platform;
using namespace platform::ui;

namespace {

struct Seen {
    EventType type;
    Point location;
    int clickCount;
    float pressure;
};

// With handles set to false, left presses, drags and releases go to View's own handlers instead of
// being stored; the other events are stored either way.
class Recorder : public View {
public:
    explicit Recorder(const Rect& f, bool handles = true) : View(f), handles_(handles) {}
    bool acceptsFirstResponder() const override { return true; }
    // The location is converted for this view, so a press passed up from a subview is stored in
    // the superview's coordinates.
    void record(const Event& e) { seen.push_back({e.type(), e.locationInView(*this), e.clickCount(), e.pressure()}); }
    void mouseDown(const Event& e) override { if (handles_) record(e); else View::mouseDown(e); }
    void mouseDragged(const Event& e) override { if (handles_) record(e); else View::mouseDragged(e); }
    void mouseUp(const Event& e) override { if (handles_) record(e); else View::mouseUp(e); }
    void rightMouseDown(const Event& e) override { record(e); }
    void mouseEntered(const Event& e) override { record(e); }
    void mouseExited(const Event& e) override { record(e); }
    void mouseMoved(const Event& e) override { record(e); }
    void scrollWheel(const Event& e) override { wheel.push_back({e.deltaX(), e.deltaY()}); }
    void tabletProximity(const Event& e) override { proximity.push_back({e.isEnteringProximity(), e.pointingDeviceType()}); }
    std::vector<Seen> seen;
    std::vector<std::pair<double, double>> wheel;
    std::vector<std::pair<bool, unsigned>> proximity;
private:
    bool handles_;
};

} // namespace

// The frame origin (10, 10) must not show in the results: (20, 5) goes in and comes back
// unchanged.
TEST(Events, LocationIsInTheViewsOwnCoordinatesAndDragsFollowThePress) {
    auto* v = new Recorder(makeRect(10, 10, 100, 50));
    auto window = RenderedView::host(v, {200, 100});
    EventSynthesizer s;
    s.mouseDown(*v, {20, 5});
    s.mouseDragged(*v, {150, -30}); // outside: still to the view that took the press
    s.mouseUp(*v, {150, -30});
    ASSERT_EQ(v->seen.size(), 3u);
    EXPECT_EQ(v->seen[0].type, EventType::LeftMouseDown);
    EXPECT_DOUBLE_EQ(v->seen[0].location.x, 20);
    EXPECT_DOUBLE_EQ(v->seen[0].location.y, 5);
    EXPECT_FLOAT_EQ(v->seen[0].pressure, 1.f);
    EXPECT_EQ(v->seen[1].type, EventType::LeftMouseDragged);
    EXPECT_DOUBLE_EQ(v->seen[1].location.y, -30);
    EXPECT_EQ(v->seen[2].type, EventType::LeftMouseUp);
    EXPECT_FLOAT_EQ(v->seen[2].pressure, 0.f);
}

TEST(Events, ClickCountsOneTwoThree) {
    auto* v = new Recorder(makeRect(0, 0, 50, 50));
    auto window = RenderedView::host(v);
    EventSynthesizer s;
    // One call with count 3 sends presses numbered 1, 2, 3; the next call starts again at 1.
    // Releases are stored too, hence the filter below.
    s.click(*v, {10, 10}, 3);
    s.click(*v, {10, 10}, 1);
    std::vector<int> downs;
    for (auto& e : v->seen) if (e.type == EventType::LeftMouseDown) downs.push_back(e.clickCount);
    EXPECT_EQ(downs, (std::vector<int>{1, 2, 3, 1}));
}

TEST(Events, UnhandledPressGoesToTheSuperview) {
    auto* parent = new Recorder(makeRect(0, 0, 100, 100));
    auto* child = new Recorder(makeRect(10, 10, 30, 30), false);
    parent->addSubview(child);
    auto window = RenderedView::host(parent);
    EventSynthesizer s;
    // The child sits at (10, 10), so its point (5, 5) is (15, 15) in the parent. Two clicks make
    // four events, down, up, down, up, which puts the second press at index 2.
    s.click(*child, {5, 5}, 2);
    EXPECT_TRUE(child->seen.empty());
    ASSERT_EQ(parent->seen.size(), 4u);
    EXPECT_DOUBLE_EQ(parent->seen[0].location.x, 15);
    EXPECT_EQ(parent->seen[2].clickCount, 2); // counted once, not again by the superview
}

TEST(Events, TabletPressureAndProximityWithPointerKind) {
    auto* v = new Recorder(makeRect(0, 0, 60, 60));
    auto window = RenderedView::host(v);
    EventSynthesizer s;
    s.tabletDown(*v, {10, 10}, 0.25, PointingDevicePen);
    s.tabletDragged(*v, {12, 10}, 0.75);
    s.tabletUp(*v, {12, 10});
    ASSERT_EQ(v->seen.size(), 3u);
    EXPECT_FLOAT_EQ(v->seen[0].pressure, 0.25f);
    EXPECT_FLOAT_EQ(v->seen[1].pressure, 0.75f);
    // The proximity calls name no view, so the recorder is given focus and its window activated
    // first.
    v->setFocus();
    window->activateWindow();
    s.tabletProximity(true, PointingDeviceEraser);
    s.tabletProximity(false, PointingDeviceEraser);
    ASSERT_EQ(v->proximity.size(), 2u);
    EXPECT_EQ(v->proximity[0], std::make_pair(true, 3u));
    EXPECT_FALSE(v->proximity[1].first);
}

TEST(Events, WheelDeltasInNotches) {
    auto* v = new Recorder(makeRect(0, 0, 60, 60));
    auto window = RenderedView::host(v);
    EventSynthesizer s;
    s.scrollWheel(*v, {5, 5}, 0, 2);
    s.scrollWheel(*v, {5, 5}, -1, 0);
    ASSERT_EQ(v->wheel.size(), 2u);
    EXPECT_DOUBLE_EQ(v->wheel[0].second, 2);
    EXPECT_DOUBLE_EQ(v->wheel[1].first, -1);
}

TEST(Events, TrackingAreasReportEnterMovedExitOverSubviewsToo) {
    auto* v = new Recorder(makeRect(0, 0, 100, 100));
    auto* cover = new View(makeRect(0, 0, 100, 100)); // the pointer is over this subview
    v->addSubview(cover);
    v->addTrackingArea(std::make_shared<TrackingArea>(makeRect(0, 0, 50, 50),
                                                      TrackingMouseEnteredAndExited | TrackingMouseMoved | TrackingActiveAlways, v));
    auto window = RenderedView::host(v);
    EventSynthesizer s;
    // The area covers 0 to 50 both ways. (80, 80) gives nothing, (20, 20) enter and move, (25, 20)
    // a move, (70, 20) an exit, and (20, 20) enter and move again. Leaving the window from inside
    // the area must still give an exit.
    s.mouseMoved(*v, {80, 80});
    s.mouseMoved(*v, {20, 20});
    s.mouseMoved(*v, {25, 20});
    s.mouseMoved(*v, {70, 20});
    s.mouseMoved(*v, {20, 20});
    s.mouseExitedWindow(*v);
    std::vector<EventType> types;
    for (auto& e : v->seen) types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<EventType>{EventType::MouseEntered, EventType::MouseMoved, EventType::MouseMoved,
                                             EventType::MouseExited, EventType::MouseEntered, EventType::MouseMoved,
                                             EventType::MouseExited}));
}

TEST(Events, CursorRectsSetTheCursorInsideOnly) {
    auto* v = new View(makeRect(0, 0, 100, 100));
    auto window = RenderedView::host(v);
    v->addCursorRect(makeRect(0, 0, 50, 100), Cursor::crosshair());
    EventSynthesizer s;
    s.mouseMoved(*v, {10, 10});
    ASSERT_TRUE(Cursor::current());
    EXPECT_EQ(window->cursor().shape(), Qt::CrossCursor);
    // Outside the rect, which ends at x 50, the arrow has to come back; the crosshair must not
    // linger.
    s.mouseMoved(*v, {80, 10});
    EXPECT_TRUE(Cursor::current()->isArrow());
}

TEST(Animation, BlockingAnimationReturnsAtItsEndAndHoldsInputBack) {
    ManualClock clock;
    auto* mover = new View(makeRect(0, 0, 10, 10));
    auto* target = new Recorder(makeRect(50, 0, 40, 40));
    auto* root = new View(makeRect(0, 0, 100, 100));
    root->addSubview(mover);
    root->addSubview(target);
    auto window = RenderedView::host(root);
    EventSynthesizer s;
    int timerRuns = 0;
    // Due at 0.1, inside the 0.3 animation, so it would run midway if blocking did not hold timers
    // back.
    clock.schedule(0.1, [&] { ++timerRuns; });
    class Probe : public ViewAnimation {
    public:
        using ViewAnimation::ViewAnimation;
        std::function<void()> onFrame;
        // The base class handles the progress before onFrame looks at the result. onFrame is
        // assigned after construction and may be empty, hence the test.
        void setCurrentProgress(float p) override { ViewAnimation::setCurrentProgress(p); if (onFrame) onFrame(); }
    } anim({{mover, makeRect(0, 50, 10, 10)}}, 0.3);
    bool clicked = false;
    std::size_t seenDuring = 0;
    anim.onFrame = [&] {
        // The flag limits the click to the first frame. seenDuring is overwritten per frame, so it
        // ends up with the count at the last one.
        if (!clicked) { clicked = true; s.click(*target, {5, 5}); }
        seenDuring = target->seen.size();
    };
    bool ended = false;
    anim.setAnimationDidEnd([&](Animation&) { ended = true; });
    // Returns after the animation has ended; the clock moves on without a call to advance.
    anim.startAnimation();
    EXPECT_TRUE(ended);
    EXPECT_NEAR(clock.now(), 0.3, 0.02);
    EXPECT_EQ(mover->frame(), makeRect(0, 50, 10, 10));
    EXPECT_EQ(seenDuring, 0u);         // the click waited...
    EXPECT_EQ(target->seen.size(), 2u); // ...and arrived after the end
    EXPECT_EQ(timerRuns, 0);            // timers wait for the blocking animation too
    // Zero time is enough: the timer fell due at 0.1 and the clock already stands near 0.3.
    clock.advance(0);
    EXPECT_EQ(timerRuns, 1);
}

TEST(Animation, NonblockingAnimationReportsItsEnd) {
    ManualClock clock;
    View root(makeRect(0, 0, 100, 100));
    auto* v = new View(makeRect(0, 0, 10, 10));
    root.addSubview(v);
    ViewAnimation anim({{v, makeRect(40, 0, 10, 10)}}, 0.5);
    anim.setAnimationBlockingMode(AnimationBlockingMode::Nonblocking);
    int ends = 0;
    anim.setAnimationDidEnd([&](Animation&) { ++ends; });
    anim.startAnimation();
    EXPECT_EQ(v->frame().origin.x, 0);
    clock.advance(0.25);
    // At half the duration x is checked against bounds and not against 20, so the test does not
    // depend on the progress curve.
    EXPECT_GT(v->frame().origin.x, 0);
    EXPECT_LT(v->frame().origin.x, 40);
    EXPECT_EQ(ends, 0);
    // 0.25 + 0.3 = 0.55 overshoots the 0.5 end, yet the view must stop exactly at 40 and report
    // one end.
    clock.advance(0.3);
    EXPECT_EQ(v->frame().origin.x, 40);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(anim.isAnimating());
}
