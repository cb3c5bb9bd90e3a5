/*
 * Paints round pen stamps into a 16-bit mask and can save that mask, load it back and rebuild it
 * from a list of strokes. A stroke runs through startShapeWithInnerPenSize, which prepares the pen
 * stencil, addPoint, which records and stamps, and endShape, which closes it. The mask rows come
 * from setLayerSize, and while there are none, painting calls log a line and return.
 * loadBrushDescription keeps the compressed mask as a base, and setShapeDescription goes back to
 * that base and sends strokes through the same three calls. In a replay several workers stamp at
 * once, so row locks, boxMutex_ and shapeMutex_ guard the cells, the box and the point list.
 */
#include "app/classes/brushes/BrushLayer.h"

#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageFolder.h"
#include "app/classes/imaging/SaturatingCast.h"
#include "app/classes/imaging/ImageBuffer.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace tonkara {

using platform::Bytes;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::Value;

namespace {

constexpr std::uint64_t minimumPenSize = 7;
constexpr const char* zeroSizeMessage = "layerSize = NSZeroSize";

// Fractions are cut off, so 10.9 gives 10. Negative values and NaN fail the comparison and give 0,
// which keeps them away from a conversion to an unsigned type that could not hold them.
std::size_t dimension(double v) { return v > 0 ? static_cast<std::size_t>(v) : 0; }

// The mask file format is little-endian whatever the host.
void swapToLittleEndian(std::uint16_t* cells, std::size_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        // Swapping is its own inverse (0x1234 becomes 0x3412 and back), so saving and loading
        // share this function.
        for (std::size_t k = 0; k < count; ++k) cells[k] = static_cast<std::uint16_t>((cells[k] >> 8) | (cells[k] << 8));
    }
}

// Releases one semaphore count when it goes out of scope, so a failing stamp never stalls a replay.
struct SignalOnExit {
    platform::dispatch::Semaphore& semaphore;
    ~SignalOnExit() { semaphore.signal(); }
};

} // namespace

BrushLayer::BrushLayer() = default;

BrushLayer::~BrushLayer() { mainLayer_ = nullptr; }

// ---- Overridable operations ----

void BrushLayer::cleanCache() {
    // Resetting drops this layer's reference only; a bitmap that a caller still holds lives on
    // through its shared pointer.
    fullImageRep_.reset();
    imageRep_.reset();
    if (mainLayer_) mainLayer_->markImageRepAsUpdated();
}

std::shared_ptr<platform::BitmapImageRep> BrushLayer::mergeLayerFullImageRep(
    const std::shared_ptr<platform::BitmapImageRep>& rep, Size) {
    return rep;
}

std::shared_ptr<platform::BitmapImageRep> BrushLayer::mergeLayerImageRep(
    const std::shared_ptr<platform::BitmapImageRep>& rep, Rect, int) {
    return rep;
}

std::shared_ptr<platform::BitmapImageRep> BrushLayer::mergeLayerImageRepRows(
    const std::shared_ptr<platform::BitmapImageRep>& rep, Rect rect, int first, int count, int bitsPerSample) {
    return mergeLayerImageRep(rep, bandOfRegion(rect, first, count), bitsPerSample);
}

Rect BrushLayer::bandOfRegion(Rect rect, int first, int count) {
    // The origin moves up by the rows skipped: a region at y 100 with first 20 and count 10 gives
    // a band at y 120, 10 rows high.
    return platform::makeRect(rect.origin.x, rect.origin.y + first, rect.size.width, count);
}

// ---- Mask ----

void BrushLayer::setLayerSize(Size size) {
    // Sizes are cut to whole cells before the comparison, so going from 100 to 100.7 counts as no
    // change and keeps what is painted.
    const Size whole{static_cast<double>(dimension(size.width)), static_cast<double>(dimension(size.height))};
    if (whole == layerSize_) return;
    rows_.clear();
    rowPointers_.clear();
    rowLocks_.reset();
    layerSize_ = whole;
    const std::size_t w = dimension(whole.width), h = dimension(whole.height);
    if (w == 0 || h == 0) return;
    try {
        // With the capacity reserved up front, the emplace_back below cannot reallocate and throw
        // between the new and the unique_ptr that takes over the row, so no row leaks.
        rows_.reserve(h);
        rowPointers_.reserve(h);
        rowLocks_ = std::make_unique<std::mutex[]>(h);
        for (std::size_t r = 0; r < h; ++r) {
            rows_.emplace_back(new std::uint16_t[w]());
            rowPointers_.push_back(rows_.back().get());
        }
    } catch (const std::exception&) { // bad_alloc, or length_error for a count no vector can hold
        // Rows allocated before the failure are released too. An empty rowPointers_ is what
        // sizeIsZero tests, so the layer then behaves as one without a size.
        rows_.clear();
        rowPointers_.clear();
        rowLocks_.reset();
        layerSize_ = {};
        platform::logf("Brush mask refused: no memory for %zu x %zu cells", w, h);
    }
}

Rect BrushLayer::boundingBox() const {
    std::lock_guard lock(boxMutex_);
    return boundingBox_;
}

bool BrushLayer::frameContainsShape(Rect rect) const { return platform::intersectsRect(boundingBox(), rect); }

brush::MaskView BrushLayer::maskView() const {
    brush::MaskView view;
    view.rows = layerMask();
    view.width = static_cast<int>(dimension(layerSize_.width));
    view.height = static_cast<int>(dimension(layerSize_.height));
    return view;
}

void BrushLayer::clearMask() {
    if (sizeIsZero()) return;
    ImageBuffer::multithreaded16BitsBzero2DSource(rowPointers_.data(), layerSize_);
}

bool BrushLayer::maskIsEmpty() const {
    if (sizeIsZero()) return true;
    const std::size_t w = dimension(layerSize_.width);
    // Shared by all bands as a stop signal: once one finds a painted cell, the others quit at
    // their next row. A relaxed read may see it late, which costs some extra scanning but not the
    // answer, because runRowBands waits for its bands before the final load.
    std::atomic<bool> painted{false};
    brush::runRowBands(rowPointers_.size(), [&](std::size_t first, std::size_t count) {
        for (std::size_t r = first; r < first + count && !painted.load(std::memory_order_relaxed); ++r) {
            const std::uint16_t* row = rowPointers_[r];
            if (std::any_of(row, row + w, [](std::uint16_t cell) { return cell != 0; })) painted.store(true);
        }
    });
    return !painted.load();
}

// ---- Pen ----

void BrushLayer::buildStencil(std::uint64_t innerSize, std::uint64_t outerSize) {
    // Builds the n x n pen in two steps: a table of strength by distance, then a disc that looks
    // each cell up in it. Strength and pressure are left out, since stamp multiplies them in, so
    // one stencil serves strokes that differ only in those.
    const std::size_t n = static_cast<std::size_t>(outerSize);
    stencilMask_.assign(n * n, 0);
    stencilOuterSize_ = outerSize;
    lastInnerSize_ = innerSize;
    lastOuterSize_ = outerSize;
    // Falloff by eighths of a pixel: full strength inside the inner diameter, then 1 - 3f^2 + 2f^3.
    const std::int64_t inner4 = 4 * static_cast<std::int64_t>(innerSize);
    // Diameter times 4 is radius times 8, the radius in eighths of a pixel. Inner 10 and outer 20
    // give 40 and 80: entries 0 to 39 are 65535, and entry 60 has f = 0.5 and holds 32767. If
    // inner is not below outer, the first branch fills the whole table and the division by zero is
    // not reached.
    const std::int64_t outer4 = 4 * static_cast<std::int64_t>(outerSize);
    std::vector<int> table(static_cast<std::size_t>(outer4));
    for (std::int64_t i = 0; i < outer4; ++i) {
        if (i < inner4) {
            table[static_cast<std::size_t>(i)] = 65535;
            continue;
        }
        const float f = static_cast<float>(i - inner4) / static_cast<float>(outer4 - inner4);
        const float g = 1.0f - f;
        table[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<double>((3.0f * f + g) * g * g) * 65535.0);
    }
    // Leaves an empty margin around the disc and keeps the lookup in range: outer 20 gives r = 8,
    // so the largest index is 64 in a table of 80. The centre comes out as outerSize / 2, 10 here,
    // which is the offset stamp subtracts from the location.
    const long r = (static_cast<long>(outerSize) - 4) / 2;
    const long centre = 2 + r;
    for (long dy = -r; dy <= r; ++dy) {
        for (long dx = -r; dx <= r; ++dx) {
            const long d2 = dy * dy + dx * dx;
            if (d2 > r * r) continue;
            const auto index = static_cast<std::size_t>(std::roundf(std::sqrt(static_cast<float>(d2)) * 8.0f));
            stencilMask_[static_cast<std::size_t>(centre + dy) * n + static_cast<std::size_t>(centre + dx)] =
                static_cast<std::uint16_t>(table[index]);
        }
    }
}

void BrushLayer::stamp(Point location, float pressure, const BrushShape& shape, bool parallel) {
    if (sizeIsZero()) {
        platform::log(zeroSizeMessage);
        return;
    }
    const long a = static_cast<long>(shape.outerSize);
    // The row loop indexes the stencil by the shape's diameter, so a stencil built for another
    // size would be read at the wrong cells or past its end.
    if (stencilOuterSize_ != shape.outerSize || stencilMask_.size() != static_cast<std::size_t>(a * a)) return;
    const float s = shape.strength, p = pressure;
    // Every cell of a stamp moves the same way: up to D when painting, down to 65535 + D when
    // erasing, D never beyond +-65535 so that no cell wraps. A non-finite factor paints nothing.
    if (!std::isfinite(p) || !std::isfinite(s)) return;
    // A product of 0 takes the erasing branch and changes nothing there: the limit is 65535 for
    // each cell, and the minimum keeps the old value.
    const bool painting = p * s > 0;
    const long x = std::lround(location.x), y = std::lround(location.y);
    // Top left cell of the pen square. With a = 7 and location.x = 10.4, x is 10 and x0 is 7, so
    // the pen covers columns 7 to 13.
    const long x0 = x - a / 2, y0 = y - a / 2;
    {
        std::lock_guard lock(boxMutex_);
        // Adds the whole pen square, unclipped and for erasing too, so the box may be larger than
        // the painted area or reach past the mask. Stamps never shrink it.
        boundingBox_ = platform::unionRect(boundingBox_, platform::makeRect(x0, y0, a, a));
    }
    const long W = static_cast<long>(dimension(layerSize_.width)), H = static_cast<long>(rowPointers_.size());
    // Clips the pen to the mask in pen coordinates. With x0 = -3, a = 7 and a wide mask, columns 3
    // to 6 of the pen land on mask columns 0 to 3. A pen that lies wholly outside gives an empty
    // range.
    const long c0 = std::max(0L, -x0), c1 = std::min(a, W - x0);
    const long r0 = std::max(0L, -y0), r1 = std::min(a, H - y0);
    auto stampRow = [&](long r) {
        std::uint16_t* cells = rowPointers_[static_cast<std::size_t>(y0 + r)] + x0;
        const std::uint16_t* pen = stencilMask_.data() + r * a;
        if (painting) {
            for (long c = c0; c < c1; ++c) {
                // Pen 65535 at pressure 0.5 and strength 1 gives 32767. Taking the maximum means
                // overlapping stamps do not add up: a second identical one leaves the cell as it
                // is.
                const float v = std::min(static_cast<float>(pen[c]) * p * s, 65535.0f);
                cells[c] = std::max(cells[c], static_cast<std::uint16_t>(static_cast<int>(v)));
            }
        } else {
            for (long c = c0; c < c1; ++c) {
                // Pen 65535 at pressure 0.5 and strength -1 gives -32767 after the cast, so the
                // cell is lowered to 32768 at most. Where the pen is 0 the limit is 65535 and the
                // cell stays.
                const float v = std::max(static_cast<float>(pen[c]) * p * s, -65535.0f);
                cells[c] = std::min(cells[c], static_cast<std::uint16_t>(65535 + static_cast<int>(v)));
            }
        }
    };
    if (!parallel) {
        for (long r = r0; r < r1; ++r) stampRow(r);
        return;
    }
    // Stamps replayed in parallel overlap: each row is written under its lock. Max and min do not
    // depend on order, so rows are taken as their locks come free and any order of completion
    // gives the serial mask.
    std::vector<long> pending;
    for (long r = r0; r < r1; ++r) pending.push_back(r);
    while (!pending.empty()) {
        std::size_t kept = 0;
        for (long r : pending) {
            std::mutex& lock = rowLocks_[static_cast<std::size_t>(y0 + r)];
            if (lock.try_lock()) {
                stampRow(r);
                lock.unlock();
            } else {
                // Compacts the busy rows to the front of the vector being walked. This is sound
                // because kept never passes the read position, so no unread entry is overwritten.
                pending[kept++] = r;
            }
        }
        if (kept == pending.size()) {   // every row is busy: wait for the first
            // Blocks here instead of spinning over locked rows. A stamp holds one row lock at a
            // time, so two overlapping stamps cannot deadlock.
            std::lock_guard guard(rowLocks_[static_cast<std::size_t>(y0 + pending.front())]);
            stampRow(pending.front());
            pending.erase(pending.begin());
        } else {
            pending.resize(kept);
        }
    }
}

// ---- Painting ----

void BrushLayer::startShapeWithInnerPenSize(std::uint64_t innerSize, std::uint64_t outerSize, float strength) {
    if (sizeIsZero()) {
        platform::log(zeroSizeMessage);
        return;
    }
    if (currentShape_) return;
    imgRect_ = platform::makeRect(0, 0, layerSize_.width, layerSize_.height);
    // The stencil's disc radius is (outerSize - 4) / 2 in whole numbers, so a diameter of 7 still
    // gives radius 1, where 4 would leave a single cell.
    innerSize = std::max(innerSize, minimumPenSize);
    outerSize = std::max(outerSize, minimumPenSize);
    currentShape_ = std::make_shared<BrushShape>();
    currentShape_->innerSize = innerSize;
    currentShape_->outerSize = outerSize;
    currentShape_->strength = strength;
    if (stencilMask_.empty() || innerSize != lastInnerSize_ || outerSize != lastOuterSize_)
        buildStencil(innerSize, outerSize);
    // The list shares the object with currentShape_, so points added later appear in it without
    // another step. It also means a stroke is listed before it has a point, which endShape has to
    // undo.
    shapes_.push_back(currentShape_);
}

void BrushLayer::addPoint(Point location, float pressure) {
    if (sizeIsZero()) {
        platform::log(zeroSizeMessage);
        return;
    }
    std::shared_ptr<BrushShape> shape = currentShape_;
    if (!shape) return;
    const long a = static_cast<long>(shape->outerSize);
    const Rect pen = platform::makeRect(location.x - static_cast<double>(a / 2), location.y - static_cast<double>(a / 2),
                                        static_cast<double>(a), static_cast<double>(a));
    if (!platform::intersectsRect(pen, imgRect_)) return;
    {
        // Replay workers append to the same vector, so the push needs the lock, and points may be
        // recorded in a different order than they were given. The stamp runs after the lock is
        // released; holding it there would make the workers take turns.
        std::lock_guard lock(shapeMutex_);
        shape->points.push_back({location, pressure});
    }
    stamp(location, pressure, *shape, replaying_.load(std::memory_order_relaxed));
}

void BrushLayer::endShape() {
    if (sizeIsZero()) {
        platform::log(zeroSizeMessage);
        return;
    }
    if (currentShape_ && currentShape_->points.empty()) {
        auto it = std::find(shapes_.begin(), shapes_.end(), currentShape_);
        if (it != shapes_.end()) shapes_.erase(it);
    }
    currentShape_.reset();
    // Erasing can bring the mask back to all zeros while the box has only grown. Emptying it here
    // lets frameContainsShape answer false again for a blank layer.
    if (maskIsEmpty()) {
        std::lock_guard lock(boxMutex_);
        boundingBox_ = {};
    }
}

void BrushLayer::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    cleanCache();
}

// ---- Saving, loading, undo ----

Value BrushLayer::brushDescription() const {
    Value d = Value::dictionary();
    d.set("ClassName", className());
    if (sizeIsZero()) return d;
    const std::size_t w = dimension(layerSize_.width), h = rowPointers_.size();
    d.set("Width", static_cast<int>(w));
    d.set("Height", static_cast<int>(h));
    const Rect box = boundingBox();
    Value boxValue = Value::dictionary();
    // The box may come from a file and hold any number: saturated, never an undefined conversion.
    boxValue.set("X", truncToInt(box.origin.x));
    boxValue.set("Y", truncToInt(box.origin.y));
    boxValue.set("Width", truncToInt(box.size.width));
    boxValue.set("Height", truncToInt(box.size.height));
    d.set("BoundingBox", boxValue);
    // The rows are separate allocations, so they are gathered into one block. The byte swap then
    // touches this copy and not the live mask.
    std::vector<std::uint16_t> cells(w * h);
    ImageBuffer::multithreaded16BitsCopyFrom2DSource(rowPointers_.data(), cells.data(), layerSize_);
    swapToLittleEndian(cells.data(), cells.size());
    Bytes mask;
    if (Compress::gzipDeflate(reinterpret_cast<const std::uint8_t*>(cells.data()), cells.size() * 2, mask))
        d.set("Mask", std::move(mask));
    else
        platform::log("Unable to compress the brush mask");
    return d;
}

bool BrushLayer::restoreMask(const Bytes& compressed) {
    if (sizeIsZero()) return false;
    const std::size_t w = dimension(layerSize_.width), h = rowPointers_.size();
    // Two bytes per cell: a 100 x 50 mask needs 10000 bytes.
    const std::size_t expected = w * h * 2;
    const auto preferred = static_cast<std::int32_t>(std::min<std::size_t>(expected, INT32_MAX));
    Bytes cells;
    if (compressed.empty() || !Compress::gzipInflate(compressed.data(), compressed.size(), preferred, expected, cells)) {
        platform::logf("Brush mask refused: the stored mask is not a gzip or zlib stream of %zu x %zu cells", w, h);
        return false;
    }
    // The copy below reads w x h cells from this buffer, so a stream that inflates to fewer bytes
    // would be read past its end. The mask is first written after both checks, which is why a
    // false result leaves it as it was.
    if (cells.size() != expected) {
        platform::logf("Brush mask refused: the stored mask holds %zu bytes, %zu x %zu cells need %zu", cells.size(), w,
                       h, expected);
        return false;
    }
    auto* source = reinterpret_cast<std::uint16_t*>(cells.data());
    swapToLittleEndian(source, w * h);
    ImageBuffer::multithreaded16BitsCopyFrom1DSource(source, rowPointers_.data(), layerSize_);
    return true;
}

void BrushLayer::loadBrushDescription(const Value& description) {
    std::int64_t width = std::max<std::int64_t>(description["Width"].toInt(), 0);
    std::int64_t height = std::max<std::int64_t>(description["Height"].toInt(), 0);
    const Value& box = description["BoundingBox"];
    const Rect stored = platform::makeRect(static_cast<double>(box["X"].toInt()), static_cast<double>(box["Y"].toInt()),
                                           static_cast<double>(box["Width"].toInt()),
                                           static_cast<double>(box["Height"].toInt()));
    // The stored size is the file's word only: a mask is the merged picture's size, and without a
    // picture it must at least be one the store could hold. Refused sizes load as a blank layer
    // of the picture's size (or none).
    const Size picture = mainLayer_ ? mainLayer_->imageSize() : Size{};
    const std::int64_t pictureWidth = static_cast<std::int64_t>(dimension(picture.width));
    const std::int64_t pictureHeight = static_cast<std::int64_t>(dimension(picture.height));
    bool refused = false;
    std::string why;
    // With a 400 x 300 picture, a stored 200 x 100 is refused and the layer becomes a blank 400 x
    // 300. A stored 0 x 0 is not a mismatch: it loads as a layer without a mask.
    if (pictureWidth > 0 && pictureHeight > 0 && (width || height) && (width != pictureWidth || height != pictureHeight)) {
        why = "the picture is " + std::to_string(pictureWidth) + " x " + std::to_string(pictureHeight);
        refused = true;
    } else if (pictureWidth == 0 && width > 0 && height > 0 && !pictureFitsBudget(width, height, &why)) {
        refused = true;
    }
    if (refused) {
        platform::log("Brush mask refused: the stored size " + std::to_string(width) + " x " + std::to_string(height) +
                      " does not fit (" + why + ")");
        width = pictureWidth, height = pictureHeight;
    }
    setLayerSize({static_cast<double>(width), static_cast<double>(height)});
    {
        std::lock_guard lock(boxMutex_);
        boundingBox_ = stored;
    }
    compressedDataBox_ = stored;
    compressedData_ = description["Mask"].toData();
    if (sizeIsZero() && !refused) return;
    // A refused size skips the inflation, since the stored cells belong to other dimensions. The
    // clearing is needed even so, because setLayerSize keeps the old cells when the size has not
    // changed.
    if (refused || !restoreMask(compressedData_)) {
        // Nothing of a refused or damaged mask is trusted: the brush starts blank, and undo replays
        // onto blank.
        clearMask();
        // Without this, setShapeDescription would find data here and try the same bad mask as its
        // base again.
        compressedData_.clear();
        compressedDataBox_ = {};
        std::lock_guard lock(boxMutex_);
        boundingBox_ = {};
    }
}

BrushShapeList BrushLayer::shapeDescription() const {
    BrushShapeList list;
    list.reserve(shapes_.size());
    for (const auto& shape : shapes_) list.push_back(*shape);
    return list;
}

void BrushLayer::setShapeDescription(const BrushShapeList& shapes) {
    using namespace platform::dispatch;
    // An open stroke cannot take the replayed points: replay always starts from a closed state.
    currentShape_.reset();
    if (!compressedData_.empty()) {
        {
            std::lock_guard lock(boxMutex_);
            // The replayed stamps extend the box from here, so it has to start as the box of the
            // base and not of the strokes being replaced.
            boundingBox_ = compressedDataBox_;
        }
        if (!restoreMask(compressedData_)) clearMask();
    } else {
        clearMask();
    }
    shapes_.clear();
    for (const BrushShape& shape : shapes) {
        startShapeWithInnerPenSize(shape.innerSize, shape.outerSize, shape.strength);
        // No stroke opens on a layer of size zero, so there is nothing to replay the points into.
        if (!currentShape_) continue;
        // A throttled fan-out of points, at most one per worker in flight; not a split of rows.
        Semaphore throttle(static_cast<long>(replayQueue_.workerCount()));
        Group group;
        // Set before the first task is queued, so that each replayed stamp takes the row locks.
        replaying_.store(true);
        for (const BrushPoint& point : shape.points) {
            // Waiting before queuing holds this thread back: with 4 workers the fifth point is
            // queued once one of the first four has signalled. The task copies the point but
            // refers to the semaphore, which therefore has to outlive it.
            throttle.wait();
            group.async(replayQueue_, [this, point, &throttle] {
                SignalOnExit release{throttle};
                addPoint(point.location, point.pressure);
            });
        }
        // The workers use the open stroke, the stencil and the semaphore, so all must finish
        // before endShape closes the stroke and the next one may rebuild the stencil. Strokes run
        // one after another because painting and erasing give different results in a different
        // order.
        group.wait();
        replaying_.store(false);
        endShape();
    }
}

} // namespace tonkara
