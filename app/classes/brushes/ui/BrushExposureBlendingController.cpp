/*
 * Lets the user pick one photograph of a stack and tone it, writing both into the brush's blending
 * layer. Pop-up choices, list reloads and index undo steps meet in chooseSelection; slider moves
 * and their undo steps meet in toneChanged. Where undo applies, the old value is registered before
 * the new one is stored. selection_ is an index into stackObjectList_, from which the pop-up is
 * filled, so list, pop-up and index have to change together. loadBrushDescription bypasses both
 * paths and sets pop-up, sliders and layer itself.
 */
#include "app/classes/brushes/ui/BrushExposureBlendingController.h"

#include "app/classes/brushes/BrushExposureBlendingLayer.h"
#include "app/classes/brushes/ui/BrushTextField.h"
#include "app/classes/view/DarkDoubleClickSlider.h"
#include "app/classes/view/DarkPopupButton.h"
#include "app/classes/view/VerticalLine.h"

#include "platform/foundation/Localization.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {

using Controller = BrushExposureBlendingController;
using ValueStep = void (Controller::*)(Value);
using ControlAction = void (Controller::*)(Control*);

// `value` is both the starting position and the double-click default. loadBrushDescription falls
// back on that default for a tone its description lacks, so changing it also changes how such
// descriptions load.
DarkDoubleClickSlider* makeSlider(View& panel, double y, double minimum, double maximum, double value) {
    auto* slider = new DarkDoubleClickSlider(makeRect(76, y, 112, 12));
    slider->setControlSize(ControlSize::Mini);
    slider->setMinValue(minimum);
    slider->setMaxValue(maximum);
    slider->setDoubleValue(value);
    slider->setDefaultValue(value);
    panel.addSubview(slider);
    return slider;
}

void addLabel(View& panel, const std::string& key, double y) {
    BrushTextField* label = BrushRetouchController::titleFieldForString(localizedStringForKey(key));
    label->setFrameOrigin({6, y});
    panel.addSubview(label);
}

} // namespace

BrushExposureBlendingController::BrushExposureBlendingController() = default;

// The panel is handed out as a shared pointer and can outlive the controller, so its controls must
// drop their target. The pointers are null if the panel was never built, which disconnectControl
// accepts.
BrushExposureBlendingController::~BrushExposureBlendingController() {
    for (Control* c : std::initializer_list<Control*>{popupButton_, exposureSlider_, contrastSlider_, saturationSlider_})
        disconnectControl(c);
}

std::shared_ptr<BrushLayer> BrushExposureBlendingController::newBrushLayer() const {
    return std::make_shared<BrushExposureBlendingLayer>();
}

// Gives nullptr both without a layer and with a layer of another class, so callers need one test.
BrushExposureBlendingLayer* BrushExposureBlendingController::blendingLayer() const {
    return dynamic_cast<BrushExposureBlendingLayer*>(brushLayer().get());
}

std::shared_ptr<ImageSlicerProjection> BrushExposureBlendingController::imageSlicer() const {
    const BrushExposureBlendingLayer* layer = blendingLayer();
    return layer ? layer->imageSlicer() : nullptr;
}

std::shared_ptr<View> BrushExposureBlendingController::blockContentView() {
    if (view_) return view_;
    view_ = std::make_shared<View>(makeRect(0, 0, 0, 102));
    View& panel = *view_;

    panel.addSubview(new VerticalLine(makeRect(131, 15, 2, 44)));
    addLabel(panel, "Saturation", 12);
    saturationSlider_ = makeSlider(panel, 12, 0, 2, 1);
    saturationSlider_->setTargetAction(this, static_cast<ControlAction>(&Controller::saturationSliderChanged));
    addLabel(panel, "Contrast", 34);
    contrastSlider_ = makeSlider(panel, 34, -0.5, 0.5, 0);
    contrastSlider_->setTargetAction(this, static_cast<ControlAction>(&Controller::contrastSliderChanged));
    addLabel(panel, "Exposure", 56);
    exposureSlider_ = makeSlider(panel, 56, 0, 2, 1);
    exposureSlider_->setTargetAction(this, static_cast<ControlAction>(&Controller::exposureSliderChanged));
    addLabel(panel, "Layer", 78);

    popupButton_ = new DarkPopupButton(makeRect(76, 78, 112, 14));
    popupButton_->setControlSize(ControlSize::Mini);
    popupButton_->setFont(Font::systemFont(Font::systemFontSizeForControlSize(ControlSize::Mini)));
    panel.addSubview(popupButton_);
    fillPopup();
    popupButton_->setTargetAction(this, static_cast<ControlAction>(&Controller::bracketedImageChanged));

    // The middle photograph (the later one of two middles).
    popupButton_->selectItemAtIndex(static_cast<int>(stackObjectList_.size() / 2));
    selection_ = popupButton_->indexOfSelectedItem();
    // The cast selects the Control* overload, not the undo step that takes a Value. Both 4 and 5
    // photographs give index 2 here.
    bracketedImageChanged(static_cast<Control*>(nullptr));
    return view_;
}

void BrushExposureBlendingController::fillPopup() {
    popupButton_->removeAllItems();
    for (const auto& object : stackObjectList_) popupButton_->addItemWithTitle(object ? object->title() : std::string());
}

// Follows the chosen photograph by identity, not position: with B chosen in A, B, C (index 1), the
// new list B, C moves selection_ to 0.
void BrushExposureBlendingController::reloadData(const StackObjectList& list) {
    // Before the panel exists nothing is chosen yet: building it picks from the new list.
    if (!view_) {
        stackObjectList_ = list;
        return;
    }
    // Holding a shared pointer keeps the object alive while the list is replaced, so the
    // comparison below can't match a new object at a reused address.
    const std::shared_ptr<StackObject> chosen =
        selection_ >= 0 && selection_ < static_cast<std::int64_t>(stackObjectList_.size())
            ? stackObjectList_[static_cast<std::size_t>(selection_)]
            : nullptr;
    selection_ = -1;
    stackObjectList_ = list;
    fillPopup();
    // A null `chosen` matches nothing, not even a null entry. If the list holds the object twice,
    // the last index wins.
    for (std::size_t i = 0; i < stackObjectList_.size(); ++i)
        if (chosen && stackObjectList_[i] == chosen) selection_ = static_cast<std::int64_t>(i);
    popupButton_->selectItemAtIndex(static_cast<int>(selection_));
    // Applies the photograph again with the tones on the sliders, so a reload keeps the toning; an
    // index of -1 ends in dropSelection.
    bracketedImageChanged(static_cast<Control*>(nullptr));
}

void BrushExposureBlendingController::bracketedImageChanged(Control* sender) { chooseSelection(sender != nullptr, nullptr); }

void BrushExposureBlendingController::bracketedImageChanged(Value index) {
    chooseSelection(true, index.isNumber() ? &index : nullptr);
}

// Serves the pop-up action (true, nullptr), a program choice (false, nullptr) and an undo step
// (true, index). `withSender` governs undo and notifications; `number` only moves the pop-up.
void BrushExposureBlendingController::chooseSelection(bool withSender, const Value* number) {
    // selection_ still holds the old index, even if the pop-up has already moved. Going from
    // photograph 2 to 0 registers 2; undoing that registers 0 and selects 2.
    if (withSender)
        registerUndo(this, static_cast<ValueStep>(&Controller::bracketedImageChanged), "bracketedImageChanged:",
                     Value(selection_), "BrushBracketedImageChanged");
    if (number && popupButton_) popupButton_->selectItemAtIndex(static_cast<int>(number->toInt(-1)));
    // The pop-up only selects indexes of the list: a stale index from an undo step chooses none.
    selection_ = popupButton_ ? popupButton_->indexOfSelectedItem() : -1;
    // applySelection indexes the list unchecked, so an index outside it must stop here.
    if (selection_ < 0 || selection_ >= static_cast<std::int64_t>(stackObjectList_.size())) {
        dropSelection();
        return;
    }
    // A newly chosen photograph takes over the tone on the sliders. The array order is that of
    // Tone and shownTone_, and applySelection relies on it.
    const double tones[3] = {exposureSlider_ ? exposureSlider_->doubleValue() : shownTone_[0],
                             contrastSlider_ ? contrastSlider_->doubleValue() : shownTone_[1],
                             saturationSlider_ ? saturationSlider_->doubleValue() : shownTone_[2]};
    applySelection(tones);
    if (withSender) postChangeNotifications();
}

void BrushExposureBlendingController::dropSelection() {
    selection_ = -1;
    if (BrushExposureBlendingLayer* layer = blendingLayer(); layer && layer->imageSlicer()) {
        layer->setImageSlicer(nullptr);
        // Renders blended with the dropped photograph must not be shown again.
        layer->cleanCache();
    }
    if (popupButton_) popupButton_->setEnabled(false);
}

void BrushExposureBlendingController::applySelection(const double tones[3]) {
    BrushExposureBlendingLayer* layer = blendingLayer();
    if (!layer) return;
    const auto& object = stackObjectList_[static_cast<std::size_t>(selection_)];
    layer->setImageSlicer(object ? object->imageSlicer() : nullptr);
    // Read back from the layer, because the tone belongs on the projection the layer holds.
    if (const auto projection = layer->imageSlicer()) {
        projection->setExposure(static_cast<float>(tones[0]));
        projection->setContrast(static_cast<float>(tones[1]));
        projection->setSaturation(static_cast<float>(tones[2]));
    }
    // Runs even when the entry gave no projection: renders made with the previous photograph are
    // out of date either way.
    layer->cleanCache();
}

// ---- tone sliders

BrushExposureBlendingController::ToneInfo BrushExposureBlendingController::info(Tone tone) {
    switch (tone) {
    case Tone::Exposure: return {"exposureSliderChanged:", "BrushExposureChanged"};
    case Tone::Contrast: return {"contrastSliderChanged:", "BrushContrastChanged"};
    case Tone::Saturation: break;
    }
    return {"saturationSliderChanged:", "BrushSaturationChanged"};
}

DarkDoubleClickSlider* BrushExposureBlendingController::slider(Tone tone) const {
    switch (tone) {
    case Tone::Exposure: return exposureSlider_;
    case Tone::Contrast: return contrastSlider_;
    case Tone::Saturation: break;
    }
    return saturationSlider_;
}

void BrushExposureBlendingController::toneChanged(Tone tone, const Value* number) {
    // Indexed by Tone, as shownTone_ is, so the order must follow the enum.
    static constexpr ValueStep steps[] = {&Controller::exposureSliderChanged, &Controller::contrastSliderChanged,
                                          &Controller::saturationSliderChanged};
    const auto t = static_cast<std::size_t>(tone);
    const auto projection = imageSlicer();
    // The slider has already moved when its action arrives, so the old value comes from the
    // projection, or from shownTone_ without one. Dragging exposure from 1 to 1.5 registers 1; the
    // undo step then finds 1.5 as its previous value and registers that for redo.
    double previous = shownTone_[t];
    if (projection)
        previous = tone == Tone::Exposure   ? projection->exposure()
                   : tone == Tone::Contrast ? projection->contrast()
                                            : projection->saturation();
    registerUndo(this, steps[t], info(tone).selector, Value(previous), info(tone).undoKey);

    DarkDoubleClickSlider* s = slider(tone);
    // An undo number goes to the slider first, so the value read back and applied is the one
    // shown.
    if (number && s) s->setDoubleValue(number->toDouble());
    const double value = s ? s->doubleValue() : (number ? number->toDouble() : previous);
    // Stored even without a projection, so the next change has an old value to register.
    shownTone_[t] = value;
    if (projection) {
        const auto v = static_cast<float>(value);
        if (tone == Tone::Exposure) projection->setExposure(v);
        else if (tone == Tone::Contrast) projection->setContrast(v);
        else projection->setSaturation(v);
        if (BrushExposureBlendingLayer* layer = blendingLayer()) layer->cleanCache();
    }
    postChangeNotifications();
}

void BrushExposureBlendingController::exposureSliderChanged(Control*) { toneChanged(Tone::Exposure, nullptr); }
void BrushExposureBlendingController::exposureSliderChanged(Value value) {
    toneChanged(Tone::Exposure, value.isNumber() ? &value : nullptr);
}
void BrushExposureBlendingController::contrastSliderChanged(Control*) { toneChanged(Tone::Contrast, nullptr); }
void BrushExposureBlendingController::contrastSliderChanged(Value value) {
    toneChanged(Tone::Contrast, value.isNumber() ? &value : nullptr);
}
void BrushExposureBlendingController::saturationSliderChanged(Control*) { toneChanged(Tone::Saturation, nullptr); }
void BrushExposureBlendingController::saturationSliderChanged(Value value) {
    toneChanged(Tone::Saturation, value.isNumber() ? &value : nullptr);
}

// ---- the project's brush list

Value BrushExposureBlendingController::brushDescription() const {
    Value d = BrushRetouchController::brushDescription();
    const auto projection = imageSlicer();
    d.set("Exposure", Value(projection ? projection->exposure() : 0.0f));
    d.set("Contrast", Value(projection ? projection->contrast() : 0.0f));
    d.set("Saturation", Value(projection ? projection->saturation() : 0.0f));
    // Saved as a position, so loading finds the same photograph only if the list has it at the
    // same index.
    d.set("Selection", Value(static_cast<std::int64_t>(popupButton_ ? popupButton_->indexOfSelectedItem() : selection_)));
    return d;
}

void BrushExposureBlendingController::loadBrushDescription(const Value& description) {
    // Must come first: the pop-up and sliders are used below without null checks. Building the
    // panel also chooses the middle photograph, which the saved choice then replaces.
    blockContentView();
    BrushRetouchController::loadBrushDescription(description);
    popupButton_->selectItemAtIndex(static_cast<int>(description["Selection"].toInt(-1)));
    selection_ = popupButton_->indexOfSelectedItem();
    if (selection_ < 0) {
        dropSelection();
        return;
    }
    const double tones[3] = {description["Exposure"].toFloat(static_cast<float>(exposureSlider_->defaultValue())),
                             description["Contrast"].toFloat(static_cast<float>(contrastSlider_->defaultValue())),
                             description["Saturation"].toFloat(static_cast<float>(saturationSlider_->defaultValue()))};
    exposureSlider_->setDoubleValue(tones[0]);
    contrastSlider_->setDoubleValue(tones[1]);
    saturationSlider_->setDoubleValue(tones[2]);
    // Keeps the fallback undo values in step with the sliders, which are set here without
    // toneChanged.
    for (int i = 0; i < 3; ++i) shownTone_[i] = tones[i];
    applySelection(tones);
}

} // namespace tonkara
