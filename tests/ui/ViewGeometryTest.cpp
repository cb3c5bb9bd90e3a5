/*
 * Checks how view frames and bounds, which count y up from the bottom unless a view is flipped,
 * map to widget geometry that counts down from the top. The tests set frames, sizes, bounds
 * origins, masks or visibility on a small view tree and read back geometry, converted points, hit
 * tests or rendered pixels. Top-level views live on the stack and their subviews on the heap, and
 * only a subview taken out of its superview is deleted here.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace platform;
using namespace platform::ui;

namespace {

class FilledView : public View {
public:
    FilledView(const Rect& f, Color c, bool flipped = false) : View(f), color(c), flipped_(flipped) {}
    bool isFlipped() const override { return flipped_; }
    void drawRect(const Rect&) override {
        GraphicsContext::current()->setFillColor(color);
        GraphicsContext::current()->fillRect(bounds());
    }
    Color color;
    bool flipped_;
};

} // namespace

TEST(ViewGeometry, FrameInBottomLeftSuperviewLandsWhereThePlatformPutsIt) {
    FilledView super(makeRect(0, 0, 100, 80), Color::white());
    auto* child = new FilledView(makeRect(10, 20, 30, 15), Color::redColor());
    super.addSubview(child);
    // y = 20 from the bottom: the widget's top edge is 80 - 20 - 15 = 45 pixels down.
    EXPECT_EQ(child->geometry(), QRect(10, 45, 30, 15));
    RenderedView r(super);
    EXPECT_EQ(r.pixel({15, 25}), QColor(Qt::red));   // inside the child, in the superview's y-up terms
    EXPECT_EQ(r.pixel({15, 19}), QColor(Qt::white)); // just below it
    EXPECT_EQ(r.pixel({15, 35}), QColor(Qt::white)); // just above it
}

TEST(ViewGeometry, FrameInFlippedSuperviewCountsFromTheTop) {
    // The superview's flip decides how the frame's y is read; the child itself is unflipped and y
    // 20 still becomes widget row 20.
    FilledView super(makeRect(0, 0, 100, 80), Color::white(), true);
    auto* child = new FilledView(makeRect(10, 20, 30, 15), Color::redColor());
    super.addSubview(child);
    EXPECT_EQ(child->geometry(), QRect(10, 20, 30, 15));
}

TEST(ViewGeometry, UnflippedChildrenFollowTheBottomWhenTheSuperviewGrows) {
    View super(makeRect(0, 0, 100, 80));
    auto* child = new View(makeRect(0, 10, 20, 20));
    super.addSubview(child);
    // The frame stays the same but the widget has to move: its top goes from 80 - 10 - 20 = 50 to
    // 120 - 10 - 20 = 90. QRect::bottom() is the last row inside, hence the + 1 below.
    super.setFrameSize({100, 120});
    EXPECT_EQ(child->frame(), makeRect(0, 10, 20, 20));
    EXPECT_EQ(child->geometry().bottom() + 1, 120 - 10);
}

TEST(ViewGeometry, PointAndRectConversionBetweenFlippedAndUnflippedViews) {
    View root(makeRect(0, 0, 200, 100));
    auto* flipped = new FilledView(makeRect(50, 10, 100, 60), Color::clear(), true);
    auto* plain = new View(makeRect(0, 0, 40, 40));
    root.addSubview(flipped);
    root.addSubview(plain);
    // The flipped view's top-left corner is at root (50, 70).
    Point p = flipped->convertPointToView({0, 0}, &root);
    EXPECT_DOUBLE_EQ(p.x, 50);
    EXPECT_DOUBLE_EQ(p.y, 70);
    // Root (60, 60) is 10 right of the flipped view's left edge and 10 below its top at y 70.
    Point back = flipped->convertPointFromView({60, 60}, &root);
    EXPECT_DOUBLE_EQ(back.x, 10);
    EXPECT_DOUBLE_EQ(back.y, 10);
    Point viaPlain = plain->convertPointFromView({0, 10}, flipped);
    EXPECT_DOUBLE_EQ(viaPlain.x, 50);
    EXPECT_DOUBLE_EQ(viaPlain.y, 60);
    // A rect needs its origin moved to the other corner: the strip 5 high under y 70 starts at y
    // 65 when counted upward.
    EXPECT_EQ(flipped->convertRectToView(makeRect(0, 0, 10, 5), &root), makeRect(50, 65, 10, 5));
    // Window base coordinates are the root's (it is the top level, unflipped).
    Point base = flipped->convertPointToView({0, 60}, nullptr);
    EXPECT_DOUBLE_EQ(base.x, 50);
    EXPECT_DOUBLE_EQ(base.y, 10);
}

TEST(ViewGeometry, BoundsOriginScrollsSubviewsAndPostsNotice) {
    View clip(makeRect(0, 0, 50, 50));
    auto* doc = new View(makeRect(0, 0, 50, 200));
    clip.addSubview(doc);
    int notices = 0;
    // The handler holds notices by reference, so the observer is removed before that variable goes
    // out of scope.
    auto token = NotificationCenter::defaultCenter().addObserver(
        &notices, View::boundsDidChangeNotification, &clip, [&](const Notification&) { ++notices; });
    clip.setBoundsOrigin({0, 100});
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(notices, 1);
    // Showing y 100..150 of the document: its top (y 200) is 50 above the clip's top.
    EXPECT_EQ(doc->geometry().top(), -50);
    EXPECT_EQ(clip.convertPointFromView({0, 120}, doc).y, 120);
}

struct AutoresizeCase {
    unsigned mask;
    Rect expected;
};

class Autoresize : public testing::TestWithParam<AutoresizeCase> {};

TEST_P(Autoresize, SharesTheChangeEvenlyAmongFlexibleParts) {
    View super(makeRect(0, 0, 100, 100));
    auto* child = new View(makeRect(10, 10, 40, 40));
    child->setAutoresizingMask(GetParam().mask);
    super.addSubview(child);
    super.setFrameSize({160, 130});
    EXPECT_EQ(child->frame(), GetParam().expected);
}

// The superview grows by 60 in width and 30 in height, shared equally among the flexible parts of
// an axis. Width and height alone take it whole: 40 + 60 = 100 and 40 + 30 = 70. Two flexible x
// margins get 30 each, so x becomes 40. Three flexible x parts get 20 each: x 30, width 60. With
// no mask the frame stays as it was.
INSTANTIATE_TEST_SUITE_P(Masks, Autoresize,
                         testing::Values(AutoresizeCase{ViewNotSizable, makeRect(10, 10, 40, 40)},
                                         AutoresizeCase{ViewWidthSizable | ViewHeightSizable, makeRect(10, 10, 100, 70)},
                                         AutoresizeCase{ViewMinXMargin | ViewMaxXMargin, makeRect(40, 10, 40, 40)},
                                         AutoresizeCase{ViewWidthSizable | ViewMaxXMargin | ViewMinYMargin,
                                                        makeRect(10, 40, 70, 40)},
                                         AutoresizeCase{ViewMinXMargin | ViewWidthSizable | ViewMaxXMargin,
                                                        makeRect(30, 10, 60, 40)}));

TEST(ViewGeometry, NaNGeometryNeverBecomesAnInteger) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    View super(makeRect(0, 0, 100, 100));
    auto* child = new View(makeRect(nan, 5, nan, 10));
    super.addSubview(child);
    // The first value is NaN too, since zero times NaN is NaN.
    child->setFrame(makeRect(0 / 1.0 * nan, nan, 10, std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(std::isfinite(child->frame().origin.x));
    EXPECT_TRUE(std::isfinite(child->frame().size.height));
    EXPECT_GE(child->geometry().width(), 0);
    // A slider whose range has no width places its knob at its start, not at a NaN.
    Slider s(makeRect(0, 0, 80, 12));
    s.setMinValue(1);
    s.setMaxValue(1);
    // With minimum and maximum equal, a position worked out as a share of the range would divide
    // by zero. The value for x 40, halfway along the slider, must be 1, the one value in range.
    s.setDoubleValue(nan);
    EXPECT_DOUBLE_EQ(s.cell()->knobRectFlipped(true).origin.x, 0);
    EXPECT_DOUBLE_EQ(s.cell()->valueForX(40), 1);
    RenderedView r(super); // drawing degenerate geometry does not crash
}

TEST(ViewGeometry, HiddenViewsDrawNothingAndHitTestSkipsThem) {
    FilledView super(makeRect(0, 0, 40, 40), Color::white());
    auto* child = new FilledView(makeRect(0, 0, 20, 20), Color::redColor());
    super.addSubview(child);
    EXPECT_EQ(super.hitTest({5, 5}), child);
    child->setHidden(true);
    EXPECT_EQ(super.hitTest({5, 5}), &super);
    RenderedView r(super);
    EXPECT_EQ(r.pixel({5, 5}), QColor(Qt::white));
    child->removeFromSuperview();
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_TRUE(super.subviews().empty());
    // After removal the superview no longer holds the child, so the test deletes it.
    delete child;
}

TEST(ViewGeometry, AddingAgainBringsToFront) {
    FilledView super(makeRect(0, 0, 40, 40), Color::white());
    auto* a = new FilledView(makeRect(0, 0, 20, 20), Color::redColor());
    auto* b = new FilledView(makeRect(0, 0, 20, 20), Color::blueColor());
    super.addSubview(a);
    super.addSubview(b);
    EXPECT_EQ(RenderedView(super).pixel({5, 5}), QColor(Qt::blue));
    a->bringToFront();
    EXPECT_EQ(RenderedView(super).pixel({5, 5}), QColor(Qt::red));
    // b is already a subview, so this moves it behind a. The last entry in subviews() is the
    // frontmost, the one that covers the others.
    super.addSubview(b, WindowOrderingMode::Below, a);
    EXPECT_EQ(super.subviews().back(), a);
}
