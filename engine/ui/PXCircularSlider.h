#pragma once
// A round slider: a dial whose knob mark turns once from the minimum (at the top) clockwise to
// the maximum. A press or drag points the knob at the pointer; the action is sent at each step
// (continuous) and at the release.
#include "platform/ui/Slider.h"

namespace plexa {

class PXCircularSlider : public platform::ui::Slider {
public:
    explicit PXCircularSlider(const platform::Rect& frame = {});

    // The value the knob takes when pointed at `p` (the slider's own, flipped coordinates).
    double valueForPoint(platform::Point p) const;
    // Where the knob mark sits for the current value.
    platform::Point knobCenter() const;

    void drawRect(const platform::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& e) override;
    void mouseDragged(const platform::ui::Event& e) override;
    void mouseUp(const platform::ui::Event& e) override;

private:
    void track(const platform::ui::Event& e);
};

} // namespace plexa
