#pragma once
// A push button, toggle or check box with a title and/or an image; state 1 on, 0 off, -1 mixed.
#include "platform/ui/Control.h"
#include <memory>

namespace platform::ui {

class Image;

enum class ButtonType { MomentaryPushIn, PushOnPushOff, Toggle, Switch, Radio };

class Button : public Control {
public:
    explicit Button(const Rect& frame = {}, const std::string& title = {});

    std::string title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; setNeedsDisplay(true); }
    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); setNeedsDisplay(true); }
    ButtonType buttonType() const { return type_; }
    void setButtonType(ButtonType t) { type_ = t; }
    int state() const { return state_; }
    virtual void setState(int s);
    bool isBordered() const { return bordered_; }
    void setBordered(bool b) { bordered_ = b; setNeedsDisplay(true); }

    // As a click: changes the state as the type says and sends the action (when enabled).
    void performClick();

    void drawRect(const Rect& dirty) override;
    void mouseUp(const Event& e) override;

private:
    void toggleForClick();
    std::string title_;
    std::shared_ptr<Image> image_;
    ButtonType type_ = ButtonType::MomentaryPushIn;
    int state_ = 0;
    bool bordered_ = true;
};

} // namespace platform::ui
