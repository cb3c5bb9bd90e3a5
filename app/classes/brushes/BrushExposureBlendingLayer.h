#pragma once
// The exposure-blending brush: where painted, the merged picture's pixel is replaced, in proportion
// to the mask weight, by the same pixel of one bracketed photograph. The photograph is read through
// a private store opened on its tile folder, with a copy of its alignment and its own exposure,
// contrast and saturation (set by the brush panel through imageSlicer()). The layer's size is the
// photograph's picture size; without a photograph it is zero and both merges pass through.
#include "app/classes/brushes/BrushLayer.h"
#include "app/classes/imaging/ImageSlicerProjection.h"

#include <memory>

namespace tonkara {

class BrushExposureBlendingLayer : public BrushLayer {
public:
    BrushExposureBlendingLayer() = default;
    ~BrushExposureBlendingLayer() override;
    std::string className() const override { return "BrushExposureBlendingLayer"; }

    // Opens a store of its own on the photograph's folder (whole-picture buffers on, store tone
    // defaults), copies the photograph's offsets, rotation and corners onto it, warms it with one
    // 256 x 256 render and takes its picture size (the mask survives an unchanged size). nullptr
    // drops the source and the mask. Callers call cleanCache afterwards.
    void setImageSlicer(const std::shared_ptr<ImageSlicerProjection>& photograph);
    // The private source store (nullptr before a photograph is chosen).
    const std::shared_ptr<ImageSlicerProjection>& imageSlicer() const { return imageSlicer_; }

    // The photograph's region at the same depth blended in by the mask; the source region is
    // rendered again only for another region or depth or after a tone change of the source.
    std::shared_ptr<platform::BitmapImageRep> mergeLayerImageRep(const std::shared_ptr<platform::BitmapImageRep>& rep,
                                                                 platform::Rect rect, int bitsPerSample) override;
    // The photograph's band of the region, drawn afresh, blended in by the mask.
    std::shared_ptr<platform::BitmapImageRep> mergeLayerImageRepRows(const std::shared_ptr<platform::BitmapImageRep>& rep,
                                                                     platform::Rect rect, int first, int count,
                                                                     int bitsPerSample) override;
    // The photograph's whole picture fitted into `size` blended in by the mask, read at its own size.
    std::shared_ptr<platform::BitmapImageRep> mergeLayerFullImageRep(
        const std::shared_ptr<platform::BitmapImageRep>& rep, platform::Size size) override;
    // Drops the source renders and flags the source's slots, then the layer's own clean-up.
    void cleanCache() override;

private:
    bool hasSource() const;
    // The photograph's bitmap of the region `rect` (the input's size and depth) blended into the input.
    std::shared_ptr<platform::BitmapImageRep> blendRegion(const std::shared_ptr<platform::BitmapImageRep>& rep,
                                                          const platform::BitmapImageRep& photo, platform::Rect rect,
                                                          int bitsPerSample);

    std::shared_ptr<ImageSlicerProjection> imageSlicer_;
    std::shared_ptr<platform::BitmapImageRep> imageRepSlicer_;
    int imageRepSlicerBitsPerSample_ = 0;
    std::shared_ptr<platform::BitmapImageRep> fullImageRepSlicer_;
};

} // namespace tonkara
