/*
 * Connects the stock slider to DarkSliderCell, widens each partial redraw to the full bounds, and
 * adds keyboard control. Key presses compute a new value first, and apply it only once the slider
 * is known to be enabled.
 */
#include "app/classes/view/DarkSlider.h"
#include "app/classes/view/DarkSliderCell.h"

#include "platform/ui/Event.h"

#include <Qt>

namespace tonkara {

DarkSlider::DarkSlider(const platform::Rect& frame)
    : platform::ui::Slider(frame, std::make_unique<DarkSliderCell>()) {}

void DarkSlider::setNeedsDisplayInRect(const platform::Rect&) { setNeedsDisplay(true); }

void DarkSlider::drawRect(const platform::Rect&) { platform::ui::Slider::drawRect(bounds()); }

void DarkSlider::keyDown(const platform::ui::Event& e) {
    // A range of 0 to 100 gives steps of 5.
    const double step = (maxValue() - minValue()) / 20;
    double value = doubleValue();
    switch (e.keyCode()) {
    case Qt::Key_Left: case Qt::Key_Down: value -= step; break;
    case Qt::Key_Right: case Qt::Key_Up: value += step; break;
    case Qt::Key_Home: value = minValue(); break;
    case Qt::Key_End: value = maxValue(); break;
    default: e.passToNextResponder(); return;
    }
    if (!isEnabled()) {
        e.passToNextResponder();
        return;
    }
    // Set before sending, so the action's receiver reads the new value.
    setDoubleValue(value);
    sendAction();
}

} // namespace tonkara
