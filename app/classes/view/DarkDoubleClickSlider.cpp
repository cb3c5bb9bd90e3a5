/*
 * Turns a double click into a reset to a stored default and leaves other presses to DarkSlider.
 */
#include "app/classes/view/DarkDoubleClickSlider.h"

namespace tonkara {

DarkDoubleClickSlider::DarkDoubleClickSlider(const platform::Rect& frame) : DarkSlider(frame) {}

void DarkDoubleClickSlider::setDefaultValue(double value) {
    defaultValue_ = value;
    doubleClickEneabled_ = true;
}

void DarkDoubleClickSlider::mouseDown(const platform::ui::Event& e) {
    if (!isEnabled()) return;
    if (e.clickCount() == 2 && doubleClickEneabled_) {
        // The value is set before the action goes out, so a receiver that reads the slider sees
        // the default.
        setDoubleValue(defaultValue_);
        sendAction();
        return;
    }
    DarkSlider::mouseDown(e);
}

} // namespace tonkara
