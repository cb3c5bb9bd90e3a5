#pragma once
// What a magnifier lens asks of the view it floats over (the main image view). Points are in that
// view's coordinates; image points are full-resolution image pixels.
#include "platform/graphics/Geometry.h"

namespace tonkara {

class AlignmentMagnifierViewDelegate {
public:
    virtual ~AlignmentMagnifierViewDelegate() = default;
    // The image point shown at view point `p`.
    virtual platform::Point imageLocationForPoint(platform::Point p) = 0;
    // Image point `q` as an offset from the origin of adjustedImageRect() (scaled, without the origin).
    virtual platform::Point adjustedImageLocationForPoint(platform::Point q) = 0;
    // The rectangle in which the photograph is drawn.
    virtual platform::Rect adjustedImageRect() = 0;
    // Sent whenever a lens asks for a full redraw (the per-photograph magnifiers follow it).
    virtual void alignmentMagnifierUpdated() = 0;
};

} // namespace tonkara
