#pragma once
// A button that sends one action when pressed and another when the press ends (the brush tools'
// hold-to-preview button), on top of the ordinary click action. Every press that sent the down
// action sends the up action once, also when the press is lost (the button hidden, its window
// deactivated before the release).
#include "platform/ui/Button.h"

namespace tonkara {

class UpDownButton : public platform::ui::Button {
public:
    explicit UpDownButton(const platform::Rect& frame = {}, const std::string& title = {});

    // Sent to the target with the button as argument; unset at creation.
    void setDownAction(Action a) { downAction_ = std::move(a); }
    void setUpAction(Action a) { upAction_ = std::move(a); }
    bool isPressed() const { return pressed_; }

    void mouseDown(const platform::ui::Event& e) override;
    void mouseUp(const platform::ui::Event& e) override;
    void setHidden(bool hidden) override;

protected:
    void hideEvent(QHideEvent* e) override;
    bool event(QEvent* e) override;

private:
    // Ends the press without a release: the up action, no click action.
    void losePress();
    Action downAction_;
    Action upAction_;
    bool pressed_ = false;
};

} // namespace tonkara
