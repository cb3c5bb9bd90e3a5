// The processing sheet of long operations and the chaining of their stages.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppLifecycle.h"
#include "app/classes/view/MainWindow.h"
#include "app/classes/application/ProcessingSheet.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/DelayedPerform.h"

namespace tonkara {

// One sheet, held by sheet_, serves the long operations, and the show and hide methods differ only
// in title, kind of bar, visibility condition and help stage. The progress methods act on that
// same sheet, so an operation with a counted bar has to set its own maximum and bring the value
// back itself, as generateHDR does. performStage links the operations by running the next step
// later.
void AppController::showSheet(const std::string& title, bool indeterminate, bool onlyWhileVisible,
                              std::int64_t helpStage) {
    // A sheet that was not shown leaves the help state alone, and so does a help stage of 0, which
    // the brush, upgrade, cleaning, saving and export sheets pass.
    if (!sheet_->show(window(), title, indeterminate, onlyWhileVisible)) return;
    if (helpStage > 0) helpState_ = helpStage;   // and the notes show it
}

void AppController::hideSheet(bool stopAnimation) { sheet_->hide(stopAnimation); }

void AppController::showLoadingBrushes() {
    showSheet(platform::localizedStringForKey("ApplyingBrushes"), true, true, 0);
}

void AppController::showProjectOptimization(const std::string& version) {
    showSheet(localizedFormat("ProjectOptimization", {version}), true, true, 0);
}

void AppController::showCleanProjectPanel() {
    // Checked here as well as through showSheet's own condition, because the window is drawn
    // directly below.
    if (!window() || !window()->isWindowVisible()) return;
    showSheet(platform::localizedStringForKey("DeletingTempFiles"), true, true, 0);
    // Seen while the temporary files go, even though the main loop is not turning.
    window()->display();
    sheet_->display();
}

void AppController::showSavingProjectPanel() {
    showSheet(platform::localizedStringForKey("SavingProject"), true, false, 0);
}

void AppController::showImageLoadingDualIsoPanel() {
    showSheet(platform::localizedStringForKey("PreparingDualIsoImages"), true, false, 2);
}

void AppController::showImageLoadingPanel() {
    // The two counts are read at the moment of the call, so lifecycle_ must hold the current ones
    // beforehand.
    showSheet(localizedFormat("PreparingImages", {lifecycle_->imageProcessed, lifecycle_->imageCount}), false, false, 2);
}

void AppController::showAutoAlignPanel() {
    showSheet(platform::localizedStringForKey("AutomaticAlignment"), false, false, 3);
}

void AppController::showHDRGenerationPanel() {
    showSheet(localizedFormat("BuildingStack", {lifecycle_->appType}), false, false, 4);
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

void AppController::setProcessingMaxValue(double max) { sheet_->setMaxValue(max); }
double AppController::processingMaxValue() const { return sheet_->maxValue(); }
// A negative delta moves the bar back: at 40, adding -40 returns it to 0.
void AppController::incrementProcessingValue(double delta) { sheet_->incrementValue(delta); }
double AppController::processingValue() const { return sheet_->value(); }

// The stage runs from the main loop after the delay, not inside the caller, so whatever the caller
// does after this line happens before the stage begins.
void AppController::performStage(std::function<void()> stage, double delay) {
    platform::ui::performAfterDelay(this, delay, std::move(stage));
}

} // namespace tonkara
