/*
 * Drives a directional pad with simulated presses, drags and releases and a clock moved by hand,
 * and checks its point, its actions, its delegate calls and its pixels. A press picks an area,
 * tells the delegate and then steps the point. Holding a direction repeats the step, while holding
 * the knob turns pointer travel into a new point. A release, or losing the press some other way,
 * ends it with one finish call. The fixture's clock must exist before the pad, and time passes
 * only when a test advances it.
 */
#include "app/classes/alignment/ui/DirectionalButton.h"
#include "view/ViewTestSupport.h"
#include "platform/ui/ManualClock.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/Window.h"
#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>
#include <vector>

using namespace platform;
using namespace platform::ui;
using tonkara::DirectionalButton;
using namespace viewtest;

namespace {

struct Recorder : tonkara::DirectionalButtonDelegate {
    int willUpdate = 0, finish = 0;
    std::vector<Point> pointsAtWill;
    void directionalButtonWillUpdate(DirectionalButton* pad) override {
        ++willUpdate;
        pointsAtWill.push_back(pad->point());
    }
    void directionalButtonFinishUpdate(DirectionalButton* pad) override {
        ++finish;
        // The finish call must come after the pad has cleared its state, so a delegate that reads
        // the pad from inside the call sees it idle.
        EXPECT_FALSE(pad->selected());
        EXPECT_FALSE(pad->pressed().any());
    }
};

struct Pad : ::testing::Test {
    // Declared before the pad, so it is built first and destroyed last and covers the pad's whole
    // life.
    ManualClock clock;
    DirectionalButton pad{makeRect(0, 0, 72, 72)};
    Recorder delegate;
    // Only the address matters: the pad needs some target before it performs its action, and the
    // number is not used.
    int target = 0;
    std::vector<Point> actions;
    void SetUp() override {
        pad.setDirectionalButtonDelegate(&delegate);
        pad.setTarget(&target);
        pad.setSelector([this](DirectionalButton* p) { actions.push_back(p->point()); });
    }
    // Starts from zero and reads the point between press and release, so the value returned is the
    // step itself. The clock stands still, so no repeat can add to it.
    Point tap(Point at) {
        pad.setPoint({0, 0});
        press(pad, at);
        Point stepped = pad.point();
        release(pad, at);
        return stepped;
    }
};

} // namespace

TEST_F(Pad, PressesStepByTheAreaUnderThePointer) {
    struct Case { Point at; Point step; const char* area; };
    // The centre is (36, 36) and y grows upward, so (36, 60) lies in the up area and adds 1 to y.
    const Case cases[] = {
        {{36.5, 20}, {0, -1}, "down"},       {{60, 36}, {1, 0}, "right"},
        {{36, 60}, {0, 1}, "up"},            {{10, 36}, {-1, 0}, "left"},
        {{50, 50}, {1, 1}, "up-right"},      {{42, 42}, {1, 1}, "up-right near the knob"},
        {{30, 30}, {-1, -1}, "down-left sliver between petals"},
        {{66, 36}, {1, 1}, "beyond the right petal's tip"},
        {{15, 60}, {-1, 1}, "up-left"},      {{60, 12}, {1, -1}, "down-right"},
        {{36, 36}, {0, 0}, "centre"},        {{40, 40}, {0, 0}, "centre off its middle"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tap(c.at), c.step) << c.area;
        EXPECT_FALSE(pad.selected()) << c.area;
    }
}

TEST_F(Pad, PetalsReachTheirListedExtremes) {
    // The outer curves bulge past the listed points to about 29 points from the centre.
    EXPECT_TRUE(pad.pressedDownButtonPath().containsPoint({36.5, 7.2}));
    EXPECT_FALSE(pad.pressedDownButtonPath().containsPoint({36.5, 6.0}));
    EXPECT_TRUE(pad.pressedLeftButtonPath().containsPoint({7.2, 36.5}));
    EXPECT_TRUE(pad.pressedUpButtonPath().containsPoint({35.5, 65.5}));
    EXPECT_FALSE(pad.pressedUpButtonPath().containsPoint({35.5, 66.6}));
    EXPECT_TRUE(pad.pressedRightButtonPath().containsPoint({65.5, 36.4}));
    // The knob ends between 7.4 and 7.7 from the centre. That is why (40, 40), 5.7 away, counts as
    // centre above, and (42, 42), 8.5 away, as up-right.
    EXPECT_TRUE(pad.centerButtonButtonPath().containsPoint({36, 43.4}));
    EXPECT_FALSE(pad.centerButtonButtonPath().containsPoint({36, 43.7}));
}

TEST_F(Pad, FlipsReverseTheSteps) {
    pad.setFlipY(true);
    EXPECT_EQ(tap({36, 60}), (Point{0, -1}));
    pad.setFlipX(true);
    // Both flips are on by now, so an up-right press, normally (1, 1), is reversed on both axes.
    EXPECT_EQ(tap({50, 50}), (Point{-1, -1}));
}

TEST_F(Pad, DelegateMaySetThePointBeforeTheStep) {
    struct Setter : tonkara::DirectionalButtonDelegate {
        void directionalButtonWillUpdate(DirectionalButton* p) override { p->setPoint({10, 20}); }
        void directionalButtonFinishUpdate(DirectionalButton*) override {}
    } setter;
    pad.setDirectionalButtonDelegate(&setter);
    press(pad, {60, 36});
    // The delegate is told before the step, so its (10, 20) is the base and the right area adds 1
    // to x.
    EXPECT_EQ(pad.point(), (Point{11, 20}));
    release(pad, {60, 36});
}

TEST_F(Pad, HeldDirectionRepeatsAtPointThreeThenEveryTenth) {
    press(pad, {36, 60});
    std::vector<int> stepsAt;
    stepsAt.push_back(int(actions.size()));
    clock.advance(0.29);
    EXPECT_EQ(actions.size(), 1u) << "no repeat before 0.3 s";
    clock.advance(0.02); // 0.31
    EXPECT_EQ(actions.size(), 2u);
    EXPECT_TRUE(pad.isRepeating());
    // This single advance passes both 0.4 and 0.5, and both steps have to run.
    clock.advance(0.24); // 0.55
    EXPECT_EQ(actions.size(), 4u) << "steps at 0, 0.3, 0.4 and 0.5 s";
    EXPECT_EQ(pad.point(), (Point{0, 4}));
    EXPECT_EQ(delegate.willUpdate, 4) << "the delegate hears every step";
    EXPECT_EQ(delegate.finish, 0);

    release(pad, {36, 60});
    EXPECT_EQ(actions.size(), 5u) << "the release performs the action once more";
    EXPECT_EQ(delegate.finish, 1);
    EXPECT_FALSE(pad.isRepeating());
    clock.advance(1.0);
    EXPECT_EQ(actions.size(), 5u) << "nothing after the release";
    // The action performed by the release brings no step, so five actions leave the point at four.
    EXPECT_EQ(pad.point(), (Point{0, 4}));
}

TEST_F(Pad, CentreNeverRepeatsAndDragsByThePointersTravel) {
    pad.setPoint({5, 5});
    press(pad, {36, 36});
    clock.advance(1.0);
    // The one action comes from the press itself, even though the knob's step is zero.
    EXPECT_EQ(actions.size(), 1u);
    EXPECT_FALSE(pad.isRepeating());
    drag(pad, {38.6, 33.4});
    EXPECT_EQ(pad.point(), (Point{8, 2})) << "5 + 2.6 and 5 - 2.6, rounded";
    drag(pad, {36.5, 35.5});
    // Travel counts from the press and the point held then, not from the last drag: 5.5 becomes 6
    // and 4.5 becomes 5.
    EXPECT_EQ(pad.point(), (Point{6, 5})) << "halves round away from zero";
    pad.setFlipX(true);
    pad.setFlipY(true);
    drag(pad, {40, 30});
    // The travel is (4, -6) and both flips reverse it: 5 - 4 and 5 + 6.
    EXPECT_EQ(pad.point(), (Point{1, 11}));
    release(pad, {40, 30});
    // One for the press, one for each of the three drags and one for the release.
    EXPECT_EQ(actions.size(), 5u);
    drag(pad, {50, 50});
    EXPECT_EQ(pad.point(), (Point{1, 11})) << "no drag once released";
}

TEST_F(Pad, DragOfADirectionMovesNothing) {
    press(pad, {60, 36});
    drag(pad, {10, 10});
    // The area is fixed by the press. Moving into the opposite corner neither steps again nor
    // drags the point.
    EXPECT_EQ(pad.point(), (Point{1, 0}));
    release(pad, {10, 10});
}

TEST_F(Pad, ReleaseWithoutTargetOnlyClearsAndTellsTheDelegate) {
    pad.setTarget(nullptr);
    press(pad, {60, 36});
    release(pad, {60, 36});
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(delegate.finish, 1);
    // A missing target holds back only the action; the press has still stepped the point.
    EXPECT_EQ(pad.point(), (Point{1, 0}));
}

TEST_F(Pad, LosingThePressStopsTheRepeatAndEndsThePressOnce) {
    // Hiding the pad, deactivating its window: each ends a held press as a release would.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "hidden" : "window deactivated");
        // Both ways share one pad, so the counters are cleared and the pad is shown again before
        // the second press.
        delegate = Recorder{};
        actions.clear();
        pad.setHidden(false);
        press(pad, {36, 60});
        clock.advance(0.45);
        ASSERT_TRUE(pad.isRepeating());
        if (way == 0) {
            pad.setHidden(true);
        } else {
            // The event is sent straight to the pad, so the test needs no real window to lose its
            // activation.
            QEvent deactivate(QEvent::WindowDeactivate);
            QCoreApplication::sendEvent(&pad, &deactivate);
        }
        EXPECT_FALSE(pad.selected());
        EXPECT_FALSE(pad.isRepeating());
        EXPECT_EQ(delegate.finish, 1);
        const std::size_t steps = actions.size();
        clock.advance(2.0);
        EXPECT_EQ(actions.size(), steps);
        release(pad, {36, 60}); // the late release is no second end
        EXPECT_EQ(delegate.finish, 1);
    }
}

TEST_F(Pad, DestroyingAHeldPadLeavesNothingScheduled) {
    // Made on the heap so that it can be destroyed in the middle of a press.
    auto* other = new DirectionalButton(makeRect(0, 0, 72, 72));
    int steps = 0;
    other->setTarget(&steps);
    other->setSelector([&](DirectionalButton*) { ++steps; });
    press(*other, {60, 36});
    clock.advance(0.35);
    // One step from the press and one from the repeat at 0.3 s, so the next repeat is waiting when
    // the pad goes away.
    ASSERT_EQ(steps, 2);
    delete other;
    // The repeat must be taken off the clock, not merely do nothing when it fires.
    EXPECT_EQ(clock.pendingCount(), 0u);
    clock.advance(1.0);
    EXPECT_EQ(steps, 2);
}

TEST_F(Pad, DrawsTheBodyGradientThePressedAreaAndTheKnob) {
    RenderedView idle(pad);
    // Body gradient from grey 0.153 at the top to 0.092 at the bottom (outside the turned square
    // and beside the corner arrows).
    EXPECT_TRUE(nearGray(idle.pixel({30, 70}), 0.153 - 0.061 * 1.5 / 71, 3));
    // Pixel rows count from the bottom: row 20 has its middle at 20.5, which is 72 - 20.5 = 51.5
    // below the top.
    EXPECT_TRUE(nearGray(idle.pixel({66, 20}), 0.153 - 0.061 * 51.5 / 71, 3));
    // Each corner shows the diagonal arrow picture, whose shaft crosses the picture's middle.
    for (const Point p : {Point{59.92, 59.92}, Point{11.92, 59.92}, Point{11.92, 11.92}, Point{59.92, 11.92}})
        EXPECT_GT(idle.gray(p), 200) << p.x << ", " << p.y;
    // The knob's radial gradient ends on the circle through its square's corners (radius 7.5 √2);
    // the pixel next to the centre sits 0.707 from it.
    const double f = 0.7071 / (7.5 * 1.4142);
    // Gives the channel, from 0 to 255, at fraction f between two gradient stops. Here f is about
    // 0.067, so the pixel is still close to the inner colour.
    auto mix = [f](double from, double to) { return 255 * (from + (to - from) * f); };
    EXPECT_TRUE(nearGray(idle.pixel({36, 36}), 0.269 * (1 - f), 2)) << "knob centre";

    press(pad, {50, 50});
    RenderedView upRight(pad);
    const QColor corner = upRight.pixel({66, 52});
    EXPECT_GT(corner.blue(), corner.red() + 15) << "pressed up-right area is blue";
    // Same height as the pressed corner but on the other side, so a highlight spreading past its
    // own area would show here.
    EXPECT_TRUE(nearGray(upRight.pixel({6, 52}), 0.153 - 0.061 * 19.5 / 71, 3)) << "up-left stays grey";
    release(pad, {50, 50});

    press(pad, {36, 36});
    RenderedView centre(pad);
    EXPECT_TRUE(near(centre.pixel({36, 36}), mix(0.169, 0.149), mix(0.369, 0.149), mix(0.518, 0.149), 2)) << "pressed knob is blue";
    release(pad, {36, 36});

    press(pad, {60, 36});
    RenderedView right(pad);
    const QColor petal = right.pixel({47, 36}); // beside the arrow picture, which covers x 50 to 63
    EXPECT_GT(petal.blue(), petal.red() + 15) << "pressed right petal is blue";
    release(pad, {60, 36});
}
