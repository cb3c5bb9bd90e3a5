#pragma once
// A scroller: a slot with a knob whose length is the visible proportion and whose position is the
// value 0..1 (0 = top or left). Vertical when taller than wide. Dragging the knob or clicking the
// slot changes the value and sends the action.
#include "platform/ui/Control.h"

namespace platform::ui {

enum class ScrollerPart { NoPart, DecrementPage, Knob, IncrementPage, KnobSlot };

class Scroller : public Control {
public:
    explicit Scroller(const Rect& frame = {});
    static double scrollerWidth() { return 15; }

    bool isVertical() const { return bounds().size.height >= bounds().size.width; }
    double knobProportion() const { return proportion_; }
    void setKnobProportion(double p);
    // Clamped to 0..1.
    void setDoubleValue(double v) override;
    // The rectangle of a part in the scroller's coordinates (the knob at least 18 points long).
    Rect rectForPart(ScrollerPart part) const;
    ScrollerPart hitPart() const { return hitPart_; }
    ScrollerPart testPart(Point p) const;

    void drawRect(const Rect& dirty) override;
    virtual void drawKnobSlotInRect(const Rect& slot, bool highlight);
    virtual void drawKnob();

    void mouseDown(const Event& e) override;
    void mouseDragged(const Event& e) override;
    void mouseUp(const Event& e) override;

private:
    double proportion_ = 1;
    ScrollerPart hitPart_ = ScrollerPart::NoPart;
    double grab_ = 0;
};

} // namespace platform::ui
