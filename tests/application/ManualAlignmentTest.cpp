// Manual alignment in the window, headless on the manual clock: the list's action pop-up, entering
// and leaving the mode step by step with the merge rebuilt 0.5 s after the mode is off, undo and
// redo of an anchor drag on the photograph that was edited (also once it has a fresh projection)
// and of a selection change, automatic alignment again, and exposure compensation computed for
// every photograph in parallel.
#include "MergedImageSupport.h"
#include "ControllerTestSupport.h"
#include "view/ViewTestSupport.h"

#include "app/classes/alignment/AutoAlignRun.h"
#include "app/classes/alignment/ui/AlignmentMagnifierView.h"
#include "app/classes/alignment/ui/ImageSlicerProjectionAnchorPointDisplay.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/view/AttachedPopupWindow.h"
#include "app/classes/view/CATabView.h"
#include "app/classes/view/StackThumbnailSubview.h"
#include "app/classes/view/StackView.h"
#include "app/classes/view/StackViewMagnifier.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/ManualClock.h"
#include "platform/ui/RenderedView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tonkara;
using mergedtest::MergedImageTest;
using platform::Value;

namespace {

// The base fixture supplies the controller, the interface, the merged image and the scripted alert
// answers; this class adds the manual clock and puts the merged image on screen with three
// photographs listed. Tests start outside manual alignment, with the pop-up closed. Timed
// behaviour is driven by advancing the clock, while work on other threads is awaited by pumping
// the run loop.
class ManualAlignment : public MergedImageTest {
protected:
    void SetUp() override {
        MergedImageTest::SetUp();
        // A fatal assertion returns just from the function it is in, so a failed base set-up would
        // carry on here and use pointers that were never filled. The same check follows launch().
        if (HasFatalFailure()) return;
        launch();
        if (HasFatalFailure()) return;
        list = interface->stackView;
        strip = interface->stackViewMagnifier;
        view = interface->mainView;
        list->setProjectPath(folder + "/bracketed");
        strip->setProjectPath(folder + "/bracketed");
        // The lambda captures the list pointer by value under its own name, so it does not depend
        // on the fixture's member later on.
        controller->setStackObjectListSource([l = list] { return l->stackObjectList(); });
        controller->refreshButtons();
        view->setImageSlicerProjection(merged);
        // Tests index photographs 0 to 2 without further checks, so set-up stops here unless
        // exactly three cells exist.
        ASSERT_EQ(list->cells().size(), 3u);
    }
    void TearDown() override {
        // A merge started by a test ends before the controller goes.
        controllertest::pumpUntil([this] { return !controller->runInProgress(); });
        MergedImageTest::TearDown();
    }

    // Opens the pop-up from the action button and presses one of its buttons.
    void popUpCommand(platform::ui::Button* (AppController::*button)() const) {
        // The action button is a toggle: the pop-up must be closed before this call, or the click
        // closes it and the next assertion fails.
        interface->stackListActionButton->performClick();
        ASSERT_NE(controller->stackListActionWindow(), nullptr);
        // The getter is called after the pop-up has opened, because its buttons are looked up on
        // the controller at that moment. Assertions in this helper end the helper alone, so
        // callers wrap it in ASSERT_NO_FATAL_FAILURE where they must stop too.
        platform::ui::Button* b = (controller.get()->*button)();
        ASSERT_NE(b, nullptr);
        b->performClick();
    }
    // The projection is looked up afresh on each call. A photograph can be given a new projection
    // during a test, and a pointer kept from before would then show the old one's alignment.
    std::shared_ptr<ImageSlicerProjection> photo(std::size_t i) const { return list->stackObjectList()[i]->imageSlicer(); }
    // One press and release on the right arrow of the panel's centre pad: one pixel to the right.
    void pressCentrePadRight() {
        DirectionalButton* pad = interface->manualAlignmentView->centerDirectionalButton();
        viewtest::press(*pad, {58, 36});
        viewtest::release(*pad, {58, 36});
    }

    // Transitions and timers in these tests move when advance() is called, which lets a test check
    // the moment just before and just after a deadline without waiting in real time.
    platform::ui::ManualClock clock;
    StackView* list = nullptr;
    StackViewMagnifier* strip = nullptr;
    ImageSlicerProjectionDisplayView* view = nullptr;
};

TEST_F(ManualAlignment, TheActionButtonOpensThePopUpAndASecondPressClosesIt) {
    interface->window()->makeKeyAndOrderFront();
    platform::ui::Button* action = interface->stackListActionButton;
    ASSERT_TRUE(action->isEnabled()) << "photographs are listed";
    action->performClick();
    AttachedPopupWindow* popup = controller->stackListActionWindow();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->contentView()->frame(), platform::makeRect(10, 30, 210, 118)) << "inside the margin, above the arrow";
    EXPECT_EQ(controller->manualModeButton()->title(), platform::localizedStringForKey("ManualAlignment"));
    EXPECT_EQ(controller->autoModeButton()->title(), platform::localizedStringForKey("AutomaticAlignment2"));
    EXPECT_EQ(controller->compensateBracketingButton()->title(), platform::localizedStringForKey("CompensateExposureOff"));
    EXPECT_EQ(controller->manualModeButton()->frame(), platform::makeRect(8, 5, 202, 17));
    // Both rows end at x = 8 + 202 = 210, the full content width, and this lower one ends at y =
    // 85 + 17 = 102, inside the height of 118.
    EXPECT_EQ(controller->compensateBracketingButton()->frame(), platform::makeRect(8, 85, 202, 17));
    action->performClick();
    // The controller's pop-up pointer must be null once closed, since the tests use it to tell
    // open from closed; the button's state has to drop to 0 along with it.
    EXPECT_EQ(controller->stackListActionWindow(), nullptr);
    EXPECT_EQ(action->state(), 0);
    // The buttons are kept for the next opening.
    platform::ui::Button* kept = controller->manualModeButton();
    action->performClick();
    EXPECT_EQ(controller->manualModeButton(), kept);

    // The pop-up goes with its window.
    ASSERT_NE(controller->stackListActionWindow(), nullptr);
    interface->window()->orderOut();
    EXPECT_EQ(controller->stackListActionWindow(), nullptr);
}

TEST_F(ManualAlignment, EnteringAndLeavingTheModeStepByStepRebuildsTheMergeHalfASecondLater) {
    // The same button enters and leaves the mode. Its title tells which of the two the next press
    // does, so the title is checked after each press.
    ASSERT_NO_FATAL_FAILURE(popUpCommand(&AppController::manualModeButton));
    EXPECT_TRUE(controller->manualAlignementMode());
    EXPECT_EQ(controller->stackListActionWindow(), nullptr) << "the command closes the pop-up";
    ASSERT_NE(view->anchorPointDisplay(), nullptr);
    EXPECT_EQ(view->editionMode(), 0u);
    EXPECT_TRUE(view->anchorPointDisplay()->rotationAnchorPointEnabled());
    EXPECT_TRUE(view->anchorPointDisplay()->distortionAnchorPointsEnabled());
    EXPECT_TRUE(view->showMagnifierGlasses());
    EXPECT_EQ(view->alignmentViews().size(), 5u);
    EXPECT_EQ(controller->selectedAlignmentMagnifierView(), view->alignmentViews()[0].get());
    EXPECT_EQ(controller->helpState(), 7);
    EXPECT_EQ(controller->manualModeButton()->title(), localizedFormat("RebuildStack", {std::string("HDR")}));
    // Entering picks photograph 1, the middle of the three, and both lists and the main view have
    // to agree on it.
    EXPECT_EQ(list->selectionIndex(), 1);
    EXPECT_EQ(strip->selectionIndex(), 1);
    EXPECT_EQ(view->imageSlicerProjection(), photo(1));
    // The merged image stays referenced during the mode but gives up its full buffer cache, and
    // the strip takes over from the list as the current cache loader.
    EXPECT_TRUE(merged->autoreleaseCache());
    EXPECT_FALSE(merged->fullBufferCache());
    EXPECT_EQ(controller->stackSlicer(), merged) << "kept while in the mode";
    EXPECT_TRUE(controller->stackViewIsCurrentCacheLoader(strip));
    EXPECT_FALSE(controller->stackViewIsCurrentCacheLoader(list));
    // The columns change pages with their transitions.
    EXPECT_TRUE(interface->stackContainerView->isAnimating());
    EXPECT_TRUE(interface->adjustmentContainerView->isAnimating());
    // Both page transitions must be finished within 0.8 s; until the clock moves, they stay in
    // their starting state.
    clock.advance(0.8);
    EXPECT_EQ(interface->stackContainerView->indexOfSelectedTabViewItem(), 1);
    EXPECT_EQ(interface->adjustmentContainerView->indexOfSelectedTabViewItem(), 1);
    EXPECT_EQ(strip->superview(), interface->stackContainerView);

    // Three pixels to the right with the centre pad.
    for (int i = 0; i < 3; ++i) pressCentrePadRight();
    // The offset starts at 0 and each press adds one pixel, so three presses give 3. The same 3 is
    // expected in the stored alignment and in the crop width further down.
    EXPECT_EQ(photo(1)->xOffset(), 3);

    // Leaving with help notes shown: the pages change at once, the mode ends 1 s later on a timer.
    ASSERT_TRUE(AppControllerTestProbe(*controller).displayStickies());
    ASSERT_NO_FATAL_FAILURE(popUpCommand(&AppController::manualModeButton));
    EXPECT_EQ(controller->manualModeButton()->title(), platform::localizedStringForKey("ManualAlignment"));
    EXPECT_EQ(list->selectionIndex(), StackView::notFound);
    EXPECT_TRUE(interface->stackContainerView->isAnimating());
    EXPECT_TRUE(controller->manualAlignementMode());
    // The leaving timer is already pending. If this click were taken as a new toggle, the mode
    // could not be seen ending exactly 1 s after the first click, as checked below.
    controller->manualAlignementModeClicked(controller->manualModeButton()); // ignored meanwhile
    // 0.9 s is long enough for the page change to finish but short of the 1 s timer, so the first
    // page is selected while the mode is still on. The next 0.1 s reaches the timer.
    clock.advance(0.9);
    EXPECT_TRUE(controller->manualAlignementMode());
    EXPECT_EQ(interface->stackContainerView->indexOfSelectedTabViewItem(), 0);
    clock.advance(0.1);
    EXPECT_FALSE(controller->manualAlignementMode());
    EXPECT_EQ(view->anchorPointDisplay(), nullptr);
    EXPECT_FALSE(view->showMagnifierGlasses());
    EXPECT_EQ(view->imageSlicerProjection(), nullptr);
    // The old merge is dropped here, which gives the later wait its meaning: a non-null stack
    // slicer can then come just from the rebuilt merge.
    EXPECT_EQ(controller->stackSlicer(), nullptr);
    EXPECT_EQ(controller->helpState(), 4);
    EXPECT_TRUE(controller->projectNeedsToBeSaved());
    // The untitled project's folder holds the new alignment.
    EXPECT_EQ(AutoAlignRun::storedAlignment(photo(1)->slicesPath())["XOffset"].toInt(), 3);

    // Counted from the end of the mode, this stops at 0.49 s and the next step reaches 0.51 s, one
    // on each side of the 0.5 s delay.
    clock.advance(0.49);
    EXPECT_FALSE(controller->runInProgress()) << "not before 0.5 s";
    clock.advance(0.02);
    EXPECT_TRUE(controller->runInProgress()) << "the merge of the new alignment";
    ASSERT_TRUE(controllertest::pumpUntil([this] { return controller->stackSlicer() != nullptr; }));
    // With photograph 1 shifted by 3 pixels, the columns covered by all three photographs are 3
    // fewer than the picture's width.
    EXPECT_EQ(controller->boundingBox().size.width, width - 3) << "the crop box follows the new offset";
}

TEST_F(ManualAlignment, AnAnchorDragIsUndoneAndRedoneOnThePhotographThatWasEdited) {
    // The mode is entered without a sender, unlike a press of the pop-up button. Leaving the same
    // way at the end of this test must not schedule a merge.
    controller->manualAlignementModeClicked(nullptr);
    ASSERT_EQ(view->imageSlicerProjection(), photo(1));
    // The overlay's handles are hit where the last drawing put them.
    { platform::ui::RenderedView drawn(*view); }
    const platform::Rect r = view->adjustedImageRect();
    const platform::Point centre{std::round(platform::midX(r)), std::round(platform::midY(r))};
    const Value before = photo(1)->alignmentDictio();
    view->pointingDeviceDownAtLocation(centre, 1);
    view->pointingDeviceDraggedAtLocation({centre.x + 40, centre.y}, 1);
    view->pointingDeviceUpAtLocation({centre.x + 40, centre.y}, 1);
    const int moved = photo(1)->xOffset();
    // The drag is 40 units in view coordinates, while the offset is in image pixels and depends on
    // the display scale, so the test asks for a positive offset and remembers its value.
    ASSERT_GT(moved, 0);
    const Value after = photo(1)->alignmentDictio();

    // Another photograph is shown and photograph 1 gets a fresh projection, as a hidden cell does.
    list->selectObjectAtIndex(0);
    strip->selectObjectAtIndex(0);
    ASSERT_EQ(view->imageSlicerProjection(), photo(0));
    const std::shared_ptr<StackObject> edited = list->stackObjectList()[1];
    // Undo must find the photograph through its list entry: the projection that was dragged has
    // been replaced, and the view now shows photograph 0.
    controller->stackViewUnloadCache(edited);
    ASSERT_EQ(photo(1)->xOffset(), moved) << "the fresh projection keeps the alignment";

    // One undo has to reach the drag, so the two selections made by code above must not have
    // recorded undo steps of their own.
    controller->undo();
    EXPECT_EQ(photo(1)->alignmentDictio(), before);
    EXPECT_EQ(photo(0)->xOffset(), 0) << "the shown photograph is left alone";
    controller->redo();
    EXPECT_EQ(photo(1)->alignmentDictio(), after);
    EXPECT_EQ(photo(0)->xOffset(), 0);

    // A selection change by a press in the strip is undone in both lists.
    StackThumbnailSubview* cell = strip->cells()[2];
    const platform::Point inside{platform::midX(cell->bounds()), platform::midY(cell->bounds())};
    viewtest::press(*cell, inside);
    viewtest::release(*cell, inside);
    EXPECT_EQ(strip->selectionIndex(), 2);
    // The press moved the selection from 0 to 2, so undo returns both lists to 0 and redo brings
    // both back to 2, although the press was made in the strip alone.
    controller->undo();
    EXPECT_EQ(strip->selectionIndex(), 0);
    EXPECT_EQ(list->selectionIndex(), 0);
    controller->redo();
    EXPECT_EQ(strip->selectionIndex(), 2);
    EXPECT_EQ(list->selectionIndex(), 2);
    controller->manualAlignementModeClicked(nullptr);
    // 1.1 s passes the 1 s leaving timer. The further 1 s below is well beyond the 0.5 s merge
    // delay, so a scheduled merge would have started by then.
    clock.advance(1.1);
    EXPECT_FALSE(controller->manualAlignementMode());
    clock.advance(1);
    EXPECT_FALSE(controller->runInProgress()) << "leaving without a sender schedules nothing";
}

TEST_F(ManualAlignment, AutomaticAlignmentAgainAsksThenReplacesTheMergeWithAnAlignmentRun) {
    controller->manualAlignementModeClicked(nullptr);
    // A non-zero offset makes the two answers distinguishable: cancelling must leave 7, continuing
    // must bring it to 0.
    photo(1)->setXOffset(7);
    // The answer is queued before the click because the alert is asked and answered while the
    // click is being handled.
    presenter.answerAlert(0); // Cancel
    ASSERT_NO_FATAL_FAILURE(popUpCommand(&AppController::autoModeButton));
    ASSERT_EQ(presenter.alerts().size(), 1u);
    EXPECT_EQ(presenter.alerts()[0].title, platform::localizedStringForKey("LaunchAutomaticAlignement"));
    EXPECT_EQ(controller->stackListActionWindow(), nullptr);
    EXPECT_TRUE(controller->manualAlignementMode());
    EXPECT_EQ(photo(1)->xOffset(), 7);

    presenter.answerAlert(1); // Continue
    ASSERT_NO_FATAL_FAILURE(popUpCommand(&AppController::autoModeButton));
    EXPECT_EQ(photo(1)->xOffset(), 0) << "the shown photograph's alignment is cleared";
    EXPECT_TRUE(controller->manualAlignementMode()) << "the notes' pause first";
    clock.advance(1.1);
    EXPECT_FALSE(controller->manualAlignementMode());
    // The mode ended at 1 s and the clock stands at 1.1 s, so just 0.1 s has passed. A merge
    // waiting its 0.5 s could not be running yet, so this run is the alignment.
    EXPECT_TRUE(controller->runInProgress()) << "the alignment starts at once, no merge waits";
}

TEST_F(ManualAlignment, CompensationGivesEveryPhotographItsCurveInParallelAndTakesThemAway) {
    AppControllerTestProbe probe(*controller);
    probe.dynamicAnalyzer()->loadReferenceImageSlicer(*photo(1));
    interface->stackListActionButton->performClick();
    view->setImageSlicerProjection(nullptr);
    // The action is called directly, without pressing the button, while the pop-up is open and the
    // view is empty. This checks that the refusal leaves both the setting and the pop-up as they
    // were.
    controller->bracketingCompensationClicked(controller->compensateBracketingButton());
    EXPECT_FALSE(controller->compensateExposure()) << "nothing without a shown picture";
    EXPECT_NE(controller->stackListActionWindow(), nullptr) << "and the pop-up stays";
    view->setImageSlicerProjection(merged);
    // popUpCommand() clicks the toggling action button, so the pop-up left open above has to be
    // closed first.
    controller->closeStackListActionWindow();

    // Photograph 0 is held by another thread: the others get their curves meanwhile, so the
    // tasks do not run one after the other.
    std::atomic<bool> othersDone{false}, locked{false};
    // The lambda captures locals by reference, so the thread must be joined before they go out of
    // scope.
    std::thread holder([&] {
        auto held = photo(0);
        held->lock();
        // The flag is set after the lock is taken, and the main thread waits for it, so
        // compensation cannot start before photograph 0 is held.
        locked = true;
        // The deadline keeps a one-after-the-other implementation from hanging: stuck on
        // photograph 0, it would get the lock back after 20 s and the test would fail on
        // othersDone.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end && !othersDone)
            othersDone = photo(1)->isLumTransformationCurveForced() && photo(2)->isLumTransformationCurveForced();
        held->unlock();
    });
    while (!locked) std::this_thread::yield();
    // This call is not wrapped in ASSERT_NO_FATAL_FAILURE as elsewhere, because returning here
    // would destroy a thread that is still joinable, which terminates the program.
    popUpCommand(&AppController::compensateBracketingButton);
    holder.join();
    EXPECT_TRUE(othersDone);
    EXPECT_TRUE(controller->compensateExposure());
    EXPECT_EQ(controller->compensateBracketingButton()->title(), platform::localizedStringForKey("CompensateExposureOn"));
    // Photograph 0 is included: once the holder lets go of its lock, its curve has to be set as
    // well.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(photo(i)->isLumTransformationCurveForced()) << i;
    EXPECT_EQ(controller->stackListActionWindow(), nullptr);

    ASSERT_NO_FATAL_FAILURE(popUpCommand(&AppController::compensateBracketingButton));
    EXPECT_FALSE(controller->compensateExposure());
    EXPECT_EQ(controller->compensateBracketingButton()->title(), platform::localizedStringForKey("CompensateExposureOff"));
    // The second press turns compensation off and must remove the forced curve from each
    // photograph, not merely change the title.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(photo(i)->isLumTransformationCurveForced()) << i;
}

} // namespace
