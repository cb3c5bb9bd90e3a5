#pragma once
// Told around every manual edit of a photograph's alignment (implemented by the application
// controller, which makes each edit undoable). Main thread.
#include <memory>

namespace tonkara {

class ImageSlicerProjection;

class AlignmentDelegateProtocol {
public:
    virtual ~AlignmentDelegateProtocol() = default;
    // Once before the first change of an edit, while the projection still holds the old alignment.
    // The projection is the main view's (nullptr when it shows none).
    virtual void imageSlicerWillChangeAlignment(const std::shared_ptr<ImageSlicerProjection>& projection) = 0;
    // Once after the edit.
    virtual void imageSlicerDidChangedAlignment(const std::shared_ptr<ImageSlicerProjection>& projection) = 0;
};

} // namespace tonkara
