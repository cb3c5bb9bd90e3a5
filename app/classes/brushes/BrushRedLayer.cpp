/*
 * Mixes full red into a render, weighted by another layer's mask. RedTint does the arithmetic for
 * one pixel, and the two merges run it through shared brush helpers over a region or the whole
 * picture. Both check the linked layer before calling shownMask(), which dereferences it untested.
 */
#include "app/classes/brushes/BrushRedLayer.h"

namespace tonkara {

namespace {

// R' = (a M + R) / (a + 1), G' = G / (a + 1), B' = B / (a + 1), M the sample's full scale.
struct RedTint {
    // The result is a weighted mean of full red and the pixel, so it needs no clamp, and a = 0
    // changes nothing. At 8 bits, a = 1 turns (100, 80, 40) into (177, 40, 20), with 355 / 2 cut
    // to 177.
    template <class Sample> void operator()(const Sample* in, Sample* out, float a, std::size_t, std::size_t) const {
        constexpr float full = sizeof(Sample) == 1 ? 255.0f : 65535.0f;
        const float d = a + 1.0f;
        out[0] = static_cast<Sample>(static_cast<int>((a * full + static_cast<float>(in[0])) / d));
        out[1] = static_cast<Sample>(static_cast<int>(static_cast<float>(in[1]) / d));
        out[2] = static_cast<Sample>(static_cast<int>(static_cast<float>(in[2]) / d));
    }
};

} // namespace

platform::Size BrushRedLayer::layerSize() const {
    return delegateMaskLayer_ ? delegateMaskLayer_->layerSize() : platform::Size{};
}

brush::MaskView BrushRedLayer::shownMask() const {
    brush::MaskView view = delegateMaskLayer_->maskView();
    // Set on the local view, so the overlay's own setting decides the inversion.
    view.inverted = inverted_;
    return view;
}

std::shared_ptr<platform::BitmapImageRep> BrushRedLayer::mergeLayerImageRep(
    const std::shared_ptr<platform::BitmapImageRep>& rep, platform::Rect rect, int bitsPerSample) {
    if (!brush::supportedDepth(bitsPerSample)) return rep;
    if (!rep || !redDisplay_ || !delegateMaskLayer_) return rep;
    return brush::mergeRegion(imageRep_, rep, rect, bitsPerSample, shownMask(), RedTint{});
}

std::shared_ptr<platform::BitmapImageRep> BrushRedLayer::mergeLayerFullImageRep(
    const std::shared_ptr<platform::BitmapImageRep>& rep, platform::Size size) {
    if (!rep || !redDisplay_ || !delegateMaskLayer_) return rep;
    return brush::mergeWholePicture(fullImageRep_, rep, size, shownMask(), RedTint{});
}

} // namespace tonkara
