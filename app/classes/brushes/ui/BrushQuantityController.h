#pragma once
// The brush kinds with one Amount slider (exposure, contrast, saturation): the slider edits the
// quantity of the kind's curve layer; each change registers the previous amount as its undo step
// (which so gives redo) and posts both notifications. The kinds differ only in their numbers.
#include "app/classes/brushes/ui/BrushRetouchController.h"

#include "platform/foundation/Value.h"

#include <memory>

namespace platform::ui {
class Control;
}

namespace tonkara {

class BrushCurveLayer;
class DarkDoubleClickSlider;

class BrushQuantityController : public BrushRetouchController {
public:
    // The numbers of a kind's Amount slider.
    struct SliderRange {
        double minimum, maximum;
        double newLayerValue;   // shown before a layer is set (a new layer's amount)
        double doubleClickValue;
    };

    ~BrushQuantityController() override;

    // The panel, built on the first call: 0 x 36 with the "Amount" label at (6, 12, 64, 14) and
    // the slider at (76, 12, 112, 12) starting at the layer's amount.
    std::shared_ptr<platform::ui::View> blockContentView() override;

    // The slider's action: sender the slider (or any control: the slider's value is applied).
    void quantitySliderChanged(platform::ui::Control* sender);
    // The undo and redo step: a number is shown by the slider first, then applied; any other
    // value applies the slider's value.
    void quantitySliderChanged(platform::Value number);

    // The base entry plus "Quantity" (the layer's amount).
    platform::Value brushDescription() const override;
    // The base restore, then "Quantity" becomes the layer's amount and the slider's value.
    void loadBrushDescription(const platform::Value& description) override;

    // The slider (nullptr before the panel is built).
    DarkDoubleClickSlider* quantitySlider() const { return quantitySlider_; }
    const SliderRange& sliderRange() const { return range_; }

protected:
    explicit BrushQuantityController(SliderRange range);

private:
    // The layer as the curve layer the amount lives in (nullptr without one).
    BrushCurveLayer* curveLayer() const;
    void applyQuantity(const platform::Value* number);

    SliderRange range_;
    std::shared_ptr<platform::ui::View> view_;
    DarkDoubleClickSlider* quantitySlider_ = nullptr; // a child of view_
};

} // namespace tonkara
