#pragma once
// A colour well: shows its colour; a click activates it, which points the shared colour panel at
// the well (showing the panel's opacity control exactly when allowOpacity is on) and opens it.
// While active, each colour picked in the panel becomes the well's colour and sends its action.
#include "platform/ui/Color.h"
#include "platform/ui/Control.h"

namespace plexa {

class NSColorWellCustom : public platform::ui::Control {
public:
    explicit NSColorWellCustom(const platform::Rect& frame = {});
    ~NSColorWellCustom() override; // lets go of the shared panel when active

    platform::ui::Color color() const { return color_; }
    // Sets the colour (and the panel's, while active) without sending the action.
    void setColor(const platform::ui::Color& c);
    bool allowOpacity() const { return allowOpacity_; }
    void setAllowOpacity(bool on) { allowOpacity_ = on; }

    // Sets the shared panel's opacity control from allowOpacity, makes this well the panel's
    // target and opens the panel. `exclusive`: other wells are deactivated (there is one panel,
    // so this is always so).
    void activate(bool exclusive = true);
    void deactivate();
    bool isActive() const { return active_; }

    void drawRect(const platform::Rect& dirty) override;
    void mouseUp(const platform::ui::Event& e) override;

private:
    platform::ui::Color color_ = platform::ui::Color::white();
    bool allowOpacity_ = false;
    bool active_ = false;
};

} // namespace plexa
