/*
 * Keeps a sorted list of colour stops, works out colours between them, and passes drawing to the
 * current GraphicsContext, or does nothing when there is none. The overloads taking an angle draw
 * linear gradients, those taking a Point radial ones.
 */
#include "platform/ui/Gradient.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include <algorithm>
#include <cmath>

namespace platform::ui {

Gradient::Gradient(Color start, Color end) : stops_{{start, 0.0}, {end, 1.0}} {}

Gradient::Gradient(std::vector<Stop> stops) : stops_(std::move(stops)) {
    // NaN has no place in an ordering and would break the sort below.
    std::erase_if(stops_, [](const Stop& s) { return !std::isfinite(s.location); });
    // Stable, so two stops at one location keep their given order and form a hard edge.
    std::stable_sort(stops_.begin(), stops_.end(), [](const Stop& a, const Stop& b) { return a.location < b.location; });
    // Keeps stops_ from being empty, because the lookups call front() and back() unchecked.
    if (stops_.empty()) stops_ = {{Color::clear(), 0.0}, {Color::clear(), 1.0}};
}

Color Gradient::interpolatedColorAtLocation(double t) const {
    if (t <= stops_.front().location) return stops_.front().color;
    if (t >= stops_.back().location) return stops_.back().color;
    for (std::size_t i = 1; i < stops_.size(); ++i) {
        const Stop& a = stops_[i - 1];
        const Stop& b = stops_[i];
        if (t <= b.location) {
            double span = b.location - a.location;
            return span > 0 ? a.color.blended((t - a.location) / span, b.color) : b.color;
        }
    }
    return stops_.back().color;
}

std::vector<Gradient::Stop> Gradient::clampedStops() const {
    // The result starts at 0 and ends at 1. Stops at -1 and 3 become one at 0, a quarter of the
    // way between their colours, and one at 1, halfway.
    std::vector<Stop> out;
    if (stops_.front().location > 0) out.push_back({stops_.front().color, 0.0});
    else out.push_back({interpolatedColorAtLocation(0.0), 0.0});
    for (const Stop& s : stops_)
        if (s.location > 0 && s.location < 1) out.push_back(s);
    if (stops_.back().location < 1) out.push_back({stops_.back().color, 1.0});
    else out.push_back({interpolatedColorAtLocation(1.0), 1.0});
    return out;
}

void Gradient::drawInRect(const Rect& r, double angle) const { drawInBezierPath(BezierPath::rect(r), angle); }

void Gradient::drawInBezierPath(const BezierPath& path, double angle) const {
    if (auto* c = GraphicsContext::current()) c->drawLinearGradient(*this, path, angle);
}

void Gradient::drawInRect(const Rect& r, Point rel) const { drawInBezierPath(BezierPath::rect(r), rel); }

void Gradient::drawInBezierPath(const BezierPath& path, Point rel) const {
    if (auto* c = GraphicsContext::current()) c->drawRadialGradient(*this, path, rel);
}

void Gradient::drawFromCenter(Point c0, double r0, Point c1, double r1) const {
    if (auto* c = GraphicsContext::current()) c->drawRadialGradient(*this, c0, r0, c1, r1);
}

} // namespace platform::ui
