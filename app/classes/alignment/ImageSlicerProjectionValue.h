#pragma once
// An image store as an engine value: the alignment unit's "ImageSlicerRef" property carries the
// reference photograph's projection through its outlet. The value shares the store (no copy); the
// store itself is not immutable, so whoever reads it follows the store's own locking rules.
#include "app/classes/imaging/ImageSlicerProjection.h"

#include "engine/PXObject.h"

#include <memory>

namespace tonkara {

class ImageSlicerProjectionValue final : public plexa::PXObject {
    PX_DECLARE_VALUE_CLASS(ImageSlicerProjectionValue, "ImageSlicerProjection", &plexa::PXClass::NSObject())
public:
    // A value sharing `slicer` (nullptr gives a value without a store).
    static std::shared_ptr<const ImageSlicerProjectionValue> make(std::shared_ptr<ImageSlicerProjection> slicer) {
        return std::make_shared<const ImageSlicerProjectionValue>(std::move(slicer));
    }
    explicit ImageSlicerProjectionValue(std::shared_ptr<ImageSlicerProjection> slicer) : slicer_(std::move(slicer)) {}

    const std::shared_ptr<ImageSlicerProjection>& imageSlicer() const { return slicer_; }

private:
    std::shared_ptr<ImageSlicerProjection> slicer_;
};

} // namespace tonkara
