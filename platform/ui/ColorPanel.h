#pragma once
// The shared colour panel: a colour, a target/action told when the user picks a colour, shown or
// closed. Posts didUpdateNotification (object: the panel) whenever its colour or visibility changes.
#include "platform/ui/Color.h"
#include <functional>
#include <memory>

class QColorDialog;

namespace platform::ui {

class ColorPanel {
public:
    using Action = std::function<void(ColorPanel* sender)>;
    static constexpr const char* didUpdateNotification = "NSWindowDidUpdateNotification";
    static ColorPanel& shared();

    Color color() const { return color_; }
    // Sets the colour without sending the action.
    void setColor(const Color& c);
    void setTarget(void* target) { target_ = target; }
    void* target() const { return target_; }
    void setAction(Action a) { action_ = std::move(a); }
    void setShowsAlpha(bool on) { showsAlpha_ = on; }
    bool showsAlpha() const { return showsAlpha_; }

    void orderFront();
    void close();
    bool isVisible() const { return visible_; }
    // The user picked `c` (the dialog calls this; tests may too): stores it and sends the action.
    void userPickedColor(const Color& c);

private:
    ColorPanel() = default;
    void posted();
    Color color_ = Color::white();
    void* target_ = nullptr;
    Action action_;
    bool showsAlpha_ = false;
    bool visible_ = false;
    QColorDialog* dialog_ = nullptr;
};

} // namespace platform::ui
