#pragma once
// Straight-line helpers of the corner sweeps. Reentrant; they touch only their arguments.
#include "platform/graphics/Geometry.h"

namespace tonkara {

// The line y = slope x + intercept through two points. False, with both outputs left as they were,
// when the points share their x (or an x is NaN). The intercept is worked out from the float slope.
bool lineThroughPoints(float& slope, float& intercept, platform::Point first, platform::Point second);

// The crossing of y = a1 x + b1 and y = a2 x + b2. False, with `crossing` untouched, when the slopes
// are equal.
bool intersectLines(platform::Point& crossing, double a1, double b1, double a2, double b2);

// Rounds both coordinates to whole pixels in place, halves away from zero.
void roundPoint(platform::Point& point);

} // namespace tonkara
