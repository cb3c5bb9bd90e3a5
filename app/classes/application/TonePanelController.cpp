/*
 * Connects the tone controls to the merged image's settings. A user's change goes from a control's
 * action to change, which records the old settings for undo, edits a copy, hands it to the image
 * and redraws; restoreSettings plays such a record back and registers the opposite one. The merge
 * adds tile counts to histogram_ and histogram8_. After that histogramNeedsRefresh rebuilds
 * histogram8_ from histogram_ through the image's tone curve, and the automatic levels are
 * computed from histogram8_.
 */
#include "app/classes/application/TonePanelController.h"
#include "app/classes/imaging/MergeRun.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/view/DarkDoubleClickSlider.h"
#include "app/classes/view/HistogramRangeView.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/imaging/PXHDRProcessor.h"
#include "app/classes/application/base/TonkUndoManager.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tonkara {

using platform::Value;

// A slider of the panel: the setting it shows, where the controls keep it, and the name of the
// undo step of its change.
struct TonePanelController::Slider {
    const char* key;
    // A pointer to member lets one static table serve each instance: controls_.*control finds that
    // instance's slider, which may be null.
    DarkDoubleClickSlider* Controls::*control;
    const char* undoKey;
};

const std::array<TonePanelController::Slider, 7>& TonePanelController::sliders() {
    // Each key here must also be a name in ToneSettings::keys(), or settingKey throws as soon as
    // the slider is refreshed or moved.
    static const std::array<Slider, 7> table{{
        {"exposure", &Controls::exposureSlider, "ExposureChanged"},
        {"contrast", &Controls::contrastSlider, "ContrastChanged"},
        {"saturation", &Controls::saturationSlider, "SaturationChanged"},
        {"darkLightTone", &Controls::blSlider, "DarkLightToneChanged"},
        {"lowLightTone", &Controls::slSlider, "LowLightToneChanged"},
        {"mediumLightTone", &Controls::mlSlider, "MediumLightToneChanged"},
        {"highLightTone", &Controls::hlSlider, "HighLightToneChanged"},
    }};
    return table;
}

const TonePanelController::Slider* TonePanelController::slider(std::string_view key) {
    for (const Slider& s : sliders())
        if (key == s.key) return &s;
    return nullptr;
}

namespace {

// A missing name is a mismatch between the two tables, hence a logic_error and not a silent skip.
const ToneSettings::Key& settingKey(std::string_view name) {
    for (const ToneSettings::Key& k : ToneSettings::keys())
        if (name == k.name) return k;
    throw std::logic_error("no tone setting named " + std::string(name));
}

// A slider's value as its setting's number: a float for a gain, an int for a light tone.
Value sliderValue(const ToneSettings::Key& key, const platform::ui::Control& slider) {
    return key.kind() == ToneSettings::Kind::Gain ? Value(slider.floatValue()) : Value(slider.intValue());
}

} // namespace

TonePanelController::TonePanelController(Application application) : app_(std::move(application)) {}

// A refresh queued by histogramNeedsRefresh may still be waiting on the main loop; ending the
// token makes it return without touching this object.
TonePanelController::~TonePanelController() { alive_.end(); }

ImageSlicerProjectionBrushLayer* TonePanelController::image() const {
    return app_.mergedImage ? app_.mergedImage() : nullptr;
}

void TonePanelController::connect(const Controls& controls) {
    controls_ = controls;
    for (const Slider& s : sliders()) {
        DarkDoubleClickSlider* control = controls_.*s.control;
        if (!control) continue;
        control->setTarget(app_.actionTarget);
        // The captured key points at a string literal in the static table, so it outlives the
        // action.
        control->setAction([this, key = s.key](platform::ui::Control* sender) { sliderChanged(key, sender); });
    }
    if (controls_.histogramMagicWandButton) {
        controls_.histogramMagicWandButton->setTarget(app_.actionTarget);
        controls_.histogramMagicWandButton->setAction([this](platform::ui::Control*) { magicWandForLumMinMax(); });
    }
    if (controls_.colorBalanceButton) {
        controls_.colorBalanceButton->setTarget(app_.actionTarget);
        controls_.colorBalanceButton->setAction([this](platform::ui::Control*) { colorBalance(); });
    }
}

void TonePanelController::enableControls(bool listed) {
    for (const Slider& s : sliders())
        if (DarkDoubleClickSlider* control = controls_.*s.control) control->setEnabled(listed);
    if (controls_.colorBalanceButton) controls_.colorBalanceButton->setEnabled(listed);
    if (controls_.histogramMagicWandButton) controls_.histogramMagicWandButton->setHidden(!listed);
}

// ---- settings of the merged image

Value TonePanelController::stackSettings() const {
    const ImageSlicerProjectionBrushLayer* s = image();
    if (!s) return {};
    Value d = s->toneSettings().dictionary();
    d.set("version", platform::Bundle::main().infoString("CFBundleShortVersionString"));
    return d;
}

void TonePanelController::setHdrSettings(const Value& settings) {
    ImageSlicerProjectionBrushLayer* s = image();
    if (!s || !settings.isDictionary()) return;
    // Starting from the image's current settings lets a partial dictionary leave the other
    // settings as they are, and the image is handed the result once.
    ToneSettings t = s->toneSettings();
    t.apply(settings);
    s->setToneSettings(t);
}

void TonePanelController::refreshControls() {
    const ImageSlicerProjectionBrushLayer* s = image();
    if (!s) return;
    const ToneSettings t = s->toneSettings();
    // Levels are stored on a 16-bit scale and shown on an 8-bit one: 25600 puts the handle at 100.
    showLevels(t.min / 256, t.max / 256);
    for (const Slider& entry : sliders()) {
        DarkDoubleClickSlider* control = controls_.*entry.control;
        if (!control) continue;
        const ToneSettings::Key& key = settingKey(entry.key);
        const Value v = key.value(t);
        if (key.kind() == ToneSettings::Kind::Gain) control->setFloatValue(v.toFloat());
        else control->setIntValue(static_cast<int>(v.toInt()));
    }
}

void TonePanelController::redraw() {
    if (app_.redrawMainView) app_.redrawMainView();
}

void TonePanelController::showLevels(int low, int high) {
    if (!controls_.histogramView) return;
    controls_.histogramView->setLowValue(static_cast<std::uint64_t>(low));
    controls_.histogramView->setHighValue(static_cast<std::uint64_t>(high));
}

// Has to run before the settings change, because it records what stackSettings returns at that
// moment. During an undo it does nothing; restoreSettings registers its inverse by itself.
void TonePanelController::registerUndo(const std::string& actionKey) {
    auto um = app_.undoManager ? app_.undoManager() : nullptr;
    if (!um || um->isUndoing()) return;
    um->registerUndoWithTarget(this, &TonePanelController::restoreSettings, "restoreSettings:", stackSettings());
    if (!actionKey.empty()) um->setActionName(platform::localizedStringForKey(actionKey));
}

// The edit works on a copy, and the image gets the finished settings in one call. The undo record
// is taken first, so it holds the state before the edit.
void TonePanelController::change(const std::string& actionKey, const std::function<void(ToneSettings&)>& edit) {
    ImageSlicerProjectionBrushLayer* s = image();
    if (!s) return;
    // Setting the help state refreshes the notes.
    if (app_.setHelpState) app_.setHelpState(6);
    if (app_.projectChanged) app_.projectChanged();
    registerUndo(actionKey);
    ToneSettings t = s->toneSettings();
    edit(t);
    s->setToneSettings(t);
    redraw();
}

// The current settings are registered before they are replaced. During an undo that record lands
// on the redo stack, and during a redo on the undo stack. No action name is set, since the manager
// carries the name of the replayed group over.
void TonePanelController::restoreSettings(Value settings) {
    if (!image()) return;
    if (auto um = app_.undoManager ? app_.undoManager() : nullptr)
        um->registerUndoWithTarget(this, &TonePanelController::restoreSettings, "restoreSettings:", stackSettings());
    setHdrSettings(settings);
    refreshControls();
    redraw();
    histogramNeedsRefresh();
}

void TonePanelController::sliderChanged(std::string_view key, platform::ui::Control* sender) {
    const Slider* entry = slider(key);
    if (!sender || !entry) return;
    const ToneSettings::Key& setting = settingKey(entry->key);
    const Value v = sliderValue(setting, *sender);
    // Capturing by reference works because change runs the edit before it returns.
    change(entry->undoKey, [&](ToneSettings& t) { setting.setValue(t, v); });
}

void TonePanelController::adjustmentChanged(int lowValue, int highValue) {
    // The mask keeps the product within 16 bits: 200 becomes 51200 and 255 becomes 65280, while
    // 256 would wrap to 0.
    const auto low = static_cast<std::uint16_t>((lowValue & 0xff) * 256);
    const auto high = static_cast<std::uint16_t>((highValue & 0xff) * 256);
    change("LightAdjustmentChanged", [low, high](ToneSettings& t) {
        t.min = low;
        t.max = high;
    });
}

// ---- levels and histograms

void TonePanelController::magicWandForLumMinMax() {
    ImageSlicerProjectionBrushLayer* s = image();
    if (!s) return;
    // The levels come from the counts as displayed, so after a tone change they follow the mapped
    // histogram and not the raw merge counts.
    const auto [low, high] = automaticLevels(histogram8_, s->imageSize());
    change("LightAdjustmentChanged", [&](ToneSettings& t) {
        // The handles move before the image takes the levels.
        showLevels(low, high);
        t.min = static_cast<std::uint16_t>(low * 256);
        t.max = static_cast<std::uint16_t>(high * 256);
    });
}

void TonePanelController::autoStretchHistogramForSlicer(ImageSlicer& image) const {
    MergeRun::applyAutomaticLevels(image, histogram8_);
}

void TonePanelController::showHistogram8() {
    if (!controls_.histogramView) return;
    std::vector<std::int32_t> bins(256);
    for (std::size_t i = 0; i < 256; ++i) bins[i] = static_cast<std::int32_t>(histogram8_[i]);
    controls_.histogramView->setPixelArray(bins);
}

void TonePanelController::histogramNeedsRefresh() {
    // The merged image calls from inside its curve rebuild, which may run on a render thread: the
    // view and the counts belong to the main thread.
    if (!platform::MainThread::isMainThread()) {
        // The watcher is taken before queueing, and the block asks it before using this, since the
        // controller may be gone by the time the block runs.
        const auto alive = alive_.watcher();
        platform::MainThread::async([this, alive] {
            if (alive.alive()) histogramNeedsRefresh();
        });
        return;
    }
    const ImageSlicerProjectionBrushLayer* s = image();
    if (!s) return;
    std::vector<std::uint32_t> counts(histogram_.size());
    for (std::size_t i = 0; i < histogram_.size(); ++i) counts[i] = static_cast<std::uint32_t>(histogram_[i]);
    const std::vector<std::uint32_t> mapped = s->histogramUpdate(counts);
    // Rebuilt from the untouched merge counts each time; mapping the previous result again would
    // apply the curve twice.
    histogram8_.fill(0);
    // Each run of 256 levels falls into one bin: level 1000 goes to bin 3 and 65535 to bin 255.
    // The 65536 limit keeps the index inside histogram8_ even if more levels come back.
    for (std::size_t i = 0; i < mapped.size() && i < 65536; ++i) histogram8_[i / 256] += mapped[i];
    showHistogram8();
}

// ---- the merge run

void TonePanelController::mergeStarted(bool resetSliders) {
    // addMergeHistogram only adds, so counts left from an earlier merge would mix into the new
    // one. Filling keeps the 65536 bins in place.
    std::fill(histogram_.begin(), histogram_.end(), 0);
    histogram8_.fill(0);
    showLevels(0, 255);
    if (resetSliders) showNeutralSettings();
}

void TonePanelController::showNeutralSettings() {
    // A default-constructed ToneSettings defines what neutral means. Only the sliders are set
    // here; the merged image is not touched.
    const ToneSettings neutral;
    for (const Slider& entry : sliders())
        if (DarkDoubleClickSlider* control = controls_.*entry.control)
            control->setDoubleValue(settingKey(entry.key).value(neutral).toDouble());
}

void TonePanelController::takeDoubleClickDefaults() {
    for (const Slider& entry : sliders())
        if (DarkDoubleClickSlider* control = controls_.*entry.control) control->setDefaultValue(control->doubleValue());
}

void TonePanelController::documentReset() {
    showNeutralSettings();
    std::fill(histogram_.begin(), histogram_.end(), 0);
    histogram8_.fill(0);
    if (controls_.histogramView) controls_.histogramView->setPixelArray({});
}

void TonePanelController::addMergeHistogram(const platform::Bytes& counts) {
    MergeRun::addHistogram(counts, histogram_, histogram8_);
    showHistogram8();
}

void TonePanelController::mergedImageReady(const Value& projectSettings) {
    ImageSlicerProjectionBrushLayer* s = image();
    if (!s) return;
    // Neither branch registers an undo step. A value that is neither null nor a dictionary is
    // ignored by setHdrSettings, and the controls then show the image's own settings.
    if (!projectSettings.isNull()) {
        setHdrSettings(projectSettings);
        refreshControls();
    } else {
        const auto [low, high] = automaticLevels(histogram8_, s->imageSize());
        showLevels(low, high);
        ToneSettings t = s->toneSettings();
        t.min = static_cast<std::uint16_t>(low * 256);
        t.max = static_cast<std::uint16_t>(high * 256);
        // Here the values flow from the sliders to the image, the reverse of refreshControls, so a
        // new merge keeps the look the user has set. A setting whose slider is null keeps the
        // image's value.
        for (const Slider& entry : sliders())
            if (const DarkDoubleClickSlider* control = controls_.*entry.control) {
                const ToneSettings::Key& key = settingKey(entry.key);
                key.setValue(t, sliderValue(key, *control));
            }
        s->setToneSettings(t);
    }
    if (controls_.histogramView) {
        controls_.histogramView->setDelegate(app_.rangeDelegate);
        controls_.histogramView->setNeedsDisplay(true);
    }
}

// ---- presets

void TonePanelController::copyPreset() {
    if (!image()) return;
    // Nothing in this class clears preset_, documentReset included, so a preset can be carried
    // from one merged image to the next.
    preset_ = stackSettings();
}

void TonePanelController::pastePreset() {
    // Tested before the image, so the alert appears even when no image is open.
    if (preset_.isNull()) {
        runLocalizedAlertPanel("Sorry", "NoPresetToPaste", "Ok");
        return;
    }
    if (!image()) return;
    if (app_.projectChanged) app_.projectChanged();
    // Taken before the preset is applied, so that undo returns to the settings it replaced. The
    // sliders need a refresh afterwards because the new values did not come from them.
    registerUndo("PastePreset");
    setHdrSettings(preset_);
    refreshControls();
    redraw();
}

bool TonePanelController::canCopyPreset() const { return image() != nullptr; }

bool TonePanelController::canPastePreset() const { return !preset_.isNull() && image() != nullptr; }

} // namespace tonkara
