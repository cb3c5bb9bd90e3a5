/*
 * Cuts a decoded image into a grid of tiles, writes each as compressed luminance and colour
 * planes, and fills a description with statistics per tile and for the whole image. cutTiles works
 * out the grid and splits it into bands that run in parallel; cutBand uses its own plane buffers
 * and merges each tile's figures into one Shared under its lock. The whole-image figures are
 * computed after the bands have ended. A plane that cannot be written is logged and flagged, but
 * cutting goes on.
 */
#include "app/classes/imaging/TileCutter.h"

#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageFolder.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace tonkara {

using platform::Value;

namespace {

struct Shared {
    std::mutex lock;                 // guards everything below
    Value slices = Value::dictionary();
    // Start values for a running minimum and maximum: the first tile merged replaces both or
    // equals them.
    int darkest = 65535, brightest = 0;
    double lumSum = 0, spreadSum = 0;
    // Atomic because bands set it without taking the lock.
    std::atomic<bool> writeFailed{false};
};

// What the bands share, held by reference: the image, folder and Shared must outlive every band. A
// lastWidth or lastHeight of 0 means that the last column or row is full size.
struct Job {
    const platform::BitmapImageRep& image;
    const std::string& folder;
    int sliceWidth, sliceHeight, border;
    int columns, rows, lastWidth, lastHeight;
    Shared& shared;
};

bool writePlane(const std::string& path, const platform::Bytes& compressed, bool atomically) {
    if (Compress::writeRawFile(compressed, path, atomically)) return true;
    platform::log("Unable to write tile plane " + path);
    return false;
}

// Cuts the tiles [first, end) in row-major order (tile t is column t % columns of row t / columns),
// reusing one set of plane buffers.
void cutBand(const Job& job, std::size_t first, std::size_t end) {
    const auto& image = job.image;
    const int width = image.pixelsWide(), height = image.pixelsHigh();
    const int spp = image.samplesPerPixel(), bits = image.bitsPerSample();
    const int B = job.border;
    std::vector<std::uint16_t> lum;
    std::vector<std::uint8_t> red, green, blue;
    for (std::size_t t = first; t < end; ++t) {
        // With 5 columns, tile 7 is column 2 of row 1.
        const int i = static_cast<int>(t % static_cast<std::size_t>(job.columns));
        const int c = static_cast<int>(t / static_cast<std::size_t>(job.columns));
        const int f = (i == job.columns - 1 && job.lastWidth) ? job.lastWidth : job.sliceWidth;
        const int e = (c == job.rows - 1 && job.lastHeight) ? job.lastHeight : job.sliceHeight;
        // Overlap is read only on sides that have a neighbour. The plane still reserves B samples
        // on all four sides, so at the image's outer edge that margin stays zero.
        const int gl = i > 0 ? B : 0, gt = c > 0 ? B : 0;
        const int gr = i < job.columns - 1 ? B : 0, gb = c < job.rows - 1 ? B : 0;
        // A 256 x 256 tile with border 2 gives a 260 x 260 plane.
        const int pw = f + 2 * B, ph = e + 2 * B;
        const std::size_t area = static_cast<std::size_t>(pw) * ph;
        // Clearing for each tile is needed because the buffers are reused and the outer margins
        // are not written below; they would otherwise keep the previous tile's samples.
        lum.assign(area, 0);
        red.assign(area, 0);
        green.assign(area, 0);
        blue.assign(area, 0);

        const int x0 = i * job.sliceWidth, y0 = c * job.sliceHeight;
        int tileMin = 65535, tileMax = 0;
        std::uint64_t sumL = 0, sumR = 0, sumG = 0, sumB = 0, sumLL = 0;
        double ownLum = 0, ownSpread = 0;
        // The height and width bounds matter when the last tile is thinner than the border. At
        // width 513 with slices of 256 and border 2, column 1 asks for x up to 513, but the loop
        // ends at 512.
        for (int y = y0 - gt; y < y0 + e + gb && y < height; ++y) {
            const std::uint8_t* row8 = image.row(y);
            const std::uint16_t* row16 = image.row16(y);
            const std::size_t planeRow = static_cast<std::size_t>(y - y0 + B) * pw;
            const bool ownRow = y >= y0 && y < y0 + e;
            for (int x = x0 - gl; x < x0 + f + gr && x < width; ++x) {
                int L = 0, R = 0, G = 0, Bv = 0;
                const std::size_t s = static_cast<std::size_t>(x) * spp;
                if (bits == 8 && spp >= 3) {
                    R = row8[s], G = row8[s + 1], Bv = row8[s + 2];
                    // Scales the 8-bit mean to the 16-bit range, multiplying before dividing to
                    // keep precision: 10, 20, 30 gives 5120, and white gives 65280. Layouts
                    // matched by neither branch leave zeros.
                    L = ((R + G + Bv) * 256) / 3;
                } else if (bits == 16 && spp >= 3) {
                    L = (row16[s] + row16[s + 1] + row16[s + 2]) / 3;
                    R = row16[s] >> 8, G = row16[s + 1] >> 8, Bv = row16[s + 2] >> 8;
                }
                // Affects only 16-bit pixels whose mean is 65535, since 8-bit input peaks at
                // 65280.
                L = std::min(L, 65534);
                const std::size_t at = planeRow + static_cast<std::size_t>(x - x0 + B);
                lum[at] = static_cast<std::uint16_t>(L);
                red[at] = static_cast<std::uint8_t>(R);
                green[at] = static_cast<std::uint8_t>(G);
                blue[at] = static_cast<std::uint8_t>(Bv);
                // Covers the overlap taken from neighbours but not the zero margin, so padding
                // cannot pull the minimum down.
                tileMin = std::min(tileMin, L);
                tileMax = std::max(tileMax, L);
                sumL += L, sumR += R, sumG += G, sumB += Bv;
                // Widened before multiplying: 65534 squared does not fit in an int.
                sumLL += static_cast<std::uint64_t>(L) * L;
                // Counts just the tile's own pixels, so that overlap shared by neighbours enters
                // the whole-image averages once.
                if (ownRow && x >= x0 && x < x0 + f) {
                    ownLum += L;
                    ownSpread += std::max({R, G, Bv}) - std::min({R, G, Bv});
                }
            }
        }

        // The divisor is the full plane, zero margin included, so tiles at the image's edge
        // average somewhat lower than their content.
        const double a = static_cast<double>(area);
        const double average = static_cast<double>(sumL) / a;
        Value entry = Value::dictionary();
        entry.set("Average", average);
        entry.set("AverageR", static_cast<double>(sumR) / a);
        entry.set("AverageG", static_cast<double>(sumG) / a);
        entry.set("AverageB", static_cast<double>(sumB) / a);
        entry.set("SliceWidth", f);
        entry.set("SliceHeight", e);
        entry.set("SliceX", i);
        entry.set("SliceY", c);
        entry.set("Max", tileMax);
        entry.set("Min", tileMin);
        // Root of the mean square minus the average, cut to an integer: a plane holding half 0 and
        // half 100 gives 70.7 - 50, stored as 20.
        entry.set("RMS", static_cast<long long>(std::sqrt(static_cast<double>(sumLL) / a) - average));
        entry.set("L2CNoLumYCC", true);
        {
            std::lock_guard lock(job.shared.lock);
            job.shared.darkest = std::min(job.shared.darkest, tileMin);
            job.shared.brightest = std::max(job.shared.brightest, tileMax);
            job.shared.lumSum += ownLum;
            job.shared.spreadSum += ownSpread;
            job.shared.slices.set(sliceName(i, c), entry);
        }

        const std::string base = slicePath(job.folder, i, c);
        // Two bytes a sample, hence 2 * area. Luminance is written for every tile; only a colour
        // plane can be dropped.
        if (!Compress::writeCompressedFile(reinterpret_cast<const std::uint8_t*>(lum.data()), 2 * area,
                                           base + ".l", false)) {
            platform::log("Unable to write tile plane " + base + ".l");
            job.shared.writeFailed.store(true);
        }
        // A bright tile drops the colour plane that zlib compresses largest, as it always has: its
        // colour planes are zlib's streams; every other plane is made by the faster compressor.
        const bool bright = isBrightTile(average, tileMax);
        // The three colour planes are packed before any is written, because the choice of the
        // dropped one compares their sizes.
        platform::Bytes packed[3];
        const std::vector<std::uint8_t>* colours[3] = {&red, &green, &blue};
        for (int k = 0; k < 3; ++k)
            if (!(bright ? Compress::gzipDeflateMeasured : Compress::gzipDeflate)(colours[k]->data(), area, packed[k])) {
                platform::log("Unable to compress tile plane " + base + "." + kPlaneExtensions[k + 1]);
                job.shared.writeFailed.store(true);
            }
        // Values 1, 2 and 3 select red, green and blue through k + 1 below; any other value keeps
        // all three.
        const DroppedPlane dropped =
            droppedColourPlane(average, tileMax, packed[0].size(), packed[1].size(), packed[2].size());
        for (int k = 0; k < 3; ++k) {
            const std::string path = base + "." + kPlaneExtensions[k + 1];
            if (static_cast<int>(dropped) == k + 1) {
                // A rewritten tile must not keep an old copy of the plane it now drops.
                ::unlink(path.c_str());
                Compress::forgetCachedFile(path);
            } else {
                if (!writePlane(path, packed[k], true)) job.shared.writeFailed.store(true);
            }
        }
    }
}

} // namespace

// Returns false only for unusable dimensions, before description or writeFailed is touched. Failed
// writes still return true, so a caller that cares must pass writeFailed; null is accepted.
bool TileCutter::cutTiles(const platform::BitmapImageRep& image, const std::string& folder, int sliceWidth,
                          int sliceHeight, int border, Value& description, bool* writeFailed) {
    const int width = image.pixelsWide(), height = image.pixelsHigh();
    if (width <= 0 || height <= 0 || sliceWidth < 1 || sliceHeight < 1 || border < 0) return false;
    Shared shared;
    // Width 1000 with slices of 256 gives 4 columns and a last width of 232; width 1024 gives 4
    // columns and 0, meaning a full last column.
    Job job{image, folder, sliceWidth, sliceHeight, border,
            width / sliceWidth + (width % sliceWidth ? 1 : 0), height / sliceHeight + (height % sliceHeight ? 1 : 0),
            width % sliceWidth, height % sliceHeight, shared};

    using namespace platform::dispatch;
    // Bands of consecutive tiles, four per worker so that they even out, each cut and written as it
    // comes: memory is bounded by the bands being cut (one set of tile buffers each), and a waiting
    // caller helps with its own bands only.
    Queue& queue = Queue::global(Priority::Default);
    // Widened before multiplying, so a large grid cannot overflow int.
    const std::size_t tiles = static_cast<std::size_t>(job.columns) * static_cast<std::size_t>(job.rows);
    forEachBand(queue, ceilBands(tiles, 4 * queue.workerCount()),
                [&job](std::size_t first, std::size_t end) { cutBand(job, first, end); });

    // Each pixel belongs to exactly one tile's own area, so the summed own values divided by this
    // give true image means, then truncated to integers.
    const double pixels = static_cast<double>(width) * height;
    description.set("Slices", shared.slices);
    description.set("SliceWidth", sliceWidth);
    description.set("SliceHeight", sliceHeight);
    description.set("Max", shared.brightest);
    description.set("Min", shared.darkest);
    description.set("LumAverage", static_cast<long long>(shared.lumSum / pixels));
    description.set("SatAverage", static_cast<long long>(shared.spreadSum / pixels));
    description.set("Border", border);
    if (writeFailed) *writeFailed = shared.writeFailed.load();
    return true;
}

} // namespace tonkara
