/*
 * Computes lines from points and their crossings, writing outputs only after the degenerate cases
 * have been turned away.
 */
#include "app/classes/alignment/LineGeometry.h"

#include <cmath>

namespace tonkara {

bool lineThroughPoints(float& slope, float& intercept, platform::Point p1, platform::Point p2) {
    const double dx = p2.x - p1.x;
    if (dx == 0 || std::isnan(dx)) return false;
    slope = static_cast<float>((p2.y - p1.y) / dx);
    // Points (1, 3) and (3, 7) give slope 2 and intercept 3 - 2 * 1 = 1.
    intercept = static_cast<float>(p1.y - double(slope) * p1.x);
    return true;
}

bool intersectLines(platform::Point& crossing, double a1, double b1, double a2, double b2) {
    const double d = a1 - a2;
    if (d == 0) return false;
    const double x = (b2 - b1) / d;
    crossing = {x, a1 * x + b1};
    return true;
}

void roundPoint(platform::Point& point) {
    point.x = std::round(point.x);
    point.y = std::round(point.y);
}

} // namespace tonkara
