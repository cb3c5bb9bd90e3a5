/*
 * Keeps a control's number and text in step and turns a press into an action. mouseDown() starts
 * tracking, drags update the highlight, and mouseUp() sends the action if the pointer is still
 * inside.
 */
#include "platform/ui/Control.h"
#include "platform/ui/PixelMath.h"
#include <cmath>
#include <sstream>

namespace platform::ui {

Control::Control(const Rect& frame) : View(frame) {}

bool Control::sendAction() { return sendAction(action_, target_); }

bool Control::sendAction(const Action& action, void* target) {
    if (!action || !target) return false;
    // `action` may refer to action_ itself, which the callback can replace while it runs, so a
    // copy is called.
    auto fn = action;
    fn(this);
    return true;
}

void Control::setEnabled(bool e) {
    if (enabled_ == e) return;
    enabled_ = e;
    setNeedsDisplay(true);
}

void Control::setHighlighted(bool h) {
    if (highlighted_ == h) return;
    highlighted_ = h;
    setNeedsDisplay(true);
}

void Control::setDoubleValue(double v) {
    value_ = std::isnan(v) ? 0 : v;
    std::ostringstream s;
    // The stream's default six digits apply: 1234567 reads as 1.23457e+06 while value_ keeps the
    // full number.
    s << value_;
    string_ = s.str();
    setNeedsDisplay(true);
}

int Control::intValue() const { return toPixel(std::trunc(value_)); }

void Control::setStringValue(const std::string& s) {
    string_ = s;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // A leading number is enough: "12abc" gives 12, while "abc", "inf" and empty text give 0.
    value_ = (end && end != s.c_str() && std::isfinite(v)) ? v : 0;
    setNeedsDisplay(true);
}

void Control::mouseDown(const Event&) {
    if (!enabled_) return;
    tracking_ = true;
    setHighlighted(true);
}

void Control::mouseDragged(const Event& e) {
    if (!tracking_) return;
    setHighlighted(pointInRect(e.locationInView(*this), bounds()));
}

void Control::mouseUp(const Event& e) {
    if (!tracking_) return;
    tracking_ = false;
    const bool inside = pointInRect(e.locationInView(*this), bounds());
    setHighlighted(false);
    if (inside) sendAction();
}

} // namespace platform::ui
