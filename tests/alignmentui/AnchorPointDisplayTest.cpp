// The anchor-point overlay over a real projection (400 × 200, unaligned, so the mapping at scale 1
// is the identity): which handles each edit mode draws and hits, what each handle's drag does to
// the alignment and its limits, the delegate's calls, the drawn styles, and presses that must do
// nothing.
#include "AlignmentUiTestSupport.h"
#include "app/classes/alignment/ui/ImageSlicerProjectionAnchorPointDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace platform;
using tonkara::ImageSlicerProjection;
using Overlay = tonkara::ImageSlicerProjectionAnchorPointDisplay;
using namespace alignmentuitest;

namespace {

constexpr double W = 400, H = 200;
// The frame sits away from the view's origin, by a different amount on each axis, so a mapping
// that forgets the origin or swaps x and y misses its handle.
const Point kOrigin{30, 40};

// Keeps the reported indices in order. A release is reported as noControlPoint, so one complete
// press on a handle leaves two entries.
struct SelectionRecorder : tonkara::ImageSlicerProjectionAnchorPointDisplayDelegate {
    std::vector<std::uint64_t> calls;
    void controlPointSelectionDidchange(std::uint64_t index) override { calls.push_back(index); }
};

// The overlay is given a raw pointer from prj.get(). It is declared after prj, so it is destroyed
// while the projection still exists, and the temporary folder outlives both.
struct AnchorPoints : ::testing::Test {
    tonkara::test::TempFolder tmp;
    std::shared_ptr<ImageSlicerProjection> prj = openProjection(tmp, int(W), int(H));
    Overlay overlay;
    SelectionRecorder recorder;

    void SetUp() override {
        overlay.setImageSlicerProjection(prj.get());
        overlay.setFrame({kOrigin, {W, H}});
        overlay.setEditionEnabled(true);
        overlay.setDelegate(&recorder);
    }
    // The main view's edit modes.
    void mode(int m) {
        // Mode 0 turns on the corners and the rotation handle, mode 1 the zoom handle alone, mode
        // 2 the rotation handle alone. The centre handle has no switch here and stays in all
        // three.
        overlay.setDistortionAnchorPointsEnabled(m == 0);
        overlay.setRotationAnchorPointEnabled(m != 1);
        overlay.setZoomAnchorPointEnabled(m == 1);
        overlay.setMiddleAnchorPointsEnabled(false);
    }
    QImage draw() {
        // The canvas is 460 × 280, the frame plus the origin's margin on every side, so anything
        // painted outside the image would show up. Tests draw before they press because the hit
        // areas come from the drawing pass.
        return drawn(int(W + 2 * kOrigin.x), int(H + 2 * kOrigin.y), [&] { overlay.drawControlPoints(); });
    }
    // Adds the frame's origin and does not scale. The argument therefore equals image pixels only
    // while the frame has the image's size.
    static Point view(Point imagePoint) { return {imagePoint.x + kOrigin.x, imagePoint.y + kOrigin.y}; }
    // One press, drag and release.
    void dragHandle(Point from, Point to) {
        overlay.mouseDownAtLocation(from);
        overlay.mouseDraggedAtLocation(to);
        overlay.mouseUpAtLocation(to);
    }
    // A handle counts as drawn when it has a path. The indices come out in ascending order, so the
    // result can be compared directly with a literal list.
    std::vector<std::uint64_t> drawnHandles() const {
        std::vector<std::uint64_t> out;
        for (std::uint64_t i = 0; i < Overlay::anchorCount; ++i)
            if (overlay.anchorPath(i)) out.push_back(i);
        return out;
    }
};

const Point kCentre{W / 2, H / 2};
// A quarter of the height, 50 points, from the centre at 45 degrees up and to the right: about
// (235.4, 64.6), as y grows downward.
const Point kRotationHandle{W / 2 + 0.25 * H * std::cos(M_PI / 4), H / 2 - 0.25 * H * std::sin(M_PI / 4)};
// This is (300, 150), which is (100, 50) from the centre. The zoom cases are measured against that
// distance.
const Point kZoomHandle{0.75 * W, 0.75 * H};

} // namespace

TEST_F(AnchorPoints, EachEditModeDrawsAndHitsItsOwnHandles) {
    struct Case { int mode; std::vector<std::uint64_t> handles; };
    // Switching the middles off removes 0 to 3, the distortion switch governs 4 to 7, and 8, 9 and
    // 10 are centre, rotation and zoom.
    const Case cases[] = {{-1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, {0, {4, 5, 6, 7, 8, 9}}, {1, {8, 10}}, {2, {8, 9}}};
    for (const Case& c : cases) {
        // The -1 case calls no setter and so checks the overlay's initial switches. It has to stay
        // first, because the modes are not undone between cases; mode 2, the last one, is still
        // active for the press after the loop.
        if (c.mode >= 0) mode(c.mode);
        draw();
        EXPECT_EQ(drawnHandles(), c.handles) << "mode " << c.mode;
    }
    // In mode 2 a press where the up-left corner would be selects nothing and tells nobody.
    overlay.mouseDownAtLocation(view({3, 3}));
    EXPECT_EQ(overlay.selectedControlPoint(), Overlay::noControlPoint);
    overlay.mouseUpAtLocation(view({3, 3}));
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(overlay.hidesPointer());
}

TEST_F(AnchorPoints, CornerDragsMoveTheCornerByThePointerTravelWithinItsBox) {
    struct Case { std::uint64_t handle; Point imageCorner; Point farAway; Point stop; };
    // Each corner may travel at most 0.4 of the width and height from its home, here 160 × 80. The
    // up-right corner starts at (400, 0), so a far drag to the left and up stops at (240, -80).
    const Case cases[] = {
        {Overlay::upLeftControlPoint, {0, 0}, {5000, 5000}, {0.4 * W, 0.4 * H}},
        {Overlay::upRightControlPoint, {W, 0}, {-5000, -5000}, {0.6 * W, -0.4 * H}},
        {Overlay::bottomRightControlPoint, {W, H}, {-5000, -5000}, {0.6 * W, 0.6 * H}},
        {Overlay::bottomLeftControlPoint, {0, H}, {-5000, 5000}, {-0.4 * W, 1.4 * H}},
    };
    auto corner = [&](std::uint64_t i) {
        // Reads the corner the way the panel does, through the selection. It ends by deselecting,
        // which also drops the handle of a drag in progress.
        overlay.selectControlPoint(i);
        const Point p = overlay.pointForSelectedControlPoint();
        overlay.selectControlPoint(Overlay::noControlPoint);
        return p;
    };
    for (const Case& c : cases) {
        // Puts the corners back home for the next case. The draw that follows must come after it,
        // so that the hit areas return to the home corners too.
        prj->clearAlignment();
        recorder.calls.clear();
        draw();
        const Point press = view(c.imageCorner);
        overlay.mouseDownAtLocation(press);
        ASSERT_EQ(overlay.selectedControlPoint(), c.handle);
        EXPECT_TRUE(overlay.hidesPointer());
        overlay.mouseDraggedAtLocation({press.x + 7, press.y - 4});
        EXPECT_EQ(corner(c.handle).x, c.imageCorner.x + 7) << c.handle;
        EXPECT_EQ(corner(c.handle).y, c.imageCorner.y - 4) << c.handle;
        // The corner helper has just cleared the selection, so the handle is selected again before
        // the same drag goes on. The travel is still measured from the original press.
        overlay.selectControlPoint(c.handle);
        overlay.mouseDraggedAtLocation({press.x + c.farAway.x, press.y + c.farAway.y});
        // The release is given (0, 0) on purpose: its location must not move the corner, which
        // stays where the last drag put it.
        overlay.mouseUpAtLocation({});
        EXPECT_NEAR(corner(c.handle).x, c.stop.x, 1e-3) << c.handle;
        EXPECT_NEAR(corner(c.handle).y, c.stop.y, 1e-3) << c.handle;
        // Only the press and the release are reported. The selectControlPoint calls made in
        // between by the test leave no entry.
        EXPECT_EQ(recorder.calls, (std::vector<std::uint64_t>{c.handle, Overlay::noControlPoint}));
        EXPECT_FALSE(overlay.hidesPointer());
    }
}

TEST_F(AnchorPoints, CentreDragMovesTheOffsetsScaledFromViewToImage) {
    // The picture is shown at half size: one view point is two image pixels; view y grows downward.
    overlay.setFrame({kOrigin, {W / 2, H / 2}});
    // Offsets other than zero show that a drag adds to what was there at the press instead of
    // replacing it.
    prj->setXOffset(5);
    prj->setYOffset(-3);
    draw();
    const Point press = view({kCentre.x + 10, kCentre.y + 10});
    overlay.mouseDownAtLocation(press);
    ASSERT_EQ(overlay.selectedControlPoint(), Overlay::centerControlPoint);
    overlay.mouseDraggedAtLocation({press.x + 3.7, press.y + 4.2});
    // The travel loses its fraction before it is scaled: 3.7 becomes 3, then 6 pixels, where
    // scaling first would give 7. On y, 4.2 becomes 4, then 8, subtracted because the offset grows
    // upward.
    EXPECT_EQ(prj->xOffset(), 5 + 6);
    EXPECT_EQ(prj->yOffset(), -3 - 8);
    overlay.mouseDraggedAtLocation({press.x - 10, press.y - 1});
    // Measured from the press again and not from the previous drag: -10 points give 5 - 20, and -1
    // point on y gives -3 + 2.
    EXPECT_EQ(prj->xOffset(), 5 - 20);
    EXPECT_EQ(prj->yOffset(), -3 + 2);
    overlay.mouseUpAtLocation({});
    EXPECT_EQ(recorder.calls, (std::vector<std::uint64_t>{Overlay::centerControlPoint, Overlay::noControlPoint}));
}

TEST_F(AnchorPoints, RotationDragFollowsThePointerAngleAndStaysWithin45Degrees) {
    draw();
    const Point c = view(kCentre);
    // The press at the handle (35, -35) from the centre makes -45 degrees the reference.
    struct Case { Point pointer; float rotation; };
    // The result is -45 minus the pointer's angle around the centre, with y growing downward. For
    // (100, -1000) the angle is about -84.3, giving 39.3. For (-50, -50) it is -135, giving 90,
    // which is cut to 45.
    const Case cases[] = {
        {{100, 0}, -45.0f},                  // level, to the right
        {{100, -100}, 0.0f},                 // back on the handle's direction
        {{100, -1000}, float(-45 + std::atan(10.0) * 180 / M_PI)},
        {{10, 100}, -45.0f},                 // would be -129: clamped
        {{-50, -50}, 45.0f},                 // left of the centre: +90 before the clamp
        {{-50, 0}, -45.0f},                  // level and left: the undefined quotient ends at the limit
        {{0, 40}, -45.0f},
    };
    for (const Case& k : cases) {
        // Every case starts unrotated. The hit areas are still those of the single draw before the
        // loop, so the press finds the handle at the same place each time.
        prj->setRotation(0);
        overlay.mouseDownAtLocation(view(kRotationHandle));
        ASSERT_EQ(overlay.selectedControlPoint(), Overlay::rotationControlPoint);
        overlay.mouseDraggedAtLocation({c.x + k.pointer.x, c.y + k.pointer.y});
        EXPECT_NEAR(prj->rotation(), k.rotation, 1e-3) << k.pointer.x << "," << k.pointer.y;
        EXPECT_FALSE(std::isnan(prj->rotation()));
        overlay.mouseUpAtLocation({});
    }
}

TEST_F(AnchorPoints, ZoomDragScalesWithTheDistanceFromTheCentreBetweenItsLimits) {
    draw();
    const Point c = view(kCentre);
    struct Case { Point pointer; float zoom; };
    // With the zoom reset to 1, the result is the pointer's distance divided by the press's, about
    // 111.8. (20, 10) gives 0.2, raised to 0.4; (5000, 0) gives about 44.7, cut to 5.
    const Case cases[] = {
        {{200, 100}, 2.0f},  // twice the press's distance (100, 50)
        {{50, 25}, 0.5f},
        {{-300, -300}, 0.4f}, // up-left of the centre counts as zero distance
        {{20, 10}, 0.4f},
        {{5000, 0}, 5.0f},
    };
    for (const Case& k : cases) {
        prj->setZoom(1);
        overlay.mouseDownAtLocation(view(kZoomHandle));
        ASSERT_EQ(overlay.selectedControlPoint(), Overlay::zoomControlPoint);
        overlay.mouseDraggedAtLocation({c.x + k.pointer.x, c.y + k.pointer.y});
        EXPECT_NEAR(prj->zoom(), k.zoom, 1e-4) << k.pointer.x << "," << k.pointer.y;
        overlay.mouseUpAtLocation({});
    }
}

TEST_F(AnchorPoints, EdgeMiddlesAreSelectedButDraggingThemChangesNothing) {
    draw();
    // The whole alignment is compared, so a drag that touched any value stored in it would be
    // noticed. The middles are available because this test sets no mode.
    const auto before = prj->alignmentDictio();
    overlay.mouseDownAtLocation(view({W / 2, 5}));
    EXPECT_EQ(overlay.selectedControlPoint(), Overlay::topMiddleControlPoint);
    overlay.mouseDraggedAtLocation(view({W / 2 + 30, 40}));
    overlay.mouseUpAtLocation({});
    EXPECT_EQ(prj->alignmentDictio(), before);
    EXPECT_EQ(recorder.calls, (std::vector<std::uint64_t>{Overlay::topMiddleControlPoint, Overlay::noControlPoint}));
}

TEST(AnchorPointOverlap, TheLowerIndexWinsAPressOnOverlappingHandles) {
    tonkara::test::TempFolder tmp;
    auto prj = openProjection(tmp, 80, 200); // top middle (40, 0) r 20 and up-left corner (0, 0) r 25
    Overlay overlay;
    overlay.setImageSlicerProjection(prj.get());
    overlay.setFrame({{0, 0}, {80, 200}});
    overlay.setEditionEnabled(true);
    drawn(80, 200, [&] { overlay.drawControlPoints(); });
    // (22, 2) is about 18.1 from the top middle and 22.1 from the corner, inside both circles, so
    // only the order of the indices decides.
    overlay.mouseDownAtLocation({22, 2});
    EXPECT_EQ(overlay.selectedControlPoint(), Overlay::topMiddleControlPoint);
    overlay.mouseUpAtLocation({});
    // (8, 2) is about 32 from the top middle, beyond its radius of 20, which leaves the corner
    // alone under the pointer.
    overlay.mouseDownAtLocation({8, 2});
    EXPECT_EQ(overlay.selectedControlPoint(), Overlay::upLeftControlPoint);
    overlay.mouseUpAtLocation({});
}

TEST_F(AnchorPoints, PressesWithEditingOffOrWithoutProjectionDoNothing) {
    draw();
    // Proves the centre had a hit area before editing went off, so the ignored press below is due
    // to the switch and not to a handle that was never drawn.
    ASSERT_TRUE(overlay.anchorPath(Overlay::centerControlPoint));
    overlay.setEditionEnabled(false);
    overlay.mouseDownAtLocation(view(kCentre));
    overlay.mouseDraggedAtLocation(view({kCentre.x + 50, kCentre.y}));
    EXPECT_EQ(overlay.selectedControlPoint(), Overlay::noControlPoint);
    EXPECT_EQ(prj->xOffset(), 0);
    // Drawing with editing off leaves no hit area behind.
    draw();
    EXPECT_TRUE(drawnHandles().empty());

    overlay.setEditionEnabled(true);
    // Brings the hit areas back, so that the next press is ignored because the projection is gone.
    draw();
    overlay.setImageSlicerProjection(nullptr);
    overlay.mouseDownAtLocation(view(kCentre));
    EXPECT_EQ(overlay.selectedControlPoint(), Overlay::noControlPoint);
    // Nothing was drawn after the projection was taken away, yet no handle may still offer a path.
    EXPECT_TRUE(drawnHandles().empty());
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(overlay.hidesPointer());
    // The panel's access without a projection answers zeros and changes nothing.
    overlay.selectControlPoint(Overlay::rotationControlPoint);
    EXPECT_EQ(overlay.angleForSelectedControlPoint(), 0.0);
    // There is no result to check here; the call only has to return without a projection to write
    // to.
    overlay.updateSelectedControlPointWithAngle(10);
}

TEST(AnchorPointMapping, APressOnACollapsedAlignmentSelectsNothing) {
    tonkara::test::TempFolder tmp;
    auto prj = openProjection(tmp, 400, 200);
    // With all four corners on one point the outline has no area, so the mapping cannot be
    // inverted and a view point has no image point to go back to.
    for (auto set : {&ImageSlicerProjection::setUpLeftCorner, &ImageSlicerProjection::setUpRightCorner,
                     &ImageSlicerProjection::setBottomRightCorner, &ImageSlicerProjection::setBottomLeftCorner})
        ((*prj).*set)({100, 100});
    Overlay overlay;
    overlay.setImageSlicerProjection(prj.get());
    overlay.setFrame({{0, 0}, {400, 200}});
    overlay.setEditionEnabled(true);
    drawn(400, 200, [&] { overlay.drawControlPoints(); });
    for (std::uint64_t i = 0; i < Overlay::anchorCount; ++i) EXPECT_FALSE(overlay.anchorPath(i)) << i;
    overlay.mouseDownAtLocation({200, 100});
    EXPECT_EQ(overlay.selectedControlPoint(), Overlay::noControlPoint);
}

TEST_F(AnchorPoints, TheSelectedHandleIsOrangeAndTheOthersGreyCutAtTheImageOutline) {
    // The colour depends on the selection at the time of drawing, so the handle is selected first.
    overlay.selectControlPoint(Overlay::centerControlPoint);
    const QImage picture = draw();
    auto at = [&](Point imagePoint) {
        const Point v = view(imagePoint);
        return picture.pixelColor(int(v.x), int(v.y));
    };
    // Inside the centre handle, off its arrows: orange at 20 %.
    const QColor centre = at({kCentre.x + 12, kCentre.y + 12});
    // 20 % of 255 is 51.
    EXPECT_NEAR(centre.alpha(), 51, 3);
    EXPECT_NEAR(centre.red(), 255, 4);
    EXPECT_NEAR(centre.green(), 128, 6);
    EXPECT_NEAR(centre.blue(), 0, 4);
    // Inside the up-left corner handle, off its arrows: light grey at 20 %.
    const QColor corner = at({18, 4});
    EXPECT_NEAR(corner.alpha(), 51, 3);
    EXPECT_NEAR(corner.red(), 170, 6);
    EXPECT_NEAR(corner.red(), corner.blue(), 2);
    // Outside the image the circle is cut away, although its hit area still reaches there.
    EXPECT_EQ(at({-14, -3}).alpha(), 0);
    EXPECT_TRUE(overlay.anchorPath(Overlay::upLeftControlPoint)->containsPoint(view({-14, -3})));
}

TEST_F(AnchorPoints, TheSelectedOutlineIsTwoPointsWideAndTheOthersOne) {
    // The zoom handle's rim (radius 12) crosses the x axis at x 312, clear of its diagonal arrows.
    auto rimOutside = [&](std::uint64_t selected) {
        overlay.selectControlPoint(selected);
        const QImage picture = draw();
        // The rim falls on view x 342, the left edge of the pixel read. A stroke of 2 spans 341 to
        // 343 and covers that pixel; a stroke of 1 spans 341.5 to 342.5 and covers half.
        const Point v = view({kZoomHandle.x + 12, kZoomHandle.y});
        return picture.pixelColor(int(v.x), int(v.y)).alpha(); // the pixel from the rim outwards
    };
    EXPECT_GT(rimOutside(Overlay::zoomControlPoint), 90);  // 2 points: covers the pixel whole
    EXPECT_LT(rimOutside(Overlay::noControlPoint), 70);    // 1 point: half of it
}

TEST_F(AnchorPoints, TheRotationCircleIsDrawnButNeverHit) {
    draw();
    // On the dashed circle (radius 50), away from every handle: nothing is selected.
    const Point onCircle = view({kCentre.x - 50, kCentre.y});
    overlay.mouseDownAtLocation(onCircle);
    EXPECT_EQ(overlay.selectedControlPoint(), Overlay::noControlPoint);
    // A press that hits nothing is not reported at all, not even as noControlPoint.
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(AnchorPoints, PanelAccessReadsAndWritesTheSelectedHandle) {
    overlay.selectControlPoint(Overlay::bottomRightControlPoint);
    EXPECT_EQ(overlay.pointForSelectedControlPoint(), (Point{W, H}));
    overlay.updateSelectedControlPointWithPoint({401, 199});
    EXPECT_EQ(prj->bottomRightCorner(), (Point{401, 199}));

    overlay.selectControlPoint(Overlay::centerControlPoint);
    // Fractions are cut toward zero, so -2.9 becomes -2 and not -3. Unlike a drag of the centre,
    // the panel's y is stored without changing its sign.
    overlay.updateSelectedControlPointWithPoint({3.9, -2.9});
    EXPECT_EQ(prj->xOffset(), 3);
    EXPECT_EQ(prj->yOffset(), -2);
    EXPECT_EQ(overlay.pointForSelectedControlPoint(), (Point{3, -2}));

    overlay.selectControlPoint(Overlay::rotationControlPoint);
    // 120.25 has an exact float value, so the comparisons below can be exact although the
    // projection stores a float.
    overlay.updateSelectedControlPointWithAngle(120.25); // beyond the drag's limit: allowed here
    EXPECT_EQ(overlay.angleForSelectedControlPoint(), 120.25);
    // A NaN is ignored and the earlier rotation stays.
    overlay.updateSelectedControlPointWithAngle(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(prj->rotation(), 120.25f);
    // 1e300 is beyond the range of a float, so it must not reach the projection by a plain
    // conversion.
    overlay.updateSelectedControlPointWithAngle(1e300);
    EXPECT_TRUE(std::isfinite(prj->rotation()));

    // Other handles: zero point, nothing written.
    overlay.selectControlPoint(Overlay::zoomControlPoint);
    EXPECT_EQ(overlay.pointForSelectedControlPoint(), (Point{0, 0}));
    EXPECT_EQ(overlay.angleForSelectedControlPoint(), 0.0);
    overlay.updateSelectedControlPointWithPoint({9, 9});
    // Still the 3 written through the centre handle earlier in this test.
    EXPECT_EQ(prj->xOffset(), 3);
}

TEST(AnchorPointArrows, ArrowOutlineRunsAlongTheSegment) {
    const auto pts = Overlay::getAxisAlignedArrowPoints(20, 3, 10, 10);
    // Length 20, shaft width 3, head 10 wide and 10 long: the shaft runs at ±1.5 up to x 20 - 10 =
    // 10, the head opens there to ±5, and the tip is at (20, 0).
    const std::array<Point, 7> want = {Point{0, 1.5}, {10, 1.5}, {10, 5}, {20, 0}, {10, -5}, {10, -1.5}, {0, -1.5}};
    EXPECT_EQ(pts, want);
    // From (10, 10) straight down (y grows): the tip at (10, 30), the head 10 wide at y 20.
    const auto path = Overlay::bezierPathWithArrowFromPoint({10, 10}, {10, 30}, 3, 10, 10, platform::ui::Color::white());
    const Rect b = path.bounds();
    EXPECT_NEAR(minX(b), 5, 1e-4);
    EXPECT_NEAR(maxX(b), 15, 1e-4);
    EXPECT_NEAR(minY(b), 10, 1e-4);
    EXPECT_NEAR(maxY(b), 30, 1e-4);
    // A segment of no length has no direction to turn the arrow to, so the path comes back empty.
    EXPECT_TRUE(Overlay::bezierPathWithArrowFromPoint({1, 1}, {1, 1}, 3, 10, 10, platform::ui::Color::white()).isEmpty());
}
