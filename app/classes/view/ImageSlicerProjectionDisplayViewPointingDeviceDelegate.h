#pragma once
// Receives the main image view's pointer and tablet input when no anchor-point overlay takes it
// (implemented by the application controller, which paints brushes with it). Locations are view
// coordinates in fit mode and full-resolution image coordinates in one-to-one mode; pressure is
// 1 for a mouse and the pen's own for a tablet pen. Main thread.
#include "platform/graphics/Geometry.h"

namespace tonkara {

class ImageSlicerProjectionDisplayViewPointingDeviceDelegate {
public:
    virtual ~ImageSlicerProjectionDisplayViewPointingDeviceDelegate() = default;
    // A tablet pointer entered proximity: 0 unknown, 1 pen, 2 puck, 3 eraser.
    virtual void pointingDeviceChanged(unsigned pointerKind) = 0;
    virtual void pointingDeviceDownAtLocation(platform::Point p, float pressure) = 0;
    virtual void pointingDeviceRightDownAtLocation(platform::Point p, float pressure) = 0;
    virtual void pointingDeviceDraggedAtLocation(platform::Point p, float pressure) = 0;
    // Every release reaches here, also one whose press went elsewhere (a knob) or whose drag left
    // the input area.
    virtual void pointingDeviceUpAtLocation(platform::Point p, float pressure) = 0;
};

} // namespace tonkara
