#pragma once
// What the manual-alignment panel needs of the main image view: the projection it shows, its
// anchor-point overlay (present only while anchor points are switched on) and a redraw request.
// The main image view adopts it.
#include <memory>

namespace tonkara {

class ImageSlicerProjection;
class ImageSlicerProjectionAnchorPointDisplay;

class AnchorPointDisplayHost {
public:
    virtual ~AnchorPointDisplayHost() = default;
    // The overlay while anchor points are on, else nullptr; owned by the host.
    virtual ImageSlicerProjectionAnchorPointDisplay* anchorPointDisplay() const = 0;
    // The projection shown now, or nullptr.
    virtual std::shared_ptr<ImageSlicerProjection> imageSlicerProjection() const = 0;
    // Requests a redraw of the main view.
    virtual void setNeedsDisplay(bool flag) = 0;
};

} // namespace tonkara
