#include "app/classes/view/DarkSlider.h"
#include "app/classes/view/DarkSliderCell.h"

namespace tonkara {

DarkSlider::DarkSlider(const platform::Rect& frame)
    : platform::ui::Slider(frame, std::make_unique<DarkSliderCell>()) {}

void DarkSlider::setNeedsDisplayInRect(const platform::Rect&) { setNeedsDisplay(true); }

void DarkSlider::drawRect(const platform::Rect&) { platform::ui::Slider::drawRect(bounds()); }

} // namespace tonkara
