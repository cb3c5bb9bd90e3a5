#include "app/classes/imaging/PolyBezier.h"

#include "app/classes/imaging/Bezier.h"
#include "app/classes/imaging/CurvePointFunctions.h"

namespace tonkara {

using platform::Point;

void PolyBezier::addPoint(Point p) {
    rawPointList_.push_back(p);
    smoothedPointList_.reset();
}

void PolyBezier::removePointList() {
    rawPointList_.clear();
    smoothedPointList_.reset();
}

void PolyBezier::setSmoothFactor(float factor) {
    if (smoothFactor_ == factor) return;
    smoothFactor_ = factor;
    smoothedPointList_.reset();
}

void PolyBezier::setResamplingCount(std::int32_t count) {
    if (resamplingCount_ == count) return;
    resamplingCount_ = count;
    smoothedPointList_.reset();
}

void PolyBezier::closePath(bool closed) {
    if (closedPath_ == closed) return;
    closedPath_ = closed;
    smoothedPointList_.reset();
}

// Start point, its outgoing control, then per further point its incoming control and the point
// (inner points also get their outgoing control): 3 (n - 1) + 1 entries.
std::vector<Point> PolyBezier::controlList(const std::vector<Point>& p) const {
    const std::size_t n = p.size();
    const float f = smoothFactor_;
    std::vector<Point> c;
    c.reserve(3 * n);
    c.push_back(p[0]);
    // On a closed curve the first point's outer neighbour is the last real point, and the repeated
    // first point's is P1, so the curve closes smoothly.
    c.push_back(closedPath_ ? bezierControlPoint(p[0], p[1], p[n - 2], f) : midPoint(midPoint(p[0], p[1]), p[0]));
    for (std::size_t i = 1; i + 1 < n; ++i) {
        c.push_back(bezierControlPoint(p[i], p[i - 1], p[i + 1], f));
        c.push_back(p[i]);
        c.push_back(bezierControlPoint(p[i], p[i + 1], p[i - 1], f));
    }
    c.push_back(closedPath_ ? bezierControlPoint(p[n - 1], p[n - 2], p[1], f)
                            : midPoint(midPoint(p[n - 1], p[n - 2]), p[n - 1]));
    c.push_back(p[n - 1]);
    return c;
}

std::vector<Point> PolyBezier::smoothedPointList() {
    if (smoothedPointList_) return *smoothedPointList_;

    std::vector<Point> points = rawPointList_;
    if (closedPath_ && !points.empty()) points.push_back(points.front());

    std::vector<Point> samples;
    const std::int64_t m = static_cast<std::int64_t>(resamplingCount_) + 2;
    if (points.size() >= 2 && m > 0) {
        const std::vector<Point> c = controlList(points);
        const std::size_t segments = points.size() - 1;
        samples.reserve(segments * static_cast<std::size_t>(m));
        for (std::size_t s = 0; s < segments; ++s) {
            const Point& a = c[3 * s];
            const Point& b = c[3 * s + 1];
            const Point& cc = c[3 * s + 2];
            const Point& d = c[3 * s + 3];
            for (std::int64_t j = 0; j < m; ++j) {
                // One sample per segment (count -1) is the segment's start, not 0/0.
                const float t = m > 1 ? static_cast<float>(j) / static_cast<float>(m - 1) : 0.0f;
                samples.push_back(cubicBezierPoint(a, b, cc, d, t));
            }
        }
    }
    smoothedPointList_ = samples;
    return samples;
}

} // namespace tonkara
