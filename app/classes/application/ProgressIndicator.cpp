/*
 * Draws a rounded bar that is either filled in proportion to its value or crossed by a moving
 * stripe. The setters store their value and ask for a redraw; drawRect reads the state through
 * fraction() or phase_. The repeating timer runs only between startAnimation and stopAnimation.
 */
#include "app/classes/application/ProgressIndicator.h"

#include "app/classes/view/DarkTheme.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Timer.h"

#include <algorithm>
#include <cmath>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

ProgressIndicator::ProgressIndicator(const Rect& frame) : View(frame) {}

// The timer's callback holds a bare `this`, so it must be invalidated before the view goes.
ProgressIndicator::~ProgressIndicator() { stopAnimation(); }

void ProgressIndicator::setIndeterminate(bool on) {
    if (indeterminate_ == on) return;
    indeterminate_ = on;
    if (!on) stopAnimation();
    setNeedsDisplay(true);
}

void ProgressIndicator::setMinValue(double v) {
    min_ = v;
    setNeedsDisplay(true);
}

void ProgressIndicator::setMaxValue(double v) {
    max_ = v;
    setNeedsDisplay(true);
}

void ProgressIndicator::setDoubleValue(double v) {
    // A NaN is dropped and the last value stays shown.
    if (std::isnan(v)) return;
    value_ = v;
    setNeedsDisplay(true);
}

double ProgressIndicator::fraction() const {
    // Written as a negation so that a NaN bound, like an empty or reversed range, gives 0 instead
    // of a bad division. With 0 to 40, a value of 10 gives 0.25 and 50 gives 1.
    if (!(max_ > min_)) return 0;
    return std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
}

void ProgressIndicator::startAnimation() {
    if (!indeterminate_ || animating_) return;
    animating_ = true;
    timer_ = Timer::scheduled(1.0 / 30.0, true, [this](Timer&) {
        // Steps of 0.02 at 30 per second make one sweep last 50 ticks, about 1.7 seconds.
        phase_ = std::fmod(phase_ + 0.02, 1.0);
        setNeedsDisplay(true);
    });
}

void ProgressIndicator::stopAnimation() {
    animating_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    setNeedsDisplay(true);
}

void ProgressIndicator::drawRect(const Rect&) {
    GraphicsContext* ctx = GraphicsContext::current();
    if (!ctx) return;
    const Rect b = bounds();
    const double r = b.size.height / 2;
    BezierPath track = BezierPath::roundedRect(b, r, r);
    ctx->setFillColor(Color::gray(0.12));
    ctx->fillPath(track);
    ctx->saveGraphicsState();
    ctx->clipToPath(track);
    ctx->setFillColor(DarkTheme::selectionBlue());
    if (indeterminate_) {
        // A stripe a quarter of the bar wide, sweeping across.
        const double w = b.size.width / 4;
        // For a bar 380 wide the stripe is 95 wide and runs from x = -95 to nearly 380. Both ends
        // lie outside the clip, so the jump back is not seen.
        const double x = b.origin.x - w + phase_ * (b.size.width + w);
        ctx->fillRect(makeRect(x, b.origin.y, w, b.size.height));
    } else {
        ctx->fillRect(makeRect(b.origin.x, b.origin.y, b.size.width * fraction(), b.size.height));
    }
    ctx->restoreGraphicsState();
    ctx->setStrokeColor(Color::gray(0.35));
    ctx->strokePath(track);
}

} // namespace tonkara
