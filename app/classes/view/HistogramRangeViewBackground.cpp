/*
 * Repaints the whole bounds on each draw and ignores the dirty rectangle, so isOpaque holds.
 */
#include "app/classes/view/HistogramRangeViewBackground.h"

#include "platform/ui/Gradient.h"

namespace tonkara {

void AdjustmentBackground::drawRect(const platform::Rect&) {
    using platform::ui::Color;
    platform::ui::Gradient(Color::gray(30.0 / 255.0), Color::gray(15.0 / 255.0)).drawInRect(bounds(), -90);
}

} // namespace tonkara
