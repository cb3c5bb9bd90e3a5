/*
 * Ties one slider to the quantity of a curve layer. Slider actions and undo steps both end in
 * applyQuantity, which registers the old amount, settles the new one, hands it to the layer and
 * posts the notifications. The layer's amount is the one that counts; the slider or the range's
 * numbers stand in when there is no layer. Loading a description sets layer and slider directly,
 * without undo or notification.
 */
#include "app/classes/brushes/ui/BrushQuantityController.h"

#include "app/classes/brushes/BrushCurveLayer.h"
#include "app/classes/brushes/ui/BrushTextField.h"
#include "app/classes/view/DarkDoubleClickSlider.h"

#include "platform/foundation/Localization.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

// The range fills in the order minimum, maximum, new layer value, double-click value: {0, 2, 1.5,
// 1} runs from 0 to 2, starts at 1.5 without a layer and returns to 1.
BrushQuantityController::BrushQuantityController(SliderRange range) : range_(range) {}

// The shared panel can outlive the controller, so its slider must not keep this target.
BrushQuantityController::~BrushQuantityController() { disconnectControl(quantitySlider_); }

BrushCurveLayer* BrushQuantityController::curveLayer() const { return dynamic_cast<BrushCurveLayer*>(brushLayer().get()); }

std::shared_ptr<View> BrushQuantityController::blockContentView() {
    if (view_) return view_;
    view_ = std::make_shared<View>(makeRect(0, 0, 0, 36));

    BrushTextField* label = titleFieldForString(localizedStringForKey("Amount"));
    label->setFrameOrigin({6, 12});
    view_->addSubview(label);

    auto* slider = new DarkDoubleClickSlider(makeRect(76, 12, 112, 12));
    slider->setControlSize(ControlSize::Mini);
    slider->setContinuous(true);
    slider->setMinValue(range_.minimum);
    slider->setMaxValue(range_.maximum);
    const BrushCurveLayer* layer = curveLayer();
    slider->setDoubleValue(layer ? layer->quantity() : range_.newLayerValue);
    slider->setDefaultValue(range_.doubleClickValue);
    slider->setTargetAction(this, static_cast<void (BrushQuantityController::*)(Control*)>(
                                      &BrushQuantityController::quantitySliderChanged));
    view_->addSubview(slider);
    quantitySlider_ = slider;
    return view_;
}

void BrushQuantityController::quantitySliderChanged(Control*) { applyQuantity(nullptr); }

void BrushQuantityController::quantitySliderChanged(Value number) { applyQuantity(&number); }

void BrushQuantityController::applyQuantity(const Value* number) {
    BrushCurveLayer* layer = curveLayer();
    // Asks the layer first, because the slider already shows the new amount when its action
    // arrives.
    const double previous = layer ? layer->quantity() : (quantitySlider_ ? quantitySlider_->doubleValue() : range_.newLayerValue);
    registerUndo(this, static_cast<void (BrushQuantityController::*)(Value)>(&BrushQuantityController::quantitySliderChanged),
                 "quantitySliderChanged:", Value(previous), "BrushQuantityChanged");
    if (number && number->isNumber() && quantitySlider_) quantitySlider_->setDoubleValue(number->toDouble());
    // Without a panel an undo still applies its number.
    const double value = quantitySlider_ ? quantitySlider_->doubleValue()
                                         : (number && number->isNumber() ? number->toDouble() : previous);
    if (layer) {
        // The cache is cleared after the new amount is set, so renders made with the old one are
        // not reused.
        layer->setQuantity(static_cast<float>(value));
        layer->cleanCache();
    }
    postChangeNotifications();
}

Value BrushQuantityController::brushDescription() const {
    Value d = BrushRetouchController::brushDescription();
    const BrushCurveLayer* layer = curveLayer();
    d.set("Quantity", Value(layer ? layer->quantity() : static_cast<float>(range_.newLayerValue)));
    return d;
}

void BrushQuantityController::loadBrushDescription(const Value& description) {
    BrushRetouchController::loadBrushDescription(description);
    // Without a numeric "Quantity" the layer and slider keep their amounts, though the base part
    // is already restored.
    if (!description["Quantity"].isNumber()) return;
    const float quantity = description["Quantity"].toFloat();
    if (BrushCurveLayer* layer = curveLayer()) {
        layer->setQuantity(quantity);
        layer->cleanCache();
    }
    if (quantitySlider_) quantitySlider_->setDoubleValue(quantity);
}

} // namespace tonkara
