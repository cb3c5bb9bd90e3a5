#pragma once
// One photograph of the bracketed series once it has been cut into its image folder: the folder's
// path and the projection through which it is rendered, aligned and merged. Objects are shared by
// reference (the photograph list owns them; merge jobs carry them to the engine's worker threads),
// so every field is read and written atomically: a getter on one thread gets either the old or the
// new value of a setter on another, and what it gets stays alive for the caller.
#include "ImageSlicerProjection.h"

#include "PXObject.h"

#include <memory>
#include <mutex>
#include <string>

namespace tonkara {

class StackObject final : public plexa::PXObject {
    PX_DECLARE_VALUE_CLASS(StackObject, "StackObject", &plexa::PXClass::NSObject())
public:
    static std::shared_ptr<StackObject> make() { return std::make_shared<StackObject>(); }

    // The photograph's projection; nullptr when none is set. Setting shares the object, no copy.
    std::shared_ptr<ImageSlicerProjection> imageSlicer() const;
    void setImageSlicer(std::shared_ptr<ImageSlicerProjection> slicer);
    // Full path of the photograph's image folder; empty when none is set.
    std::string directory() const;
    void setDirectory(std::string directory);

private:
    mutable std::mutex imageSlicerLock_;
    std::shared_ptr<ImageSlicerProjection> imageSlicer_;
    mutable std::mutex directoryLock_;
    std::string directory_;
};

} // namespace tonkara
