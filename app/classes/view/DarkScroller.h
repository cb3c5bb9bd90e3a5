#pragma once
// A scroller with a dark (or no) track and a rounded grey knob; no arrows, no slot.
#include "platform/ui/Scroller.h"

namespace tonkara {

class DarkScroller : public platform::ui::Scroller {
public:
    explicit DarkScroller(const platform::Rect& frame = {});

    // A transparent scroller draws only its knob.
    bool transparent() const { return transparent_; }
    void setTransparent(bool on);

    void drawRect(const platform::Rect& dirty) override;
    void drawKnob() override;
    // The drawn knob: the knob part inset by 4 (empty when there is no knob).
    platform::Rect knobDrawingRect() const;

private:
    bool transparent_ = false;
};

} // namespace tonkara
