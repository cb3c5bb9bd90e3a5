// Whole-image buffers and the tile-plane cache of the image store.
#include "app/classes/imaging/ImageSlicer.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace tonkara {

// Keeps the whole picture assembled in memory as four bordered planes (16-bit l, 8-bit r, g and
// b), next to a shared cache holding the planes of single tiles. A build takes each tile from that
// cache or loads it from the slices folder, then copies its part of the picture into the planes,
// one task per tile. The full-buffer flag must be on first, as a build returns at once without it.
// Clearing drops planes, cached tiles and rendered slots together, so that the next render starts
// afresh.
void ImageSlicer::freeBufferCaches() {
    lBufferCache_ = {};
    rBufferCache_ = {};
    gBufferCache_ = {};
    bBufferCache_ = {};
}

void ImageSlicer::setFullBufferCache(bool keep) {
    // The cache lock (recursive) keeps buffers from being freed under a running render.
    std::lock_guard lock(cacheLock_);
    // Only switching off frees planes here; switching on just sets the flag, and the memory is
    // taken by the next build.
    if (!keep && hasBufferCaches()) freeBufferCaches();
    fullBufferCache_.store(keep);
}

void ImageSlicer::setAutoreleaseCache(bool release) {
    std::lock_guard lock(cacheLock_);
    autoreleaseCache_.store(release);
    // Drops this object's reference only: a build that already fetched the pointer keeps its cache
    // alive until it ends.
    if (release) setSlicesCache(nullptr);
}

std::shared_ptr<SharedCache<TilePlanes>> ImageSlicer::slicesCache() const {
    std::lock_guard lock(slicesCacheMutex_);
    return slicesCache_;
}

void ImageSlicer::setSlicesCache(std::shared_ptr<SharedCache<TilePlanes>> cache) {
    std::lock_guard lock(slicesCacheMutex_);
    slicesCache_ = std::move(cache);
}

std::size_t ImageSlicer::bestCacheSize() const {
    auto d = folderDescription();
    // Allows four entries per tile, so 12 tiles give 48; without a description the answer is 0.
    return d ? 4 * d->tiles.size() : 0;
}

// Expects allocated buffers and planes already checked as complete, since nothing is checked here.
// With 256-pixel slices, a border of 2 and a picture 1000 wide, the tile at sliceX 3 starts at x0
// = 768, is cut at x1 = 1000, and copies 232 samples per row to column 770.
void ImageSlicer::copyTileIntoBuffers(const TileEntry& tile, const TileGrid& grid, int b, const TilePlanes& planes) {
    const int tw = grid.sliceWidth, th = grid.sliceHeight;
    const int x0 = tile.sliceX * tw, y0 = tile.sliceY * th;
    const int x1 = std::min(x0 + tile.sliceWidth, grid.pixelWidth);
    const int y1 = std::min(y0 + tile.sliceHeight, grid.pixelHeight);
    // A tile wholly outside the picture ends here; a negative width would otherwise turn into a
    // huge unsigned count.
    if (x1 <= x0 || y1 <= y0) return;
    const std::size_t planeWidth = static_cast<std::size_t>(tile.sliceWidth + 2 * b);
    const std::size_t count = static_cast<std::size_t>(x1 - x0);
    // The l plane is stored as bytes but holds two per sample, so offsets count samples while the
    // copy length below is doubled.
    const auto* l = reinterpret_cast<const std::uint16_t*>(planes.l->data());
    const std::uint8_t* r = planes.r->data();
    const std::uint8_t* g = planes.g->data();
    const std::uint8_t* bl = planes.b->data();
    for (int y = y0; y < y1; ++y) {
        // Skips the tile's own border: with a plane width of 260 and a border of 2, the first row
        // starts at 2 * 260 + 2 = 522.
        const std::size_t from = static_cast<std::size_t>(y - y0 + b) * planeWidth + static_cast<std::size_t>(b);
        const std::size_t row = static_cast<std::size_t>(y + b), col = static_cast<std::size_t>(x0 + b);
        std::memcpy(lBufferCache_.row(row) + col, l + from, count * 2);
        std::memcpy(rBufferCache_.row(row) + col, r + from, count);
        std::memcpy(gBufferCache_.row(row) + col, g + from, count);
        std::memcpy(bBufferCache_.row(row) + col, bl + from, count);
    }
}

// With force, existing planes are kept and filled again in place; without it, existing planes end
// the call.
void ImageSlicer::buildBufferCachesAndForceRefresh(bool force) {
    if (!fullBufferCache() || (!force && hasBufferCaches())) return;
    std::lock_guard monitor(objectMonitor_);
    if (!fullBufferCache() || (!force && hasBufferCaches())) return; // built meanwhile
    auto d = folderDescription();
    if (!d) return;
    const TileGrid& grid = d->grid;
    // Buffers and planes are laid out with the store's border.
    const int b = border();
    if (b < 0 || b > kMaxBorder) {
        platform::log("Unable to build buffers for " + slicesPath() + ": border " + std::to_string(b));
        return;
    }
    if (!hasBufferCaches()) {
        // A description may claim any size within the store's limits: a picture beyond the road's
        // memory budget gets no whole-image buffers, and neither does one whose memory is refused.
        std::string why;
        if (!pictureFitsBudget(grid.pixelWidth, grid.pixelHeight, &why)) {
            platform::log("Unable to build buffers for " + slicesPath() + ": too large: " + why);
            return;
        }
        const std::size_t w = static_cast<std::size_t>(grid.pixelWidth + 2 * b);
        const std::size_t h = static_cast<std::size_t>(grid.pixelHeight + 2 * b);
        try {
            lBufferCache_ = RowPlane<std::uint16_t>(w, h);
            rBufferCache_ = RowPlane<std::uint8_t>(w, h);
            gBufferCache_ = RowPlane<std::uint8_t>(w, h);
            bBufferCache_ = RowPlane<std::uint8_t>(w, h);
        } catch (const std::bad_alloc&) {
            // An allocation may fail after some planes exist; dropping all four leaves no partial
            // set behind.
            freeBufferCaches();
            platform::log("Unable to build buffers for " + slicesPath() + ": not enough memory for " +
                          std::to_string(w) + " x " + std::to_string(h) + " samples");
            return;
        }
    }
    auto cache = slicesCache();
    if (!cache) {
        cache = std::make_shared<SharedCache<TilePlanes>>();
        setSlicesCache(cache);
    }

    using namespace platform::dispatch;
    const std::string folder = slicesPath();
    // One task per tile, at most one per worker in flight: tiles are not bands of rows.
    Queue& queue = Queue::global(Priority::Default);
    Semaphore throttle(static_cast<long>(queue.workerCount()));
    Group group;
    for (const TileEntry& tile : d->tiles) {
        throttle.wait();
        // The tasks use this call's locals by reference, which holds only because the group is
        // waited for before returning. The tile goes in as a pointer copy, as the loop variable
        // moves on.
        group.async(queue, [&, tilePtr = &tile] {
            const TileEntry& t = *tilePtr;
            const std::size_t area = t.planeArea(b);
            TilePlanes planes;
            if (auto cached = cache->get(t.key)) {
                // Cached planes that do not match the expected area are logged and skipped, not
                // reloaded from disk.
                if (cached->complete(area)) planes = *cached;
                else platform::log("Unable to load cache for: " + t.key);
            } else {
                planes = loadTilePlanes(slicePath(folder, t.sliceX, t.sliceY), t, b);
            }
            if (planes.complete(area)) copyTileIntoBuffers(t, grid, b, planes);
            throttle.signal();
        });
    }
    group.wait();
}

void ImageSlicer::cleanCache() {
    std::lock_guard lock(cacheLock_);
    freeBufferCaches();
    // Empties the cache in place, so other holders of the same cache lose their entries too.
    if (auto cache = slicesCache()) cache->removeAll();
    for (auto& slot : slots_) {
        slot.imageRep.reset();
        slot.rect = {};
        slot.needsRefresh.store(true);
        slot.pixelsWide = 0;
        slot.pixelsHigh = 0;
    }
    markImageRepAsUpdated();
}

} // namespace tonkara
