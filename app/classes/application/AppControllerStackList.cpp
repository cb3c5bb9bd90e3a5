// The photograph list's glue: its selection shows a photograph (or, with none, the merged image)
// in the main view and names it in the bottom bar; photographs whose cells are shown are queued for
// pre-rendering at the main view's picture size, hidden ones withdrawn and given a fresh projection
// without buffers; a deletion is asked for, moved into the saved project's trash (or removed from
// the untitled one) and followed by a new merge.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppLifecycle.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/application/ProgressIndicator.h"
#include "app/classes/application/base/StringFormat.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/brushes/ui/BrushExposureBlendingController.h"
#include "app/classes/brushes/ui/WorkflowController.h"
#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/view/StackMagnifierSubview.h"
#include "app/classes/view/StackThumbnailSubview.h"
#include "app/classes/view/StackView.h"
#include "app/classes/view/StackViewMagnifier.h"
#include "workflow/WorkflowContainerView.h"
#include "workflow/WorkflowBlockView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DelayedPerform.h"

#include <cmath>
#include <filesystem>

namespace tonkara {

using platform::Value;
namespace fs = std::filesystem;

namespace {

constexpr const char* cachedKey = "Cached";

// The shutter stops labelled as fractions, 1/N s.
constexpr int shutterDenominators[] = {4,   5,   6,   8,   10,  13,   15,   20,   25,   30,   40,   50,
                                       60,  80,  100, 125, 160, 200,  250,  320,  400,  500,  640,  800,
                                       1000, 1250, 1600, 2000, 2500, 3200, 4000, 5000, 6400, 8000};

// Whole microseconds of a time, in single precision, halves away from zero.
long microseconds(float seconds) { return static_cast<long>(std::round(seconds * 1000000.0f)); }

} // namespace

std::string AppController::fractionWithFloat(float seconds) {
    if (seconds < 1) {
        const long us = microseconds(seconds);
        for (int n : shutterDenominators)
            if (microseconds(1.0f / static_cast<float>(n)) == us) return "1/" + std::to_string(n) + "s";
    }
    return stringWithFormat("%.1fs", {static_cast<double>(seconds)});
}

// ---- connection

void AppController::connectStackList() {
    if (stackView_) stackView_->setStackViewDelegate(this);
    // The strip shows the list's photographs and the two scroll in step.
    if (StackViewMagnifier* strip = stackViewMagnifier_) {
        strip->setStackViewDelegate(this);
        strip->setStackViewMagnifierDelegate(this);
        strip->setStackViewDataManager(stackView_);
        strip->setSynchronizedScrollView(stackView_);
        if (stackView_) stackView_->setSynchronizedScrollView(strip);
    }
    registerAsObserver();
    auto& centre = platform::NotificationCenter::defaultCenter();
    centre.removeObserver(this, platform::ui::View::frameDidChangeNotification);
    if (mainView_)
        centre.addObserver(this, platform::ui::View::frameDidChangeNotification, mainView_,
                           [this](const platform::Notification&) { adjustedImageSizeDidChanged(); });
    if (!cacheProgressIndicator_ && interface_ && interface_->bottomToolbar) {
        DarkBottomToolbar* bar = interface_->bottomToolbar;
        const platform::Rect frame = bar->frame();
        // Left of the zoom switch, which holds the bar's right end.
        auto* spinner = new ProgressIndicator(platform::makeRect(frame.size.width - 140, 8, 60, 14));
        spinner->setIndeterminate(true);
        spinner->setAutoresizingMask(platform::ui::ViewMinXMargin);
        spinner->setHidden(true);
        bar->addSubview(spinner);
        cacheProgressIndicator_ = spinner;
    }
}

void AppController::disconnectStackList() {
    StackView* lists[] = {observedStackView_.data(), observedStrip_.data()};
    unregisterForChangeNotification();
    for (StackView* list : lists) {
        if (!list) continue;
        if (list->stackViewDelegate() == this) list->setStackViewDelegate(nullptr);
        for (StackThumbnailSubview* cell : list->cells()) {
            if (cell->stackViewDelegate() == this) cell->setStackViewDelegate(nullptr);
            if (auto* glass = dynamic_cast<StackMagnifierSubview*>(cell);
                glass && glass->stackViewMagnifierDelegate() == this)
                glass->setStackViewMagnifierDelegate(nullptr);
        }
    }
    if (StackViewMagnifier* strip = dynamic_cast<StackViewMagnifier*>(lists[1]);
        strip && strip->stackViewMagnifierDelegate() == this)
        strip->setStackViewMagnifierDelegate(nullptr);
}

// ---- selection

void AppController::registerAsObserver() {
    unregisterForChangeNotification();
    observedStackView_ = stackView_;
    observedStrip_ = stackViewMagnifier_;
    for (StackView* list : {observedStackView_.data(), observedStrip_.data()})
        if (list)
            list->addSelectionIndexObserver(this, [this, list](bool prior) {
                if (!prior) stackViewSelectionDidChange(list);
            });
}

void AppController::unregisterForChangeNotification() {
    for (StackView* list : {observedStackView_.data(), observedStrip_.data()})
        if (list) list->removeSelectionIndexObserver(this);
    observedStackView_.clear();
    observedStrip_.clear();
}

AlignmentMagnifierView* AppController::selectedAlignmentMagnifierView() {
    return mainView_ ? mainView_->selectedAlignmentMagnifierView() : nullptr;
}

void AppController::stackViewSelectionDidChange(StackView* list) {
    if (!list) return;
    const std::shared_ptr<ImageSlicerProjection> current = mainView_ ? mainView_->imageSlicerProjection() : nullptr;
    if (const std::shared_ptr<StackObject> selected = list->selectedObject()) {
        const std::shared_ptr<ImageSlicerProjection> next = selected->imageSlicer();
        if (next == current) return;
        // The photograph left may be an older projection of a listed photograph (one given a fresh
        // projection when its cell was hidden): the listed one takes the alignment last shown.
        if (manualAlignementMode_ && current)
            for (const auto& object : list->stackObjectList())
                if (auto copy = object ? object->imageSlicer() : nullptr; copy && copy->slicesPath() == current->slicesPath()) {
                    if (copy != current) copy->setAlignmentDictio(current->alignmentDictio());
                    break;
                }
        if (mainView_) mainView_->setImageSlicerProjection(next);
    } else if (stackSlicer_ && stackSlicer_ != current) {
        if (mainView_) mainView_->setImageSlicerProjection(stackSlicer_);
    }
    refreshBottomBarTitle();
}

void AppController::refreshBottomBarTitle() {
    if (!interface_ || !interface_->bottomToolbar) return;
    std::string title;
    const std::shared_ptr<StackObject> selected = stackView_ ? stackView_->selectedObject() : nullptr;
    if (selected) {
        title = stringWithFormat(
            "%@ %@ %@ %@",
            {selected->fileName(), fractionWithFloat(static_cast<float>(selected->exposure().value_or(0))),
             stringWithFormat("f/%.1f", {selected->aperture().value_or(0)}),
             stringWithFormat("Iso %d", {static_cast<long long>(selected->iso().value_or(0))})});
    } else if (stackSlicer_ && stackObjectList().size() >= 2) {
        title = mergedImageTitle(stackSlicer_->imageSize());
    }
    interface_->bottomToolbar->setTitle(title);
}

// ---- deletion

bool AppController::stackViewCanDeleteThumbnail(const std::shared_ptr<StackObject>& object) {
    using platform::localizedStringForKey;
    // A run reads the photographs' folders; the list must not change under it.
    if (!enableMenus() || runInProgress()) {
        platform::log("A photograph cannot be deleted while the project is being processed");
        runAlertPanel(localizedStringForKey("DeleteRefusedWhileBusy"), localizedStringForKey("OperationNotAllowed"),
                      localizedStringForKey("Ok"));
        return false;
    }
    if (stackObjectList().size() <= 2) {
        runAlertPanel(localizedFormat("StackNeedsAtLeastTwoPictures", {lifecycle_->appType}),
                      localizedStringForKey("OperationNotAllowed"), localizedStringForKey("Ok"));
        return false;
    }
    const std::shared_ptr<ImageSlicerProjection> projection = object->imageSlicer();
    if (workflowController_ && projection) {
        for (const auto& brush : workflowController_->brushesControllers()) {
            const auto* blending = dynamic_cast<const BrushExposureBlendingController*>(brush.get());
            if (!blending || !blending->imageSlicer() || blending->imageSlicer()->slicesPath() != projection->slicesPath())
                continue;
            runAlertPanel(localizedStringForKey("ImageInUseWithABrush") + " \"" +
                              localizedStringForKey("BrushExposureBlendingController") + "\"",
                          localizedStringForKey("OperationNotAllowed"), localizedStringForKey("Ok"));
            return false;
        }
    }
    const int answer = runAlertPanel(localizedFormat("DeleteImage", {object->fileName()}),
                                     localizedStringForKey("ActionNotUndoable"), localizedStringForKey("Cancel"),
                                     localizedStringForKey("Delete"));
    if (answer == 1) return false;

    if (cacheLoader_) cacheLoader_->pause();
    if (projectIsUntitled()) return true;
    // A saved project keeps the folder in its "trash" until it is saved or closed. The move is
    // made here, so that a failure leaves the photograph listed.
    const fs::path trash = fs::path(projectPath()) / "trash";
    const fs::path folder = object->directory();
    std::error_code ec;
    fs::create_directory(trash, ec);
    if (!ec && !folder.empty()) {
        // A pre-render of the photograph stops, and the move waits for it to let go of the tiles.
        if (cacheLoader_ && projection) cacheLoader_->removeSlicer(projection);
        if (projection) projection->lock();
        fs::rename(folder, trash / folder.filename(), ec);
        if (projection) projection->unlock();
    }
    if (ec || folder.empty()) {
        // The photograph stays shown: it goes back into the pre-rendering it was taken out of.
        if (projection) stackViewLoadCache(object);
        if (cacheLoader_) cacheLoader_->restart();
        platform::log("Trash Ko");
        runAlertPanel(localizedFormat("TrashFailed", {object->fileName()}), ec ? ec.message() : std::string(),
                      localizedStringForKey("Ok"));
        return false;
    }
    return true;
}

void AppController::stackViewDeletedThumbnail(const std::shared_ptr<StackObject>& object) {
    if (projectIsUntitled()) {
        std::error_code ec;
        fs::remove_all(object->directory(), ec);
        if (ec) platform::logf("The folder %s cannot be removed: %s", object->directory().c_str(), ec.message().c_str());
    } else {
        projectNeedsToBeSaved_ = true;
    }
    Compress::cleanCache();
    resetPresets_ = false;
    // The merge of the remaining photographs is a document operation of its own.
    setEnableMenus(false);
    performStage([this] { generateHDR(); });
}

// ---- pre-rendering

bool AppController::stackViewIsCurrentCacheLoader(StackView* view) {
    // In manual alignment mode the strip shows the photographs being aligned.
    return view && view == (manualAlignementMode_ ? static_cast<StackView*>(stackViewMagnifier_) : stackView_);
}

void AppController::stackViewLoadCache(const std::shared_ptr<StackObject>& object) {
    lastAdjustedImageRect_ = mainView_ ? mainView_->adjustedImageRect().size : platform::Size{};
    if (cacheLoader_) cacheLoader_->setAdjustedImageSize(lastAdjustedImageRect_);
    const std::shared_ptr<ImageSlicerProjection> projection = object->imageSlicer();
    if (!projection) return;
    projection->setFullBufferCache(true);
    projection->setAutoreleaseCache(false);
    if (compensateExposure_ && dynamicAnalyzer_)
        if (auto curve = dynamicAnalyzer_->buildDynamicForImageSlicer(*projection))
            projection->setForcedLumTransformationCurve(*curve);
    projection->setObjectForKey(Value(false), cachedKey);
    if (cacheLoader_) cacheLoader_->addImageSlicer(projection);
}

void AppController::stackViewUnloadCache(const std::shared_ptr<StackObject>& object) {
    const std::shared_ptr<ImageSlicerProjection> old = object->imageSlicer();
    if (!old) return;
    const Value alignment = old->alignmentDictio();
    if (cacheLoader_) cacheLoader_->removeSlicer(old);
    auto fresh = ImageSlicerProjection::imageSlicerAtPath(object->directory());
    if (!fresh) return;   // the folder went: the old projection stays with the photograph
    fresh->setFullBufferCache(false);
    fresh->setAutoreleaseCache(true);
    fresh->setAlignmentDictio(alignment);
    fresh->setObjectForKey(Value(false), cachedKey);
    object->setImageSlicer(fresh);
}

void AppController::adjustedImageSizeDidChanged() {
    if (!mainView_ || !stackView_) return;
    const platform::Size size = mainView_->adjustedImageRect().size;
    if (size.width == lastAdjustedImageRect_.width && size.height == lastAdjustedImageRect_.height) return;
    lastAdjustedImageRect_ = size;
    StackView* list = stackView_;
    platform::ui::cancelPreviousPerformRequests(list);
    const auto alive = alive_.watcher();
    platform::ui::performAfterDelay(list, 0.1, [this, alive] {
        if (alive && stackView_) stackView_->reloadCache();
    });
}

void AppController::loaderWillStart() {
    if (!cacheProgressIndicator_) return;
    cacheProgressIndicator_->setHidden(false);
    cacheProgressIndicator_->startAnimation();
}

void AppController::loaderDidFinish() {
    if (!cacheProgressIndicator_) return;
    cacheProgressIndicator_->setHidden(true);
    cacheProgressIndicator_->stopAnimation();
    cacheProgressIndicator_->display();
}

} // namespace tonkara
