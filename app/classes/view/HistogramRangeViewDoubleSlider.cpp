/*
 * Draws the bar and its two knobs and turns a pointer drag into a new low or high value. A press
 * decides which knob is held and saves the pointer position and that knob's x. Each drag step
 * works from those saved numbers, limits the result against the other knob, sends the action and
 * asks for a redraw; the release lets go. The setters hold a value to the range but do not compare
 * the two knobs.
 */
#include "app/classes/view/HistogramRangeViewDoubleSlider.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/Event.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {

// std::clamp hands a NaN back unchanged because its comparisons are false, so non-finite input is
// settled first: NaN becomes lo, an infinity the end on its side.
double inRange(double v, double lo, double hi) {
    if (!std::isfinite(v)) return std::isnan(v) ? lo : (v > 0 ? hi : lo);
    return std::clamp(v, lo, hi);
}

BezierPath knobPath(double x) {
    BezierPath p;
    p.moveTo({x + 0.5, 0.5});
    p.lineTo({x + 9, 0.5});
    p.lineTo({x + 9, 3.5});
    p.lineTo({x + 4.75, 9.5});
    p.lineTo({x + 0.5, 3.5});
    p.closePath();
    return p;
}

} // namespace

DarkDoubleSlider::DarkDoubleSlider(const Rect& frame) : View(frame) {}

// The 10 points taken off are the knob's width, so the top value still fits: in 265 points, 255
// sits at x 255.
double DarkDoubleSlider::knobX(double value, double width) { return value / 255.0 * (width - 10); }

void DarkDoubleSlider::setDoubleLoValue(double v) {
    loValue_ = inRange(v, 0, 255);
    setNeedsDisplay(true);
}

void DarkDoubleSlider::setDoubleHiValue(double v) {
    hiValue_ = inRange(v, 0, 255);
    setNeedsDisplay(true);
}

void DarkDoubleSlider::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    minValue_ = 0;
    maxValue_ = 255;
    const Rect b = bounds();
    ctx->saveGraphicsState();
    const BezierPath bar = BezierPath::roundedRect(makeRect(1, 2, b.size.width - 2, 4), 2, 2);
    Gradient({{Color::gray(0.333), 0}, {Color::gray(0.549), 0.51}, {Color::gray(0.725), 1}}).drawInBezierPath(bar, -90);
    ctx->setShadow(Shadow{{0.1, 0.1}, 1, Color::black()});
    ctx->setFillColor(Color::gray(0.941));
    for (double v : {loValue_, hiValue_}) ctx->fillPath(knobPath(knobX(v, b.size.width)));
    ctx->restoreGraphicsState();
}

void DarkDoubleSlider::mouseDown(const Event& e) {
    mouseDown_ = e.locationInView(*this);
    const double F = frame().size.width - 10;
    const Rect low = makeRect(loValue_ / maxValue_ * F, 0, 10, 10);
    const Rect high = makeRect(hiValue_ / maxValue_ * F, 0, 10, 10);
    // The low knob is tested first, so it wins where the two overlap.
    if (pointInRect(mouseDown_, low)) {
        draggingMinValue_ = 1;
        savedValue_ = low.origin.x;
    } else if (pointInRect(mouseDown_, high)) {
        draggingMaxValue_ = 1;
        savedValue_ = high.origin.x;
    }
}

void DarkDoubleSlider::mouseDragged(const Event& e) {
    if (!draggingMinValue_ && !draggingMaxValue_) return;
    const double F = frame().size.width - 10;
    // A slider narrower than its knobs has no travel.
    if (!(F > 0)) return;
    const Point p = e.locationInView(*this);
    delta_ = {std::round(mouseDown_.x - p.x), 0};
    // In a slider 265 wide with the low knob at 40, a press at x 45 dragged to 65 gives a delta of
    // -20, so v = (40 + 20) / 255 x 255 = 60.
    const double v = (savedValue_ - delta_.x) / F * maxValue_;
    // Each knob stops one short of the other; the final hold keeps both inside the range even
    // where "one short" would step outside it (a high knob at 0, a low knob at 255).
    if (draggingMinValue_) {
        double lo = v;
        if (v < minValue_) lo = minValue_;
        else if (v > hiValue_) lo = hiValue_ - 1;
        else if (v > maxValue_) lo = maxValue_;
        loValue_ = inRange(lo, minValue_, std::min(maxValue_, hiValue_));
    } else {
        double hi = v;
        if (v < loValue_) hi = loValue_ + 1;
        else if (v < minValue_) hi = minValue_;
        else if (v > maxValue_) hi = maxValue_;
        hiValue_ = inRange(hi, std::max(minValue_, loValue_), maxValue_);
    }
    // Sent after the value is stored, so the receiver reads the new one.
    if (target_ && selector_) selector_(this);
    setNeedsDisplay(true);
}

void DarkDoubleSlider::mouseUp(const Event&) {
    mouseDown_ = {};
    delta_ = {};
    draggingMinValue_ = 0;
    draggingMaxValue_ = 0;
}

} // namespace tonkara
