#pragma once
// Point helpers of the smoothed curves: extrapolation, midpoints and the control point that makes a
// chain of cubic segments pass smoothly through its points.
#include "platform/graphics/Geometry.h"

namespace tonkara {

// A + (A - B) * f: the point beyond A on the line coming from B.
platform::Point extrapolatePoint(platform::Point a, platform::Point b, float factor);
// (A + B) * 0.5.
platform::Point midPoint(platform::Point a, platform::Point b);
// The control point beside P on the side of its neighbour Q; R is the neighbour on the other side.
platform::Point bezierControlPoint(platform::Point p, platform::Point q, platform::Point r, float factor);
// Distance in single precision (the differences are rounded to float first).
float pointDistance(platform::Point a, platform::Point b);

} // namespace tonkara
