#pragma once
// The colour well of a magnifier lens (14 × 14 points, a child of the lens): a white square with the
// lens colour inside. A press brings its lens to the front and opens the shared colour panel on it;
// a picked colour becomes the lens colour and redraws the lens.
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace platform::ui {
class ColorPanel;
}

namespace tonkara {

class NSColorWellAlignmentMagnifierCustom : public platform::ui::View {
public:
    // Grey (50 % white) at first. The first well made closes an open shared colour panel.
    explicit NSColorWellAlignmentMagnifierCustom(const platform::Rect& frame = platform::makeRect(0, 0, 14, 14));
    // Lets go of the shared colour panel when it still targets this well.
    ~NSColorWellAlignmentMagnifierCustom() override;

    platform::ui::Color color() const { return color_; }
    // Sets the colour and asks the lens (the superview) for a full redraw.
    void setColor(const platform::ui::Color& c);
    // The colour panel's action: takes the sender's colour.
    void colorChanded(platform::ui::ColorPanel* sender);
    // Points the shared colour panel at this well (target, action and the well's colour).
    void targetColorPanel();

    void drawRect(const platform::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& e) override;
    void mouseDragged(const platform::ui::Event& e) override {}
    void mouseUp(const platform::ui::Event& e) override {}

private:
    platform::ui::Color color_ = platform::ui::Color::gray(0.5);
};

} // namespace tonkara
