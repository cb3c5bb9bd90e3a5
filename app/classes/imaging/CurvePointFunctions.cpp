/*
 * Plain point arithmetic for smoothed curves, with bezierControlPoint built from the two helpers
 * before it.
 */
#include "app/classes/imaging/CurvePointFunctions.h"

#include <cmath>

namespace tonkara {

platform::Point extrapolatePoint(platform::Point a, platform::Point b, float factor) {
    const double f = factor;
    return {a.x + (a.x - b.x) * f, a.y + (a.y - b.y) * f};
}

platform::Point midPoint(platform::Point a, platform::Point b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

platform::Point bezierControlPoint(platform::Point p, platform::Point q, platform::Point r, float factor) {
    // Works out to P + (Q - P) / 4 + (P - R) * factor / 4: P = (0, 0), Q = (4, 0), R = (-2, 0) and
    // factor 1 give (1.5, 0).
    return midPoint(midPoint(p, q), midPoint(extrapolatePoint(p, r, factor), p));
}

float pointDistance(platform::Point a, platform::Point b) {
    const float dx = static_cast<float>(std::fabs(a.x - b.x));
    const float dy = static_cast<float>(std::fabs(a.y - b.y));
    return std::sqrt(dy * dy + dx * dx);
}

} // namespace tonkara
