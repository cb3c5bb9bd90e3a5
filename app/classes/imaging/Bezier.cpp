/*
 * Evaluates a cubic Bézier segment and keeps its sampled points until an end point, control point
 * or sampling count takes a new value; the next request then rebuilds the whole list.
 */
#include "app/classes/imaging/Bezier.h"

namespace tonkara {

platform::Point cubicBezierPoint(const platform::Point& a, const platform::Point& b, const platform::Point& c,
                                 const platform::Point& d, float t) {
    const double tt = t;
    // The subtraction runs in float before widening; at t = 0.5 the weights below are 0.125,
    // 0.375, 0.375 and 0.125.
    const double u = 1.0f - t;
    const double wa = u * u * u, wb = 3 * u * u * tt, wc = 3 * u * tt * tt, wd = tt * tt * tt;
    const double x = wa * a.x + wb * b.x + wc * c.x + wd * d.x;
    const double y = wa * a.y + wb * b.y + wc * c.y + wd * d.y;
    return {static_cast<float>(x), static_cast<float>(y)};
}

void Bezier::setPoint(platform::Point& field, platform::Point p) {
    if (field == p) return;
    field = p;
    bezierPointList_.reset();
}

void Bezier::setStartPoint(platform::Point p) { setPoint(pt1_, p); }
void Bezier::setStartControlPoint(platform::Point p) { setPoint(pt2_, p); }
void Bezier::setEndControlPoint(platform::Point p) { setPoint(pt3_, p); }
void Bezier::setEndPoint(platform::Point p) { setPoint(pt4_, p); }

void Bezier::setSamplingCount(std::int32_t count) {
    if (samplingCount_ == count) return;
    samplingCount_ = count;
    bezierPointList_.reset();
}

std::vector<platform::Point> Bezier::bezierPointList() {
    if (!bezierPointList_) {
        std::vector<platform::Point> points;
        // Steps are the gaps between samples: a count of 3 gives 4 steps and t = 0, 0.25, 0.5,
        // 0.75, 1. A count below -1 never enters the loop, and the empty list is cached.
        const std::int32_t steps = samplingCount_ + 1;
        for (std::int32_t i = 0; i <= steps; ++i) {
            // A count of -1 leaves one step of length zero: sample the start point, not 0/0.
            const float t = steps > 0 ? static_cast<float>(i) / static_cast<float>(steps) : 0.0f;
            points.push_back(cubicBezierPoint(pt1_, pt2_, pt3_, pt4_, t));
        }
        bezierPointList_ = std::move(points);
    }
    // Returned as a copy, so a caller may alter it without touching the cache.
    return *bezierPointList_;
}

} // namespace tonkara
