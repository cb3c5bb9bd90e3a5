#pragma once
// Told by the navigator when it scrolled the main view or was moved to another corner
// (implemented by the main image view, which forwards the last two to the application
// controller). Rectangles are in full-resolution image coordinates. Main thread.
#include "platform/graphics/Geometry.h"

namespace tonkara {

class ZoomViewDelegate {
public:
    virtual ~ZoomViewDelegate() = default;
    // The visible rectangle the navigator's frame drag asks for, its origin already clamped.
    virtual void zoomViewScrolled(const platform::Rect& visible) = 0;
    // A frame drag ended.
    virtual void zoomViewDidFinishScroll() = 0;
    // The panel was dropped and has snapped to its corner.
    virtual void zoomViewDidMove() = 0;
    // The part of the picture visible now; the zero rectangle when the delegate does not say.
    virtual platform::Rect documentVisibleRect() const { return {}; }
};

} // namespace tonkara
