#pragma once
// The exposure-blending brush: its panel chooses which bracketed photograph the layer paints back
// in (the Layer pop-up) and tones that photograph (exposure, contrast and saturation sliders). The
// tone lives in the layer's private projection of the photograph; the sliders show and edit it.
// Choosing and toning register their previous value as undo, which so gives redo.
#include "app/classes/brushes/ui/BrushRetouchController.h"
#include "app/classes/imaging/StackObject.h"

#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::ui {
class Control;
}

namespace tonkara {

class BrushExposureBlendingLayer;
class DarkDoubleClickSlider;
class DarkPopupButton;
class ImageSlicerProjection;

class BrushExposureBlendingController : public BrushRetouchController {
public:
    using StackObjectList = std::vector<std::shared_ptr<StackObject>>;

    BrushExposureBlendingController();
    ~BrushExposureBlendingController() override;

    std::string className() const override { return "BrushExposureBlendingController"; }
    std::shared_ptr<BrushLayer> newBrushLayer() const override;

    // The panel, built on the first call (0 x 102: the three sliders under the Layer pop-up). The
    // pop-up lists the photographs, the middle one (index count / 2) is chosen and applied to the
    // layer without undo or notification; an empty list leaves the pop-up disabled.
    std::shared_ptr<platform::ui::View> blockContentView() override;

    // Rebuilds the pop-up for a new list: the chosen photograph (the same object) stays chosen at
    // its new index; when the list lacks it nothing is chosen and the pop-up is disabled.
    using BrushRetouchController::reloadData;
    void reloadData(const StackObjectList& list);

    // The pop-up's action (`sender` the pop-up) or a program choice (`sender` nullptr: no undo,
    // no notification): applies the pop-up's selected photograph.
    void bracketedImageChanged(platform::ui::Control* sender);
    // The undo and redo step: a photograph index (-1 or an index outside the list chooses none).
    void bracketedImageChanged(platform::Value index);

    // The sliders' actions, and their undo and redo steps with the previous value as a number.
    // Without a chosen photograph only the slider moves; the value applies when one is chosen.
    void exposureSliderChanged(platform::ui::Control* sender);
    void exposureSliderChanged(platform::Value value);
    void contrastSliderChanged(platform::ui::Control* sender);
    void contrastSliderChanged(platform::Value value);
    void saturationSliderChanged(platform::ui::Control* sender);
    void saturationSliderChanged(platform::Value value);

    // The base entry plus "Exposure", "Contrast", "Saturation" (the chosen photograph's tone, 0
    // without one) and "Selection" (the chosen index, -1 for none).
    platform::Value brushDescription() const override;
    // The base restore, then the photograph "Selection" (none when -1 or not an index of the
    // list: the pop-up is then disabled) with its "Exposure", "Contrast" and "Saturation", shown
    // by the sliders. No undo, no notification.
    void loadBrushDescription(const platform::Value& description) override;

    // The layer's private projection of the chosen photograph; nullptr when none is chosen.
    std::shared_ptr<ImageSlicerProjection> imageSlicer() const;

    const StackObjectList& stackObjectList() const { return stackObjectList_; }
    // Stores a copy of the list (set before the block is built).
    void setStackObjectList(const StackObjectList& list) { stackObjectList_ = list; }

    // ---- state and controls (nullptr before the panel is built)
    // Index of the chosen photograph in the list, -1 for none.
    std::int64_t selection() const { return selection_; }
    DarkPopupButton* popupButton() const { return popupButton_; }
    DarkDoubleClickSlider* exposureSlider() const { return exposureSlider_; }
    DarkDoubleClickSlider* contrastSlider() const { return contrastSlider_; }
    DarkDoubleClickSlider* saturationSlider() const { return saturationSlider_; }

private:
    enum class Tone { Exposure, Contrast, Saturation };
    struct ToneInfo {
        const char* selector;
        const char* undoKey;
    };
    static ToneInfo info(Tone tone);

    BrushExposureBlendingLayer* blendingLayer() const;
    DarkDoubleClickSlider* slider(Tone tone) const;
    void toneChanged(Tone tone, const platform::Value* number);
    void chooseSelection(bool withSender, const platform::Value* number);
    // Gives the layer the photograph at selection_ (a valid index) toned with exposure, contrast
    // and saturation `tones`.
    void applySelection(const double tones[3]);
    // Nothing chosen: the layer loses its photograph and the pop-up is disabled.
    void dropSelection();
    void fillPopup();

    StackObjectList stackObjectList_;
    std::shared_ptr<platform::ui::View> view_;
    DarkPopupButton* popupButton_ = nullptr;          // children of view_
    DarkDoubleClickSlider* exposureSlider_ = nullptr;
    DarkDoubleClickSlider* contrastSlider_ = nullptr;
    DarkDoubleClickSlider* saturationSlider_ = nullptr;
    std::int64_t selection_ = -1;
    // Each slider's value after its last change: the undo value while no photograph is chosen.
    double shownTone_[3] = {1, 0, 1};
};

} // namespace tonkara
