#pragma once
// The merged picture the user tone-maps, brushes and exports: the projection of the merged image's
// tile folder with an ordered list of brush layers. Every region and whole-picture render comes out
// of the projection's renderer and then passes through each enabled layer in list order, and, with
// the overlay on, through a red tint of each selected layer's mask. Because the typed, cropped and
// plain render entry points of the store all call the two renders on the object itself, every
// consumer (views, navigator, export, previews) receives the brushed picture.
//
// The unbrushed renders are cached per region and depth and per requested size, so painting and
// layer changes re-run only the merges. A change of the tone settings, and every alignment and display
// setter, drops the caches.
//
// Threads: one render at a time (callers hold the store's lock); setters and list changes on the
// main thread between renders.
#include "app/classes/brushes/BrushLayer.h"
#include "app/classes/imaging/ImageSlicerProjection.h"

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace tonkara {

class ImageSlicerProjectionBrushLayer : public ImageSlicerProjection {
public:
    // An empty merged image, or one opened on the merged image's tile folder (see
    // ImageSlicerProjection::imageSlicerAtPath). Whole-picture buffers are kept (fullBufferCache on).
    static std::shared_ptr<ImageSlicerProjectionBrushLayer> make() {
        return ImageSlicerProjection::make<ImageSlicerProjectionBrushLayer>();
    }
    static std::shared_ptr<ImageSlicerProjectionBrushLayer> imageSlicerAtPath(const std::string& folder) {
        return ImageSlicerProjection::imageSlicerAtPath<ImageSlicerProjectionBrushLayer>(folder);
    }
    // Clears the back-link of every listed layer.
    ~ImageSlicerProjectionBrushLayer() override;

    // ---- Layers ----
    // Links the layer to this picture and appends it (merge order = list order); cleanCache.
    void addBrushLayer(const std::shared_ptr<BrushLayer>& layer);
    // Takes the layer off the list without destroying it and clears its back-link; cleanCache.
    void removeBrushLayer(const std::shared_ptr<BrushLayer>& layer);
    const std::vector<std::shared_ptr<BrushLayer>>& brushLayers() const { return brushLayers_; }
    // false shows the picture without brushes; cleanCache in either case.
    void applyBrushLayers(bool apply);
    bool applyBrushLayers() const { return applyBrushLayers_; }
    // The red overlay of the selected layers' masks (inverted: of their unpainted part). On a change
    // the next render fetches a fresh base render and every slot is flagged.
    bool redLayer() const { return redLayer_; }
    void setRedLayer(bool on);
    bool invertedRedLayer() const { return invertedRedLayer_; }
    void setInvertedRedLayer(bool inverted);

    // ---- Renders with brushes ----
    // The region (picture pixels, origin top-left) at 8 or 16 bits through the enabled layers. The
    // bitmap belongs to the picture or a layer: a later render never writes into a bitmap a caller
    // still holds, but callers should not write into it. nullptr when the base render gives none.
    std::shared_ptr<platform::BitmapImageRep> imageRepForRect(platform::Rect rect, int bitsPerSample) override;
    using ImageSlicerProjection::imageRepForRect;
    // Rows [first, first + count) of that render: the base band through the enabled layers, each
    // merging only the band, so the bands put together are the brushed region sample for sample.
    std::shared_ptr<platform::BitmapImageRep> imageRepForRectRows(platform::Rect rect, int first, int count,
                                                                  int bitsPerSample) override;
    // The whole picture fitted into `size` (8 bits) through the enabled layers.
    std::shared_ptr<platform::BitmapImageRep> fullImageRepForSize(platform::Size size) override;

    // ---- Caches ----
    // Drops the cached base renders, relinks and cleans every listed layer, and flags every output
    // slot. It replaces the store's own clean-up: the whole-picture buffers are kept.
    void cleanCache() override;
    // cleanCache, then the store's forceRefresh (curves rebuilt, slots flagged).
    void forceRefresh() override;

    // ---- Alignment and display setters that drop the caches (the store's setter, then cleanCache,
    // also for an unchanged value) ----
    void setXOffset(int offset) override;
    void setYOffset(int offset) override;
    void setRotation(float degrees) override;
    void setUpLeftCorner(platform::Point p) override;
    void setUpRightCorner(platform::Point p) override;
    void setBottomLeftCorner(platform::Point p) override;
    void setBottomRightCorner(platform::Point p) override;
    void setFastDisplayMode(bool on) override;

protected:
    ImageSlicerProjectionBrushLayer() = default;
    void init() override;
    // A change of the tone settings: cleanCache.
    void toneSettingsChanged() override;

private:
    // Runs the enabled layers, then the red overlays, over a base render.
    template <class Merge> std::shared_ptr<platform::BitmapImageRep> mergeLayers(std::shared_ptr<platform::BitmapImageRep> result,
                                                                                  const Merge& merge);

    std::vector<std::shared_ptr<BrushLayer>> brushLayers_;
    platform::Size fullImageRepSize_;
    std::shared_ptr<platform::BitmapImageRep> fullImageRepHDR_;
    platform::Rect imageRepRect_;
    std::shared_ptr<platform::BitmapImageRep> imageRepHDR_;
    int imageRepHDRBitsPerSample_ = 8;
    bool applyBrushLayers_ = true;
    bool redLayer_ = false;
    bool invertedRedLayer_ = false;
};

} // namespace tonkara
