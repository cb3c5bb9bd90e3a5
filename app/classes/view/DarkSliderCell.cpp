/*
 * Supplies the knob and bar painting for a slider. Each drawing method first turns the rectangle
 * it is given into fixed-size geometry through a static helper, then fills that shape. Both dim
 * their fill when the control view is disabled, and a cell without a control view counts as
 * enabled.
 */
#include "app/classes/view/DarkSliderCell.h"
#include "app/classes/view/DarkTheme.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Slider.h"
#include <cmath>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {
// True only if all four numbers are zero; a rectangle without size but with a nonzero origin does
// not count.
bool isZeroRect(const Rect& r) {
    return r.origin.x == 0 && r.origin.y == 0 && r.size.width == 0 && r.size.height == 0;
}
} // namespace

// Only x is taken from the knob rectangle: x = 40 gives a circle from 41 to 51, at y 1 to 11.
Rect DarkSliderCell::knobCircleForKnobRect(const Rect& knobRect) { return makeRect(knobRect.origin.x + 1, 1, 10, 10); }

Rect DarkSliderCell::barForRect(const Rect& r) {
    // Rounds to a whole point: a height of 20 gives floor(8.0) = 8, leaving 8 points before the
    // bar and 7 after it.
    const double y = r.origin.y + std::floor((r.size.height - 5) * 0.5 + 0.5);
    return makeRect(r.origin.x, std::isfinite(y) ? y : 0, r.size.width, 5);
}

void DarkSliderCell::drawKnob(const Rect& knobRect) {
    if (isZeroRect(knobRect)) return;
    drawKnobCanvasWithFrame(knobCircleForKnobRect(knobRect));
}

void DarkSliderCell::drawKnobCanvasWithFrame(const Rect& frame) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    const bool enabled = !controlView() || controlView()->isEnabled();
    // Saving the state confines the shadow to the knob; otherwise later drawing in this context
    // would cast it too.
    ctx->saveGraphicsState();
    ctx->setShadow(Shadow{{0.1, -1.1}, 2, Color::black().withAlpha(0.3)});
    ctx->setFillColor(Color::white().withAlpha(enabled ? 1.0 : 0.8));
    ctx->fillPath(BezierPath::oval(frame));
    ctx->restoreGraphicsState();
}

void DarkSliderCell::drawBarInside(const Rect& barRect, bool) {
    auto* ctx = GraphicsContext::current();
    if (!ctx || isZeroRect(barRect)) return;
    const bool enabled = !controlView() || controlView()->isEnabled();
    const double alpha = enabled ? 1.0 : 0.6;
    Gradient gradient(Color::gray(0.725, alpha), Color::gray(0.333, alpha));
    ctx->drawLinearGradient(gradient, BezierPath::roundedRect(barForRect(barRect), 2.5, 2.5), -90);
}

} // namespace tonkara
