// The manual-alignment panel and its rotation knob over a fake main view that owns a real
// projection and overlay: pads move handles one image pixel per step with one will and one did call
// per press, the knob turns the photograph beyond the overlay's limit, presses off the knob's handle
// do nothing, Reset clears between its two calls, and without an overlay only the calls remain.
#include "AlignmentUiTestSupport.h"
#include "app/classes/alignment/ui/ImageSlicerProjectionAlignmentView.h"
#include "app/classes/alignment/ui/ImageSlicerProjectionAnchorPointDisplay.h"
#include "view/ViewTestSupport.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/ManualClock.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace platform;
using namespace platform::ui;
using namespace alignmentuitest;
using tonkara::DirectionalButton;
using tonkara::ImageSlicerProjection;
using tonkara::ImageSlicerProjectionAlignmentView;
using tonkara::RotationButton;
using Overlay = tonkara::ImageSlicerProjectionAnchorPointDisplay;

namespace {

// The main image view as the panel sees it.
class FakeMainView : public View, public tonkara::AnchorPointDisplayHost {
public:
    std::shared_ptr<ImageSlicerProjection> projection;
    // Declared after projection and so destroyed before it: the overlay is given a plain pointer
    // to the projection. Tests reset it to play a main view without an overlay.
    std::unique_ptr<Overlay> overlay;
    // Counts the calls of setNeedsDisplay whatever their flag, so tests compare it with an earlier
    // value or with 0, not with an exact number.
    int redraws = 0;
    Overlay* anchorPointDisplay() const override { return overlay.get(); }
    std::shared_ptr<ImageSlicerProjection> imageSlicerProjection() const override { return projection; }
    void setNeedsDisplay(bool flag) override {
        ++redraws;
        View::setNeedsDisplay(flag);
    }
};

// Records the order of the delegate calls and what the alignment was when the edit was announced,
// which tells whether "will" really came before the first change.
struct Calls : tonkara::AlignmentDelegateProtocol {
    std::vector<std::string> calls;
    Point upLeftAtWill;
    float rotationAtWill = 0;
    // Kept to compare identities; the main view owns the projection. Null after a call means that
    // the panel had none to report.
    ImageSlicerProjection* projection = nullptr;
    void imageSlicerWillChangeAlignment(const std::shared_ptr<ImageSlicerProjection>& p) override {
        calls.push_back("will");
        projection = p.get();
        // Copies the values now, since the projection changes in place right after this call.
        // Without a projection the earlier values stay.
        if (p) upLeftAtWill = p->upLeftCorner(), rotationAtWill = p->rotation();
    }
    void imageSlicerDidChangedAlignment(const std::shared_ptr<ImageSlicerProjection>& p) override {
        calls.push_back("did");
        // Both calls of an edit must carry the same projection, or the same null.
        EXPECT_EQ(p.get(), projection);
    }
};

const std::vector<std::string> kOneEdit{"will", "did"};
// Points inside a 72 x 72 pad in its own coordinates, with y up: the centre is at 36, so y = 60 is
// the upper arm and y = 20 the lower one.
const Point kPadUp{36, 60}, kPadRight{60, 36}, kPadDown{36.5, 20};
// The handle sits at the right end of the 160 x 160 knob, at mid height. Drags in these tests are
// given relative to this point.
const Point kKnobHandle{150.5, 79.5};

// Connects the pieces as the application would: projection, overlay with editing enabled, then the
// panel with its main view and delegate. The manual clock lets tests step the button repeats
// without waiting.
struct Panel : ::testing::Test {
    ManualClock clock;
    tonkara::test::TempFolder tmp;
    FakeMainView main;
    ImageSlicerProjectionAlignmentView panel{makeRect(0, 0, 300, 400)};
    Calls delegate;

    void SetUp() override {
        main.projection = openProjection(tmp, 400, 200);
        main.overlay = std::make_unique<Overlay>();
        // The overlay changes the projection directly, so tests read the result of a pad or knob
        // from the projection itself.
        main.overlay->setImageSlicerProjection(main.projection.get());
        main.overlay->setEditionEnabled(true);
        panel.setImageSlicerProjectionDisplayView(&main);
        panel.setAlignmentDelegate(&delegate);
    }
    ImageSlicerProjection& prj() { return *main.projection; }
};

} // namespace

TEST_F(Panel, HoldingACornerPadStepsOnePixelPerRepeatWithOneWillAndOneDid) {
    DirectionalButton& pad = *panel.upLeftDirectionalButton();
    viewtest::press(pad, kPadUp); // up on screen lowers the corner's y: image y grows downward
    EXPECT_EQ(prj().upLeftCorner(), (Point{0, -1}));
    EXPECT_EQ(main.overlay->selectedControlPoint(), Overlay::upLeftControlPoint);
    // The press itself made the first step. At 0.35 s one repeat has fired; by 0.45 s, after the
    // next advance, exactly one more has.
    clock.advance(0.35); // the first repeat comes at 0.3 s
    EXPECT_EQ(prj().upLeftCorner(), (Point{0, -2}));
    clock.advance(0.1);
    EXPECT_EQ(prj().upLeftCorner(), (Point{0, -3}));
    viewtest::release(pad, kPadUp);
    // A full second after the release adds no step, so the release has stopped the repeats.
    clock.advance(1);
    EXPECT_EQ(prj().upLeftCorner(), (Point{0, -3}));
    // Three steps but one pair of calls: an edit lasts from press to release, not for one repeat.
    EXPECT_EQ(delegate.calls, kOneEdit);
    EXPECT_EQ(delegate.projection, main.projection.get());
    // The will call saw the alignment before the first step.
    EXPECT_EQ(delegate.upLeftAtWill, (Point{0, 0}));
    EXPECT_EQ(main.overlay->selectedControlPoint(), Overlay::noControlPoint);
    // After the release the panel no longer takes any button for the one being used, and the
    // overlay's handle is deselected as well.
    EXPECT_EQ(panel.updatingButton(), nullptr);
    EXPECT_GT(main.redraws, 0);
}

// The cases build on one another: each starts from what the one before left. The offset goes (7,
// -2), (7, -1), (8, -1), and the bottom right corner (401.5, 203), (402.5, 203), (402.5, 204). The
// half pixel survives, so a step adds 1 to the value without rounding it.
TEST_F(Panel, EachPadMovesItsOwnHandleFromItsCurrentValue) {
    struct Case { const char* name; DirectionalButton* pad; Point area; std::function<Point()> value; Point after; };
    prj().setXOffset(7);
    prj().setYOffset(-2);
    prj().setBottomRightCorner({401.5, 203});
    const Case cases[] = {
        {"centre up raises the y offset", panel.centerDirectionalButton(), kPadUp,
         [&] { return Point{double(prj().xOffset()), double(prj().yOffset())}; }, {7, -1}},
        {"centre right", panel.centerDirectionalButton(), kPadRight,
         [&] { return Point{double(prj().xOffset()), double(prj().yOffset())}; }, {8, -1}},
        {"down-right pad right", panel.downRightDirectionalButton(), kPadRight, [&] { return prj().bottomRightCorner(); },
         {402.5, 203}},
        {"down-right pad down", panel.downRightDirectionalButton(), kPadDown, [&] { return prj().bottomRightCorner(); },
         {402.5, 204}},
        {"up-right pad right", panel.upRightDirectionalButton(), kPadRight, [&] { return prj().upRightCorner(); },
         {401, 0}},
        {"down-left pad down", panel.downLeftDirectionalButton(), kPadDown, [&] { return prj().bottomLeftCorner(); },
         {0, 201}},
    };
    // Press and release with no time between them give a single step. The untouched corners start
    // from the 400 x 200 picture, so up-right goes from (400, 0) to (401, 0).
    for (const Case& c : cases) {
        delegate.calls.clear();
        viewtest::press(*c.pad, c.area);
        viewtest::release(*c.pad, c.area);
        EXPECT_EQ(c.value(), c.after) << c.name;
        EXPECT_EQ(delegate.calls, kOneEdit) << c.name;
    }
}

TEST_F(Panel, TheKnobTurnsThePhotographBeyondTheOverlaysLimit) {
    prj().setRotation(44);
    RotationButton& knob = *panel.rotationButton();
    viewtest::press(knob, kKnobHandle);
    EXPECT_TRUE(knob.selected());
    EXPECT_EQ(knob.angle(), 44.0); // taken from the rotation before the start angle is recorded
    EXPECT_EQ(main.overlay->selectedControlPoint(), Overlay::rotationControlPoint);
    // 100 points of vertical travel make one degree: 150 up takes 44 to 45.5. The 40 points
    // sideways count for nothing.
    viewtest::drag(knob, {kKnobHandle.x + 40, kKnobHandle.y + 150});
    EXPECT_NEAR(prj().rotation(), 45.5f, 1e-4);
    // Travel is measured from the press, not from the last drag: 300 points give 44 + 3 = 47.
    // Adding up the two drags would give 48.5.
    viewtest::drag(knob, {kKnobHandle.x, kKnobHandle.y + 300});
    EXPECT_NEAR(prj().rotation(), 47.0f, 1e-4);
    viewtest::release(knob, {kKnobHandle.x, kKnobHandle.y + 300});
    EXPECT_FALSE(knob.selected());
    EXPECT_NEAR(prj().rotation(), 47.0f, 1e-4);
    EXPECT_EQ(main.overlay->selectedControlPoint(), Overlay::noControlPoint);
    EXPECT_EQ(delegate.calls, kOneEdit);
    EXPECT_EQ(delegate.rotationAtWill, 44.0f);

    // With flipAngle the same travel turns the other way.
    knob.setFlipAngle(true);
    // A new press starts from the rotation reached so far, 47, and 100 points the flipped way take
    // it to 46.
    viewtest::press(knob, kKnobHandle);
    viewtest::drag(knob, {kKnobHandle.x, kKnobHandle.y + 100});
    viewtest::release(knob, {kKnobHandle.x, kKnobHandle.y + 100});
    EXPECT_NEAR(prj().rotation(), 46.0f, 1e-4);
}

TEST_F(Panel, APressOffTheKnobsHandleDoesNothing) {
    prj().setRotation(3);
    RotationButton& knob = *panel.rotationButton();
    // A missed handle starts no edit, so the drag of 150 points, which would otherwise be 1.5
    // degrees, has no effect and not even "will" is sent.
    viewtest::press(knob, {79.5, 150}); // on the ring, not the handle
    EXPECT_FALSE(knob.selected());
    viewtest::drag(knob, {79.5, 300});
    viewtest::release(knob, {79.5, 300});
    EXPECT_EQ(prj().rotation(), 3.0f);
    EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(Panel, ANaNFromTheKnobNeverReachesTheRotation) {
    prj().setRotation(12);
    RotationButton& knob = *panel.rotationButton();
    viewtest::press(knob, kKnobHandle);
    // Puts the NaN in during a press and calls the change handler by hand, as no drag would
    // produce it. The panel must keep the rotation of 12 and write it back to the knob, or later
    // drags would start from NaN.
    knob.setAngle(std::numeric_limits<double>::quiet_NaN());
    panel.rotationButtonChanged(&knob);
    EXPECT_EQ(prj().rotation(), 12.0f);
    EXPECT_EQ(knob.angle(), 12.0); // the knob holds a number again
    viewtest::drag(knob, {kKnobHandle.x, kKnobHandle.y + 100});
    EXPECT_FALSE(std::isnan(prj().rotation()));
    viewtest::release(knob, kKnobHandle);
}

TEST_F(Panel, ResetClearsTheAlignmentBetweenItsTwoCalls) {
    prj().setXOffset(4);
    prj().setRotation(2.5f);
    prj().setUpLeftCorner({3, 3});
    // Taken just before the click, since setting up the panel may already have asked for redraws.
    const int redrawsBefore = main.redraws;
    panel.resetButton()->performClick();
    EXPECT_EQ(delegate.calls, kOneEdit);
    // "will" still sees the old rotation and corner, so a listener can save them for undo before
    // they are cleared.
    EXPECT_EQ(delegate.rotationAtWill, 2.5f);
    EXPECT_EQ(delegate.upLeftAtWill, (Point{3, 3}));
    EXPECT_EQ(prj().xOffset(), 0);
    EXPECT_EQ(prj().rotation(), 0.0f);
    EXPECT_EQ(prj().upLeftCorner(), (Point{0, 0}));
    EXPECT_GT(main.redraws, redrawsBefore);
}

TEST_F(Panel, WithoutAnOverlayPadsAndKnobChangeNothingButStillReport) {
    // Pads and knob reach the alignment through the overlay. Without it the knob starts at 0 and
    // its 200 points of travel, otherwise 2 degrees, are lost, but both edits still send their
    // pair of calls.
    main.overlay.reset();
    viewtest::press(*panel.centerDirectionalButton(), kPadUp);
    viewtest::release(*panel.centerDirectionalButton(), kPadUp);
    RotationButton& knob = *panel.rotationButton();
    viewtest::press(knob, kKnobHandle);
    EXPECT_EQ(knob.angle(), 0.0);
    viewtest::drag(knob, {kKnobHandle.x, kKnobHandle.y + 200});
    viewtest::release(knob, kKnobHandle);
    EXPECT_EQ(prj().yOffset(), 0);
    EXPECT_EQ(prj().rotation(), 0.0f);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"will", "did", "will", "did"}));

    // Without a main view at all the calls carry no projection; Reset has nothing to clear.
    panel.setImageSlicerProjectionDisplayView(nullptr);
    delegate.calls.clear();
    panel.resetButton()->performClick();
    EXPECT_EQ(delegate.calls, kOneEdit);
    // The earlier edits left the real projection here, so null proves that this click reported
    // none.
    EXPECT_EQ(delegate.projection, nullptr);
}

TEST_F(Panel, ADestroyedMainViewIsForgotten) {
    auto* other = new FakeMainView;
    // Gives the view a projection, so that a click which still reached the view would report it
    // instead of null. The main view shares it, so it survives the delete.
    other->projection = main.projection;
    panel.setImageSlicerProjectionDisplayView(other);
    EXPECT_EQ(panel.imageSlicerProjectionDisplayView(), other);
    delete other;
    EXPECT_EQ(panel.imageSlicerProjectionDisplayView(), nullptr);
    panel.resetButton()->performClick(); // no access to the destroyed view
    EXPECT_EQ(delegate.projection, nullptr);
}

TEST_F(Panel, ControlsAreLaidOutInThePanelsSizeWithTheLocalisedReset) {
    struct Case { View* control; Rect frame; };
    // Expected frames are computed from the size, so one table serves both checks. At 300 x 400
    // the knob is at (70, 120), the centre pad at (114, 164) and the up-left pad at (5, 323),
    // where 77 is the pad's 72 plus a margin of 5.
    auto check = [&](double w, double h) {
        const Case cases[] = {
            {panel.rotationButton(), makeRect((w - 160) / 2, (h - 160) / 2, 160, 160)},
            {panel.centerDirectionalButton(), makeRect((w - 72) / 2, (h - 72) / 2, 72, 72)},
            {panel.upLeftDirectionalButton(), makeRect(5, h - 77, 72, 72)},
            {panel.upRightDirectionalButton(), makeRect(w - 77, h - 77, 72, 72)},
            {panel.downLeftDirectionalButton(), makeRect(5, 5, 72, 72)},
            {panel.downRightDirectionalButton(), makeRect(w - 77, 5, 72, 72)},
            {panel.resetButton(), makeRect((w - 50) / 2, 0, 50, 17)},
        };
        for (const Case& c : cases) EXPECT_EQ(c.control->frame(), c.frame) << w << "x" << h;
    };
    check(300, 400);
    // The panel's own origin of (10, 10) must not show up in the frames of its controls, which are
    // relative to the panel.
    panel.setFrame(makeRect(10, 10, 250, 330));
    check(250, 330);
    // The subviews come in the order knob, centre, up-left, up-right, down-left, down-right, Reset.
    const auto subs = panel.subviews();
    ASSERT_EQ(subs.size(), 7u);
    EXPECT_EQ(subs.front(), panel.rotationButton());
    EXPECT_EQ(subs.back(), panel.resetButton());
    EXPECT_EQ(panel.resetButton()->title(), platform::localizedStringForKey("Reset"));
    // Checked apart from the comparison above, which would also hold if both titles were empty.
    EXPECT_FALSE(panel.resetButton()->title().empty());
    // The corner pads flip because moving up lowers a corner's y, while the centre pad does not
    // because moving up raises the y offset.
    EXPECT_TRUE(panel.upLeftDirectionalButton()->flipY());
    EXPECT_FALSE(panel.centerDirectionalButton()->flipY());
}
