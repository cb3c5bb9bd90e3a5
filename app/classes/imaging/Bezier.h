#pragma once
// One cubic Bézier segment sampled at evenly spaced parameter values.
#include "platform/graphics/Geometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tonkara {

class Bezier {
public:
    Bezier() = default;

    // Each setter drops the cached samples only when the value changes.
    void setStartPoint(platform::Point p);
    void setStartControlPoint(platform::Point p);
    void setEndControlPoint(platform::Point p);
    void setEndPoint(platform::Point p);

    // Interior samples between start and end point; 0 at creation.
    std::int32_t samplingCount() const { return samplingCount_; }
    void setSamplingCount(std::int32_t count);

    // samplingCount + 2 points from the start point to the end point, each coordinate rounded to
    // single precision. Cached until a setter changes something.
    std::vector<platform::Point> bezierPointList();

private:
    void setPoint(platform::Point& field, platform::Point p);

    std::optional<std::vector<platform::Point>> bezierPointList_;
    platform::Point pt1_, pt2_, pt3_, pt4_;
    std::int32_t samplingCount_ = 0;
};

// u³·A + 3u²t·B + 3ut²·C + t³·D in double precision, each coordinate then rounded to float.
platform::Point cubicBezierPoint(const platform::Point& a, const platform::Point& b, const platform::Point& c,
                                 const platform::Point& d, float t);

} // namespace tonkara
