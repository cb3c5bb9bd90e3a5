#pragma once
// A view with a value, enabling and a target/action pair: the action is sent with the control as
// argument, and only when both a target and an action are set. Press handling is not modal: a
// press arrives in mouseDown(), the drags in mouseDragged() and the release in mouseUp().
#include "platform/ui/Font.h"
#include "platform/ui/View.h"
#include <functional>
#include <string>

namespace platform::ui {

class Control : public View {
public:
    using Action = std::function<void(Control* sender)>;
    explicit Control(const Rect& frame = {});

    void setTarget(void* target) { target_ = target; }
    void* target() const { return target_; }
    void setAction(Action a) { action_ = std::move(a); }
    const Action& action() const { return action_; }
    // Binds `method` of `target` as the action; the sender is cast to S (nullptr if it is not one).
    template <class T, class S> void setTargetAction(T* target, void (T::*method)(S*)) {
        setTarget(target);
        setAction([target, method](Control* c) { (target->*method)(dynamic_cast<S*>(c)); });
    }
    // Sends the control's action; answers whether it was sent.
    bool sendAction();
    bool sendAction(const Action& action, void* target);

    // Not Qt's enabling: a disabled control still receives its events and ignores them itself.
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);

    double doubleValue() const { return value_; }
    virtual void setDoubleValue(double v);
    float floatValue() const { return float(value_); }
    void setFloatValue(float v) { setDoubleValue(v); }
    int intValue() const;
    void setIntValue(int v) { setDoubleValue(v); }
    std::string stringValue() const { return string_; }
    virtual void setStringValue(const std::string& s);

    ControlSize controlSize() const { return controlSize_; }
    void setControlSize(ControlSize s) { controlSize_ = s; setNeedsDisplay(true); }
    Font font() const { return font_; }
    void setFont(const Font& f) { font_ = f; setNeedsDisplay(true); }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

    // Controls draw top-down, as the platform's controls do.
    bool isFlipped() const override { return true; }
    // The default press handling sends the action on release inside the control.
    void mouseDown(const Event& e) override;
    void mouseDragged(const Event& e) override;
    void mouseUp(const Event& e) override;

protected:
    bool tracking() const { return tracking_; }
    void setTracking(bool t) { tracking_ = t; }

private:
    void* target_ = nullptr;
    Action action_;
    bool enabled_ = true;
    bool continuous_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    double value_ = 0;
    std::string string_;
    ControlSize controlSize_ = ControlSize::Regular;
    Font font_ = Font::systemFont(Font::systemFontSize());
    int tag_ = 0;
};

} // namespace platform::ui
