/*
 * Mixes a photograph's pixels into a picture's bitmap by the painted mask weight. setImageSlicer
 * prepares the source store from which the merges render; the region and band merges then share
 * blendRegion, while the whole-picture merge has an 8-bit rule of its own. Renders are kept
 * between calls, but the region and size they belong to are read from the layer's own buffers,
 * imageRep_ and fullImageRep_. A kept render must therefore be dropped whenever it may no longer
 * agree with those buffers. A merge with nothing to blend returns its input bitmap.
 */
#include "app/classes/brushes/BrushExposureBlendingLayer.h"

#include "platform/foundation/Log.h"

#include <type_traits>

namespace tonkara {

using platform::BitmapImageRep;
using platform::Rect;
using platform::Size;

namespace {

// out = (int)(P a + I (1 - a)) per channel, P the photograph's sample, I the input's.
template <class Sample> inline void blendPixel(const Sample* photo, const Sample* in, Sample* out, float a) {
    // The sum is truncated once: 101 and 103 at a = 0.5 give 50.5 + 51.5 = 102, where truncating
    // each product would give 101. Nothing is clamped, so the weight must lie in 0..1.
    const float keep = 1.0f - a;
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<Sample>(static_cast<int>(static_cast<float>(photo[c]) * a + static_cast<float>(in[c]) * keep));
}

// A source render the layer keeps: a copy, since the store renders into its slot's bitmap again.
std::shared_ptr<BitmapImageRep> kept(const std::shared_ptr<BitmapImageRep>& rendered) {
    return rendered ? rendered->copy() : nullptr;
}

} // namespace

BrushExposureBlendingLayer::~BrushExposureBlendingLayer() {
    imageSlicer_.reset();
    imageRepSlicer_.reset();
    fullImageRepSlicer_.reset();
}

bool BrushExposureBlendingLayer::hasSource() const {
    if (!imageSlicer_) return false;
    const Size size = imageSlicer_->imageSize();
    // A store that opened but reports an empty picture counts as no source, so the merges pass
    // their input through.
    return size.width > 0 && size.height > 0;
}

void BrushExposureBlendingLayer::setImageSlicer(const std::shared_ptr<ImageSlicerProjection>& photograph) {
    // The kept renders of the earlier photograph survive this call, which is why cleanCache has to
    // follow.
    imageSlicer_.reset();
    if (!photograph) {
        setLayerSize({});
        return;
    }
    auto store = ImageSlicerProjection::imageSlicerAtPath(photograph->slicesPath());
    store->setFullBufferCache(true);
    // The alignment is set before the warm-up render below, so that render already uses it.
    store->setXOffset(photograph->xOffset());
    store->setYOffset(photograph->yOffset());
    store->setRotation(photograph->rotation());
    store->setUpLeftCorner(photograph->upLeftCorner());
    store->setUpRightCorner(photograph->upRightCorner());
    store->setBottomLeftCorner(photograph->bottomLeftCorner());
    store->setBottomRightCorner(photograph->bottomRightCorner());
    imageSlicer_ = store;
    if (hasSource()) store->fullImageRepForSize({256, 256});   // builds curves and buffers ahead
    setLayerSize(hasSource() ? store->imageSize() : Size{});
}

std::shared_ptr<BitmapImageRep> BrushExposureBlendingLayer::mergeLayerImageRep(
    const std::shared_ptr<BitmapImageRep>& rep, Rect rect, int bitsPerSample) {
    if (!brush::supportedDepth(bitsPerSample)) return rep;
    if (!rep || !hasSource() || !frameContainsShape(rect)) return rep;
    // The kept render is reused while region and depth stay the same, so repainting one region
    // does not draw the photograph each time. A pending tone change in the store still forces a
    // new render.
    if (imageRepSlicer_ && rect == imageRep_.rect && bitsPerSample == imageRepSlicerBitsPerSample_) {
        if (imageSlicer_->needCurveRebuild()) imageRepSlicer_ = kept(imageSlicer_->imageRepForRect(rect, bitsPerSample));
    } else {
        // If the render fails, the null pointer fails the test above on the next call and the
        // render is tried again.
        imageRepSlicerBitsPerSample_ = bitsPerSample;
        imageRepSlicer_ = kept(imageSlicer_->imageRepForRect(rect, bitsPerSample));
    }
    if (!imageRepSlicer_) return rep;
    return blendRegion(rep, *imageRepSlicer_, rect, bitsPerSample);
}

std::shared_ptr<BitmapImageRep> BrushExposureBlendingLayer::mergeLayerImageRepRows(
    const std::shared_ptr<BitmapImageRep>& rep, Rect rect, int first, int count, int bitsPerSample) {
    if (!brush::supportedDepth(bitsPerSample)) return rep;
    // The gate tests the band and not the whole region, so a band the painted box does not meet
    // costs no render.
    const Rect band = bandOfRegion(rect, first, count);
    if (!rep || !hasSource() || !frameContainsShape(band)) return rep;
    // The photograph's own band, drawn with the whole region's mapping as the picture's band is;
    // the kept region render no longer matches the own buffer's key.
    imageRepSlicer_.reset();
    auto photo = imageSlicer_->imageRepForRectRows(rect, first, count, bitsPerSample);
    return photo ? blendRegion(rep, *photo, band, bitsPerSample) : rep;
}

std::shared_ptr<BitmapImageRep> BrushExposureBlendingLayer::blendRegion(const std::shared_ptr<BitmapImageRep>& rep,
                                                                        const BitmapImageRep& photo, Rect rect,
                                                                        int bitsPerSample) {
    // The photograph's region must match the input sample for sample, or nothing is blended.
    if (!brush::acceptsBitmap(&photo, bitsPerSample) || photo.pixelsWide() != rep->pixelsWide() ||
        photo.pixelsHigh() != rep->pixelsHigh()) {
        if (photo.bitsPerSample() == bitsPerSample) platform::log("Bad bitsPerSample");
        return rep;
    }
    // Pixels are three packed samples with no padding between rows: in a photograph 100 pixels
    // wide, row 2, column 5 starts at sample 2 x 300 + 15 = 615. The size check above keeps this
    // index inside the bitmap.
    const std::size_t rowSamples = static_cast<std::size_t>(photo.pixelsWide()) * 3;
    const auto rule = [&photo, rowSamples](const auto* in, auto* out, float a, std::size_t i, std::size_t j) {
        using Sample = std::remove_const_t<std::remove_pointer_t<decltype(in)>>;
        // The input's sample type picks the accessor; the depth check above ensures that the
        // photograph holds the same type.
        const Sample* base;
        if constexpr (sizeof(Sample) == 1) base = photo.bitmapData();
        else base = photo.row16(0);
        blendPixel(base + i * rowSamples + j * 3, in, out, a);
    };
    return brush::mergeRegion(imageRep_, rep, rect, bitsPerSample, maskView(), rule);
}

std::shared_ptr<BitmapImageRep> BrushExposureBlendingLayer::mergeLayerFullImageRep(
    const std::shared_ptr<BitmapImageRep>& rep, Size size) {
    if (!rep || !hasSource()) return rep;
    const Size layer = layerSize();
    if (!frameContainsShape(platform::makeRect(0, 0, layer.width, layer.height))) return rep;
    // No depth is compared here, because whole-picture renders are taken as 8 bits, which the
    // check below confirms.
    if (fullImageRepSlicer_ && size == fullImageRep_.size) {
        if (imageSlicer_->needCurveRebuild()) fullImageRepSlicer_ = kept(imageSlicer_->fullImageRepForSize(size));
    } else {
        fullImageRepSlicer_ = kept(imageSlicer_->fullImageRepForSize(size));
    }
    if (!fullImageRepSlicer_ || !brush::acceptsBitmap(fullImageRepSlicer_.get(), 8)) return rep;
    const BitmapImageRep& photo = *fullImageRepSlicer_;
    const std::size_t photoWidth = static_cast<std::size_t>(photo.pixelsWide());
    const std::size_t photoHeight = static_cast<std::size_t>(photo.pixelsHigh());
    const auto rule = [&photo, photoWidth, photoHeight](const std::uint8_t* in, std::uint8_t* out, float a,
                                                        std::size_t i, std::size_t j) {
        // The fitted photograph can be smaller than the picture. If it is 250 pixels wide, columns
        // from 250 on copy the input, since reading on would run into the next row or past the
        // end.
        if (i >= photoHeight || j >= photoWidth) {
            out[0] = in[0], out[1] = in[1], out[2] = in[2];
            return;
        }
        blendPixel(photo.bitmapData() + (i * photoWidth + j) * 3, in, out, a);
    };
    return brush::mergeWholePicture(fullImageRep_, rep, size, maskView(), rule);
}

void BrushExposureBlendingLayer::cleanCache() {
    // Without this, a render from a replaced store could still match on region or size and be
    // blended again.
    imageRepSlicer_.reset();
    fullImageRepSlicer_.reset();
    if (imageSlicer_) imageSlicer_->markImageRepAsUpdated();
    BrushLayer::cleanCache();
}

} // namespace tonkara
