#pragma once
// A slider drawn in the dark theme through a DarkSliderCell; it always redraws its whole bounds,
// since the knob's shadow reaches outside the knob rectangle.
#include "platform/ui/Slider.h"

namespace tonkara {

class DarkSlider : public platform::ui::Slider {
public:
    explicit DarkSlider(const platform::Rect& frame = {});

    // Invalidates the whole bounds whatever `r` is.
    void setNeedsDisplayInRect(const platform::Rect& r) override;
    // Draws the whole bounds whatever `dirty` is.
    void drawRect(const platform::Rect& dirty) override;

    // A press gives it the keyboard: the arrow keys move the knob by a twentieth of the range
    // (left and down lower it), Home and End to the ends; each move sends the action. Disabled, or
    // for other keys, the key goes on to the next responder.
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const platform::ui::Event& e) override;
};

} // namespace tonkara
