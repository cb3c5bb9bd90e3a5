#include "StackObject.h"

#include <utility>

namespace tonkara {

std::shared_ptr<ImageSlicerProjection> StackObject::imageSlicer() const {
    std::lock_guard lock(imageSlicerLock_);
    return imageSlicer_;
}

void StackObject::setImageSlicer(std::shared_ptr<ImageSlicerProjection> slicer) {
    std::shared_ptr<ImageSlicerProjection> previous;
    {
        std::lock_guard lock(imageSlicerLock_);
        previous = std::exchange(imageSlicer_, std::move(slicer));
    }
    // The previous projection is released outside the lock: its destructor may take long.
}

std::string StackObject::directory() const {
    std::lock_guard lock(directoryLock_);
    return directory_;
}

void StackObject::setDirectory(std::string directory) {
    std::lock_guard lock(directoryLock_);
    directory_ = std::move(directory);
}

} // namespace tonkara
