// Region rendering of a projection: a rectangle of the aligned, tone-mapped picture at full
// resolution in 8 or 16 bits, and tile mode, shared with the display render: the picture drawn tile
// by tile from the tile files through a tile cache, each tile limited to its projected box, with the
// two debug overlays.
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/ProjectionRenderer.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace tonkara {

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// Tile entries of the description by (column, row).
std::map<std::pair<int, int>, const TileEntry*> tilesByPosition(const FolderDescription& d) {
    std::map<std::pair<int, int>, const TileEntry*> index;
    for (const TileEntry& t : d.tiles) index[{t.sliceX, t.sliceY}] = &t;
    return index;
}

// The nominal tile size the tile origins are laid out with.
Size tileStep(const ImageSlicerProjection& p, const FolderDescription& d) {
    const Size s = p.sliceSize();
    if (s.width >= 1 && s.height >= 1) return s;
    return {static_cast<double>(d.grid.sliceWidth), static_cast<double>(d.grid.sliceHeight)};
}

// Output span [first, end) of a projected box side, grown by one pixel, clipped to [0, limit).
void outputSpan(double start, double length, int limit, int& first, int& end) {
    const double a = std::trunc(std::round(start)) - 1;
    const double e = std::trunc(std::round(length)) + a + 2;
    first = static_cast<int>(std::clamp(a, 0.0, static_cast<double>(limit)));
    end = static_cast<int>(std::clamp(e, 0.0, static_cast<double>(limit)));
}

// Output span [first, end) of every pixel whose position lies in [start, stop], grown by one pixel
// for the rounding of the mapping, clipped to [0, limit).
void coveringSpan(double start, double stop, int limit, int& first, int& end) {
    first = static_cast<int>(std::clamp(std::floor(start) - 1, 0.0, static_cast<double>(limit)));
    end = static_cast<int>(std::clamp(std::floor(stop) + 2, 0.0, static_cast<double>(limit)));
}

// Where one tile lies in the image: its origin and its size clipped to the image.
struct TilePlace {
    int X0 = 0, Y0 = 0, tw = 0, th = 0;
};

TilePlace placeOf(const ImageSlicerProjection& p, const FolderDescription& d, const TileEntry& tile) {
    const Size step = tileStep(p, d);
    TilePlace t;
    t.X0 = truncToInt(step.width * tile.sliceX), t.Y0 = truncToInt(step.height * tile.sliceY);
    t.tw = tile.sliceWidth - std::max(0, t.X0 + tile.sliceWidth - d.grid.pixelWidth);
    t.th = tile.sliceHeight - std::max(0, t.Y0 + tile.sliceHeight - d.grid.pixelHeight);
    return t;
}

// The output box of the pixels a tile draws: those whose source lies within half a pixel of the
// clipped tile (a bilinear sample reaches that far past it). The box of the projected tile corners,
// rounded at its origin and its size apart, can end a pixel short of that on a turned tile, and as
// each pixel belongs to one tile alone, nothing would draw the row or column it leaves out.
void drawBox(const PerspectiveCoefficients& forward, const TilePlace& t, int fw, int fh, int& rowFirst, int& rowEnd,
             int& colFirst, int& colEnd) {
    const double x0 = t.X0 - 0.5, y0 = t.Y0 - 0.5, x1 = t.X0 + t.tw + 0.5, y1 = t.Y0 + t.th + 0.5;
    const Rect box = ImageSlicerProjection::boundingBoxForCorners(
        {applyPerspective(forward, {x0, y0}), applyPerspective(forward, {x0, y1}),
         applyPerspective(forward, {x1, y1}), applyPerspective(forward, {x1, y0})});
    coveringSpan(box.origin.y, box.origin.y + box.size.height, fh, rowFirst, rowEnd);
    coveringSpan(box.origin.x, box.origin.x + box.size.width, fw, colFirst, colEnd);
}

template <class T> constexpr T kMaxSample = static_cast<T>(sizeof(T) == 1 ? 255 : 65535);

} // namespace

// ---- Tile drawing ----

template <class T>
void ProjectionRenderer::drawTile(ImageSlicerProjection& p, const TileEntry& tile, const TilePlanes& planes,
                                  T* output, Rect frame, int mode) {
    const int fw = truncToInt(frame.size.width), fh = truncToInt(frame.size.height);
    if (fw <= 0 || fh <= 0 || !output) return;
    if (p.abortImageRepCalculation()) return;
    const DestImageRepStruct& slot = p.destImageRepStruct();
    const auto d = p.folderDescription();
    if (!slot.cprj || !slot.cunprj || !d) return;
    const int B = p.border();
    const std::size_t area = tile.planeArea(B);
    if (B < 0 || !planes.complete(area)) return;

    const TilePlace place = placeOf(p, *d, tile);
    const int X0 = place.X0, Y0 = place.Y0, tw = place.tw, th = place.th;
    if (tw <= 0 || th <= 0) return;

    const auto& c = *slot.cprj;
    int rowFirst, rowEnd, colFirst, colEnd;
    if (mode == 0) {
        drawBox(c, place, fw, fh, rowFirst, rowEnd, colFirst, colEnd);
    } else {
        // The overlays mark the box of the projected tile, one short of the frame's last row and column.
        const double x0 = X0, y0 = Y0, x1 = X0 + tile.sliceWidth, y1 = Y0 + tile.sliceHeight;
        const Rect box = ImageSlicerProjection::boundingBoxForCorners(
            {applyPerspective(c, {x0, y0}), applyPerspective(c, {x0, y1}), applyPerspective(c, {x1, y1}),
             applyPerspective(c, {x1, y0})});
        outputSpan(box.origin.y, box.size.height, fh, rowFirst, rowEnd);
        outputSpan(box.origin.x, box.size.width, fw, colFirst, colEnd);
        rowEnd = std::min(rowEnd, fh - 1);
        colEnd = std::min(colEnd, fw - 1);
    }
    if (rowEnd - rowFirst < 1 || colEnd - colFirst < 1) return;

    const auto* L = reinterpret_cast<const std::uint16_t*>(planes.l->data());
    const std::uint8_t *R = planes.r->data(), *G = planes.g->data(), *Bp = planes.b->data();
    const int pw = tile.sliceWidth + 2 * B;
    const bool nearest = p.fastDisplayMode() || B == 0;
    const auto& inverse = *slot.cunprj;
    const ToneCurves curves{p.lumTransformationCurveData(), p.rTransformationCurveData(), p.gTransformationCurveData(),
                            p.bTransformationCurveData()};
    const float ftw = static_cast<float>(tw), fth = static_cast<float>(th);

    for (int i = rowFirst; i < rowEnd; ++i) {
        T* row = output + static_cast<std::size_t>(fh - 1 - i) * 3 * static_cast<std::size_t>(fw);
        for (int j = colFirst; j < colEnd; ++j) {
            T* px = row + 3 * static_cast<std::size_t>(j);
            if (mode == 1) {
                px[0] = 0, px[2] = 0;
                px[1] = px[1] > 224 ? T{255} : static_cast<T>(px[1] + 31);
                continue;
            }
            float x, y;
            sourcePosition(inverse, j, i, x, y);
            float xf = x - static_cast<float>(X0), yf = y - static_cast<float>(Y0);
            if (mode == 0 && !nearest) xf -= 0.5f, yf -= 0.5f;
            // Within (-1, n) of the tile; NaN fails.
            if (!(xf > -1.0f && xf < ftw && yf > -1.0f && yf < fth)) continue;
            if (mode == 2) {
                const int tx = static_cast<int>(xf), ty = static_cast<int>(yf);
                if (tx < 8 || ty < 8 || tx >= tw - 8 || ty >= th - 8) px[0] = kMaxSample<T>;
                continue;
            }
            // A position just before the tile's first column or row belongs to the tile before it,
            // which reads it through its border; only at the image's edge does this tile take it,
            // reading its own zero border as the buffers do. So each pixel has exactly one tile.
            const int tx = static_cast<int>(std::floor(xf)), ty = static_cast<int>(std::floor(yf));
            if (tx < 0 && (nearest || tile.sliceX != 0)) continue;
            if (ty < 0 && (nearest || tile.sliceY != 0)) continue;
            if (px[0] != 0) continue; // the first tile to reach a pixel keeps it
            const std::size_t at = static_cast<std::size_t>(tx + B) + static_cast<std::size_t>(ty + B) * pw;
            unsigned l, r, g, b;
            if (nearest) {
                l = L[at], r = R[at], g = G[at], b = Bp[at];
            } else {
                const float fx = std::fabs(xf - static_cast<float>(tx)), fy = std::fabs(yf - static_cast<float>(ty));
                const float w00 = (1 - fx) * (1 - fy), w01 = (1 - fx) * fy, w10 = fx * (1 - fy), w11 = fx * fy;
                const std::size_t down = at + pw;
                auto mix = [&](auto plane, float top) {
                    const float v = ((static_cast<float>(plane[at]) * w00 + static_cast<float>(plane[down]) * w01) +
                                     static_cast<float>(plane[at + 1]) * w10) +
                                    static_cast<float>(plane[down + 1]) * w11;
                    return static_cast<unsigned>(std::min(v, top));
                };
                l = mix(L, 65535.0f), r = mix(R, 255.0f), g = mix(G, 255.0f), b = mix(Bp, 255.0f);
                if (l < 1) {
                    px[0] = px[1] = px[2] = 0;
                    continue;
                }
            }
            if constexpr (sizeof(T) == 1) toneMap8(curves, l, r, g, b, px);
            else toneMap16(curves, l, r, g, b, px);
        }
    }
}

template void ProjectionRenderer::drawTile<std::uint8_t>(ImageSlicerProjection&, const TileEntry&, const TilePlanes&,
                                                         std::uint8_t*, Rect, int);
template void ProjectionRenderer::drawTile<std::uint16_t>(ImageSlicerProjection&, const TileEntry&, const TilePlanes&,
                                                          std::uint16_t*, Rect, int);

bool ProjectionRenderer::loadTile(ImageSlicerProjection& p, const TileEntry& tile,
                                  SharedCache<TilePlanes>* storeCache, SharedCache<TilePlanes>& renderCache,
                                  TilePlanes& planes) {
    const int B = p.border();
    const std::size_t area = tile.planeArea(B);
    if (storeCache) {
        if (auto cached = storeCache->get(tile.key)) {
            if (!cached->complete(area)) {
                platform::log("Unable to load cache for: " + tile.key);
                return false;
            }
            planes = *cached;
            renderCache.set(tile.key, planes);
            return true;
        }
    }
    planes = loadTilePlanes(p.pathForSliceAtColumn(tile.sliceX, tile.sliceY), tile, B);
    if (!planes.complete(area)) return false; // unreadable or two planes missing: left black
    renderCache.set(tile.key, planes);
    return true;
}

void ProjectionRenderer::drawDisplayTiles(ImageSlicerProjection& p, int w, int h, std::uint8_t* output, int debug,
                                          float s) {
    const auto d = p.folderDescription();
    if (!d) return;
    auto renderCache = std::make_shared<SharedCache<TilePlanes>>();
    const auto storeCache = p.slicesCache();
    const Size step = tileStep(p, *d);
    const int columns = static_cast<int>(std::ceil(d->grid.pixelWidth / step.width));
    const int rows = static_cast<int>(std::ceil(d->grid.pixelHeight / step.height));
    const Rect frame = platform::makeRect(0.0, 0.0, static_cast<double>(w), static_cast<double>(h));
    if (debug == 0) p.cleanDestImageRep(output, frame.size);
    const auto index = tilesByPosition(*d);

    // One task per row of tiles, none started once the render is aborted.
    platform::dispatch::forEachBand(
        p.renderQueue(), platform::dispatch::bandsOfHeight(static_cast<std::size_t>(std::max(rows, 0)), 1),
        [&](std::size_t row, std::size_t) {
            const int r = static_cast<int>(row);
            // Left to right in one task, so the left tile keeps the pixels both reach.
            for (int c = 0; c < columns && !p.abortImageRepCalculation(); ++c) {
                auto found = index.find({c, r});
                if (found == index.end()) continue;
                TilePlanes planes;
                if (!loadTile(p, *found->second, storeCache.get(), *renderCache, planes)) continue;
                if (debug == 0) p.drawSlice(*found->second, planes, output, frame, s);
                else if (debug == 1) p.drawDebug1Slice(*found->second, planes, output, frame, s);
                else if (debug == 2) p.drawDebug2Slice(*found->second, planes, output, frame, s);
            }
        },
        [&p] { return p.abortImageRepCalculation(); });
    if (p.autoreleaseCache()) p.setSlicesCache(renderCache);
}

void ProjectionRenderer::drawRegionTiles(ImageSlicerProjection& p, Rect rect, int w, int h, void* output, int bits,
                                         int debug) {
    const auto d = p.folderDescription();
    if (!d) return;
    auto storeCache = p.slicesCache();
    if (!storeCache) {
        storeCache = std::make_shared<SharedCache<TilePlanes>>();
        p.setSlicesCache(storeCache);
    }
    storeCache->setCountLimit(0);
    auto renderCache = std::make_shared<SharedCache<TilePlanes>>();

    int minCol = 1000000, minRow = 1000000, maxCol = -100000, maxRow = -100000;
    const auto& forward = p.destImageRepStruct().cprj;
    // A tile the picture draws from counts as visible too, though its projected corners end just
    // outside the frame: the frame's edge pixels may have their source in it alone.
    auto draws = [&](const TileEntry& t) {
        if (debug != 0 || !forward) return false;
        int rowFirst, rowEnd, colFirst, colEnd;
        drawBox(*forward, placeOf(p, *d, t), w, h, rowFirst, rowEnd, colFirst, colEnd);
        return rowEnd > rowFirst && colEnd > colFirst;
    };
    for (const TileEntry& t : d->tiles) {
        if (!p.isTileVisibleForFrame(t, rect) && !draws(t)) continue;
        minCol = std::min(minCol, t.sliceX), maxCol = std::max(maxCol, t.sliceX);
        minRow = std::min(minRow, t.sliceY), maxRow = std::max(maxRow, t.sliceY);
    }
    if (debug == 0) zeroRows(p.renderQueue(), output, static_cast<std::size_t>(w) * 3 * (bits / 8), h);
    const bool visible = minCol != 1000000 && minRow != 1000000 && maxCol != -100000 && maxRow != -100000;
    if (visible) {
        const auto index = tilesByPosition(*d);
        const Rect frame = platform::makeRect(0.0, 0.0, static_cast<double>(w), static_cast<double>(h));
        // One task per visible tile: they are not rows of the output.
        platform::dispatch::Group group;
        for (int r = minRow; r <= maxRow; ++r) {
            for (int c = minCol; c <= maxCol; ++c) {
                auto found = index.find({c, r});
                if (found == index.end()) continue;
                const TileEntry* tile = found->second;
                group.async(p.renderQueue(), [&, tile] {
                    TilePlanes planes;
                    if (!loadTile(p, *tile, storeCache.get(), *renderCache, planes)) return;
                    if (debug == 0 && bits == 8) p.drawSlice(*tile, planes, static_cast<std::uint8_t*>(output), frame, 1);
                    else if (debug == 0) p.drawSlice16(*tile, planes, static_cast<std::uint16_t*>(output), frame, 1);
                    else if (debug == 1 && bits == 8)
                        p.drawDebug1Slice(*tile, planes, static_cast<std::uint8_t*>(output), frame, 1);
                    else if (debug == 2 && bits == 8)
                        p.drawDebug2Slice(*tile, planes, static_cast<std::uint8_t*>(output), frame, 1);
                });
            }
        }
        group.wait();
    }
    p.setSlicesCache(p.autoreleaseCache() ? nullptr : renderCache);
}

ProjectionRenderer::FreshAbort::FreshAbort(ImageSlicerProjection& p) : p_(p), was_(p.abortImageRepCalculation()) {
    p_.setAbortImageRepCalculation(false);
}

ProjectionRenderer::FreshAbort::~FreshAbort() {
    if (was_) p_.setAbortImageRepCalculation(true);
}

ProjectionRenderer::Rep ProjectionRenderer::region(ImageSlicerProjection& p, Rect rect, int bits, void* buffer,
                                                   int debug, bool fullBuffer) {
    std::lock_guard lock(p.cacheLock());
    if (bits != 8 && bits != 16) {
        platform::log("Unsupported format");
        return nullptr;
    }
    const auto d = p.folderDescription();
    if (!d) return nullptr;
    const FreshAbort freshAbort(p);

    double x = rect.origin.x, y = rect.origin.y, rw = rect.size.width, rh = rect.size.height;
    if (!buffer) {
        if (rh - y > d->grid.pixelHeight) y = 0, rh = d->grid.pixelHeight;
        if (rw - x > d->grid.pixelWidth) x = 0, rw = d->grid.pixelWidth;
    }
    const int w = truncToInt(rw), h = truncToInt(rh);
    if (w <= 0 || h <= 0 || !std::isfinite(x) || !std::isfinite(y)) return nullptr;
    const Rect request = platform::makeRect(x, y, static_cast<double>(w), static_cast<double>(h));

    DestImageRepStruct& slot = p.destImageRepStruct();
    // A caller's buffer sizes the slot too, so the projected planes always match the output.
    if (w != slot.pixelsWide || h != slot.pixelsHigh || bits != slot.bitsPerSample) {
        slot.imageRep.reset();
        slot.pixelsWide = w, slot.pixelsHigh = h, slot.bitsPerSample = bits;
        slot.needsRefresh.store(true);
        p.freeProjectionBufferCache();
        slot.projectionBufferSize = {static_cast<double>(w), static_cast<double>(h)};
        slot.cprj.reset();
    }
    void* target = buffer;
    if (!target) {
        if (slot.imageRep && (slot.imageRep->pixelsWide() != w || slot.imageRep->pixelsHigh() != h ||
                              slot.imageRep->bitsPerSample() != bits))
            slot.imageRep.reset();
        if (!slot.imageRep) {
            slot.imageRep = makeBitmap(p, w, h, bits, false);
            if (!slot.imageRep) return nullptr;
        } else if (p.redrawOptimization() && !slot.needsRefresh.load() && !p.needCurveRebuild() &&
                   request == slot.rect) {
            return slot.imageRep;
        }
        target = slot.imageRep->bitmapData();
    }
    p.destImageRepPtr_ = target;

    if (fullBuffer) p.buildBufferCaches();
    if (fullBuffer && !p.hasBufferCaches()) return failWithoutBuffers(p, slot);
    p.buildCurves();
    const PerspectiveCoefficients kept = slot.cprj.value_or(PerspectiveCoefficients{});
    p.projectionCoeffsWithScaleFactor(1.0f, Point{x, y}, slot.cprj, slot.cunprj);
    const bool changed = !slot.cprj || *slot.cprj != kept || request != slot.rect;
    slot.rect = request;

    bool resampled = false;
    if (fullBuffer) {
        if (changed) {
            slot.needsRefresh.store(false);
            reload(p, w, h, target, bits);
            resampled = true;
        } else if (slot.needsRefresh.load() || !p.redrawOptimization()) {
            slot.needsRefresh.store(false);
            retone(p, w, h, target, bits, false);
        }
        if (slot.lProjectionBufferCache.empty()) return failWithoutBuffers(p, slot);
    } else {
        drawRegionTiles(p, request, w, h, target, bits, debug);
    }
    p.destImageRepPtr_ = nullptr;

    if (p.abortImageRepCalculation()) invalidateSlot(slot, fullBuffer && !resampled);
    else if (buffer) invalidateSlot(slot, true); // the slot's own bitmap was not drawn
    return buffer ? nullptr : slot.imageRep;
}

// ---- Entry points ----

std::shared_ptr<platform::BitmapImageRep> ImageSlicerProjection::imageRepForRect(Rect rect, int bitsPerSample) {
    return imageRepForRectBuffer(rect, bitsPerSample, nullptr);
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicerProjection::imageRepForRectBuffer(Rect rect, int bitsPerSample,
                                                                                      void* buffer) {
    const Size image = imageSize();
    if (!(image.width > 0 && image.height > 0)) return nullptr;
    if (!tilesDebugMode()) return imageRepForRectBufferDebug(rect, bitsPerSample, buffer, 0);
    // The picture, then the tile overlays drawn from the tiles over it, the buffers kept.
    const bool redraw = redrawOptimization();
    setRedrawOptimization(false);
    ProjectionRenderer::region(*this, rect, bitsPerSample, buffer, 0, fullBufferCache());
    ProjectionRenderer::region(*this, rect, bitsPerSample, buffer, 1, false);
    auto result = ProjectionRenderer::region(*this, rect, bitsPerSample, buffer, 2, false);
    setRedrawOptimization(redraw);
    return result;
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicerProjection::imageRepForRectRows(Rect rect, int first, int count,
                                                                                     int bitsPerSample) {
    return ProjectionRenderer::regionRows(*this, rect, first, count, bitsPerSample);
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicerProjection::imageRepForRectBufferDebug(Rect rect,
                                                                                           int bitsPerSample,
                                                                                           void* buffer, int debug) {
    return ProjectionRenderer::region(*this, rect, bitsPerSample, buffer, debug, fullBufferCache());
}

void ImageSlicerProjection::drawSlice(const TileEntry& tile, const TilePlanes& planes, std::uint8_t* output,
                                      Rect frame, float) {
    ProjectionRenderer::drawTile(*this, tile, planes, output, frame, 0);
}

void ImageSlicerProjection::drawSlice16(const TileEntry& tile, const TilePlanes& planes, std::uint16_t* output,
                                        Rect frame, float) {
    ProjectionRenderer::drawTile(*this, tile, planes, output, frame, 0);
}

void ImageSlicerProjection::drawDebug1Slice(const TileEntry& tile, const TilePlanes& planes, std::uint8_t* output,
                                            Rect frame, float) {
    ProjectionRenderer::drawTile(*this, tile, planes, output, frame, 1);
}

void ImageSlicerProjection::drawDebug2Slice(const TileEntry& tile, const TilePlanes& planes, std::uint8_t* output,
                                            Rect frame, float) {
    ProjectionRenderer::drawTile(*this, tile, planes, output, frame, 2);
}

} // namespace tonkara
