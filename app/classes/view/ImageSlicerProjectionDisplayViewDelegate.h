#pragma once
// Told by the main image view when its picture changes and when it is marked for redrawing
// (implemented by the application controller). Main thread.
#include <memory>

namespace tonkara {

class ImageSlicerProjection;

class ImageSlicerProjectionDisplayViewDelegate {
public:
    virtual ~ImageSlicerProjectionDisplayViewDelegate() = default;
    // The projection just set on the view (nullptr when it now shows nothing).
    virtual void imageSlicerDidChanged(const std::shared_ptr<ImageSlicerProjection>& projection) = 0;
    // The view was marked for redrawing.
    virtual void imageSlicerProjectionNeedsDisplay() = 0;
};

} // namespace tonkara
