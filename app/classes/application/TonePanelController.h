#pragma once
// The tone concern of the application controller: the tone panel's controls and the merged
// image's tone settings as the panel changes them, with the undo of every change; presets; the
// black and white levels and their automatic setting; the merge histogram and the display
// histogram mapped through the tone curve; the colour-balance switch. The controller owns one and
// forwards its tone operations to it.
//
// The settings belong to the merged image; the sliders and the range view's handles only mirror
// them. Every setting is reached through ToneSettings' key table: the panel's own table below only
// adds, per slider, the control that shows it and the name of its undo step.
//
// Main thread only; histogramNeedsRefresh may be called from any thread and comes back to the
// main thread itself. Controls are not owned (the window owns them; any may be null).
#include "app/classes/imaging/ToneSettings.h"

#include "platform/foundation/LifeToken.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ui {
class Button;
class Control;
}

namespace tonkara {

class AdjustmentView;
class AdjustmentViewProtocol;
class DarkDoubleClickSlider;
class ImageSlicer;
class ImageSlicerProjectionBrushLayer;
class TonkUndoManager;

class TonePanelController {
public:
    // The tone panel's controls.
    struct Controls {
        DarkDoubleClickSlider* exposureSlider = nullptr;
        DarkDoubleClickSlider* contrastSlider = nullptr;
        DarkDoubleClickSlider* saturationSlider = nullptr;
        DarkDoubleClickSlider* hlSlider = nullptr;  // high light tone
        DarkDoubleClickSlider* mlSlider = nullptr;  // medium
        DarkDoubleClickSlider* slSlider = nullptr;  // low
        DarkDoubleClickSlider* blSlider = nullptr;  // dark
        AdjustmentView* histogramView = nullptr;
        platform::ui::Button* histogramMagicWandButton = nullptr;
        platform::ui::Control* colorBalanceButton = nullptr;
    };

    // What the panel needs of its application. Every member may be empty.
    struct Application {
        // The merged image (nullptr without one).
        std::function<ImageSlicerProjectionBrushLayer*()> mergedImage;
        std::function<std::shared_ptr<TonkUndoManager>()> undoManager;
        // The help notes' state (6 after a tone edit) and the unsaved-changes flag.
        std::function<void(std::int64_t)> setHelpState;
        std::function<void()> projectChanged;
        // The main view shows the new settings.
        std::function<void()> redrawMainView;
        // What the controls' actions are sent to and the range view's delegate (not owned).
        void* actionTarget = nullptr;
        AdjustmentViewProtocol* rangeDelegate = nullptr;
    };

    explicit TonePanelController(Application application);
    ~TonePanelController();
    TonePanelController(const TonePanelController&) = delete;
    TonePanelController& operator=(const TonePanelController&) = delete;

    // Keeps the controls and hooks the sliders, the magic wand and the colour-balance button to
    // their actions.
    void connect(const Controls& controls);
    // Enables the sliders and the colour-balance button, and shows the magic wand, only when
    // photographs are listed.
    void enableControls(bool listed);

    // ---- settings of the merged image
    // A new dictionary of the nine settings and "version" (Null without a merged image).
    platform::Value stackSettings() const;
    // Applies the keys present (ToneSettings::apply) as one change; nothing without a merged image.
    void setHdrSettings(const platform::Value& settings);
    // Undo and redo: registers the inverse, applies, refreshes the controls, redraws, recomputes
    // the display histogram.
    void restoreSettings(platform::Value settings);
    // The action of the slider of the setting `key` (a ToneSettings key): the sender's value, as a
    // float for a gain and an int for a light tone, becomes the merged image's setting, undoably.
    void sliderChanged(std::string_view key, platform::ui::Control* sender);
    // The range view's handles (8-bit levels): black level low x 256, white level high x 256.
    void adjustmentChanged(int lowValue, int highValue);
    // The sliders and handles show the merged image's settings.
    void refreshControls();

    // ---- levels and histograms
    // The magic wand: automatic levels from histogram8 as it is now, undoably.
    void magicWandForLumMinMax();
    // The image's black and white levels from histogram8 (automaticLevels), nothing else.
    void autoStretchHistogramForSlicer(ImageSlicer& image) const;
    // Maps the merge histogram through the merged image's tone curve into histogram8 and the
    // range view.
    void histogramNeedsRefresh();
    // Pixels per 16-bit luminance level of the merged image (65536) and per 8-bit level (256):
    // histogram8 holds the display histogram after each tone change.
    std::vector<std::uint64_t>& histogram() { return histogram_; }
    std::array<std::uint64_t, 256>& histogram8() { return histogram8_; }

    // ---- the merge run
    // A merge begins: both histograms emptied, the handles at 0 and 255, the sliders back at the
    // neutral settings when `resetSliders`.
    void mergeStarted(bool resetSliders);
    // One tile's histogram (unsigned 64-bit counts, one per 16-bit level) added to both
    // histograms; the range view shows the sum so far.
    void addMergeHistogram(const platform::Bytes& counts);
    // Each slider's current value becomes the value its double click puts back.
    void takeDoubleClickDefaults();
    // The document is emptied: the sliders at the neutral settings (exposure 1, contrast 0,
    // saturation 1, the light tones 0), both histograms emptied and the range view without data.
    void documentReset();
    // The merged image is open: it takes a reopened project's settings when there are any, else
    // the automatic levels over histogram8 and the sliders' values; the range view gets its
    // delegate.
    void mergedImageReady(const platform::Value& projectSettings);

    // ---- presets and the colour balance
    void copyPreset();
    // Without a preset: the "NoPresetToPaste" alert and nothing else.
    void pastePreset();
    bool canCopyPreset() const;
    bool canPastePreset() const;
    // The colour-balance button: toggles bwBalance, which nothing renders.
    void colorBalance() { bwBalance_ = !bwBalance_; }
    bool bwBalance() const { return bwBalance_; }

private:
    struct Slider;
    static const std::array<Slider, 7>& sliders();
    static const Slider* slider(std::string_view key);
    void showNeutralSettings();
    ImageSlicerProjectionBrushLayer* image() const;
    void registerUndo(const std::string& actionKey);
    void change(const std::string& actionKey, const std::function<void(ToneSettings&)>& edit);
    void redraw();
    void showLevels(int low, int high);
    void showHistogram8();

    Application app_;
    Controls controls_;
    platform::Value preset_;
    bool bwBalance_ = false;
    std::vector<std::uint64_t> histogram_ = std::vector<std::uint64_t>(65536, 0);
    std::array<std::uint64_t, 256> histogram8_{};
    platform::LifeToken alive_;
};

} // namespace tonkara
