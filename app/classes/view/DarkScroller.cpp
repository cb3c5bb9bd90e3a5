/*
 * Paints a flat track and a rounded knob. drawRect fills just the dirty area, and skips even that
 * when transparent, then has drawKnob paint the whole knob from the geometry in knobDrawingRect.
 * Changing transparency requests a redraw; setting the same value again does not.
 */
#include "app/classes/view/DarkScroller.h"
#include "app/classes/view/DarkTheme.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include <algorithm>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

DarkScroller::DarkScroller(const Rect& frame) : Scroller(frame) {}

void DarkScroller::setTransparent(bool on) {
    if (transparent_ == on) return;
    transparent_ = on;
    setNeedsDisplay(true);
}

void DarkScroller::drawRect(const Rect& dirty) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    if (!transparent_) {
        ctx->setFillColor(Color::gray(0.09));
        ctx->fillRect(dirty);
    }
    drawKnob();
}

Rect DarkScroller::knobDrawingRect() const {
    const Rect knob = rectForPart(ScrollerPart::Knob);
    if (isEmpty(knob)) return {};
    // The inset takes 8 points off each dimension, so a knob part 8 points thick or less yields an
    // empty rectangle and no knob is painted.
    const Rect r = insetRect(knob, 4.0, 4.0);
    return isEmpty(r) ? Rect{} : r;
}

void DarkScroller::drawKnob() {
    auto* ctx = GraphicsContext::current();
    const Rect k = knobDrawingRect();
    if (!ctx || isEmpty(k)) return;
    // Half the shorter side, cut to a whole number: a knob 7 points thick gets a radius of 3.
    const double radius = DarkTheme::integerPart(std::min(k.size.width, k.size.height) / 2);
    BezierPath path = BezierPath::roundedRect(k, radius, radius);
    ctx->setFillColor(Color::gray(0.15));
    ctx->fillPath(path);
    ctx->setStrokeColor(Color::gray(0.2));
    ctx->strokePath(path);
}

} // namespace tonkara
