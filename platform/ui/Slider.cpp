/*
 * Turns pointer positions into a value within the range, and that value back into knob geometry.
 * The slider owns its cell, and the cell points back at the slider and reads bounds, range and
 * value from it on each call, so no geometry is stored. Presses and drags go from the pointer
 * through valueForX() to setDoubleValue(); drawing goes the other way, from the value to
 * knobRectFlipped(). Both directions use the same knob width and travel, and must change together
 * or the knob drifts away from the pointer.
 */
#include "platform/ui/Slider.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/PixelMath.h"
#include <algorithm>
#include <cmath>

namespace platform::ui {

// ---- SliderCell

double SliderCell::knobThickness() const {
    if (!slider_) return 21;
    switch (slider_->controlSize()) {
    case ControlSize::Mini: return 12;
    case ControlSize::Small: return 15;
    default: return 21;
    }
}

Rect SliderCell::knobRectFlipped(bool) const {
    if (!slider_) return {};
    const Rect b = slider_->bounds();
    const double k = std::min(knobThickness(), b.size.width);
    const double span = slider_->maxValue() - slider_->minValue();
    // An empty range puts the knob at the left end instead of dividing by zero. With bounds 121
    // wide, a knob of 21 and value 2.5 in 0..10, f is 0.25 and the knob starts at 0.25 * 100 = 25.
    const double f = span > 0 ? std::clamp((slider_->doubleValue() - slider_->minValue()) / span, 0.0, 1.0) : 0.0;
    return makeRect(b.origin.x + f * (b.size.width - k), b.origin.y, k, b.size.height);
}

Rect SliderCell::barRectFlipped(bool) const {
    if (!slider_) return {};
    const Rect b = slider_->bounds();
    const double k = std::min(knobThickness(), b.size.width);
    // The bar reaches 2 points past the knob's centre at either end. For width 121 and knob 21 the
    // centres run from 10.5 to 110.5 and the bar from 8.5 to 112.5.
    return makeRect(b.origin.x + k / 2 - 2, b.origin.y, std::max(0.0, b.size.width - k + 4), b.size.height);
}

double SliderCell::valueForX(double x) const {
    if (!slider_) return 0;
    const Rect b = slider_->bounds();
    const double k = std::min(knobThickness(), b.size.width);
    const double travel = b.size.width - k;
    // Inverse of knobRectFlipped(), with x taken as the knob's centre: for width 121 and knob 21,
    // x = 35.5 gives (35.5 - 10.5) / 100 = 0.25.
    const double f = travel > 0 ? std::clamp((finiteOr(x) - b.origin.x - k / 2) / travel, 0.0, 1.0) : 0.0;
    return slider_->minValue() + f * (slider_->maxValue() - slider_->minValue());
}

void SliderCell::drawWithFrame(const Rect&) {
    if (!slider_) return;
    drawBarInside(barRectFlipped(true), true);
    drawKnob();
}

void SliderCell::drawBarInside(const Rect& r, bool) {
    auto* ctx = GraphicsContext::current();
    if (!ctx || isEmpty(r)) return;
    Rect bar = makeRect(r.origin.x, r.origin.y + std::floor((r.size.height - 4) / 2), r.size.width, 4);
    ctx->setFillColor(Color::gray(0.6, slider_->isEnabled() ? 1 : 0.5));
    ctx->fillPath(BezierPath::roundedRect(bar, 2, 2));
}

void SliderCell::drawKnob() { drawKnob(knobRectFlipped(true)); }

void SliderCell::drawKnob(const Rect& knob) {
    auto* ctx = GraphicsContext::current();
    if (!ctx || isEmpty(knob)) return;
    double d = std::min(knob.size.width, knob.size.height) - 2;
    Rect circle = makeRect(midX(knob) - d / 2, midY(knob) - d / 2, d, d);
    ctx->setFillColor(Color::white());
    ctx->fillPath(BezierPath::oval(circle));
    ctx->setStrokeColor(Color::gray(0.5));
    ctx->strokePath(BezierPath::oval(circle));
}

// ---- Slider

Slider::Slider(const Rect& frame, std::unique_ptr<SliderCell> cell) : Control(frame) {
    setContinuous(true);
    setCell(cell ? std::move(cell) : std::make_unique<SliderCell>());
}

void Slider::setCell(std::unique_ptr<SliderCell> cell) {
    // Ignoring null keeps cell_ set from construction on; the mouse handlers use it without a
    // check.
    if (!cell) return;
    cell_ = std::move(cell);
    cell_->slider_ = this;
    setNeedsDisplay(true);
}

void Slider::setMinValue(double v) {
    min_ = finiteOr(v);
    // The bound set last wins: with a range of 0..1, setting the minimum to 5 gives 5..5. The
    // value is then clamped again to the new range.
    if (max_ < min_) max_ = min_;
    setDoubleValue(doubleValue());
}

void Slider::setMaxValue(double v) {
    max_ = finiteOr(v);
    if (min_ > max_) min_ = max_;
    setDoubleValue(doubleValue());
}

// std::clamp needs min_ <= max_, which both range setters restore before they call this.
void Slider::setDoubleValue(double v) { Control::setDoubleValue(std::clamp(finiteOr(v, min_), min_, max_)); }

void Slider::drawRect(const Rect&) { if (cell_) cell_->drawWithFrame(bounds()); }

void Slider::mouseDown(const Event& e) {
    if (!isEnabled()) return;
    setTracking(true);
    const Point p = e.locationInView(*this);
    const Rect knob = cell_->knobRectFlipped(true);
    if (pointInRect(p, knob)) {
        // Remembers how far from the knob's centre it was grabbed, so that the first drag step
        // doesn't make it jump. Grabbed at 40 with the centre at 35.5, the offset is 4.5.
        grabOffset_ = p.x - midX(knob);
    } else {
        grabOffset_ = 0;
        setDoubleValue(cell_->valueForX(p.x));
        if (isContinuous()) sendAction();
    }
    setHighlighted(true);
}

void Slider::mouseDragged(const Event& e) {
    // Tracking starts only in an enabled press, so drags and releases that follow a refused press
    // do nothing.
    if (!tracking()) return;
    setDoubleValue(cell_->valueForX(e.locationInView(*this).x - grabOffset_));
    if (isContinuous()) sendAction();
}

void Slider::mouseUp(const Event& e) {
    if (!tracking()) return;
    // Tracking and highlight end before the action goes out, so its receiver finds the slider at
    // rest.
    setTracking(false);
    setHighlighted(false);
    (void)e;
    sendAction();
}

} // namespace platform::ui
