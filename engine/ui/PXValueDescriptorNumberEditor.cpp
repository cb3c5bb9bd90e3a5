// The editors of the number descriptor.
#include "engine/PXUnit.h"
#include "engine/PXValue.h"
#include "engine/PXValueDescriptorNumber.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Slider.h"
#include "engine/ui/PXCircularSlider.h"
#include "engine/ui/PXDescriptorEditing.h"
#include "engine/ui/PXTextField.h"
#include <QPointer>
#include <QString>

namespace plexa {

using platform::makeRect;
using platform::ui::Control;

// Remembers the controls of the latest view. The views own the widgets, and a QPointer turns null
// when its widget is deleted, so control1() and control2() give null and not a dangling pointer.
struct PXValueDescriptorNumber::Editor {
    QPointer<Control> control1;
    QPointer<Control> control2;
    QPointer<PXTextField> observed; // the field whose typing is filtered
    // The observer set on the field calls back into the descriptor, so it is removed before
    // another view is built and when this state is destroyed.
    void stopObserving() {
        if (observed) observed->setTextDidChange(nullptr);
        observed.clear();
    }
    ~Editor() { stopObserving(); }
};

Control* PXValueDescriptorNumber::control1() const { return editor_ ? editor_->control1.data() : nullptr; }
Control* PXValueDescriptorNumber::control2() const { return editor_ ? editor_->control2.data() : nullptr; }

// Drops the characters that can not belong to a number and keeps the order of the rest. "-1a,2.5"
// becomes "-1,25": the first separator stays and later ones go. For an integer kind it becomes
// "-125". The front is judged by the output, so "a-1" gives "-1".
std::string PXValueDescriptorNumber::filteredText(const std::string& text) const {
    const bool integer = isIntegerKind();
    QString out;
    bool separator = false;
    for (QChar c : QString::fromStdString(text)) {
        if (c.isDigit()) out += c;
        else if (c == u'-' && out.isEmpty()) out += c; // a sign only in front
        else if (!integer && !separator && (c == u'.' || c == u',')) {
            out += c;
            separator = true;
        }
    }
    return out.toStdString();
}

namespace {
// The truth or number of a value, or nothing when it has none (logged, as a failed read is).
std::optional<double> numberOf(const PXRef& v, const PXOutlet* outlet) {
    // No value is an ordinary state and returns before the log; a value that is present but not
    // numeric is reported.
    if (!v) return std::nullopt;
    if (auto n = as<PXValue>(v); n && n->value().isNumber()) return n->value().toDouble();
    platform::log("Value " + describe(v) + " of outlet '" + (outlet ? outlet->name() : std::string()) +
                  "' can not be read as a number.");
    return std::nullopt;
}

// Gives the text of the plain field. A value that is not a number shows its own description, so a
// wrong type stays visible to the user.
std::string numberText(const PXRef& v) {
    if (!v) return {};
    if (auto n = as<PXValue>(v); n && n->value().isNumber()) {
        if (n->value().type() == platform::Value::Type::Bool) return n->value().toBool() ? "1" : "0";
        return PXTextField::textForNumber(n->value().toDouble());
    }
    return v->description();
}
} // namespace

// Builds the controls the subtype asks for; an absent or unlisted subtype gets the plain number
// field. In each branch the outlet's value is shown first, then the action is bound, and the
// control is disabled if the outlet is connected.
platform::ui::View* PXValueDescriptorNumber::viewWithWidth(int width) {
    if (!editor_) editor_ = std::make_shared<Editor>();
    // A field from an earlier view may still exist. It is released here because editor_ will soon
    // point at the new controls.
    editor_->stopObserving();
    platform::ui::View* container = editing::makeContainer(width);
    PXOutlet* o = outlet();
    const std::string kind = subtype().value_or("");
    const bool connected = editing::isConnected(o);

    if (kind == subtypeBooleanPopUpCustom || kind == subtypeBooleanPopUp) {
        auto* popUp = new platform::ui::PopUpButton(makeRect(-2, 0, width + 5, 22));
        // The order matters: item 0 is No and item 1 is Yes, and booleanValidated reads the choice
        // by that index.
        for (const char* suffix : {"No", "Yes"}) {
            std::string text;
            if (kind == subtypeBooleanPopUp) {
                text = localizedStringForKey(std::string("PXValueDescriptor") + suffix);
            } else {
                const std::string key = (o ? o->name() : std::string()) + suffix;
                text = localizedStringForKey(key);
                // A text equal to its key is taken as untranslated, and the outlet's unit is asked
                // next. An outlet named "loop" uses the keys "loopNo" and "loopYes".
                if (text == key && o && o->unitObject()) text = o->unitObject()->localizedStringForKey(key);
            }
            popUp->addItemWithTitle(text);
        }
        popUp->selectItemAtIndex(0);
        if (auto n = numberOf(editing::guardedValue(o), o)) popUp->selectItemAtIndex(*n != 0 ? 1 : 0);
        editing::bind(popUp, this, &PXValueDescriptorNumber::booleanValidated);
        popUp->setEnabled(!connected);
        container->addSubview(popUp);
        // With no control remembered, updateViewWithValue has nothing to change here, and pointers
        // from an earlier view of another subtype do not linger.
        editor_->control1.clear();
        editor_->control2.clear();
        return container;
    }
    if (kind == subtypeBooleanCheckBox) {
        auto* box = new platform::ui::Button(makeRect(-2, 0, 22, 22), "");
        box->setButtonType(platform::ui::ButtonType::Switch);
        if (auto n = numberOf(editing::guardedValue(o), o)) box->setState(*n != 0 ? 1 : 0);
        editing::bind(box, this, &PXValueDescriptorNumber::booleanValidated);
        box->setEnabled(!connected);
        container->addSubview(box);
        editor_->control1.clear();
        editor_->control2.clear();
        return container;
    }
    if (kind == subtypeSlider || kind == subtypeSliderCircular) {
        platform::ui::Slider* slider;
        PXTextField* field;
        if (kind == subtypeSlider) {
            slider = new platform::ui::Slider(makeRect(0, 0, 86, 22));
            field = new PXTextField(makeRect(90, 0, 44, 22));
        } else {
            slider = new PXCircularSlider(makeRect(0, 0, 22, 22));
            field = new PXTextField(makeRect(30, 0, 45, 22));
        }
        slider->setControlSize(platform::ui::ControlSize::Small);
        // A missing limit counts as 0. The lower limit is also what both controls show when the
        // outlet has no readable number.
        const float lo = float(minValue().value_or(0)), hi = float(maxValue().value_or(0));
        slider->setMinValue(lo);
        slider->setMaxValue(hi);
        field->setTextFont(textFont());
        const std::optional<double> v = numberOf(editing::guardedValue(o), o);
        slider->setDoubleValue(v ? *v : lo);
        field->setDoubleValue(v ? *v : lo);
        // Both controls share one action, which tells them apart by its sender and copies the
        // value to the other.
        editing::bind(slider, this, &PXValueDescriptorNumber::sliderChanded);
        editing::bind(field, this, &PXValueDescriptorNumber::sliderChanded);
        container->addSubview(slider);
        container->addSubview(field);
        editor_->control1 = slider;
        editor_->control2 = field;
        slider->setEnabled(!connected);
        field->setEnabled(!connected);
    } else {
        auto* field = new PXTextField(makeRect(0, 0, width, 22));
        field->setTextFont(textFont());
        field->setStringValue(numberText(editing::guardedValue(o)));
        editing::bind(field, this, &PXValueDescriptorNumber::textFieldValidated);
        container->addSubview(field);
        editor_->control1 = field;
        editor_->control2.clear();
        field->setEnabled(!connected);
    }
    // The typed text of the number field is filtered as it changes.
    if (auto* field = dynamic_cast<PXTextField*>(editor_->control2 ? editor_->control2.data() : editor_->control1.data())) {
        // The field can outlive this descriptor, so the observer holds a weak token and does not
        // touch `this` once it has expired.
        std::weak_ptr<const int> alive = lifeToken();
        field->setTextDidChange([alive, this](PXTextField* f) {
            if (!alive.expired()) textFieldChanged(f);
        });
        editor_->observed = field;
    }
    return container;
}

// Works on the remembered controls and not on the view passed in. Null empties them, a number is
// shown in both, and a value of another type leaves them unchanged.
void PXValueDescriptorNumber::updateViewWithValue(platform::ui::View*, const PXRef& value) {
    Control* controls[] = {control1(), control2()};
    if (!value) {
        for (Control* c : controls)
            if (c) c->setStringValue("");
        return;
    }
    auto n = as<PXValue>(value);
    if (!n || !n->value().isNumber()) return;
    for (Control* c : controls)
        if (c) c->setDoubleValue(n->value().toDouble());
}

void PXValueDescriptorNumber::textFieldChanged(Control* sender) {
    if (!sender) return;
    const std::string filtered = filteredText(sender->stringValue());
    // The field stored its new text before calling the observer, so stringValue() is current here.
    // Writing the filtered text back does not recurse: setText emits textChanged but not
    // textEdited, and the observer hangs on the latter.
    if (filtered != sender->stringValue()) sender->setStringValue(filtered);
}

void PXValueDescriptorNumber::booleanValidated(Control* sender) {
    bool on;
    // A pop-up's choice is its selected item (the second one is YES); a check box's is its state.
    if (auto* popUp = dynamic_cast<platform::ui::PopUpButton*>(sender)) on = popUp->indexOfSelectedItem() == 1;
    else if (auto* button = dynamic_cast<platform::ui::Button*>(sender)) on = button->state() == 1;
    else return;
    updateOutletWithValue(PXValue::make(platform::Value(on)));
}

// Serves both the slider and its field. A field is read with numberValue(), which understands a
// comma and the digits of other scripts. The resulting value goes to the partner control and then
// to the outlet.
void PXValueDescriptorNumber::sliderChanded(Control* sender) {
    if (!sender) return;
    auto* field = dynamic_cast<PXTextField*>(sender);
    bool clamped = false;
    const double v = sliderValue(field ? field->numberValue() : sender->doubleValue(), &clamped);
    // The sender is rewritten only when its value was clamped; otherwise the text stays as the
    // user typed it.
    if (clamped) sender->setDoubleValue(v);
    // A sender that is neither remembered control, such as one from an earlier view, has no
    // partner to update, but its value still reaches the outlet.
    Control* other = sender == control1() ? control2() : sender == control2() ? control1() : nullptr;
    if (other) other->setDoubleValue(v);
    updateOutletWithValue(PXValue::number(v));
}

void PXValueDescriptorNumber::textFieldValidated(Control* sender) {
    auto* field = dynamic_cast<PXTextField*>(sender);
    if (!field) return;
    const double v = field->numberValue();
    // Writes the number back in its standard form, so field and outlet agree: "007,50" reads as
    // 7.5 and is shown as "7.5", and an empty field becomes "0".
    field->setDoubleValue(v);
    updateOutletWithValue(PXValue::number(v));
}

} // namespace plexa
