#pragma once
// What one local-adjustment brush has painted: a 16-bit mask the size of the picture (row 0 = top
// picture row; 0 unpainted, 65535 full effect), the strokes painted on top of the stored base mask,
// the soft round pen that stamps them and a conservative box around everything painted. The base of
// every brush kind; its two merges pass bitmaps through, the kinds blend their adjustment.
//
// Threads: painting, replay, loading and saving run on the main thread; replay stamps one stroke's
// points on default-priority workers and waits for them. Merges read the mask on render workers and
// are never run while the mask is written.
#include "app/classes/brushes/BrushMerge.h"
#include "app/classes/brushes/BrushShape.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tonkara {

class ImageSlicerProjectionBrushLayer;

class BrushLayer {
public:
    BrushLayer();
    virtual ~BrushLayer();
    BrushLayer(const BrushLayer&) = delete;
    BrushLayer& operator=(const BrushLayer&) = delete;

    // The class name written under "ClassName".
    virtual std::string className() const { return "BrushLayer"; }

    // ---- Overridable by the kinds ----
    // Drops the own output buffers and their keys, then flags every output slot of the merged image.
    virtual void cleanCache();
    // Merges the layer into an 8-bit bitmap of the whole picture rendered for `size`. Returns the
    // layer's own buffer, or the input itself when nothing applies. Here: the input.
    virtual std::shared_ptr<platform::BitmapImageRep> mergeLayerFullImageRep(
        const std::shared_ptr<platform::BitmapImageRep>& rep, platform::Size size);
    // Merges the layer into a bitmap of the picture region `rect` (picture pixels, size = the
    // bitmap's) at 8 or 16 bits. Here: the input.
    virtual std::shared_ptr<platform::BitmapImageRep> mergeLayerImageRep(
        const std::shared_ptr<platform::BitmapImageRep>& rep, platform::Rect rect, int bitsPerSample);
    // Merges the layer into rows [first, first + count) of the region `rect` (a bitmap of `count`
    // rows, bottom row first), so that a region merged band by band equals the region merged whole.
    // Here: mergeLayerImageRep over the band's own rectangle, which is exact for every kind whose
    // merge reads only its mask at picture positions.
    virtual std::shared_ptr<platform::BitmapImageRep> mergeLayerImageRepRows(
        const std::shared_ptr<platform::BitmapImageRep>& rep, platform::Rect rect, int first, int count,
        int bitsPerSample);
    // Mask width and height in pixels; zero until set.
    virtual platform::Size layerSize() const { return layerSize_; }

    // ---- Mask ----
    // A different size frees the mask and allocates an all-zero one; the same size keeps it. A mask
    // whose memory cannot be had is logged and leaves the layer at size zero.
    void setLayerSize(platform::Size size);
    // The mask rows (height pointers to width cells); nullptr for a layer of size zero. The pointers
    // stay valid until the next setLayerSize with another size or destruction.
    const std::uint16_t* const* layerMask() const { return rowPointers_.empty() ? nullptr : rowPointers_.data(); }
    // The box of every stamp since it was last reset (it contains every non-zero cell).
    platform::Rect boundingBox() const;
    // Whether boundingBox meets `rect` (an empty box or rect meets nothing).
    bool frameContainsShape(platform::Rect rect) const;

    // ---- Painting ----
    // Opens a stroke with diameters raised to at least 7 pixels; ignored while a stroke is open.
    void startShapeWithInnerPenSize(std::uint64_t innerSize, std::uint64_t outerSize, float strength);
    // Records a point of the open stroke and stamps it; a point whose pen box misses the layer, or
    // one given with no stroke open, is dropped.
    void addPoint(platform::Point location, float pressure);
    // Closes the open stroke (dropped when it has no point); an all-zero mask empties the box.
    void endShape();
    bool isStroking() const { return currentShape_ != nullptr; }

    // ---- State ----
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool selected() const { return selected_; }
    void setSelected(bool selected);          // on a change: cleanCache
    // The merged image the layer is attached to (not owned; nullptr when none).
    ImageSlicerProjectionBrushLayer* mainLayer() const { return mainLayer_; }
    void setMainLayer(ImageSlicerProjectionBrushLayer* image) { mainLayer_ = image; }

    // ---- Saving, loading, undo ----
    // {"ClassName"} and, for a layer of non-zero size, "Width", "Height", "BoundingBox" {"X", "Y",
    // "Width", "Height"} and "Mask" (gzip of little-endian cells, top row first).
    platform::Value brushDescription() const;
    // Restores size, box and mask from such a dictionary and keeps its mask as the base that replays
    // start from. A mask that does not inflate to width x height cells is refused with a log line:
    // the layer then has its size, an all-zero mask, an empty box and no stored base. So is a size
    // other than the merged picture's (with a main layer; the layer then takes the picture's size)
    // or, without one, a size beyond the store's limits and memory (pictureFitsBudget; zero size).
    void loadBrushDescription(const platform::Value& description);
    // A copy of the strokes painted on top of the stored base, oldest first.
    BrushShapeList shapeDescription() const;
    // Resets the mask to the stored base (or to zero) and replays the strokes, each stroke's points
    // stamped in parallel on the replay queue, at most one per worker in flight; returns when all
    // are stamped.
    void setShapeDescription(const BrushShapeList& shapes);
    // The queue replays stamp on: the default-priority global queue unless set before a replay
    // (tests bound it with Queue::withThreads).
    void setReplayQueue(platform::dispatch::Queue queue) { replayQueue_ = std::move(queue); }

    // The mask as the merges read it (valid while the mask is not resized).
    brush::MaskView maskView() const;

protected:
    // Rows [first, first + count) of the region `rect` as a rectangle of picture pixels.
    static platform::Rect bandOfRegion(platform::Rect rect, int first, int count);

    brush::WholeBuffer fullImageRep_;   // own buffer of whole-picture merges (fullImageRep, fullImageRepSize)
    brush::RegionBuffer imageRep_;      // own buffer of region merges (imageRep, imageRepRect, its depth)

private:
    // Stamps one point; `parallel` when other stamps may run at the same time (replay).
    void stamp(platform::Point location, float pressure, const BrushShape& shape, bool parallel);
    void buildStencil(std::uint64_t innerSize, std::uint64_t outerSize);
    bool maskIsEmpty() const;
    void clearMask();
    // Inflates a stored mask into the mask; false (logged, mask untouched) when it does not fit.
    bool restoreMask(const platform::Bytes& compressed);
    bool sizeIsZero() const { return rowPointers_.empty(); }

    std::uint64_t lastInnerSize_ = 0, lastOuterSize_ = 0;
    bool enabled_ = true;
    std::vector<std::shared_ptr<BrushShape>> shapes_;
    std::shared_ptr<BrushShape> currentShape_;
    platform::Rect imgRect_;
    platform::Size layerSize_;
    std::vector<std::unique_ptr<std::uint16_t[]>> rows_;   // separately allocated mask rows
    std::vector<std::uint16_t*> rowPointers_;
    std::unique_ptr<std::mutex[]> rowLocks_;               // one per mask row, taken by parallel stamps
    mutable std::mutex boxMutex_;                          // guards boundingBox_ during a replay
    platform::Rect boundingBox_;
    ImageSlicerProjectionBrushLayer* mainLayer_ = nullptr;
    platform::Rect compressedDataBox_;
    platform::Bytes compressedData_;
    std::uint64_t stencilOuterSize_ = 0;
    std::vector<std::uint16_t> stencilMask_;
    bool selected_ = false;
    std::mutex shapeMutex_;                                // the open stroke's lock
    platform::dispatch::Queue replayQueue_ = platform::dispatch::Queue::global();
    std::atomic<bool> replaying_{false};                   // stamps run on several workers
};

} // namespace tonkara
