/*
 * Sends a down action on press and an up action on release or loss, with pressed_ as the shared
 * guard that lets the up action follow only a press that was accepted.
 */
#include "app/classes/view/UpDownButton.h"
#include <QEvent>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

UpDownButton::UpDownButton(const Rect& frame, const std::string& title) : Button(frame, title) {}

void UpDownButton::mouseDown(const Event& e) {
    // A disabled button stays inert, as the platform's buttons do.
    if (!isEnabled()) return;
    pressed_ = true;
    sendAction(downAction_, target());
    Button::mouseDown(e);
}

void UpDownButton::mouseUp(const Event& e) {
    if (!pressed_) return;
    // Cleared before the click action goes out: should that action hide the button, losePress
    // returns at once and the up action is sent just once.
    pressed_ = false;
    Button::mouseUp(e);
    sendAction(upAction_, target());
}

void UpDownButton::losePress() {
    if (!pressed_) return;
    pressed_ = false;
    setTracking(false);
    setHighlighted(false);
    sendAction(upAction_, target());
}

void UpDownButton::setHidden(bool hidden) {
    if (hidden) losePress();
    Button::setHidden(hidden);
}

void UpDownButton::hideEvent(QHideEvent* e) {
    losePress();
    Button::hideEvent(e);
}

bool UpDownButton::event(QEvent* e) {
    if (e->type() == QEvent::WindowDeactivate) losePress();
    return Button::event(e);
}

} // namespace tonkara
