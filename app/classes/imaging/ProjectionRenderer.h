#pragma once
// The render passes shared by a projection's display render and region render: the tone mapping of
// one sample, sampling the whole-image buffers through the inverse mapping, the split into parallel
// row bands, the tile loading and drawing of tile mode, and the bookkeeping of an output slot. The
// passes run under the store's cache lock, taken by the entry points (a WindowRenders batch holds
// it on its maker's thread for the draws it runs on other threads).
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/SaturatingCast.h"

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tonkara {

// The four curves of one render (65536 luminance entries, 256 per colour).
struct ToneCurves {
    const std::int32_t* lum;
    const std::int32_t* r;
    const std::int32_t* g;
    const std::int32_t* b;
};

// The single-precision third (bits 0x3EAAAAAB) the colour sum is scaled by.
inline const float kToneThird = std::bit_cast<float>(0x3EAAAAABu);

// Channel values of one sample before clamping; false for a pixel without data (L = 0). Summed in
// 64 bits, so no curve value can overflow.
inline bool toneValues(const ToneCurves& c, unsigned L, unsigned R, unsigned G, unsigned B, long long out[3]) {
    if (L == 0) return false;
    const float V = static_cast<float>(c.lum[L]);
    const int cr = c.r[R], cg = c.g[G], cb = c.b[B];
    const long long S = static_cast<long long>(cr) + cg + cb;
    const long long T = truncToInt(V - static_cast<float>(S) * kToneThird);
    out[0] = cr + T;
    out[1] = cg + T;
    out[2] = cb + T;
    return true;
}

inline void toneMap8(const ToneCurves& c, unsigned L, unsigned R, unsigned G, unsigned B, std::uint8_t* px) {
    long long v[3];
    if (!toneValues(c, L, R, G, B, v)) {
        px[0] = px[1] = px[2] = 0;
        return;
    }
    for (int k = 0; k < 3; ++k) px[k] = static_cast<std::uint8_t>(v[k] < 0 ? 0 : v[k] > 65535 ? 255 : v[k] >> 8);
}

inline void toneMap16(const ToneCurves& c, unsigned L, unsigned R, unsigned G, unsigned B, std::uint16_t* px) {
    long long v[3];
    if (!toneValues(c, L, R, G, B, v)) {
        px[0] = px[1] = px[2] = 0;
        return;
    }
    for (int k = 0; k < 3; ++k) px[k] = static_cast<std::uint16_t>(v[k] < 0 ? 0 : v[k] > 65535 ? 65535 : v[k]);
}

// The source position of output pixel (j, i) through inverse coefficients, in single precision.
inline void sourcePosition(const PerspectiveCoefficients& c, int j, int i, float& x, float& y) {
    const float fj = static_cast<float>(j), fi = static_cast<float>(i);
    const float d = c[6] * fj + (c[7] * fi + 1.0f);
    x = (c[0] * fj + (c[1] * fi + c[2])) / d;
    y = (c[3] * fj + (c[4] * fi + c[5])) / d;
}

class ProjectionRenderer {
public:
    using Rep = std::shared_ptr<platform::BitmapImageRep>;

    // The display render (see ImageSlicerProjection::fullImageRepForSizeDebugBuffer); `fullBuffer`
    // chooses the mode, so the debug passes can draw from tiles while the buffers stay built.
    static Rep display(ImageSlicerProjection& p, platform::Size size, int debug, void* buffer, bool fullBuffer);
    // The display render drawn inside windows only (see ImageSlicerProjection::drawFullImageWindows).
    static platform::Size windows(ImageSlicerProjection& p, platform::Size size, std::span<const platform::Rect> windows,
                                  std::vector<std::uint8_t>& pixels);
    // The region render (see ImageSlicerProjection::imageRepForRectBufferDebug).
    static Rep region(ImageSlicerProjection& p, platform::Rect rect, int bits, void* buffer, int debug,
                      bool fullBuffer);
    // For one region render: a flag left set by an earlier withdrawal is not meant for it and is
    // cleared; one set while it runs stops it. Either way the flag is left set for whoever set it.
    class FreshAbort {
    public:
        explicit FreshAbort(ImageSlicerProjection& p);
        ~FreshAbort();
        FreshAbort(const FreshAbort&) = delete;
        FreshAbort& operator=(const FreshAbort&) = delete;

    private:
        ImageSlicerProjection& p_;
        bool was_;
    };
    // Rows of the region render (see ImageSlicerProjection::imageRepForRectRows).
    static Rep regionRows(ImageSlicerProjection& p, platform::Rect rect, int first, int count, int bits);

    // Resamples into the current slot's projected planes and tone-maps w x h pixels into `output`.
    static void reload(ImageSlicerProjection& p, int w, int h, void* output, int bits);
    // Tone-maps the current slot's projected planes into `output`; with `stopOnAbort` no band starts
    // and no row is drawn once the store's abort flag is set.
    static void retone(ImageSlicerProjection& p, int w, int h, void* output, int bits, bool stopOnAbort);
    // The current slot's projected planes, (re)allocated to its projection buffer size when missing
    // or of another size, under the object monitor.
    static void allocateProjectionPlanes(ImageSlicerProjection& p);
    // Zeroes `rows` rows of `rowBytes` bytes in parallel bands on `queue`.
    static void zeroRows(platform::dispatch::Queue& queue, void* output, std::size_t rowBytes, int rows);

    // Tile drawing of one tile (mode 0: picture, 1: green tint, 2: red edge).
    template <class T>
    static void drawTile(ImageSlicerProjection& p, const TileEntry& tile, const TilePlanes& planes, T* output,
                         platform::Rect frame, int mode);

    // The split of every render pass: bands of ceil(h / workers) rows, one per worker at most.
    static platform::dispatch::Bands renderBands(std::size_t h, std::size_t workers) {
        return platform::dispatch::ceilBands(h, workers);
    }
    // Runs fn(first, end) on the render bands of h rows on the store's render queue and waits; with
    // `stopOnAbort`, bands are not started once the abort flag is set.
    static void forEachRenderBand(ImageSlicerProjection& p, int h, const std::function<void(int, int)>& fn,
                                  bool stopOnAbort = false);

private:
    static void drawDisplayTiles(ImageSlicerProjection& p, int w, int h, std::uint8_t* output, int debug, float s);
    static void drawRegionTiles(ImageSlicerProjection& p, platform::Rect rect, int w, int h, void* output, int bits,
                                int debug);
    // The tile's planes from the store's tile cache or its files; false when it cannot be drawn.
    // Loaded planes are added to `renderCache`.
    static bool loadTile(ImageSlicerProjection& p, const TileEntry& tile, SharedCache<TilePlanes>* storeCache,
                         SharedCache<TilePlanes>& renderCache, TilePlanes& planes);
    // A new bitmap of w x h RGB pixels with the description's colour profile.
    static Rep makeBitmap(const ImageSlicerProjection& p, int w, int h, int bits, bool logMissingProfile);
    // Makes the slot render again on its next request (after an abort or a caller's buffer).
    static void invalidateSlot(DestImageRepStruct& slot, bool samplesValid);
    // Ends a full-buffer render whose whole-image buffers or projected planes could not be had (the
    // reason is logged where the allocation failed): the slot is dropped and nullptr answered.
    static Rep failWithoutBuffers(ImageSlicerProjection& p, DestImageRepStruct& slot);
};

} // namespace tonkara
