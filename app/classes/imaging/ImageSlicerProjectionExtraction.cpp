// Aligned tile extraction: the tile at a grid position of the merged picture, resampled from this
// photograph's stored tiles through its alignment. Called by the merge on engine worker threads,
// several tiles and photographs at once, so it changes nothing in the object: the mappings, the
// loaded planes and the output planes all belong to the call.
#include "app/classes/imaging/ImageSlicerProjection.h"

#include "app/classes/imaging/ImageFolder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tonkara {

using platform::Point;
using platform::Rect;
using platform::Value;

namespace {

// Far above the mappings' rounding noise for images up to 65536 pixels, far below any visible shift.
constexpr float kNearestSnap = 1.0f / 64;

// The output columns (or rows) a source tile can reach: [start, end) within [0, frameLength).
// Kept in double so that far-off or infinite mapped corners clamp instead of overflowing an int.
bool reachableSpan(double start, double length, double frameLength, int& first, int& last) {
    if (std::isnan(start) || std::isnan(length)) return false;
    const double low = std::round(start) - 1;
    double high = std::trunc(low + std::round(length) + 2);
    const double limit = std::trunc(frameLength);
    if (high > limit) high = limit;
    const double from = std::max(low, 0.0);
    if (!(high - from >= 1)) return false;
    first = static_cast<int>(from);
    last = static_cast<int>(high);
    return true;
}

} // namespace

void ImageSlicerProjection::drawSliceWithBufferL(const TileEntry& tile, const TilePlanes& source,
                                                 std::uint16_t* outL, std::uint8_t* outR, std::uint8_t* outG,
                                                 std::uint8_t* outB, Rect frame, const PerspectiveCoefficients& cprj,
                                                 const PerspectiveCoefficients& c) const {
    const double fw = frame.size.width, fh = frame.size.height;
    if (!(fw >= 1 && fh >= 1)) return;
    const int B = border();
    if (B < 0 || !source.complete(tile.planeArea(B))) return;

    const platform::Size slice = sliceSize();
    const platform::Size image = imageSize();
    const int sw = tile.sliceWidth, sh = tile.sliceHeight;
    const double x0 = std::trunc(slice.width * tile.sliceX - B);
    const double y0 = std::trunc(slice.height * tile.sliceY - B);
    // The tile's interior that lies inside the image (the last column and row may be partial).
    double usableWidth = sw, usableHeight = sh;
    if (x0 + sw + 2 * B > image.width + B) usableWidth = std::trunc(image.width - x0 - B);
    if (y0 + sh + 2 * B > image.height + B) usableHeight = std::trunc(image.height - y0 - B);
    if (!(usableWidth >= 1 && usableHeight >= 1)) return;
    const std::size_t rowLength = static_cast<std::size_t>(sw + 2 * B);

    const double x1 = x0 + sw + 2 * B, y1 = y0 + sh + 2 * B;
    const Rect reach = boundingBoxForCorners({applyPerspective(cprj, {x0, y0}), applyPerspective(cprj, {x0, y1}),
                                              applyPerspective(cprj, {x1, y1}), applyPerspective(cprj, {x1, y0})});
    int firstColumn, lastColumn, firstRow, lastRow;
    if (!reachableSpan(reach.origin.x, reach.size.width, fw, firstColumn, lastColumn) ||
        !reachableSpan(reach.origin.y, reach.size.height, fh, firstRow, lastRow))
        return;

    const auto* srcL = reinterpret_cast<const std::uint16_t*>(source.l->data());
    const std::uint8_t* srcR = source.r->data();
    const std::uint8_t* srcG = source.g->data();
    const std::uint8_t* srcB = source.b->data();
    const std::size_t outWidth = static_cast<std::size_t>(fw);
    const float fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
    const float lowX = static_cast<float>(B), highX = static_cast<float>(B + usableWidth);
    const float lowY = static_cast<float>(B), highY = static_cast<float>(B + usableHeight);
    const bool nearest = fastDisplayMode() || B == 0;

    for (int r = firstRow; r < lastRow; ++r) {
        const float rf = static_cast<float>(r);
        for (int k = firstColumn; k < lastColumn; ++k) {
            const float kf = static_cast<float>(k);
            const float d = c[6] * kf + c[7] * rf + 1.0f;
            const float X = (c[0] * kf + c[1] * rf + c[2]) / d;
            const float Y = (c[3] * kf + c[4] * rf + c[5]) / d;
            const std::size_t out = static_cast<std::size_t>(r) * outWidth + static_cast<std::size_t>(k);
            if (nearest) {
                // The single-precision mapping puts whole-pixel positions a few ulps off (245.99998
                // for 246); the snap keeps an unaligned or integer-shifted tile from moving a pixel.
                const float sx = std::trunc(X - fx0 + kNearestSnap), sy = std::trunc(Y - fy0 + kNearestSnap);
                // Written so that NaN positions fail too.
                if (!(sx >= lowX && sx < highX && sy >= lowY && sy < highY)) continue;
                const std::size_t s = static_cast<std::size_t>(sy) * rowLength + static_cast<std::size_t>(sx);
                outL[out] = srcL[s];
                outR[out] = srcR[s];
                outG[out] = srcG[s];
                outB[out] = srcB[s];
            } else {
                const float xp = X - fx0 - 0.5f, yp = Y - fy0 - 0.5f;
                const float sx = std::trunc(xp), sy = std::trunc(yp);
                if (!(sx >= lowX && sx < highX && sy >= lowY && sy < highY)) continue;
                const float fx = std::fabs(xp - sx), fy = std::fabs(yp - sy);
                // The border around the interior supplies the right and lower neighbours.
                const std::size_t tl = static_cast<std::size_t>(sy) * rowLength + static_cast<std::size_t>(sx);
                const std::size_t tr = tl + 1, bl = tl + rowLength, br = bl + 1;
                const float wTL = (1 - fx) * (1 - fy), wBL = (1 - fx) * fy, wTR = fx * (1 - fy), wBR = fx * fy;
                auto blend = [&](auto* plane) {
                    return std::trunc(plane[tl] * wTL + plane[bl] * wBL + plane[tr] * wTR + plane[br] * wBR);
                };
                outL[out] = static_cast<std::uint16_t>(blend(srcL));
                outR[out] = static_cast<std::uint8_t>(blend(srcR));
                outG[out] = static_cast<std::uint8_t>(blend(srcG));
                outB[out] = static_cast<std::uint8_t>(blend(srcB));
            }
        }
    }
}

std::optional<Value> ImageSlicerProjection::sliceAtColumn(unsigned column, unsigned row, SharedBytes& lum,
                                                          SharedBytes& red, SharedBytes& green,
                                                          SharedBytes& blue) const {
    const std::shared_ptr<const FolderDescription> folder = folderDescription();
    if (!folder) return std::nullopt;
    const TileGrid& grid = folder->grid;
    if (column >= static_cast<unsigned>(grid.columns) || row >= static_cast<unsigned>(grid.rows)) return std::nullopt;
    const int col = static_cast<int>(column), rw = static_cast<int>(row);

    Value entry = slicerDescription()["Slices"][sliceNameAtColumn(col, rw)];
    if (!entry.isDictionary()) return std::nullopt;
    int w = static_cast<int>(entry["SliceWidth"].toInt());
    int h = static_cast<int>(entry["SliceHeight"].toInt());
    const platform::Size image = imageSize();
    if (w + static_cast<double>(col) * grid.sliceWidth > image.width)
        w = static_cast<int>(std::trunc(image.width - static_cast<double>(col) * grid.sliceWidth));
    if (w <= 0) return std::nullopt;
    if ((rw + 1.0) * grid.sliceHeight > image.height)
        h = static_cast<int>(std::trunc(image.height - static_cast<double>(rw) * grid.sliceHeight));
    if (h <= 0) return std::nullopt;

    const int B = std::max(border(), 0);
    const platform::Size slice = sliceSize();
    const double X0 = col * slice.width, Y0 = rw * slice.height;
    const Rect frame = platform::makeRect(X0 - B, Y0 - B, static_cast<double>(w + 2 * B),
                                          static_cast<double>(h + 2 * B));
    std::optional<PerspectiveCoefficients> cprj, cunprj;
    projectionCoeffsWithScaleFactor(1.0f, frame.origin, cprj, cunprj);

    // The stored tiles that reach the output: the rectangle of visible grid positions.
    std::vector<const TileEntry*> byPosition(static_cast<std::size_t>(grid.columns) * grid.rows, nullptr);
    for (const TileEntry& t : folder->tiles)
        byPosition[static_cast<std::size_t>(t.sliceY) * grid.columns + t.sliceX] = &t;
    int minColumn = std::numeric_limits<int>::max(), maxColumn = -1;
    int minRow = std::numeric_limits<int>::max(), maxRow = -1;
    if (cprj) {
        for (int r = 0; r < grid.rows; ++r)
            for (int k = 0; k < grid.columns; ++k) {
                const TileEntry* t = byPosition[static_cast<std::size_t>(r) * grid.columns + k];
                if (!t || !isTileVisibleForFrameWithCoefs(*t, frame, *cprj)) continue;
                minColumn = std::min(minColumn, k), maxColumn = std::max(maxColumn, k);
                minRow = std::min(minRow, r), maxRow = std::max(maxRow, r);
            }
    }

    const std::size_t area = static_cast<std::size_t>(w + 2 * B) * static_cast<std::size_t>(h + 2 * B);
    platform::Bytes outL(2 * area, 0), outR(area, 0), outG(area, 0), outB(area, 0);
    const std::string folderPath = slicesPath();
    for (int r = minRow; r <= maxRow; ++r)
        for (int k = minColumn; k <= maxColumn; ++k) {
            const TileEntry* t = byPosition[static_cast<std::size_t>(r) * grid.columns + k];
            if (!t) continue;
            // Missing planes are rebuilt; a tile that cannot be completed is left out.
            const TilePlanes planes = loadTilePlanes(slicePath(folderPath, k, r), *t, B);
            if (!planes.complete(t->planeArea(B))) continue;
            drawSliceWithBufferL(*t, planes, reinterpret_cast<std::uint16_t*>(outL.data()), outR.data(),
                                 outG.data(), outB.data(), frame, *cprj, *cunprj);
        }

    lum = makeSharedBytes(std::move(outL));
    red = makeSharedBytes(std::move(outR));
    green = makeSharedBytes(std::move(outG));
    blue = makeSharedBytes(std::move(outB));
    entry.set("SliceWidth", w);
    entry.set("SliceHeight", h);
    return entry;
}

} // namespace tonkara
