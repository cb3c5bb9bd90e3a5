#pragma once
// Linear and radial colour gradients with stops at locations, drawn into the current graphics
// context or a given one. Linear angles are in degrees on screen: 0 runs left to right, 90 bottom
// to top, -90 top to bottom, in flipped and unflipped views alike.
#include "platform/graphics/Geometry.h"
#include "platform/ui/Color.h"
#include <vector>

namespace platform::ui {

class BezierPath;
class GraphicsContext;

class Gradient {
public:
    struct Stop {
        Color color;
        double location;
    };
    Gradient(Color start, Color end);
    // Stops in any order; locations outside 0..1 are allowed (see clampedStops).
    explicit Gradient(std::vector<Stop> stops);

    const std::vector<Stop>& stops() const { return stops_; }
    // The colour at `location`, interpolated between neighbouring stops; before the first stop the
    // first colour, after the last the last colour.
    Color interpolatedColorAtLocation(double location) const;
    // The stops within 0..1, with the colours at 0 and 1 interpolated where the given stops lie
    // outside; what the painter is given.
    std::vector<Stop> clampedStops() const;

    // Linear gradient over the rectangle / the path's bounds (clipped to the path), at `angle`.
    void drawInRect(const Rect& r, double angle) const;
    void drawInBezierPath(const BezierPath& path, double angle) const;
    // Radial gradient: the start colour at the centre moved by `relativeCenter` (each in -1..1 of
    // half the width and height), the end colour on the circle through the rectangle's corners.
    void drawInRect(const Rect& r, Point relativeCenter) const;
    void drawInBezierPath(const BezierPath& path, Point relativeCenter) const;
    // Radial gradient between two circles, filling the current clip beyond the end circle too.
    void drawFromCenter(Point startCenter, double startRadius, Point endCenter, double endRadius) const;

private:
    std::vector<Stop> stops_;
};

} // namespace platform::ui
