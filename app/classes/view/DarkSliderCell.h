#pragma once
// The dark slider look: a 5-point bar with a light-to-dark gradient centred in the slider, and a
// white 10-point knob pinned one point below the slider's top whatever its height.
#include "platform/ui/SliderCell.h"

namespace tonkara {

class DarkSliderCell : public platform::ui::SliderCell {
public:
    // Draws the knob for `knobRect` (slider coordinates, top-down); a zero rectangle draws nothing.
    void drawKnob(const platform::Rect& knobRect) override;
    // Fills the knob circle `frame` white (0.8 alpha when the slider is disabled) with its shadow.
    void drawKnobCanvasWithFrame(const platform::Rect& frame);
    // The bar: the given rectangle's x and width, 5 high, centred; nothing for a zero rectangle.
    void drawBarInside(const platform::Rect& barRect, bool flipped) override;

    // Geometry behind the drawing (slider coordinates).
    static platform::Rect knobCircleForKnobRect(const platform::Rect& knobRect);
    static platform::Rect barForRect(const platform::Rect& barRect);
};

} // namespace tonkara
