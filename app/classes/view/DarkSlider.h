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
};

} // namespace tonkara
