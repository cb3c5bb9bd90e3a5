#pragma once
// The drawing and geometry of a horizontal slider: a bar across the bounds and a knob placed by
// the value. Subclasses replace drawBarInside() and drawKnob(knobRect) for their own look.
#include "platform/graphics/Geometry.h"

namespace platform::ui {

class Slider;

class SliderCell {
public:
    virtual ~SliderCell() = default;
    Slider* controlView() const { return slider_; }

    // Knob width for the slider's control size (regular 21, small 15, mini 12).
    double knobThickness() const;
    // The knob's rectangle in the slider's (flipped) coordinates: full height, placed by the value.
    Rect knobRectFlipped(bool flipped) const;
    // The bar's rectangle: the bounds less half a knob at each end.
    Rect barRectFlipped(bool flipped) const;
    // The value for a pointer x (slider coordinates), clamped to the range.
    double valueForX(double x) const;

    // Draws the bar, then the knob.
    virtual void drawWithFrame(const Rect& frame);
    virtual void drawBarInside(const Rect& barRect, bool flipped);
    // Computes the knob rectangle and draws it.
    void drawKnob();
    virtual void drawKnob(const Rect& knobRect);

private:
    friend class Slider;
    Slider* slider_ = nullptr;
};

} // namespace platform::ui
