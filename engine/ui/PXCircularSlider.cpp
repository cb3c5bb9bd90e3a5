/*
 * Turns pointer positions into slider values, and the value into a mark on a round dial.
 * valueForPoint and knobCenter use the same angle, zero at the top and growing clockwise, so a
 * change to one needs the matching change in the other. A press starts tracking, drags count only
 * while it lasts, and the release sets the final value.
 */
#include "engine/ui/PXCircularSlider.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include <algorithm>
#include <cmath>

namespace plexa {

using platform::Point;
using platform::Rect;

PXCircularSlider::PXCircularSlider(const Rect& frame) : Slider(frame) {}

double PXCircularSlider::valueForPoint(Point p) const {
    const Rect b = bounds();
    const double dx = p.x - platform::midX(b);
    const double dy = p.y - platform::midY(b); // y grows downward
    // The exact centre has no direction, so the current value stays.
    if (dx == 0 && dy == 0) return doubleValue();
    // The answer lies between -0.5 and 0.5, negative on the left half, where a whole turn is
    // added. With a range of 0 to 100, a point straight right gives 0.25 and so 25; one straight
    // left gives -0.25, then 0.75 and so 75.
    double turn = std::atan2(dx, -dy) / (2 * M_PI); // 0 at the top, growing clockwise
    if (turn < 0) turn += 1;
    return minValue() + turn * (maxValue() - minValue());
}

Point PXCircularSlider::knobCenter() const {
    const Rect b = bounds();
    const double span = maxValue() - minValue();
    // An empty range puts the mark at the top instead of dividing by zero.
    const double f = span > 0 ? (doubleValue() - minValue()) / span : 0;
    // In a 40 by 40 frame the radius is 15, so a value halfway along the range puts the mark at
    // (20, 35), the bottom.
    const double r = std::min(b.size.width, b.size.height) / 2 - 5;
    const double a = f * 2 * M_PI;
    return {platform::midX(b) + r * std::sin(a), platform::midY(b) - r * std::cos(a)};
}

void PXCircularSlider::drawRect(const Rect&) {
    auto* ctx = platform::ui::GraphicsContext::current();
    if (!ctx) return;
    const Rect b = bounds();
    const double d = std::min(b.size.width, b.size.height) - 2;
    const Rect dial = platform::makeRect(platform::midX(b) - d / 2, platform::midY(b) - d / 2, d, d);
    const double alpha = isEnabled() ? 1.0 : 0.5;
    ctx->setFillColor(platform::ui::Color::gray(0.95, alpha));
    ctx->fillPath(platform::ui::BezierPath::oval(dial));
    ctx->setStrokeColor(platform::ui::Color::gray(0.5, alpha));
    ctx->strokePath(platform::ui::BezierPath::oval(dial));
    const Point k = knobCenter();
    ctx->setFillColor(platform::ui::Color::gray(0.25, alpha));
    ctx->fillPath(platform::ui::BezierPath::oval(platform::makeRect(k.x - 2, k.y - 2, 4, 4)));
}

void PXCircularSlider::track(const platform::ui::Event& e) {
    setDoubleValue(valueForPoint(e.locationInView(*this)));
    if (isContinuous()) sendAction();
}

void PXCircularSlider::mouseDown(const platform::ui::Event& e) {
    if (!isEnabled()) return;
    setTracking(true);
    setHighlighted(true);
    track(e);
}

void PXCircularSlider::mouseDragged(const platform::ui::Event& e) {
    if (tracking()) track(e);
}

void PXCircularSlider::mouseUp(const platform::ui::Event& e) {
    if (!tracking()) return;
    setTracking(false);
    setHighlighted(false);
    // Does not go through track, which would send the action a second time for a continuous
    // slider.
    setDoubleValue(valueForPoint(e.locationInView(*this)));
    sendAction();
}

} // namespace plexa
