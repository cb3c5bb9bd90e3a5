// Tone settings of the merged image, presets, levels and the display histogram: the controller's
// operations, each handed to the tone panel's controller.
#include "app/classes/application/AppController.h"

#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"

#include "platform/foundation/NotificationCenter.h"

namespace tonkara {

using platform::Value;

TonePanelController::Application AppController::toneApplication() {
    TonePanelController::Application a;
    a.mergedImage = [this] { return stackSlicer_.get(); };
    a.undoManager = [this] { return undoManager(); };
    a.setHelpState = [this](std::int64_t state) { helpState_ = state; };
    a.projectChanged = [this] { projectNeedsToBeSaved_ = true; };
    // The controller's own "RefreshMainView" handler redraws the main view.
    a.redrawMainView = [this] { platform::NotificationCenter::defaultCenter().post("RefreshMainView", this); };
    a.actionTarget = this;
    a.rangeDelegate = this;
    return a;
}

void AppController::setStackSlicer(std::shared_ptr<ImageSlicerProjectionBrushLayer> slicer) {
    if (stackSlicer_ && stackSlicer_->histogramDelegate() == this) stackSlicer_->setHistogramDelegate(nullptr);
    stackSlicer_ = std::move(slicer);
}

void AppController::connectToneControls(const ToneControls& controls) { tone_.connect(controls); }

Value AppController::stackSettings() const { return tone_.stackSettings(); }

void AppController::setHdrSettings(const Value& settings) { tone_.setHdrSettings(settings); }

void AppController::restoreSettings(Value settings) { tone_.restoreSettings(std::move(settings)); }

void AppController::refreshToneControlsFromStackSlicer() { tone_.refreshControls(); }

void AppController::exposureChanged(platform::ui::Control* sender) { tone_.sliderChanged("exposure", sender); }

void AppController::contrastChanged(platform::ui::Control* sender) { tone_.sliderChanged("contrast", sender); }

void AppController::saturationChanged(platform::ui::Control* sender) { tone_.sliderChanged("saturation", sender); }

void AppController::darkLightToneChanged(platform::ui::Control* sender) { tone_.sliderChanged("darkLightTone", sender); }

void AppController::lowLightToneChanged(platform::ui::Control* sender) { tone_.sliderChanged("lowLightTone", sender); }

void AppController::mediumLightToneChanged(platform::ui::Control* sender) {
    tone_.sliderChanged("mediumLightTone", sender);
}

void AppController::highLightToneChanged(platform::ui::Control* sender) { tone_.sliderChanged("highLightTone", sender); }

void AppController::adjustmentChangedWithLowValue(int lowValue, int highValue) {
    tone_.adjustmentChanged(lowValue, highValue);
}

void AppController::magicWandForLumMinMax() { tone_.magicWandForLumMinMax(); }

void AppController::histogramNeedsRefresh() { tone_.histogramNeedsRefresh(); }

void AppController::copyPreset() { tone_.copyPreset(); }

void AppController::pastePreset() { tone_.pastePreset(); }

bool AppController::canCopyPreset() const { return tone_.canCopyPreset(); }

bool AppController::canPastePreset() const { return tone_.canPastePreset(); }

void AppController::colorBalance() { tone_.colorBalance(); }

} // namespace tonkara
