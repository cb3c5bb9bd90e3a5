#pragma once
// A smoothed curve through a list of points: a chain of cubic Bézier segments whose control points
// come from each point's neighbours, every segment sampled at evenly spaced parameter values. Used
// for the outline through alignment anchor points and to smooth the exposure-compensation response.
// Not thread-safe; one owner edits and reads it.
#include "platform/graphics/Geometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tonkara {

class PolyBezier {
public:
    PolyBezier() = default;

    // Appends a point; drops the cached curve.
    void addPoint(platform::Point p);
    // Empties the point list; drops the cached curve.
    void removePointList();
    // The points as added (the list itself, not a copy).
    const std::vector<platform::Point>& pointList() const { return rawPointList_; }

    // Weight of the neighbour extrapolation, 0.5 at creation; a change drops the cache.
    float smoothFactor() const { return smoothFactor_; }
    void setSmoothFactor(float factor);
    // Interior samples per segment, 9 at creation (each segment gives count + 2 points); a change
    // drops the cache.
    std::int32_t resamplingCount() const { return resamplingCount_; }
    void setResamplingCount(std::int32_t count);
    // Whether the curve returns to its first point; a change drops the cache.
    void closePath(bool closed);
    bool isClosedPath() const { return closedPath_; }

    // The sampled curve: resamplingCount + 2 points per segment, both ends of every segment included
    // (so each inner point appears twice in a row), coordinates rounded to single precision. Empty for
    // an open curve of fewer than two points and for an empty closed one. Cached until a change.
    std::vector<platform::Point> smoothedPointList();
    // True while a computed curve is cached.
    bool hasSmoothedPointList() const { return smoothedPointList_.has_value(); }

private:
    std::vector<platform::Point> controlList(const std::vector<platform::Point>& points) const;

    std::vector<platform::Point> rawPointList_;
    std::optional<std::vector<platform::Point>> smoothedPointList_;
    float smoothFactor_ = 0.5f;
    std::int32_t resamplingCount_ = 9;
    bool closedPath_ = false;
};

} // namespace tonkara
