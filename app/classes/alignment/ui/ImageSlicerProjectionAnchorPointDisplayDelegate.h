#pragma once
// What the anchor-point overlay tells the object that follows its handle selection.
#include <cstdint>

namespace tonkara {

class ImageSlicerProjectionAnchorPointDisplayDelegate {
public:
    virtual ~ImageSlicerProjectionAnchorPointDisplayDelegate() = default;
    // After a press selected handle `index` (0..10), and with 11 after that press's release.
    virtual void controlPointSelectionDidchange(std::uint64_t index) = 0;
};

} // namespace tonkara
