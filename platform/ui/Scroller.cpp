/*
 * Turns a proportion and a value from 0 to 1 into part rectangles, and mouse events back into
 * values. Drawing, hit testing and dragging all take their geometry from rectForPart, so they
 * agree on where the knob is. A press records the part hit, which decides whether later drags
 * count, until the release clears it. Mouse handling sets the value first and then sends the
 * action, so the target reads the new value.
 */
#include "platform/ui/Scroller.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/PixelMath.h"
#include <algorithm>
#include <cmath>

namespace platform::ui {

Scroller::Scroller(const Rect& frame) : Control(frame) { setContinuous(true); }

void Scroller::setKnobProportion(double p) {
    // A proportion that is NaN or infinite counts as 1, meaning everything is visible and there is
    // no knob.
    proportion_ = std::clamp(finiteOr(p, 1), 0.0, 1.0);
    setNeedsDisplay(true);
}

void Scroller::setDoubleValue(double v) { Control::setDoubleValue(std::clamp(finiteOr(v), 0.0, 1.0)); }

Rect Scroller::rectForPart(ScrollerPart part) const {
    const Rect b = bounds();
    const bool vertical = isVertical();
    const double slot = vertical ? b.size.height : b.size.width;
    // The knob is never shorter than 18 points unless the slot itself is. In a slot of 200,
    // proportion 0.05 would give 10 and is raised to 18; value 0.5 then puts the knob at (200 -
    // 18) * 0.5 = 91.
    const double knobLen = std::min(slot, std::max(18.0, proportion_ * slot));
    const double pos = (slot - knobLen) * doubleValue();
    Rect knob = vertical ? makeRect(b.origin.x, b.origin.y + pos, b.size.width, knobLen)
                         : makeRect(b.origin.x + pos, b.origin.y, knobLen, b.size.height);
    switch (part) {
    case ScrollerPart::Knob: return proportion_ >= 1 ? Rect{} : knob;
    case ScrollerPart::KnobSlot: return b;
    case ScrollerPart::DecrementPage:
        return vertical ? makeRect(b.origin.x, b.origin.y, b.size.width, pos) : makeRect(b.origin.x, b.origin.y, pos, b.size.height);
    case ScrollerPart::IncrementPage:
        return vertical ? makeRect(b.origin.x, maxY(knob), b.size.width, maxY(b) - maxY(knob))
                        : makeRect(maxX(knob), b.origin.y, maxX(b) - maxX(knob), b.size.height);
    default: return {};
    }
}

ScrollerPart Scroller::testPart(Point p) const {
    for (ScrollerPart part : {ScrollerPart::Knob, ScrollerPart::DecrementPage, ScrollerPart::IncrementPage})
        if (pointInRect(p, rectForPart(part))) return part;
    // Reached inside the bounds when proportion is 1: the knob rectangle is empty and both page
    // areas have no length.
    return pointInRect(p, bounds()) ? ScrollerPart::KnobSlot : ScrollerPart::NoPart;
}

void Scroller::drawRect(const Rect&) {
    drawKnobSlotInRect(rectForPart(ScrollerPart::KnobSlot), false);
    drawKnob();
}

void Scroller::drawKnobSlotInRect(const Rect& slot, bool) {
    if (auto* ctx = GraphicsContext::current()) {
        ctx->setFillColor(Color::gray(0.93));
        ctx->fillRect(slot);
    }
}

void Scroller::drawKnob() {
    auto* ctx = GraphicsContext::current();
    Rect k = insetRect(rectForPart(ScrollerPart::Knob), 3.0, 3.0);
    if (!ctx || isEmpty(k)) return;
    // Half the shorter side gives round ends: a vertical knob 15 wide is 9 after the inset, so the
    // radius is 4.
    double r = std::floor(std::min(k.size.width, k.size.height) / 2);
    ctx->setFillColor(Color::gray(0.6));
    ctx->fillPath(BezierPath::roundedRect(k, r, r));
}

void Scroller::mouseDown(const Event& e) {
    if (!isEnabled() || proportion_ >= 1) return;
    const Point p = e.locationInView(*this);
    hitPart_ = testPart(p);
    setTracking(true);
    const Rect knob = rectForPart(ScrollerPart::Knob);
    if (hitPart_ == ScrollerPart::Knob) {
        // Remembers where on the knob the press landed, so that it does not jump to the pointer on
        // the first drag.
        grab_ = isVertical() ? p.y - knob.origin.y : p.x - knob.origin.x;
        return;
    }
    if (hitPart_ == ScrollerPart::DecrementPage || hitPart_ == ScrollerPart::IncrementPage) {
        // One visible length, expressed as a share of the hidden length: proportion 0.25 gives
        // 0.25 / 0.75, a third, which for a document of 400 with 100 visible is 100.
        // setDoubleValue stops it at the ends.
        double step = proportion_ < 1 ? proportion_ / (1 - proportion_) : 1;
        setDoubleValue(doubleValue() + (hitPart_ == ScrollerPart::IncrementPage ? step : -step));
        sendAction();
    }
}

void Scroller::mouseDragged(const Event& e) {
    if (!tracking() || hitPart_ != ScrollerPart::Knob) return;
    const Point p = e.locationInView(*this);
    const Rect b = bounds();
    const Rect knob = rectForPart(ScrollerPart::Knob);
    const double slot = isVertical() ? b.size.height : b.size.width;
    const double knobLen = isVertical() ? knob.size.height : knob.size.width;
    const double travel = slot - knobLen;
    const double pos = (isVertical() ? p.y : p.x) - grab_;
    // With a slot of 200 and a knob of 50 the travel is 150, so a knob start of 75 gives 0.5. When
    // the knob fills the slot there is no travel to divide by, and the value is 0.
    setDoubleValue(travel > 0 ? pos / travel : 0);
    sendAction();
}

void Scroller::mouseUp(const Event&) {
    setTracking(false);
    hitPart_ = ScrollerPart::NoPart;
}

} // namespace platform::ui
