// Display rendering of a projection: the whole aligned, tone-mapped picture fitted into a size, from
// the whole-image buffers through the slot's projected planes (re-toned without resampling when only
// the tone changed), or tile by tile in tile mode; the same picture drawn inside windows only, for
// callers that read a few rectangles of it. Also the row bands and the reload and re-tone passes
// that the region render shares.
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/ProjectionRenderer.h"

#include "app/classes/imaging/ImageBufferDebug.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace tonkara {

using platform::Rect;
using platform::Size;

namespace {

// Samples the whole-image buffers (pixel (x, y) at row y + border, column x + border) at an output
// pixel's source position; no mapping or no buffers means no source anywhere.
struct BufferSampler {
    // Points into the optional handed to throughMapping, so that optional must outlive the
    // sampler. Null stands both for no mapping and for no usable buffers, which lets sample test
    // one pointer and then read the rows unchecked.
    const PerspectiveCoefficients* inverse = nullptr;
    const std::uint16_t* const* l = nullptr;
    const std::uint8_t* const* r = nullptr;
    const std::uint8_t* const* g = nullptr;
    const std::uint8_t* const* b = nullptr;
    int border = 0, W = 0, H = 0;
    bool nearest = true;

    // The samples of output pixel (j, i); false without source. Non-finite positions have none.
    bool sample(int j, int i, std::uint16_t& L, std::uint8_t& R, std::uint8_t& G, std::uint8_t& B) const {
        if (!inverse) return false;
        float x, y;
        sourcePosition(*inverse, j, i, x, y);
        const float fb = static_cast<float>(border);
        if (nearest) {
            // Nearest mode truncates towards zero, so with W = 100 and border = 2 the columns read
            // run from 0 to 101, the last picture column. The bounds are tested on the float
            // before the cast, because converting an out-of-range or NaN float to int is
            // undefined.
            const float vx = x + fb, vy = y + fb;
            // trunc(v) in [0, n) exactly when v in (-1, n); NaN fails both tests.
            if (!(vx > -1.0f && vx < static_cast<float>(W + border))) return false;
            if (!(vy > -1.0f && vy < static_cast<float>(H + border))) return false;
            const int X = static_cast<int>(vx), Y = static_cast<int>(vy);
            L = l[Y][X], R = r[Y][X], G = g[Y][X], B = b[Y][X];
            return true;
        }
        // Pixel centres lie at half positions, so subtracting 0.5 puts them on whole numbers. With
        // border = 1 and x = 10.25, xf is 10.75: X = 10 and fx = 0.75, so picture column 9 gets
        // weight 0.25 and column 10 gets 0.75.
        const float xf = x + fb - 0.5f, yf = y + fb - 0.5f;
        // 0 < trunc(v) < n - 1: the bordered row and column 0 are never the upper-left neighbour.
        if (!(xf >= 1.0f && xf < static_cast<float>(W + border - 1))) return false;
        if (!(yf >= 1.0f && yf < static_cast<float>(H + border - 1))) return false;
        // The bounds above also keep the right and lower neighbours inside the picture: with W =
        // 100 and border = 1, X is at most 99 and X + 1 is 100, the buffer column of the last
        // picture pixel.
        const int X = static_cast<int>(xf), Y = static_cast<int>(yf);
        const float fx = std::fabs(xf - static_cast<float>(X)), fy = std::fabs(yf - static_cast<float>(Y));
        const float w00 = (1 - fx) * (1 - fy), w01 = (1 - fx) * fy, w10 = fx * (1 - fy), w11 = fx * fy;
        // Generic over the row type, since L rows are 16-bit and the colour rows 8-bit. All four
        // planes are mixed with the same weights, so luminance and colour stay on the same source
        // position.
        auto mix = [&](auto rows, float top) {
            const float v = ((static_cast<float>(rows[Y][X]) * w00 + static_cast<float>(rows[Y + 1][X]) * w01) +
                             static_cast<float>(rows[Y][X + 1]) * w10) +
                            static_cast<float>(rows[Y + 1][X + 1]) * w11;
            return std::min(v, top); // the weights may sum to a hair above 1
        };
        // The casts drop the fraction rather than round. They rely on the cap inside mix, because
        // a float above the target type's maximum has no defined conversion.
        L = static_cast<std::uint16_t>(mix(l, 65535.0f));
        R = static_cast<std::uint8_t>(mix(r, 255.0f));
        G = static_cast<std::uint8_t>(mix(g, 255.0f));
        B = static_cast<std::uint8_t>(mix(b, 255.0f));
        return true;
    }
};

// Read the curves after buildCurves has run, as display, capture and regionRows do; a set taken
// earlier could belong to the previous tone settings.
ToneCurves curvesOf(const ImageSlicer& store) {
    return {store.lumTransformationCurveData(), store.rTransformationCurveData(), store.gTransformationCurveData(),
            store.bTransformationCurveData()};
}

// display returns early for an output below 1 x 1, so a stored width and height of -1 cannot equal
// a real request.
const Rect kNoRequest = platform::makeRect(0.0, 0.0, -1.0, -1.0); // matches no request

// The sampler of the store's whole-image buffers, not yet given a mapping: its buffer rows are set
// only when the buffers are large enough for the description's picture.
BufferSampler bufferSampler(const ImageSlicerProjection& p) {
    // A sampler returned with null rows is still usable: throughMapping then leaves the mapping
    // unset and sample answers false everywhere, so callers draw plain background instead of
    // failing.
    BufferSampler sampler;
    sampler.border = p.border();
    if (auto d = p.folderDescription()) {
        sampler.W = d->grid.pixelWidth;
        sampler.H = d->grid.pixelHeight;
    }
    const auto& lb = p.lBufferCache();
    // The border is tested before the sums because a negative total cast to size_t would turn into
    // a huge number. The L plane alone is measured; the other three are taken to have its size.
    const bool buffersFit = p.hasBufferCaches() && sampler.border >= 0 &&
                            lb.width() >= static_cast<std::size_t>(sampler.W + 2 * sampler.border) &&
                            lb.height() >= static_cast<std::size_t>(sampler.H + 2 * sampler.border);
    if (buffersFit) {
        sampler.l = lb.rows();
        sampler.r = p.rBufferCache().rows();
        sampler.g = p.gBufferCache().rows();
        sampler.b = p.bBufferCache().rows();
    }
    // Bilinear sampling refuses row 0 and column 0 as the upper-left neighbour. Without a border
    // those are picture pixels, so a borderless buffer is read by nearest sample, whatever the
    // display mode.
    sampler.nearest = p.fastDisplayMode() || sampler.border == 0;
    return sampler;
}

// `base` through `inverse`: no source anywhere without a mapping or without buffers.
BufferSampler throughMapping(BufferSampler base, const std::optional<PerspectiveCoefficients>& inverse) {
    // Stores the address of the caller's optional value, not a copy. Pass an optional that lives
    // as long as the sampler, not a temporary.
    if (inverse && base.l) base.inverse = &*inverse;
    return base;
}

// The sampler of a render through `inverse`: no source anywhere without a mapping or without
// whole-image buffers large enough for the description's picture.
BufferSampler samplerFor(const ImageSlicerProjection& p, const std::optional<PerspectiveCoefficients>& inverse) {
    return throughMapping(bufferSampler(p), inverse);
}

// The size a full-image render asks for: `size`, never beyond the picture; empty for an empty picture.
Size neverEnlarged(Size image, Size size) {
    // Written as a negated test so that a NaN dimension also ends in the empty size.
    if (!(image.width > 0 && image.height > 0)) return {};
    // Width and height are capped separately, which may change the proportions; displayFit
    // restores them afterwards. A 4000 x 3000 picture asked for at 5000 x 2000 gives 4000 x 2000
    // here.
    return {std::min(image.width, size.width), std::min(image.height, size.height)};
}

// The display render's fit of a W x H picture into a requested size: the scale and the output size.
struct DisplayFit {
    float scale = 0;
    int w = 0, h = 0;
};

DisplayFit displayFit(const FolderDescription& description, Size size) {
    const float rw = static_cast<float>(size.width), rh = static_cast<float>(size.height);
    const float W = static_cast<float>(description.grid.pixelWidth);
    const float H = static_cast<float>(description.grid.pixelHeight);
    // The tighter side decides the scale for both. For a 4000 x 3000 picture in 4000 x 2000 the
    // ratios are 0.667 and 1, so s = 0.667 and the output is 2666 x 2000.
    const float s = std::min(rh / H, rw / W);
    // Truncation can reach zero for very flat pictures: 10000 x 50 fitted into 100 x 100 has s =
    // 0.01 and a height of 0.5, which becomes 0. Callers therefore test w and h before drawing.
    return {s, truncToInt(W * s), truncToInt(H * s)};
}

} // namespace

// ---- Shared passes ----

void ProjectionRenderer::forEachRenderBand(ImageSlicerProjection& p, int h, const std::function<void(int, int)>& fn,
                                           bool stopOnAbort) {
    // Splits rows 0 to h into bands for the render queue. The functions passed in refer to their
    // callers' locals, so this relies on forEachBand returning after the last band has ended. They
    // run at the same time, so a band may write only to its own rows.
    if (h <= 0) return;
    platform::dispatch::Queue& queue = p.renderQueue();
    // With stopOnAbort the queue gets a test of the store's abort flag; otherwise it gets an empty
    // function. The abort test inside a row loop is separate and belongs to the function passed
    // in.
    platform::dispatch::forEachBand(
        queue, renderBands(static_cast<std::size_t>(h), queue.workerCount()),
        [&fn](std::size_t first, std::size_t end) { fn(static_cast<int>(first), static_cast<int>(end)); },
        stopOnAbort ? std::function<bool()>([&p] { return p.abortImageRepCalculation(); }) : nullptr);
}

// Rows are cleared as one continuous block per band, so the output must have no padding between
// rows. The abort flag plays no part here: a clear runs to its end.
void ProjectionRenderer::zeroRows(platform::dispatch::Queue& queue, void* output, std::size_t rowBytes, int rows) {
    auto* bytes = static_cast<std::uint8_t*>(output);
    if (!bytes || rows <= 0) return;
    platform::dispatch::forEachBand(queue, renderBands(static_cast<std::size_t>(rows), queue.workerCount()),
                                    [=](std::size_t a, std::size_t e) {
                                        std::memset(bytes + rowBytes * a, 0, rowBytes * (e - a));
                                    });
}

// Gives the slot four planes of projectionBufferSize, so that size must be set before the call.
// Planes that already fit are kept with their samples; new ones hold nothing to re-tone until a
// reload has filled them.
void ProjectionRenderer::allocateProjectionPlanes(ImageSlicerProjection& p) {
    DestImageRepStruct& slot = p.destImageRepStruct();
    std::lock_guard monitor(p.objectMonitor());
    const std::size_t w = static_cast<std::size_t>(std::max(0, truncToInt(slot.projectionBufferSize.width)));
    const std::size_t h = static_cast<std::size_t>(std::max(0, truncToInt(slot.projectionBufferSize.height)));
    if (w == 0 || h == 0) return;
    // Testing L is enough, because the four planes are made together and, when memory runs out,
    // emptied together.
    const auto& l = slot.lProjectionBufferCache;
    if (!l.empty() && l.width() == w && l.height() == h) return;
    try {
        slot.lProjectionBufferCache = RowPlane<std::uint16_t>(w, h);
        slot.rProjectionBufferCache = RowPlane<std::uint8_t>(w, h);
        slot.gProjectionBufferCache = RowPlane<std::uint8_t>(w, h);
        slot.bProjectionBufferCache = RowPlane<std::uint8_t>(w, h);
    } catch (const std::bad_alloc&) {
        // Left without planes: the render that wanted them fails.
        slot.lProjectionBufferCache = {};
        slot.rProjectionBufferCache = {};
        slot.gProjectionBufferCache = {};
        slot.bProjectionBufferCache = {};
        platform::log("Unable to allocate the projected planes: not enough memory for " + std::to_string(w) + " x " +
                      std::to_string(h) + " samples");
    }
}

// Resamples the picture through the slot's current mapping. One pass stores the untoned samples in
// the projected planes, for retone to use later, and writes the tone-mapped pixels to output. The
// output must hold h rows of w * 3 bytes at 8 bits, or w * 6 at 16. Callers hold the cache lock.
void ProjectionRenderer::reload(ImageSlicerProjection& p, int w, int h, void* output, int bits) {
    if ((bits != 8 && bits != 16) || !output || w <= 0 || h <= 0) return;
    DestImageRepStruct& slot = p.destImageRepStruct();
    // Set first, since allocateProjectionPlanes takes its dimensions from the slot and not from
    // arguments.
    slot.projectionBufferSize = {static_cast<double>(w), static_cast<double>(h)};
    allocateProjectionPlanes(p);
    // The output stays untouched on this path. display notices the failure by finding the L plane
    // still empty.
    if (slot.lProjectionBufferCache.empty()) return;

    const BufferSampler sampler = samplerFor(p, slot.cunprj);
    // A white background needs both nearest sampling and 8-bit output; in the other combinations
    // pixels without a source are black.
    const bool white = sampler.nearest && bits == 8 && p.whiteBackground();
    const ToneCurves curves = curvesOf(p);
    auto& cl = slot.lProjectionBufferCache;
    auto& cr = slot.rProjectionBufferCache;
    auto& cg = slot.gProjectionBufferCache;
    auto& cb = slot.bProjectionBufferCache;
    const std::size_t pixelBytes = bits == 8 ? 3 : 6;

    forEachRenderBand(p, h, [&](int first, int end) {
        // Testing the flag at each row ends a band soon after an abort, but leaves planes and
        // output partly drawn. The caller has to check the flag and treat the samples as invalid.
        for (int i = first; i < end && !p.abortImageRepCalculation(); ++i) {
            std::uint16_t* rowL = cl.row(i);
            std::uint8_t *rowR = cr.row(i), *rowG = cg.row(i), *rowB = cb.row(i);
            // The planes run from the top row down and the output from the bottom row up: with h =
            // 300, plane row 0 lands in output row 299. Each i has its own output row, so bands do
            // not collide.
            auto* out = static_cast<std::uint8_t*>(output) + static_cast<std::size_t>(h - 1 - i) * pixelBytes * w;
            // The background goes into the planes as well as the output, because retone maps every
            // pixel from the planes and cannot tell which of them had no source.
            if (white) {
                std::fill(rowL, rowL + w, std::uint16_t{65535});
                std::memset(rowR, 255, w), std::memset(rowG, 255, w), std::memset(rowB, 255, w);
                std::memset(out, 255, pixelBytes * w);
            } else {
                std::fill(rowL, rowL + w, std::uint16_t{0});
                std::memset(rowR, 0, w), std::memset(rowG, 0, w), std::memset(rowB, 0, w);
                std::memset(out, 0, pixelBytes * w);
            }
            for (int j = 0; j < w; ++j) {
                std::uint16_t L;
                std::uint8_t R, G, B;
                // Without a source the pixel keeps the background just filled in, which has not
                // passed through the tone curves.
                if (!sampler.sample(j, i, L, R, G, B)) continue;
                rowL[j] = L, rowR[j] = R, rowG[j] = G, rowB[j] = B;
                if (bits == 8) toneMap8(curves, L, R, G, B, out + 3 * j);
                else toneMap16(curves, L, R, G, B, reinterpret_cast<std::uint16_t*>(out) + 3 * j);
            }
        }
    });
}

// Draws the output again from the samples the last reload left in the planes, using the current
// curves. No source position is computed, so the result is right only while the mapping and size
// are those of that reload.
void ProjectionRenderer::retone(ImageSlicerProjection& p, int w, int h, void* output, int bits, bool stopOnAbort) {
    if ((bits != 8 && bits != 16) || !output || w <= 0 || h <= 0) return;
    DestImageRepStruct& slot = p.destImageRepStruct();
    const auto& cl = slot.lProjectionBufferCache;
    // Planes of another size hold nothing of this output: draw it black rather than read past them.
    if (cl.empty() || cl.width() != static_cast<std::size_t>(w) || cl.height() != static_cast<std::size_t>(h)) {
        zeroRows(p.renderQueue(), output, static_cast<std::size_t>(w) * (bits / 8) * 3, h);
        return;
    }
    const auto &cr = slot.rProjectionBufferCache, &cg = slot.gProjectionBufferCache, &cb = slot.bProjectionBufferCache;
    const ToneCurves curves = curvesOf(p);
    const std::size_t pixelBytes = bits == 8 ? 3 : 6;
    forEachRenderBand(
        p, h,
        [&](int first, int end) {
            for (int i = first; i < end; ++i) {
                // An early stop leaves a partly drawn output but does no harm to the planes, which
                // are only read here. That is why display can go on treating the samples as valid
                // after an aborted re-tone.
                if (stopOnAbort && p.abortImageRepCalculation()) break;
                const std::uint16_t* rowL = cl.row(i);
                const std::uint8_t *rowR = cr.row(i), *rowG = cg.row(i), *rowB = cb.row(i);
                auto* out = static_cast<std::uint8_t*>(output) + static_cast<std::size_t>(h - 1 - i) * pixelBytes * w;
                if (bits == 8) {
                    for (int j = 0; j < w; ++j) toneMap8(curves, rowL[j], rowR[j], rowG[j], rowB[j], out + 3 * j);
                } else {
                    auto* out16 = reinterpret_cast<std::uint16_t*>(out);
                    for (int j = 0; j < w; ++j) toneMap16(curves, rowL[j], rowR[j], rowG[j], rowB[j], out16 + 3 * j);
                }
            }
        },
        stopOnAbort);
}

// Returns null with a log line when the bitmap cannot be made, so callers test the result instead
// of catching. A missing colour profile is not a failure: the bitmap is returned without one.
ProjectionRenderer::Rep ProjectionRenderer::makeBitmap(const ImageSlicerProjection& p, int w, int h, int bits,
                                                       bool logMissingProfile) {
    Rep rep;
    try {
        rep = platform::BitmapImageRep::make(w, h, 3, bits);
    } catch (const std::exception& e) {
        platform::log(std::string("Unable to create a bitmap: ") + e.what());
        return nullptr;
    }
    const platform::Value profile = p.slicerDescription()["ColorSyncProfileData"];
    if (profile.isData()) rep->setColorProfile(profile.toData());
    else if (logMissingProfile) platform::log("No ColorSyncProfileData");
    return rep;
}

void ProjectionRenderer::invalidateSlot(DestImageRepStruct& slot, bool samplesValid) {
    slot.needsRefresh.store(true);
    // A different rect defeats the reuse check even where a typed render clears the flag; without
    // valid samples the mapping is dropped too, so the next render resamples instead of re-toning.
    slot.rect = kNoRequest;
    if (!samplesValid) slot.cprj.reset();
}

// The recorded target may point into the slot's bitmap, so it is cleared before the bitmap is
// released. Dropping the bitmap also keeps a later display from returning an undrawn picture
// through the reuse check.
ProjectionRenderer::Rep ProjectionRenderer::failWithoutBuffers(ImageSlicerProjection& p, DestImageRepStruct& slot) {
    p.destImageRepPtr_ = nullptr;
    slot.imageRep.reset();
    invalidateSlot(slot, false);
    return nullptr;
}

// Draws at 8 bits into buffer, or into the slot's own bitmap when buffer is null. The path runs
// from fitting the size, through the reuse check, target, buffers, curves and mapping, to one
// drawing pass: reload, retone or tiles. The slot then records whether its result may be reused.
ProjectionRenderer::Rep ProjectionRenderer::display(ImageSlicerProjection& p, Size size, int debug, void* buffer,
                                                    bool fullBuffer) {
    const float rw = static_cast<float>(size.width), rh = static_cast<float>(size.height);
    // The negated comparison also turns away NaN sizes.
    if (!(rw >= 1.0f && rh >= 1.0f)) return nullptr;
    p.setAbortImageRepCalculation(false);
    // Held until return, because the slot's size, mapping, planes and bitmap change in several
    // steps that another render must not see half done.
    std::lock_guard lock(p.cacheLock());
    const auto description = p.folderDescription();
    if (!description) return nullptr;
    const auto [s, w, h] = displayFit(*description, size);
    if (w <= 0 || h <= 0) return nullptr;
    // The offsets are part of the request, so a shift of the picture at an unchanged size still
    // defeats the reuse check.
    const Rect request = platform::makeRect(static_cast<double>(p.xOffset()), static_cast<double>(p.yOffset()),
                                            static_cast<double>(w), static_cast<double>(h));

    if (!p.slicesCache()) p.setSlicesCache(std::make_shared<SharedCache<TilePlanes>>());

    DestImageRepStruct& slot = p.destImageRepStruct();
    // This render draws 8-bit pixels, so a slot last set up for another depth is treated like one
    // of another size and starts afresh.
    const bool resized = slot.projectionBufferSize != Size{static_cast<double>(w), static_cast<double>(h)} ||
                         slot.bitsPerSample != 8;
    if (resized) {
        slot.imageRep.reset();
        slot.pixelsWide = w, slot.pixelsHigh = h, slot.bitsPerSample = 8;
        slot.needsRefresh.store(true);
        p.freeProjectionBufferCache();
        slot.projectionBufferSize = {static_cast<double>(w), static_cast<double>(h)};
        // Fresh planes hold no samples: the next pass must resample, whatever the mapping.
        slot.cprj.reset();
    } else if (p.redrawOptimization() && !slot.needsRefresh.load() && !p.needCurveRebuild() && request == slot.rect &&
               !buffer && slot.imageRep) {
        return slot.imageRep;
    }

    void* target = buffer;
    if (!target) {
        // Checked apart from the resize test above, so that a bitmap of the wrong shape is
        // replaced even if the slot's recorded size already matches.
        if (slot.imageRep && (slot.imageRep->pixelsWide() != w || slot.imageRep->pixelsHigh() != h ||
                              slot.imageRep->bitsPerSample() != 8))
            slot.imageRep.reset();
        if (!slot.imageRep) slot.imageRep = makeBitmap(p, w, h, 8, true);
        if (!slot.imageRep) return nullptr;
        target = slot.imageRep->bitmapData();
    }
    // Holds the target for the length of the drawing and is cleared afterwards, as the memory may
    // be the caller's.
    p.destImageRepPtr_ = target;

    if (fullBuffer) p.buildBufferCaches();
    if (fullBuffer && !p.hasBufferCaches()) return failWithoutBuffers(p, slot);
    // Must come before the drawing pass, since reload and retone pick up the curves when they
    // start.
    p.buildCurves();

    // Copied before the next call overwrites the slot's mapping, so that old and new can be
    // compared.
    const PerspectiveCoefficients kept = slot.cprj.value_or(PerspectiveCoefficients{});
    p.projectionCoeffsWithScaleFactor(s, platform::Point{}, slot.cprj, slot.cunprj);
    // Decides between resampling and re-toning. When only a tone curve moved, mapping and request
    // are both equal, so the samples in the planes still apply and retone is enough. A changed
    // alignment gives other coefficients and leads to reload.
    const bool changed = !slot.cprj || *slot.cprj != kept || request != slot.rect;
    slot.rect = request;

    const bool wasResampling = fullBuffer && changed;
    if (fullBuffer) {
        // Cleared before drawing and not after, so that a refresh requested while the pass runs is
        // still pending when it ends.
        slot.needsRefresh.store(false);
        if (changed) reload(p, w, h, target, 8);
        else retone(p, w, h, target, 8, true);
        // Reached when the planes could not be allocated. The target was then not properly drawn,
        // so the slot is reset rather than left looking finished.
        if (slot.lProjectionBufferCache.empty()) return failWithoutBuffers(p, slot);
    } else {
        drawDisplayTiles(p, w, h, static_cast<std::uint8_t*>(target), debug, s);
    }
    p.destImageRepPtr_ = nullptr;

    // After an abort the samples count as valid only if the pass was a re-tone, which leaves the
    // planes alone. An aborted reload has filled them in part.
    if (p.abortImageRepCalculation()) invalidateSlot(slot, fullBuffer && !wasResampling);
    else if (buffer) invalidateSlot(slot, true); // the slot's own bitmap was not drawn
    // With a caller's buffer this is whatever bitmap the slot already had, possibly null, and not
    // the picture just drawn. Null is therefore no sign of failure in that case.
    return slot.imageRep;
}

// What a window render reads, captured under the cache lock, which it holds while it lives.
struct ImageSlicerProjection::WindowRenders::Source {
    // Declared first and so destroyed last: the lock opens after the other members are gone. A
    // recursive mutex must be unlocked by the thread that locked it, so a Source has to be
    // destroyed on the thread that captured it.
    std::unique_lock<std::recursive_mutex> cacheLock;
    std::shared_ptr<const FolderDescription> description;  // keeps the picture's grid
    Size imageSize;
    float scale = 0;
    int w = 0, h = 0;
    BufferSampler sampler;        // the buffers; the mapping comes with each alignment
    std::uint8_t background = 0;  // what reload draws where no source lands
    ToneCurves curves{};

    // Windows as whole output columns and rows, clipped to the output.
    struct Window {
        // The end values are exclusive: x0 = 10 and x1 = 16 cover columns 10 to 15.
        int x0, x1, y0, y1;
    };
    std::vector<Window> clip(std::span<const Rect> windows) const {
        std::vector<Window> clipped;
        for (const Rect& r : windows) {
            // Edges are rounded outwards, so partly covered pixels are drawn: x = 10.4 with width
            // 5.2 ends at 15.6 and gives columns 10 to 15. A non-finite edge becomes 0, which
            // leaves the window empty, and it is dropped below.
            auto clamp = [](double v, int n) { return std::clamp(std::isfinite(v) ? static_cast<int>(v) : 0, 0, n); };
            const Window c{clamp(std::floor(r.origin.x), w), clamp(std::ceil(r.origin.x + r.size.width), w),
                           clamp(std::floor(r.origin.y), h), clamp(std::ceil(r.origin.y + r.size.height), h)};
            if (c.x0 < c.x1 && c.y0 < c.y1) clipped.push_back(c);
        }
        return clipped;
    }
    // Output row `row` inside window `c`; row i of the projection is output row h - 1 - i, as the
    // output is bottom row first.
    void drawRow(const BufferSampler& through, const Window& c, int row, std::uint8_t* pixels) const {
        const int i = h - 1 - row;
        std::uint8_t* out = pixels + static_cast<std::size_t>(row) * 3 * static_cast<std::size_t>(w);
        // Only the window's share of the row is cleared; pixels to its left and right keep their
        // content.
        std::memset(out + 3 * c.x0, background, 3 * static_cast<std::size_t>(c.x1 - c.x0));
        for (int j = c.x0; j < c.x1; ++j) {
            std::uint16_t L;
            std::uint8_t R, G, B;
            if (through.sample(j, i, L, R, G, B)) toneMap8(curves, L, R, G, B, out + 3 * j);
        }
    }
    // The store's mapping for `alignment` at this render's scale.
    std::optional<PerspectiveCoefficients> inverseFor(const ProjectionAlignment& alignment) const {
        // Works from the captured image size and scale and leaves the slot's own mapping alone, so
        // window renders do not disturb what display keeps for re-toning. The forward mapping is
        // not needed.
        std::optional<PerspectiveCoefficients> forward, inverse;
        ImageSlicerProjection::projectionCoeffsForAlignment(alignment, imageSize, scale, platform::Point{}, forward,
                                                            inverse);
        return inverse;
    }

    // nullptr, the lock released, when the store cannot draw windows at `size`.
    static std::unique_ptr<Source> capture(ImageSlicerProjection& p, Size size) {
        if (!(static_cast<float>(size.width) >= 1.0f && static_cast<float>(size.height) >= 1.0f)) return nullptr;
        auto source = std::make_unique<Source>();
        // Taken before the description is read, so that all captured values belong to one state of
        // the store. Each early return below destroys source and with it releases the lock.
        source->cacheLock = std::unique_lock(p.cacheLock());
        source->description = p.folderDescription();
        // Windows are sampled from the whole-image buffers, so a store that works tile by tile, or
        // shows the tile overlays, is refused.
        if (!source->description || !p.fullBufferCache() || p.tilesDebugMode()) return nullptr;
        const auto [s, w, h] = displayFit(*source->description, size);
        if (w <= 0 || h <= 0) return nullptr;
        p.buildBufferCaches();
        if (!p.hasBufferCaches()) return nullptr;
        p.buildCurves();
        source->imageSize = p.imageSize();
        source->scale = s;
        source->w = w;
        source->h = h;
        // Follows buildBufferCaches because the sampler keeps row pointers into the store's
        // buffers, not copies of them.
        source->sampler = bufferSampler(p);
        // Same choice as in reload at 8 bits, so a window shows the same background as the full
        // picture.
        source->background = source->sampler.nearest && p.whiteBackground() ? 255 : 0;
        source->curves = curvesOf(p);
        return source;
    }
};

Size ProjectionRenderer::windows(ImageSlicerProjection& p, Size size, std::span<const Rect> windows,
                                 std::vector<std::uint8_t>& pixels) {
    using Source = ImageSlicerProjection::WindowRenders::Source;
    const std::unique_ptr<Source> source = Source::capture(p, size);
    // An empty size tells the caller that nothing was drawn; pixels has not been touched.
    if (!source) return {};
    const std::optional<PerspectiveCoefficients> inverse = source->inverseFor(p.alignment());
    const BufferSampler through = throughMapping(source->sampler, inverse);
    const std::vector<Source::Window> clipped = source->clip(windows);
    const int w = source->w, h = source->h;
    // The vector spans the whole output, not just the windows. Bytes added by the resize are zero,
    // while bytes it already had outside the windows keep their old values.
    pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    forEachRenderBand(p, h, [&](int first, int end) {
        // Bands share out rows, not windows, so overlapping windows are drawn one after the other
        // within a row and two bands do not write the same bytes. With h = 300, a window over
        // output rows 0 to 9 is met at i = 290 to 299.
        for (int i = first; i < end; ++i)
            for (const Source::Window& c : clipped) {
                const int row = h - 1 - i;
                if (row >= c.y0 && row < c.y1) source->drawRow(through, c, row, pixels.data());
            }
    });
    return {static_cast<double>(w), static_cast<double>(h)};
}

// Renders count rows of a region at full scale into a bitmap of their own. The mapping is that of
// the whole region, and rows are sampled at their place in it, so neighbouring bands join without
// a seam. The slot's planes and mapping are not used.
ProjectionRenderer::Rep ProjectionRenderer::regionRows(ImageSlicerProjection& p, Rect rect, int first, int count,
                                                       int bits) {
    if ((bits != 8 && bits != 16) || first < 0 || count <= 0) return nullptr;
    std::lock_guard lock(p.cacheLock());
    const auto d = p.folderDescription();
    if (!d || !p.rendersRegionRows()) return nullptr;
    // The region as the region render takes it.
    double x = rect.origin.x, y = rect.origin.y, rw = rect.size.width, rh = rect.size.height;
    // A region reaching past the picture is replaced by the full extent on that axis: with a
    // picture height of 3000, y = -100 and rh = 2950 give 3050, so y becomes 0 and rh 3000.
    if (rh - y > d->grid.pixelHeight) y = 0, rh = d->grid.pixelHeight;
    if (rw - x > d->grid.pixelWidth) x = 0, rw = d->grid.pixelWidth;
    const int w = truncToInt(rw), h = truncToInt(rh);
    // Compared as count > h - first because first + count could overflow. With h = 300 and first =
    // 290, 10 rows pass and 11 are refused.
    if (w <= 0 || h <= 0 || !std::isfinite(x) || !std::isfinite(y) || count > h - first) return nullptr;
    const FreshAbort freshAbort(p);

    p.buildBufferCaches();
    if (!p.hasBufferCaches()) return nullptr;
    p.buildCurves();
    std::optional<PerspectiveCoefficients> forward, inverse;
    p.projectionCoeffsWithScaleFactor(1.0f, platform::Point{x, y}, forward, inverse);
    Rep band = makeBitmap(p, w, count, bits, false);
    if (!band) return nullptr;
    const BufferSampler sampler = samplerFor(p, inverse);
    // What reload draws where no source lands.
    const bool white = sampler.nearest && bits == 8 && p.whiteBackground();
    const ToneCurves curves = curvesOf(p);
    const std::size_t pixelBytes = bits == 8 ? 3 : 6;
    std::uint8_t* output = band->bitmapData();
    forEachRenderBand(p, count, [&](int a, int e) {
        for (int k = a; k < e && !p.abortImageRepCalculation(); ++k) {
            // Row first + k of the region, counted from its top; the band is bottom row first.
            const int i = first + k;
            // For count = 10, row k = 0 goes to bitmap row 9, the top of the band.
            std::uint8_t* out = output + static_cast<std::size_t>(count - 1 - k) * pixelBytes * w;
            std::memset(out, white ? 255 : 0, pixelBytes * w);
            for (int j = 0; j < w; ++j) {
                std::uint16_t L;
                std::uint8_t R, G, B;
                if (!sampler.sample(j, i, L, R, G, B)) continue;
                if (bits == 8) toneMap8(curves, L, R, G, B, out + 3 * j);
                else toneMap16(curves, L, R, G, B, reinterpret_cast<std::uint16_t*>(out) + 3 * j);
            }
        }
    });
    // An aborted band may lack rows, so it is dropped rather than returned incomplete.
    return p.abortImageRepCalculation() ? nullptr : band;
}

ImageSlicerProjection::WindowRenders::WindowRenders(std::unique_ptr<Source> source) : source_(std::move(source)) {}

// Defined here because destroying the unique_ptr needs the complete Source type, which only this
// file has. Destruction also releases the store's cache lock.
ImageSlicerProjection::WindowRenders::~WindowRenders() = default;

Size ImageSlicerProjection::WindowRenders::size() const {
    return {static_cast<double>(source_->w), static_cast<double>(source_->h)};
}

// May be called repeatedly with different alignments on one capture; the buffers, curves and scale
// stay the same and only the mapping is computed again. Rows are drawn on the calling thread,
// without the render queue.
void ImageSlicerProjection::WindowRenders::draw(const ProjectionAlignment& alignment, std::span<const Rect> windows,
                                                std::vector<std::uint8_t>& pixels) const {
    const std::optional<PerspectiveCoefficients> inverse = source_->inverseFor(alignment);
    const BufferSampler through = throughMapping(source_->sampler, inverse);
    // On a reused vector the size does not change, so pixels drawn by an earlier call remain
    // wherever the new windows do not reach.
    pixels.resize(static_cast<std::size_t>(source_->w) * static_cast<std::size_t>(source_->h) * 3);
    for (const Source::Window& c : source_->clip(windows))
        for (int row = c.y0; row < c.y1; ++row) source_->drawRow(through, c, row, pixels.data());
}

// ---- Entry points ----

std::shared_ptr<platform::BitmapImageRep> ImageSlicerProjection::fullImageRepForSize(Size size) {
    const Size fitted = neverEnlarged(imageSize(), size);
    if (fitted.width <= 0 || fitted.height <= 0) return nullptr;
    if (!tilesDebugMode()) return fullImageRepForSizeDebugBuffer(fitted, 0, nullptr);
    // The picture, then the tile overlays drawn from the tiles over it, the buffers kept.
    const bool redraw = redrawOptimization();
    // The reuse check does not look at the debug value, so with it on, the second and third calls
    // could return the first picture without drawing their overlays.
    setRedrawOptimization(false);
    ProjectionRenderer::display(*this, fitted, 0, nullptr, fullBufferCache());
    // The tile passes draw into the bitmap the first pass left in the slot, which survives because
    // size and depth are unchanged. Their order matters: the whole picture would cover overlays
    // drawn before it.
    ProjectionRenderer::display(*this, fitted, 1, nullptr, false);
    auto result = ProjectionRenderer::display(*this, fitted, 2, nullptr, false);
    setRedrawOptimization(redraw);
    return result;
}

Size ImageSlicerProjection::drawFullImageWindows(Size size, std::span<const Rect> windows,
                                                 std::vector<std::uint8_t>& pixels) {
    const Size fitted = neverEnlarged(imageSize(), size);
    if (fitted.width <= 0 || fitted.height <= 0) return {};
    return ProjectionRenderer::windows(*this, fitted, windows, pixels);
}

// The returned object keeps the cache locked, so renders of this store on other threads wait until
// it is destroyed. Keep it no longer than needed and destroy it on the thread that asked for it.
std::unique_ptr<ImageSlicerProjection::WindowRenders> ImageSlicerProjection::windowRenders(Size size) {
    const Size fitted = neverEnlarged(imageSize(), size);
    if (fitted.width <= 0 || fitted.height <= 0) return nullptr;
    auto source = WindowRenders::Source::capture(*this, fitted);
    if (!source) return nullptr;
    return std::make_unique<WindowRenders>(std::move(source));
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicerProjection::fullImageRepForSizeBuffer(Size size, void* buffer) {
    return fullImageRepForSizeDebugBuffer(size, 0, buffer);
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicerProjection::fullImageRepForSizeDebugBuffer(Size size, int debug,
                                                                                                void* buffer) {
    // The size is not capped to the picture here, unlike in fullImageRepForSize: a 400 x 300
    // picture asked for at 800 x 600 is drawn at scale 2.
    return ProjectionRenderer::display(*this, size, debug, buffer, fullBufferCache());
}

void ImageSlicerProjection::reloadProjectionBufferCacheWithSize(Size size, void* output, int bitsPerSample) {
    // reload takes no cache lock of its own, so it is taken here. The slot's mapping is used as it
    // stands; this call does not compute a new one.
    std::lock_guard lock(cacheLock());
    ProjectionRenderer::reload(*this, truncToInt(size.width), truncToInt(size.height), output, bitsPerSample);
}

// Besides the base class's work, this makes sure that projected planes of the slot's size exist.
// It does not fill them: samples arrive with a reload. Even with force, planes of the right size
// are kept, as allocateProjectionPlanes leaves those alone.
void ImageSlicerProjection::buildBufferCachesAndForceRefresh(bool force) {
    if (!fullBufferCache()) return;
    ImageSlicer::buildBufferCachesAndForceRefresh(force);
    DestImageRepStruct& slot = destImageRepStruct();
    const auto& l = slot.lProjectionBufferCache;
    const bool fits = !l.empty() && static_cast<double>(l.width()) == slot.projectionBufferSize.width &&
                      static_cast<double>(l.height()) == slot.projectionBufferSize.height;
    if (!force && fits && !slot.needsRefresh.load()) return;
    ProjectionRenderer::allocateProjectionPlanes(*this);
}

// Clears an output of 8-bit RGB pixels, 3 bytes each, with no padding between rows. A 16-bit
// output of the same size would be cleared only by half.
void ImageSlicerProjection::cleanDestImageRep(void* output, Size size) {
    const int w = truncToInt(size.width), h = truncToInt(size.height);
    if (w <= 0 || h <= 0) return;
    ProjectionRenderer::zeroRows(renderQueue(), output, 3 * static_cast<std::size_t>(w), h);
}

void ImageSlicerProjection::logDescription() const {
    auto flag = [](const char* name, bool on) { return std::string("  ") + name + (on ? " = ✅" : " = ❌"); };
    const std::string folder = slicesPath();
    const auto slash = folder.find_last_of('/');
    platform::log(" ");
    // Only the last path component is logged, or the whole path if it has no slash.
    platform::log("Slice name: " + (slash == std::string::npos ? folder : folder.substr(slash + 1)));
    platform::log(flag("fullBufferCache", fullBufferCache()));
    platform::log(flag("autoreleaseCache", autoreleaseCache()));
    platform::log(flag("fastDisplayMode", fastDisplayMode()));
}

// Writes the four projected planes as separate images for inspection: L at 16 bits, the colours at
// 8. They show the samples before the tone curves, top row first, so they differ in both ways from
// the rendered bitmap.
void ImageSlicerProjection::writeProjectionBufferCacheToDirectory(const std::string& folder) {
    std::lock_guard lock(cacheLock());
    buildBufferCaches();
    DestImageRepStruct& slot = destImageRepStruct();
    // The planes belong to the last render or allocation, so a store that has not been drawn
    // through them has nothing to write.
    if (slot.lProjectionBufferCache.empty()) {
        platform::log("No rotated buffer cache generated.");
        return;
    }
    const Size size = slot.projectionBufferSize;
    ImageBufferDebug::write2DBlackAndWhite16BitsImageBuffer(slot.lProjectionBufferCache.rows(), size,
                                                            folder + "/prjlBuffer.tif");
    ImageBufferDebug::write2DBlackAndWhite8BitsImageBuffer(slot.rProjectionBufferCache.rows(), size,
                                                           folder + "/prjrBuffer.tif");
    ImageBufferDebug::write2DBlackAndWhite8BitsImageBuffer(slot.gProjectionBufferCache.rows(), size,
                                                           folder + "/prjgBuffer.tif");
    ImageBufferDebug::write2DBlackAndWhite8BitsImageBuffer(slot.bProjectionBufferCache.rows(), size,
                                                           folder + "/prjbBuffer.tif");
}

} // namespace tonkara
