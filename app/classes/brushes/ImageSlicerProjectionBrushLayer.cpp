/*
 * Puts brush layers on top of the projection's renders. A region or whole-picture request first
 * obtains an unbrushed base, kept as a private copy until its key changes or a refresh is due, and
 * mergeLayers() then passes it from layer to layer and finally through the red overlays. Band
 * requests take the same path but keep no base here. Layer list changes and the overridden setters
 * all end in cleanCache(), which drops the bases and relinks the layers, whereas the overlay
 * switches only ask for a rebuild. Layers are shared with other owners, so their links back to
 * this picture are cleared when it goes away.
 */
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"

#include "app/classes/brushes/BrushRedLayer.h"

#include <algorithm>

namespace tonkara {

using platform::BitmapImageRep;
using platform::Rect;
using platform::Size;

void ImageSlicerProjectionBrushLayer::init() {
    ImageSlicerProjection::init();
    setFullBufferCache(true);
}

ImageSlicerProjectionBrushLayer::~ImageSlicerProjectionBrushLayer() {
    // A layer outlives its picture in its brush controller: it must not reach back here.
    for (const auto& layer : brushLayers_)
        if (layer->mainLayer() == this) layer->setMainLayer(nullptr);
    // Released only after the loop above has cleared the links, since the list is the way to reach
    // the layers.
    brushLayers_.clear();
    fullImageRepHDR_.reset();
    imageRepHDR_.reset();
}

// ---- Layers ----

void ImageSlicerProjectionBrushLayer::addBrushLayer(const std::shared_ptr<BrushLayer>& layer) {
    if (!layer) return;
    layer->setMainLayer(this);
    brushLayers_.push_back(layer);
    // Runs after the append, so the new layer's own cache is cleaned along with the others.
    cleanCache();
}

void ImageSlicerProjectionBrushLayer::removeBrushLayer(const std::shared_ptr<BrushLayer>& layer) {
    auto it = std::find(brushLayers_.begin(), brushLayers_.end(), layer);
    if (it != brushLayers_.end()) {
        // A layer that has since been linked to another picture keeps that link.
        if ((*it)->mainLayer() == this) (*it)->setMainLayer(nullptr);
        brushLayers_.erase(it);
    }
    cleanCache();
}

void ImageSlicerProjectionBrushLayer::applyBrushLayers(bool apply) {
    applyBrushLayers_ = apply;
    cleanCache();
}

void ImageSlicerProjectionBrushLayer::setRedLayer(bool on) {
    // An unchanged value costs nothing, so callers may switch the overlay off and on around a
    // render without checking first.
    if (on == redLayer_) return;
    redLayer_ = on;
    setNeedCurveRebuild(true);
    markImageRepAsUpdated();
}

void ImageSlicerProjectionBrushLayer::setInvertedRedLayer(bool inverted) {
    if (inverted == invertedRedLayer_) return;
    invertedRedLayer_ = inverted;
    setNeedCurveRebuild(true);
    markImageRepAsUpdated();
}

// ---- Renders ----

template <class Merge>
std::shared_ptr<BitmapImageRep> ImageSlicerProjectionBrushLayer::mergeLayers(std::shared_ptr<BitmapImageRep> result,
                                                                             const Merge& merge) {
    // Each layer receives the previous one's output, so list order affects the result. Disabled
    // layers are skipped and pass the bitmap on untouched.
    for (const auto& layer : brushLayers_)
        if (layer->enabled()) result = merge(*layer, result);
    if (!redLayer_) return result;
    // Tints come after every brush layer, so no brush recolours them. With several selected layers
    // they stack: the second tints the output of the first.
    for (const auto& layer : brushLayers_) {
        if (!layer->enabled() || !layer->selected()) continue;
        // A temporary per selected layer. The shared pointer in result keeps the merged bitmap
        // alive after this object is destroyed.
        BrushRedLayer red;
        red.setRedDisplay(true);
        red.setInverted(invertedRedLayer_);
        red.setMainLayer(this);
        red.setDelegateMaskLayer(layer.get());
        result = merge(red, result);
    }
    return result;
}

std::shared_ptr<BitmapImageRep> ImageSlicerProjectionBrushLayer::imageRepForRect(Rect rect, int bitsPerSample) {
    if (brushLayers_.empty() || !applyBrushLayers_) return ImageSlicerProjection::imageRepForRect(rect, bitsPerSample);
    // The cached base serves only the same rectangle at the same depth. A request for another
    // region, or for 16 bits after 8, replaces it, as there is a single entry.
    if (needsRefresh() || !imageRepHDR_ || !(rect == imageRepRect_) || bitsPerSample != imageRepHDRBitsPerSample_) {
        // Dropped before rendering, so that a failed base render leaves no old bitmap to be taken
        // for the new region.
        imageRepHDR_.reset();
        auto base = ImageSlicerProjection::imageRepForRect(rect, bitsPerSample);
        if (!base) return nullptr;
        // A copy: the slot's bitmap is rendered into again by the store's next render of that slot.
        imageRepHDR_ = base->copy();
        imageRepRect_ = rect;
        imageRepHDRBitsPerSample_ = bitsPerSample;
    }
    // The size comes from the bitmap actually rendered, not from the request, so the layers'
    // region matches the pixels they are given even if the two differ.
    const Rect mergeRect = platform::makeRect(rect.origin.x, rect.origin.y, imageRepHDR_->pixelsWide(),
                                              imageRepHDR_->pixelsHigh());
    // With no enabled layer the cached base itself is returned, which is why callers must not
    // write into the result.
    return mergeLayers(imageRepHDR_, [&](BrushLayer& layer, const std::shared_ptr<BitmapImageRep>& in) {
        return layer.mergeLayerImageRep(in, mergeRect, bitsPerSample);
    });
}

std::shared_ptr<BitmapImageRep> ImageSlicerProjectionBrushLayer::imageRepForRectRows(Rect rect, int first, int count,
                                                                                int bitsPerSample) {
    auto base = ImageSlicerProjection::imageRepForRectRows(rect, first, count, bitsPerSample);
    if (!base || brushLayers_.empty() || !applyBrushLayers_) return base;
    // Layers get the full region as well as the band, so they can place the band's rows within it.
    return mergeLayers(base, [&](BrushLayer& layer, const std::shared_ptr<BitmapImageRep>& in) {
        return layer.mergeLayerImageRepRows(in, rect, first, count, bitsPerSample);
    });
}

std::shared_ptr<BitmapImageRep> ImageSlicerProjectionBrushLayer::fullImageRepForSize(Size size) {
    if (brushLayers_.empty() || !applyBrushLayers_) return ImageSlicerProjection::fullImageRepForSize(size);
    // Same scheme as for regions, keyed by the requested size instead of the rectangle.
    if (needsRefresh() || !fullImageRepHDR_ || !(size == fullImageRepSize_)) {
        fullImageRepHDR_.reset();
        auto base = ImageSlicerProjection::fullImageRepForSize(size);
        if (!base) return nullptr;
        fullImageRepHDR_ = base->copy();
        fullImageRepSize_ = size;
    }
    return mergeLayers(fullImageRepHDR_, [&](BrushLayer& layer, const std::shared_ptr<BitmapImageRep>& in) {
        return layer.mergeLayerFullImageRep(in, size);
    });
}

// ---- Caches ----

void ImageSlicerProjectionBrushLayer::cleanCache() {
    fullImageRepSize_ = {};
    imageRepRect_ = {};
    fullImageRepHDR_.reset();
    imageRepHDR_.reset();
    for (const auto& layer : brushLayers_) {
        // Relinking here claims every listed layer for this picture, even one that another picture
        // had linked to itself in the meantime.
        layer->setMainLayer(this);
        layer->cleanCache();
    }
    markImageRepAsUpdated();
}

void ImageSlicerProjectionBrushLayer::forceRefresh() {
    cleanCache();
    ImageSlicerProjection::forceRefresh();
}

// ---- Setters ----

void ImageSlicerProjectionBrushLayer::toneSettingsChanged() { cleanCache(); }

// The qualified call runs the base setter without dispatching back to this override. It comes
// before cleanCache(), so the new value is in place when the caches are dropped and the slots
// flagged.
#define TONKARA_CLEANING_SETTER(name, type)                                                                      \
    void ImageSlicerProjectionBrushLayer::name(type value) {                                                     \
        ImageSlicerProjection::name(value);                                                                      \
        cleanCache();                                                                                            \
    }

TONKARA_CLEANING_SETTER(setXOffset, int)
TONKARA_CLEANING_SETTER(setYOffset, int)
TONKARA_CLEANING_SETTER(setRotation, float)
TONKARA_CLEANING_SETTER(setUpLeftCorner, platform::Point)
TONKARA_CLEANING_SETTER(setUpRightCorner, platform::Point)
TONKARA_CLEANING_SETTER(setBottomLeftCorner, platform::Point)
TONKARA_CLEANING_SETTER(setBottomRightCorner, platform::Point)
TONKARA_CLEANING_SETTER(setFastDisplayMode, bool)

#undef TONKARA_CLEANING_SETTER

} // namespace tonkara
