// The processing sheet of long operations and the chaining of their stages.
#include "app/classes/application/AppController.h"

#include "app/classes/view/MainWindow.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/Localization.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/DelayedPerform.h"

#include <QCoreApplication>

namespace tonkara {

void AppController::showSheet(const std::string& title, bool indeterminate, bool onlyWhileVisible,
                              std::int64_t helpStage) {
    if (!processingPanel_ || !window_) return;
    if (onlyWhileVisible && !window_->isWindowVisible()) return;
    ProgressIndicator* bar = processingPanel_->indicator();
    processingPanel_->titleField()->setStringValue(title);
    bar->setIndeterminate(indeterminate);
    if (indeterminate) {
        bar->startAnimation();
    } else {
        {
            std::lock_guard lock(processingLock_);
            processingValue_ = 0;
        }
        bar->setMinValue(0);
        refreshProcessingIndicator();
    }
    if (helpStage > 0) {
        helpState_ = helpStage;
        // (The help notes are refreshed for this stage here.)
    }
    processingPanel_->beginSheetOn(window_);
}

void AppController::hideSheet(bool stopAnimation) {
    if (!processingPanel_) return;
    if (stopAnimation) processingPanel_->indicator()->stopAnimation();
    processingPanel_->endSheet();
}

void AppController::showLoadingBrushes() {
    showSheet(platform::localizedStringForKey("ApplyingBrushes"), true, true, 0);
}

void AppController::showProjectOptimization(const std::string& version) {
    showSheet(localizedFormat("ProjectOptimization", {version}), true, true, 0);
}

void AppController::showCleanProjectPanel() {
    if (!window_ || !window_->isWindowVisible()) return;
    showSheet(platform::localizedStringForKey("DeletingTempFiles"), true, true, 0);
    // Seen while the temporary files go, even though the main loop is not turning.
    if (window_) window_->display();
    if (processingPanel_) processingPanel_->display();
}

void AppController::showSavingProjectPanel() {
    showSheet(platform::localizedStringForKey("SavingProject"), true, false, 0);
}

void AppController::showImageLoadingDualIsoPanel() {
    showSheet(platform::localizedStringForKey("PreparingDualIsoImages"), true, false, 2);
}

void AppController::showImageLoadingPanel() {
    showSheet(localizedFormat("PreparingImages", {imageProcessed_, imageCount_}), false, false, 2);
}

void AppController::showAutoAlignPanel() {
    showSheet(platform::localizedStringForKey("AutomaticAlignment"), false, false, 3);
}

void AppController::showHDRGenerationPanel() {
    showSheet(localizedFormat("BuildingStack", {appType_}), false, false, 4);
}

void AppController::showExportingImage() {
    showSheet(platform::localizedStringForKey("ExportingImage"), true, false, 0);
}

void AppController::hideLoadingBrushes() { hideSheet(true); }
void AppController::hideProjectOptimization() { hideSheet(true); }
void AppController::hideCleanProjectPanel() { hideSheet(true); }
void AppController::hideExportingImage() { hideSheet(true); }
void AppController::hideSavingProjectPanel() { hideSheet(false); }
void AppController::hideImageLoadingDualIsoPanel() { hideSheet(false); }
void AppController::hideImageLoadingPanel() { hideSheet(false); }
void AppController::hideAutoAlignPanel() { hideSheet(false); }
void AppController::hideHDRGenerationPanel() { hideSheet(false); }

void AppController::setProcessingMaxValue(double max) {
    {
        std::lock_guard lock(processingLock_);
        processingMax_ = max;
    }
    refreshProcessingIndicator();
}

double AppController::processingMaxValue() const {
    std::lock_guard lock(processingLock_);
    return processingMax_;
}

void AppController::incrementProcessingValue(double delta) {
    {
        std::lock_guard lock(processingLock_);
        processingValue_ += delta;
    }
    refreshProcessingIndicator();
}

double AppController::processingValue() const {
    std::lock_guard lock(processingLock_);
    return processingValue_;
}

void AppController::refreshProcessingIndicator() {
    // The bar shows the count as it is when the main thread gets to it, so late posts never
    // move it back.
    std::weak_ptr<bool> alive = alive_;
    auto show = [this, alive] {
        auto a = alive.lock();
        if (!a || !*a || !processingPanel_) return;
        double value, max;
        {
            std::lock_guard lock(processingLock_);
            value = processingValue_;
            max = processingMax_;
        }
        processingPanel_->indicator()->setMaxValue(max);
        processingPanel_->indicator()->setDoubleValue(value);
    };
    if (platform::MainThread::isMainThread()) show();
    else platform::MainThread::perform(show, false);
}

void AppController::performStage(std::function<void()> stage, double delay) {
    platform::ui::performAfterDelay(this, delay, std::move(stage));
}

} // namespace tonkara
