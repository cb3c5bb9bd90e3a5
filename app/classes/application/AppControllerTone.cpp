// Tone settings of the merged image, presets, levels and the display histogram.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/view/DarkDoubleClickSlider.h"
#include "app/classes/view/HistogramRangeView.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/imaging/MergeRun.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonkara {

using platform::Value;

namespace {

// A stored level as an unsigned 16-bit value, held to its range.
std::uint16_t levelValue(const Value& v) {
    // Clamping comes before the narrowing cast: a stored 70000 becomes 65535 and -5 becomes 0,
    // where the cast alone would wrap 70000 round to 4464.
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v.toInt(), 0, 65535));
}

// A stored tone as an int. A number beyond the range of int is held at the nearest limit instead
// of being changed by the narrowing cast.
int toneValue(const Value& v) {
    return static_cast<int>(std::clamp<std::int64_t>(v.toInt(), std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

} // namespace

// Takes over the merged image. The layer being replaced stops reporting its histogram here, but
// only if this controller is still its delegate, so another delegate's link is left alone. The new
// layer's delegate is not set here.
void AppController::setStackSlicer(std::shared_ptr<ImageSlicerProjectionBrushLayer> slicer) {
    if (stackSlicer_ && stackSlicer_->histogramDelegate() == this) stackSlicer_->setHistogramDelegate(nullptr);
    stackSlicer_ = std::move(slicer);
}

// Keeps a copy of the control set and points each control at its handler. Any control may be null:
// it is skipped here, and the later code that uses it tests it again.
void AppController::connectToneControls(const ToneControls& controls) {
    tone_ = controls;
    auto hook = [this](DarkDoubleClickSlider* slider, void (AppController::*method)(platform::ui::Control*)) {
        if (slider) slider->setTargetAction(this, method);
    };
    hook(tone_.exposureSlider, &AppController::exposureChanged);
    hook(tone_.contrastSlider, &AppController::contrastChanged);
    hook(tone_.saturationSlider, &AppController::saturationChanged);
    // These four pairings must match those in refreshToneControlsFromStackSlicer(), or a slider
    // would show one tone and change another.
    hook(tone_.blSlider, &AppController::darkLightToneChanged);
    hook(tone_.slSlider, &AppController::lowLightToneChanged);
    hook(tone_.mlSlider, &AppController::mediumLightToneChanged);
    hook(tone_.hlSlider, &AppController::highLightToneChanged);
    if (tone_.histogramMagicWandButton) {
        tone_.histogramMagicWandButton->setTarget(this);
        tone_.histogramMagicWandButton->setAction([this](platform::ui::Control*) { magicWandForLumMinMax(); });
    }
    if (tone_.colorBalanceButton) {
        tone_.colorBalanceButton->setTarget(this);
        tone_.colorBalanceButton->setAction([this](platform::ui::Control*) { colorBalance(); });
    }
}

// A fresh snapshot of the merged image's settings, used both as the undo argument and as the
// copied preset. The keys must stay the same as those setHdrSettings() reads; "version" is written
// for information and is not read back there. Without a merged image the result is an empty Value.
Value AppController::stackSettings() const {
    if (!stackSlicer_) return {};
    const ImageSlicerProjectionBrushLayer& s = *stackSlicer_;
    Value d = Value::dictionary();
    d.set("min", static_cast<unsigned>(s.min()));
    d.set("max", static_cast<unsigned>(s.max()));
    d.set("saturation", s.saturation());
    d.set("exposure", s.exposure());
    d.set("contrast", s.contrast());
    d.set("darkLightTone", s.darkLightTone());
    d.set("lowLightTone", s.lowLightTone());
    d.set("mediumLightTone", s.mediumLightTone());
    d.set("highLightTone", s.highLightTone());
    d.set("version", platform::Bundle::main().infoString("CFBundleShortVersionString"));
    return d;
}

// Applies whichever settings are present and leaves the layer's current value for each absent one,
// so a partial dictionary is accepted. It registers no undo and updates neither the controls nor
// the view: restoreSettings() and pastePreset() do that around it.
void AppController::setHdrSettings(const Value& settings) {
    if (!stackSlicer_ || !settings.isDictionary()) return;
    ImageSlicerProjectionBrushLayer& s = *stackSlicer_;
    // A key that is not a number (or a gain that is not finite) counts as absent.
    auto number = [&](const char* key) -> const Value* {
        const Value& v = settings[key];
        return v.isNumber() ? &v : nullptr;
    };
    // The finite test is made on the float that the setter will receive, so NaN or infinity leaves
    // the current gain in place.
    auto gain = [&](const char* key, void (ImageSlicerProjectionBrushLayer::*set)(float)) {
        if (const Value* v = number(key); v && std::isfinite(v->toFloat())) (s.*set)(v->toFloat());
    };
    auto tone = [&](const char* key, void (ImageSlicerProjectionBrushLayer::*set)(int)) {
        if (const Value* v = number(key)) (s.*set)(toneValue(*v));
    };
    if (const Value* v = number("min")) s.setMin(levelValue(*v));
    if (const Value* v = number("max")) s.setMax(levelValue(*v));
    gain("saturation", &ImageSlicerProjectionBrushLayer::setSaturation);
    gain("exposure", &ImageSlicerProjectionBrushLayer::setExposure);
    gain("contrast", &ImageSlicerProjectionBrushLayer::setContrast);
    tone("darkLightTone", &ImageSlicerProjectionBrushLayer::setDarkLightTone);
    tone("lowLightTone", &ImageSlicerProjectionBrushLayer::setLowLightTone);
    tone("mediumLightTone", &ImageSlicerProjectionBrushLayer::setMediumLightTone);
    tone("highLightTone", &ImageSlicerProjectionBrushLayer::setHighLightTone);
}

void AppController::refreshToneControlsFromStackSlicer() {
    if (!stackSlicer_) return;
    const ImageSlicerProjectionBrushLayer& s = *stackSlicer_;
    if (tone_.histogramView) {
        // The layer holds 16-bit levels and the view 256 steps: 12900 / 256 shows as 50, and 65535
        // as 255. The remainder is lost only in the view; the layer keeps its exact level.
        tone_.histogramView->setLowValue(s.min() / 256);
        tone_.histogramView->setHighValue(s.max() / 256);
    }
    if (tone_.exposureSlider) tone_.exposureSlider->setFloatValue(s.exposure());
    if (tone_.contrastSlider) tone_.contrastSlider->setFloatValue(s.contrast());
    if (tone_.saturationSlider) tone_.saturationSlider->setFloatValue(s.saturation());
    if (tone_.hlSlider) tone_.hlSlider->setIntValue(s.highLightTone());
    if (tone_.mlSlider) tone_.mlSlider->setIntValue(s.mediumLightTone());
    if (tone_.slSlider) tone_.slSlider->setIntValue(s.lowLightTone());
    if (tone_.blSlider) tone_.blSlider->setIntValue(s.darkLightTone());
}

void AppController::toneRedrawMainView() {
    // The controller's own "RefreshMainView" handler redraws the main view.
    platform::NotificationCenter::defaultCenter().post("RefreshMainView", this);
}

// Must be called before the settings change, since the snapshot it registers is whatever the layer
// holds at that moment. An empty key leaves the action unnamed.
void AppController::registerToneUndo(const std::string& actionKey) {
    auto um = undoManager();
    // While an undo is running, restoreSettings() registers the opposite step itself; a second one
    // from here would duplicate it.
    if (!um || um->isUndoing()) return;
    um->registerUndoWithTarget(this, &AppController::restoreSettings, "restoreSettings:", stackSettings());
    if (!actionKey.empty()) um->setActionName(platform::localizedStringForKey(actionKey));
}

// The common path of the tone handlers: mark the project unsaved, record the old settings, apply
// the change, redraw. Without a merged image nothing happens, so the project is not marked as
// changed. Each call registers its own undo step.
template <class Apply> void AppController::toneChanged(const std::string& actionKey, Apply apply) {
    if (!stackSlicer_) return;
    helpState_ = 6;
    // (The help notes are refreshed for this state here.)
    projectNeedsToBeSaved_ = true;
    // Has to precede apply(), or undo would restore the new value instead of the old one.
    registerToneUndo(actionKey);
    apply(*stackSlicer_);
    toneRedrawMainView();
}

// The target of the registered undo steps. If exposure went from 0.5 to 1.0, the undo arrives here
// with 0.5 and first registers the settings holding 1.0, so the step can itself be reversed.
void AppController::restoreSettings(Value settings) {
    if (!stackSlicer_) return;
    // Registered directly rather than through registerToneUndo(), which does nothing during an
    // undo.
    if (auto um = undoManager())
        um->registerUndoWithTarget(this, &AppController::restoreSettings, "restoreSettings:", stackSettings());
    setHdrSettings(settings);
    // The change did not come from the controls, so they have to be brought into line with the
    // layer.
    refreshToneControlsFromStackSlicer();
    toneRedrawMainView();
    histogramNeedsRefresh();
}

void AppController::exposureChanged(platform::ui::Control* sender) {
    if (!sender) return;
    const float v = sender->floatValue();
    toneChanged("ExposureChanged", [v](ImageSlicerProjectionBrushLayer& s) { s.setExposure(v); });
}

void AppController::contrastChanged(platform::ui::Control* sender) {
    if (!sender) return;
    const float v = sender->floatValue();
    toneChanged("ContrastChanged", [v](ImageSlicerProjectionBrushLayer& s) { s.setContrast(v); });
}

void AppController::saturationChanged(platform::ui::Control* sender) {
    if (!sender) return;
    const float v = sender->floatValue();
    toneChanged("SaturationChanged", [v](ImageSlicerProjectionBrushLayer& s) { s.setSaturation(v); });
}

// The four tones are whole numbers, so their handlers read intValue(), where exposure, contrast
// and saturation read floatValue().
void AppController::darkLightToneChanged(platform::ui::Control* sender) {
    if (!sender) return;
    const int v = sender->intValue();
    toneChanged("DarkLightToneChanged", [v](ImageSlicerProjectionBrushLayer& s) { s.setDarkLightTone(v); });
}

void AppController::lowLightToneChanged(platform::ui::Control* sender) {
    if (!sender) return;
    const int v = sender->intValue();
    toneChanged("LowLightToneChanged", [v](ImageSlicerProjectionBrushLayer& s) { s.setLowLightTone(v); });
}

void AppController::mediumLightToneChanged(platform::ui::Control* sender) {
    if (!sender) return;
    const int v = sender->intValue();
    toneChanged("MediumLightToneChanged", [v](ImageSlicerProjectionBrushLayer& s) { s.setMediumLightTone(v); });
}

void AppController::highLightToneChanged(platform::ui::Control* sender) {
    if (!sender) return;
    const int v = sender->intValue();
    toneChanged("HighLightToneChanged", [v](ImageSlicerProjectionBrushLayer& s) { s.setHighLightTone(v); });
}

// Turns the range view's steps into 16-bit levels: 50 becomes 12800, which
// refreshToneControlsFromStackSlicer() divides back to 50, and 255 becomes 65280. The mask keeps
// the low eight bits and does not clamp, so 256 would become 0; pass values from 0 to 255.
void AppController::adjustmentChangedWithLowValue(int lowValue, int highValue) {
    const auto low = static_cast<std::uint16_t>((lowValue & 0xff) * 256);
    const auto high = static_cast<std::uint16_t>((highValue & 0xff) * 256);
    toneChanged("LightAdjustmentChanged", [low, high](ImageSlicerProjectionBrushLayer& s) {
        s.setMin(low);
        s.setMax(high);
    });
}

// The choice of levels belongs to MergeRun; this only hands on the counts and the picture size.
std::pair<int, int> AppController::automaticLevels(const std::array<std::uint64_t, 256>& histogram8, platform::Size size) {
    return MergeRun::automaticLevels(histogram8, size);
}

// Follows the steps of toneChanged(), but also moves the range view, as the new levels come from
// the histogram and not from a control. The levels are worked out from histogram8_ as
// histogramNeedsRefresh() last filled it.
void AppController::magicWandForLumMinMax() {
    if (!stackSlicer_) return;
    helpState_ = 6;
    // (The help notes are refreshed for this state here.)
    projectNeedsToBeSaved_ = true;
    registerToneUndo("LightAdjustmentChanged");
    const auto [low, high] = automaticLevels(histogram8_, stackSlicer_->imageSize());
    if (tone_.histogramView) {
        tone_.histogramView->setLowValue(static_cast<std::uint64_t>(low));
        tone_.histogramView->setHighValue(static_cast<std::uint64_t>(high));
    }
    // The automatic levels are 8-bit steps, scaled here to the layer's 16-bit range: step 10
    // becomes 2560.
    stackSlicer_->setMin(static_cast<std::uint16_t>(low * 256));
    stackSlicer_->setMax(static_cast<std::uint16_t>(high * 256));
    toneRedrawMainView();
}

void AppController::histogramNeedsRefresh() {
    // The merged image calls from inside its curve rebuild, which may run on a render thread: the
    // view and the counts belong to the main thread.
    if (!platform::MainThread::isMainThread()) {
        // The controller may be gone by the time the main loop runs the block. The weak pointer
        // lets the block find that out without keeping the flag alive, and the call is then
        // dropped before this is used.
        std::weak_ptr<bool> alive = alive_;
        platform::MainThread::async([this, alive] {
            if (auto a = alive.lock(); a && *a) histogramNeedsRefresh();
        });
        return;
    }
    if (!stackSlicer_) return;
    std::vector<std::uint32_t> counts(histogram_.size());
    // The layer takes 32-bit counts, so the number of pixels at one level must fit in 32 bits.
    for (std::size_t i = 0; i < histogram_.size(); ++i) counts[i] = static_cast<std::uint32_t>(histogram_[i]);
    const std::vector<std::uint32_t> mapped = stackSlicer_->histogramUpdate(counts);
    // The loop below adds to the bins, so counts left from the previous refresh would otherwise
    // pile up.
    histogram8_.fill(0);
    // Gathers 256 neighbouring levels into each bin: level 12900 lands in bin 50. The 65536 limit
    // keeps the index at 255 or below however long the returned vector is, and a shorter one
    // leaves the remaining bins at zero.
    for (std::size_t i = 0; i < mapped.size() && i < 65536; ++i) histogram8_[i / 256] += mapped[i];
    if (tone_.histogramView) {
        std::vector<std::int32_t> bins(256);
        for (int i = 0; i < 256; ++i) bins[i] = static_cast<std::int32_t>(histogram8_[i]);
        tone_.histogramView->setPixelArray(bins);
    }
}

// The preset is a snapshot, so later tone changes do not alter it. Without a merged image the
// preset copied earlier is kept.
void AppController::copyPreset() {
    if (!stackSlicer_) return;
    preset_ = stackSettings();
}

// The missing preset is tested first, so the alert appears even when there is no merged image;
// with a preset but no image the call ends silently.
void AppController::pastePreset() {
    if (preset_.isNull()) {
        runLocalizedAlertPanel("Sorry", "NoPresetToPaste", "Ok");
        return;
    }
    if (!stackSlicer_) return;
    projectNeedsToBeSaved_ = true;
    // Records the settings about to be overwritten, so one undo takes back the whole preset.
    registerToneUndo("PastePreset");
    setHdrSettings(preset_);
    refreshToneControlsFromStackSlicer();
    toneRedrawMainView();
}

bool AppController::canCopyPreset() const { return stackSlicer_ != nullptr; }

// Tests the same two conditions as pastePreset(), so a true answer means a paste would go through;
// keep the two in step.
bool AppController::canPastePreset() const { return !preset_.isNull() && stackSlicer_ != nullptr; }

void AppController::colorBalance() { bwBalance_ = !bwBalance_; }

} // namespace tonkara
