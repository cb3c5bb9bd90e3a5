// The photograph list's action pop-up and what it starts: manual alignment mode (the main view's
// anchor points and lenses, the alignment panel and the magnifier strip in the columns, every edit
// and selection change undoable, the merge rebuilt on leaving), automatic alignment again, and
// exposure compensation computed over all photographs in parallel.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppLifecycle.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/application/BrushTools.h"
#include "app/classes/application/StackListActionPopup.h"
#include "app/classes/application/base/StringFormat.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/brushes/ui/WorkflowController.h"
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowContainerView.h"
#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageSlicerCacheLoader.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/view/CATabView.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/view/MainWindow.h"
#include "app/classes/view/StackView.h"
#include "app/classes/view/StackViewMagnifier.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/DelayedPerform.h"

#include <functional>
#include <utility>

namespace tonkara {

using platform::Value;
using platform::localizedStringForKey;

namespace {
// How long the help notes are given to follow the page change before leaving manual mode goes on.
constexpr double kHelpNotesPause = 1.0;
} // namespace

// ---- connection

void AppController::connectManualAlignment() {
    // The pop-up is built once. toggleStackListActionWindow may run this method again, and then
    // only the delegates, the button and the observer are set anew.
    if (!stackListActionPopup_) {
        StackListActionPopup::Actions actions;
        actions.manualAlignment = [this](platform::ui::Control* c) { manualAlignementModeClicked(c); };
        actions.automaticAlignment = [this](platform::ui::Control* c) { autoAlignementModeClicked(c); };
        actions.compensation = [this](platform::ui::Control* c) { bracketingCompensationClicked(c); };
        stackListActionPopup_ = std::make_unique<StackListActionPopup>(std::move(actions));
    }
    if (mainView_) mainView_->setAlignmentDelegate(this);
    if (!interface_) return;
    if (interface_->manualAlignmentView) {
        interface_->manualAlignmentView->setImageSlicerProjectionDisplayView(mainView_);
        interface_->manualAlignmentView->setAlignmentDelegate(this);
    }
    if (platform::ui::Button* button = interface_->stackListActionButton)
        button->setTargetAction(this, &AppController::toggleStackListActionWindow);
    // The pop-up points at the button: a new window size closes it.
    auto& centre = platform::NotificationCenter::defaultCenter();
    if (platform::ui::Window* w = window()) {
        // Removing the observer first keeps a repeated call from leaving two of them on the same
        // window.
        centre.removeObserver(this, platform::ui::Window::didResizeNotification, w);
        centre.addObserver(this, platform::ui::Window::didResizeNotification, w,
                           [this](const platform::Notification&) { closeStackListActionWindow(); });
    }
}

// ---- the pop-up

AttachedPopupWindow* AppController::stackListActionWindow() const {
    // Null while the pop-up is closed, so a caller can take the result itself as the test for an
    // open pop-up.
    return stackListActionPopup_ && stackListActionPopup_->isOpen() ? stackListActionPopup_->window() : nullptr;
}

// This getter and the next two give null until connectManualAlignment has built the pop-up, which
// is why callers test the button before setting its title.
platform::ui::Button* AppController::manualModeButton() const {
    return stackListActionPopup_ ? stackListActionPopup_->manualModeButton() : nullptr;
}
platform::ui::Button* AppController::autoModeButton() const {
    return stackListActionPopup_ ? stackListActionPopup_->autoModeButton() : nullptr;
}
platform::ui::Button* AppController::compensateBracketingButton() const {
    return stackListActionPopup_ ? stackListActionPopup_->compensateBracketingButton() : nullptr;
}

void AppController::toggleStackListActionWindow(platform::ui::Control* sender) {
    // Without a pop-up, connectManualAlignment always makes one, so the pointer can be used
    // unchecked from here on.
    if (!stackListActionPopup_) connectManualAlignment();
    if (stackListActionPopup_->isOpen()) {
        closeStackListActionWindow();
        return;
    }
    platform::ui::View* anchor = sender;
    // A call without a sender, made from code rather than by a click, hangs the pop-up on the
    // list's action button.
    if (!anchor && interface_) anchor = interface_->stackListActionButton;
    stackListActionPopup_->open(window(), anchor);
}

void AppController::closeStackListActionWindow() {
    // The button is released even when no pop-up is open, so this can be called from any path,
    // including the resize observer and the end of manual mode.
    if (interface_ && interface_->stackListActionButton) interface_->stackListActionButton->setState(0);
    if (stackListActionPopup_) stackListActionPopup_->close();
}

// ---- manual alignment mode

void AppController::manualAlignementModeClicked(platform::ui::Control* sender) {
    // manualAlignementMode_ stays true during the pause for the help notes. Without this test a
    // second click would start leaving again and overwrite the work that waits in
    // pendingAfterManualMode_.
    if (leavingManualAlignementMode_) return;
    if (!manualAlignementMode_) {
        enterManualAlignementMode();
        return;
    }
    // With a sender the merged image is rebuilt from the new alignment; without, nothing follows.
    std::function<void()> then;
    if (sender)
        then = [this] {
            resetPresets_ = false;
            setEnableMenus(false);
            performStage([this] { generateHDR(); });
        };
    leaveManualAlignementMode(true, std::move(then));
}

// Page 1 of both tab views belongs to manual alignment, page 0 to the normal state. Only the list
// about to appear has its loading mode changed: the magnifier strip on entering, the photograph
// list on leaving.
void AppController::showManualAlignmentPages(bool manual) {
    if (!interface_) return;
    // The strip builds its cells at once rather than one by one while the page fades in.
    StackViewMagnifier* strip = interface_->stackViewMagnifier;
    StackView* list = interface_->stackView;
    StackView* loader = manual ? static_cast<StackView*>(strip) : list;
    if (loader) loader->setIncrementalLoad(false);
    if (CATabView* t = interface_->stackContainerView) t->selectPage(manual ? 1 : 0, CATabView::Fade);
    if (CATabView* t = interface_->adjustmentContainerView) t->selectPage(manual ? 1 : 0, CATabView::Cube);
    // Incremental loading comes back only after both pages are selected; any earlier and the cells
    // could again be built one by one during the transition.
    if (loader) loader->setIncrementalLoad(true);
}

void AppController::enterManualAlignementMode() {
    Compress::cleanCache();
    // The lists keep their selection: it names the photograph being aligned.
    if (stackView_) stackView_->setAutoUnselect(false);
    if (stackViewMagnifier_) stackViewMagnifier_->setAutoUnselect(false);

    manualAlignementMode_ = true;
    if (mainView_) {
        mainView_->setEditionMode(0);
        mainView_->setEnableAnchorPoints(true);
        mainView_->setShowMagnifierGlasses(true);
    }
    helpState_ = 7;
    if (platform::ui::Button* b = manualModeButton()) b->setTitle(localizedFormat("RebuildStack", {lifecycle_->appType}));

    // Integer division picks the upper middle of an even count: 5 photographs give index 2, 4 also
    // give 2, and an empty list gives 0. The list and the strip get the same index, so both name
    // the same photograph.
    const std::int64_t middle = static_cast<std::int64_t>(stackObjectList().size() / 2);
    if (stackView_) stackView_->selectObjectAtIndex(middle);
    if (stackViewMagnifier_) stackViewMagnifier_->selectObjectAtIndex(middle);

    // The merged image stays loaded, without its whole-image buffers, until the mode is left.
    if (stackSlicer_) {
        stackSlicer_->setAutoreleaseCache(true);
        stackSlicer_->setFullBufferCache(false);
    }

    // Brush work is put away before the pages turn: the workflow selection goes, a brush action
    // window is dealt with only if there is one, and the action button is disabled so that no
    // other can be opened from it during alignment.
    if (workflowController_) workflowController_->deselectAll();
    if (brushes_->brushActionWindow) addOrRemoveFromWorkFlow();
    if (interface_ && interface_->brushActionButton) {
        interface_->brushActionButton->setState(0);
        interface_->brushActionButton->setEnabled(false);
    }
    closeUpToolbar();

    showManualAlignmentPages(true);
    closeStackListActionWindow();
}

// Leaving has two halves. This one changes what the user sees at once;
// finishLeavingManualAlignementMode drops the picture, clears the mode flag and runs the
// follow-up, either directly or after the pause.
void AppController::leaveManualAlignementMode(bool pauseForNotes, std::function<void()> then) {
    Compress::cleanCache();
    platform::ui::ColorPanel::shared().close();
    if (cacheLoader_) cacheLoader_->pause();
    if (platform::ui::Button* b = manualModeButton()) b->setTitle(localizedStringForKey("ManualAlignment"));

    if (stackView_) stackView_->selectObjectAtIndex(-1);
    showManualAlignmentPages(false);

    // The follow-up is stored in a member rather than in the timer's closure, so that
    // autoAlignementModeClicked can replace it and resetManualAlignment can drop it while the
    // pause lasts.
    pendingAfterManualMode_ = std::move(then);
    // The notes are given a moment to follow the pages before the picture goes; a timer, not a
    // sleep, so the window keeps drawing the transitions meanwhile.
    if (pauseForNotes && lifecycle_->displayStickies) {
        leavingManualAlignementMode_ = true;
        // The timer is filed under the flag's address, not under this, so the destructor's cancel
        // call for this does not name it. The watcher, ended first in the destructor, stops a late
        // timer from touching a destroyed controller.
        const auto alive = alive_.watcher();
        platform::ui::performAfterDelay(&leavingManualAlignementMode_, kHelpNotesPause, [this, alive] {
            if (alive) finishLeavingManualAlignementMode();
        });
        return;
    }
    finishLeavingManualAlignementMode();
}

// Called by the timer, directly, or early by another action during the pause. Cancelling the timer
// first makes sure that an early finish is not followed by a second one.
void AppController::finishLeavingManualAlignementMode() {
    platform::ui::cancelPreviousPerformRequests(&leavingManualAlignementMode_);
    leavingManualAlignementMode_ = false;
    // The member is emptied before the follow-up runs, so work started from it can store a new
    // follow-up without losing it or running the old one twice.
    const std::function<void()> then = std::exchange(pendingAfterManualMode_, nullptr);
    if (stackView_) stackView_->setAutoUnselect(true);

    if (mainView_) mainView_->setImageSlicerProjection(nullptr);
    stackSlicer_.reset();
    // Up to this point the mode counts as active, so selection changes made during the pause are
    // still recorded for undo.
    manualAlignementMode_ = false;
    if (mainView_) {
        mainView_->setEnableAnchorPoints(false);
        mainView_->setShowMagnifierGlasses(false);
    }
    helpState_ = 4;
    // Set even when no anchor point was moved: entering and leaving the mode is enough to bring up
    // the unsaved-changes question later.
    projectNeedsToBeSaved_ = true;

    // The untitled project has no save that would write the edits into its image folders: they
    // are stored now, so that the folders describe the photographs as the next run takes them.
    if (projectIsUntitled())
        for (const auto& object : stackObjectList())
            if (auto projection = object ? object->imageSlicer() : nullptr; projection && !projection->writeAlignmentToDisk())
                platform::log("The alignment of " + object->fileName() + " could not be stored in " +
                              projection->slicesPath());
    // Runs after the edits are stored and both mode flags are cleared, so a merge or an automatic
    // alignment starts from the finished state. It is empty when the mode was left without a
    // sender.
    if (then) then();
    closeStackListActionWindow();
}

void AppController::autoAlignementModeClicked(platform::ui::Control*) {
    closeStackListActionWindow();
    const std::string message =
        manualAlignementMode_ ? stringWithFormat("%@ %@", {localizedStringForKey("ManualAlignmentChangesWillBeLost"),
                                                           localizedStringForKey("ActionNotUndoable")})
                              : localizedStringForKey("ActionNotUndoable");
    const int answer = runAlertPanel(localizedStringForKey("LaunchAutomaticAlignement"), message,
                                     localizedStringForKey("AlignmentContinue"), localizedStringForKey("Cancel"));
    // 1 is the first button, which continues. With any other answer the alignment, the mode and a
    // follow-up already waiting are left alone.
    if (answer != 1) return;
    if (mainView_)
        if (const auto shown = mainView_->imageSlicerProjection()) shown->clearAlignment();
    auto align = [this] {
        Compress::cleanCache();
        resetPresets_ = false;
        setEnableMenus(false);
        autoAlign();
    };
    // The alignment run follows the mode's end, in place of a merge.
    if (leavingManualAlignementMode_) {
        // The new follow-up must be in place before the finish, which takes it from the member.
        // For example, with a merge waiting for its 1.0 second pause, this discards the merge,
        // cancels the timer and aligns at once.
        pendingAfterManualMode_ = align;
        finishLeavingManualAlignementMode();
    } else if (manualAlignementMode_) {
        leaveManualAlignementMode(true, align);
    } else {
        align();
    }
}

// Ending the mode here also sets projectNeedsToBeSaved_, so a caller that wants a project without
// pending changes must clear that flag after this call, not before.
void AppController::resetManualAlignment() {
    // The reset goes on at once: no pause for the notes and nothing scheduled after the mode.
    if (leavingManualAlignementMode_) {
        pendingAfterManualMode_ = nullptr;
        finishLeavingManualAlignementMode();
    } else if (manualAlignementMode_) {
        leaveManualAlignementMode(false, nullptr);
    }
    // Only the switch and its title go back to off; the curves held by the projections are not
    // touched here.
    compensateExposure_ = false;
    if (platform::ui::Button* b = compensateBracketingButton()) b->setTitle(localizedStringForKey("CompensateExposureOff"));
    closeStackListActionWindow();
}

// ---- exposure compensation

void AppController::bracketingCompensationClicked(platform::ui::Control*) {
    // With no picture shown the click is ignored before the switch flips, so the title and the
    // stored state stay in step.
    if (!mainView_ || !mainView_->imageSlicerProjection()) return;
    if (lifecycle_->displayStickies && helpState_ == 5) {
        helpState_ = 6;
        if (interface_ && interface_->adjustmentStickyView) interface_->adjustmentStickyView->setHidden(true);
    }
    compensateExposure_ = !compensateExposure_;
    if (platform::ui::Button* b = compensateBracketingButton())
        b->setTitle(localizedStringForKey(compensateExposure_ ? "CompensateExposureOn" : "CompensateExposureOff"));

    // One task per photograph: each curve reads the photograph's thumbnail afresh.
    const bool on = compensateExposure_;
    // The tasks get their own copies of the switch and the shared pointers and read no member of
    // the controller. All of them use this one analyzer at the same time, so its curve building
    // must tolerate parallel calls.
    const std::shared_ptr<DynamicAnalyzer> analyzer = dynamicAnalyzer_;
    platform::dispatch::Group group;
    auto& queue = platform::dispatch::Queue::global(platform::dispatch::Priority::High);
    for (const auto& object : stackView_ ? stackView_->stackObjectList() : stackObjectList()) {
        std::shared_ptr<ImageSlicerProjection> projection = object ? object->imageSlicer() : nullptr;
        if (!projection) continue;
        group.async(queue, [projection, analyzer, on] {
            std::optional<DynamicAnalyzer::Curve> curve;
            // The slow part runs before the lock is taken, which keeps the projection locked only
            // while its curve is exchanged.
            if (on && analyzer) curve = analyzer->buildDynamicForImageSlicer(*projection);
            projection->lock();
            // The old curve is cleared in every case, so switching off, a missing analyzer or a
            // photograph that yields no curve all end with an empty one.
            projection->setForcedLumTransformationCurve({});
            if (curve) projection->setForcedLumTransformationCurve(*curve);
            projection->unlock();
        });
    }
    // Blocks the calling thread until every curve is set, so the redraws below cannot show a
    // mixture of old and new. A task must therefore never wait for this thread, or neither would
    // go on.
    group.wait();

    mainView_->setNeedsDisplay(true);
    if (stackView_) {
        stackView_->setNeedsDisplay(true);
        stackView_->reloadCache();
        stackView_->thumbnailsNeedRefresh();
    }
    if (stackViewMagnifier_) stackViewMagnifier_->thumbnailsNeedRefresh();
    closeStackListActionWindow();
}

// ---- undo of alignment edits and of selection changes

void AppController::imageSlicerWillChangeAlignment(const std::shared_ptr<ImageSlicerProjection>& projection) {
    const std::shared_ptr<TonkUndoManager> um = undoManager();
    // During an undo restoreAlignmentSettings records the opposite step itself; a second one from
    // here would make the user undo the same edit twice.
    if (!projection || !um || um->isUndoing()) return;
    // The step names the photograph by its folder: the listed photograph may have been given a
    // fresh projection by the time the step is undone.
    um->registerUndoWithTarget(this, "restoreAlignmentSettings:", "NSDictionary",
                               [this, folder = projection->slicesPath(), alignment = projection->alignmentDictio()] {
                                   restoreAlignmentSettings(folder, alignment);
                               });
    um->setActionName(localizedStringForKey("AlignmentChanged"));
}

// Nothing is left to do after an edit, because the undo step needs the alignment as it was before.
void AppController::imageSlicerDidChangedAlignment(const std::shared_ptr<ImageSlicerProjection>&) {}

// Undo and redo both pass through here, each call recording the state it replaces. If A was
// changed to B, undoing applies A and records B; redoing applies B and records A.
void AppController::restoreAlignmentSettings(const std::string& folder, const Value& alignment) {
    std::vector<std::shared_ptr<ImageSlicerProjection>> targets;
    for (const auto& object : stackObjectList())
        if (auto p = object ? object->imageSlicer() : nullptr; p && p->slicesPath() == folder) {
            targets.push_back(p);
            break;
        }
    // The view may still show an older projection of the same folder than the list holds. Both are
    // then set, so picture and list agree; if they are the same object it is set once.
    if (mainView_)
        if (auto shown = mainView_->imageSlicerProjection();
            shown && shown->slicesPath() == folder && (targets.empty() || targets.front() != shown))
            targets.push_back(shown);
    // A photograph no longer listed or shown ends the chain: nothing is applied and no opposite
    // step is recorded.
    if (targets.empty()) return;

    // Must come before the alignment is applied, since it captures the values about to be
    // replaced.
    if (const std::shared_ptr<TonkUndoManager> um = undoManager())
        um->registerUndoWithTarget(this, "restoreAlignmentSettings:", "NSDictionary",
                                   [this, folder, current = targets.front()->alignmentDictio()] {
                                       restoreAlignmentSettings(folder, current);
                                   });
    for (const auto& p : targets) p->setAlignmentDictio(alignment);
    if (mainView_) mainView_->setNeedsDisplay(true);
}

void AppController::stackViewSelectionWillChangeWithNewIndex(std::int64_t, std::int64_t oldIndex, bool) {
    // Selection is an undoable step only in manual mode, where it decides which photograph is
    // being aligned.
    if (!manualAlignementMode_) return;
    const std::shared_ptr<TonkUndoManager> um = undoManager();
    if (!um || um->isUndoing()) return;
    um->registerUndoWithTarget(this, &AppController::restoreStackSelection, "restoreStackSelection:", oldIndex);
    um->setActionName(localizedStringForKey("StackSelectionChanged"));
}

void AppController::restoreStackSelection(std::int64_t index) {
    // Steps recorded in manual mode can outlive it; undone later, they change nothing and record
    // nothing.
    if (!manualAlignementMode_) return;
    // The strip's index is read before either view moves. After a change from 2 to 4, undoing
    // calls this with 2 and records 4 for the way back. Without a strip the target index itself is
    // recorded.
    if (const std::shared_ptr<TonkUndoManager> um = undoManager())
        um->registerUndoWithTarget(this, &AppController::restoreStackSelection, "restoreStackSelection:",
                                   stackViewMagnifier_ ? stackViewMagnifier_->selectionIndex() : index);
    if (stackView_) stackView_->selectObjectAtIndex(index);
    if (stackViewMagnifier_) stackViewMagnifier_->selectObjectAtIndex(index);
}

} // namespace tonkara
