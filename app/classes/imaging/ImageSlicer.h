#pragma once
// The image store: the in-memory handle of one image folder, with its description, tile grid,
// alignment offset, tone settings and curves, four output slots, locks, whole-image buffers and
// tile-plane cache. Rendering is declared here and provided by subclasses; the base versions raise
// InternalInconsistencyException. Stores are made with make<T>() or imageSlicerAtPath<T>(), never
// constructed directly, so that initialisation reaches the subclass's overrides.
#include "app/classes/imaging/DestImageRepStruct.h"
#include "app/classes/imaging/HistogramDelegate.h"
#include "app/classes/imaging/ImageFolder.h"
#include "app/classes/imaging/RowPlane.h"
#include "app/classes/imaging/SharedCache.h"
#include "app/classes/imaging/ToneSettings.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/ImageSource.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tonkara {

class ImageSlicer {
public:
    static constexpr int destImageRepCount = 4;
    static constexpr int curveSize = 65536;

    // A new store of class T (ImageSlicer or a subclass) with the defaults, curves built once and
    // all slots flagged; init() runs after construction, so T's overrides take part.
    template <class T = ImageSlicer> static std::shared_ptr<T> make() {
        struct Made final : T {
            Made() {}
        };
        std::shared_ptr<T> store = std::make_shared<Made>();
        static_cast<ImageSlicer*>(store.get())->init();
        return store;
    }
    // A store of class T opened on an image folder: its description, offsets, tile size, folder and
    // border (then whatever T's openFolder adds). A folder without "info.plist", or one whose
    // description is unreadable or damaged, gives the default store without folder and a log line.
    template <class T = ImageSlicer> static std::shared_ptr<T> imageSlicerAtPath(const std::string& folder) {
        std::shared_ptr<T> store = make<T>();
        static_cast<ImageSlicer*>(store.get())->openFolder(folder);
        return store;
    }

    virtual ~ImageSlicer();
    ImageSlicer(const ImageSlicer&) = delete;
    ImageSlicer& operator=(const ImageSlicer&) = delete;

    // ---- Folder and description ----
    // Replaces the description after checking its tile grid; a damaged one is refused (logged, the
    // old one kept) and false comes back. A Null value clears it.
    bool setSlicerDescription(const platform::Value& description);
    platform::Value slicerDescription() const;
    bool hasDescription() const;
    // The checked grid and tile entries of the description (nullptr without one).
    std::shared_ptr<const FolderDescription> folderDescription() const;

    std::string imagePath() const;            // source photograph to slice; empty for an opened folder
    void setImagePath(const std::string& path);
    std::string slicesPath() const;           // the image folder; empty when none
    void setSlicesPath(const std::string& path);
    platform::Size sliceSize() const;         // tile size of the next slicing (512 x 512 by default)
    void setSliceSize(platform::Size size);
    int border() const { return border_.load(); }
    void setBorder(int border) { border_.store(border); }

    // ("PixelWidth", "PixelHeight") of the description; without one, the source file's oriented size
    // (zero when it cannot be read).
    platform::Size imageSize() const;
    // The image properties of a file; nullopt when it does not exist or is not an image.
    static std::optional<platform::ImageProperties> exif(const std::string& path);
    // Cuts the photograph at imagePath() into a new image folder at slicesPath(): tiles, "info.plist"
    // with its exposure data and statistics, and "thumbnail.jpg" with the photograph's metadata.
    // Blocks until everything is written; may first wait while two other photographs are held decoded
    // by slicings on other threads (the process-wide bound on slicing memory). Tiles are not flushed
    // to the disk. False when no folder is set, the source is missing or does
    // not decode (the folder is then left as it was), or a tile, the description or the preview
    // could not be written.
    virtual bool sliceImage();
    // log2(100 / (t x s)) + 2 log2(N): exposure value for exposure time t (s), f-number N, ISO s.
    static float calculateEVForTimeExposure(float exposureTime, float aperture, float iso);

    // "<folder>/%04dx%04d" and "%04dx%04d" of a 0-based column and row.
    std::string pathForSliceAtColumn(int column, int row) const;
    static std::string sliceNameAtColumn(int column, int row);

    // "<folder>/thumbnail.jpg" when that file exists, else empty.
    std::string thumbnailPath() const;
    // The preview (top row first) with the forced curve applied when one is installed, carrying
    // the EXIF data that slicing copied into "thumbnail.jpg" (exifData()); rebuilt through
    // fullImageRepForSize and written when missing (that one drawn, so without EXIF data). nullptr
    // when it cannot be had.
    std::shared_ptr<platform::BitmapImageRep> thumbnail();
    // "thumbnail.jpg" exactly as stored (top row first); nullptr when missing.
    std::shared_ptr<platform::BitmapImageRep> originalCurveImageRep() const;
    // Writes a new image size into the description and clears the alignment when it differs from
    // imageSize(); answers whether anything changed.
    bool cropSlicesToSize(platform::Size size);

    // ---- Alignment offset ----
    int xOffset() const { return xOffset_.load(); }
    int yOffset() const { return yOffset_.load(); }
    virtual void setXOffset(int offset);      // flags all slots when the value changes
    virtual void setYOffset(int offset);
    virtual void clearAlignment();
    // {"Offset": point (xOffset, yOffset)} (points as in PointValue.h).
    virtual platform::Value alignmentDictio() const;
    // Offsets from the "Offset" point (truncated; 0 when absent), stored directly, then forceRefresh.
    virtual void setAlignmentDictio(const platform::Value& alignment);
    // Writes "XOffset"/"YOffset" into the description and "info.plist" (atomically); false on failure.
    virtual bool writeAlignmentToDisk();
    virtual void readAlignmentFromDisk();
    static platform::Value alignmentDictioFromPlistAtPath(const std::string& path);

    // ---- Output slots ----
    void markImageRepAsUpdated();
    void forceRefreshForRefreshForType(int type);
    bool needsRefreshForType(int type) const;
    // Renders into slot `type` (0..3) through the overridable render, then makes slot 0 current again.
    std::shared_ptr<platform::BitmapImageRep> imageRepForRectWithType(platform::Rect rect, int bitsPerSample, int type);
    std::shared_ptr<platform::BitmapImageRep> fullImageRepForSizeWithType(platform::Size size, int type);
    // The whole image fitted into `size` without enlarging; zero without a description.
    platform::Size fullImageRepSizeForSize(platform::Size size) const;
    bool abortImageRepCalculation() const { return abortImageRepCalculation_.load(); }
    void setAbortImageRepCalculation(bool abort) { abortImageRepCalculation_.store(abort); }
    int currentDestImageRepIndex() const { return currentSlot_.load(); }

    // ---- Rendering, provided by subclasses (bitmaps are RGB, bottom row first) ----
    virtual std::shared_ptr<platform::BitmapImageRep> fullImageFromSlices(bool autoCrop);
    virtual std::shared_ptr<platform::BitmapImageRep> imageRepForRect(platform::Rect frame, int bitsPerSample);
    virtual std::shared_ptr<platform::BitmapImageRep> imageRepForRectBuffer(platform::Rect frame, int bitsPerSample,
                                                                            void* buffer);
    virtual std::shared_ptr<platform::BitmapImageRep> fullImageRepForSize(platform::Size size);
    virtual std::shared_ptr<platform::BitmapImageRep> fullImageRepForSizeBuffer(platform::Size size, void* buffer);
    virtual std::shared_ptr<platform::BitmapImageRep> fullImageRepForSizeBitsPerSampleBuffer(platform::Size size,
                                                                                             int bitsPerSample,
                                                                                             void* buffer);
    // 8-bit RGB of the a x a square around a point given as a fraction of the image, or in pixels.
    void buildHeartRVBBufferWithSideSizeAndPercentCenter(void* buffer, int side, platform::Point percentCenter);
    void buildHeartRVBBufferWithSideSizeAndCenter(void* buffer, int side, platform::Point center);
    std::shared_ptr<platform::BitmapImageRep> buildHeartImageWithLumFactor(float factor, int side,
                                                                           platform::Point percentCenter);

    // ---- Locks and the clients' dictionary ----
    void lock() { imageSlicerLock_.lock(); }       // the image lock, taken by render clients
    void unlock() { imageSlicerLock_.unlock(); }
    bool tryLock() { return imageSlicerLock_.try_lock(); }
    // Held by every render for its whole duration (always taken after the image lock).
    std::recursive_mutex& cacheLock() const { return cacheLock_; }
    platform::Value objectForKey(const std::string& key) const;
    void setObjectForKey(const platform::Value& object, const std::string& key);

    // ---- Debugging dumps of the tile planes as grey TIFF files in the folder ----
    void buidDebugTiffSlices();
    void deleteDebugTiffSlices();

    // ---- Threads ----
    // The queue renders split their row bands and tiles over; its worker count is their band count.
    // The high-priority global queue unless set before rendering (tests bound it with withThreads).
    platform::dispatch::Queue& renderQueue() { return renderQueue_; }
    void setRenderQueue(platform::dispatch::Queue queue) { renderQueue_ = std::move(queue); }

    // ---- Whole-image buffers and the tile-plane cache ----
    bool fullBufferCache() const { return fullBufferCache_.load(); }
    // NO frees existing buffers; YES records the wish (the next render builds them).
    virtual void setFullBufferCache(bool keep);
    void buildBufferCaches() { buildBufferCachesAndForceRefresh(false); }
    // Builds (or, with force, refills) the four whole-image buffers from every tile, in parallel.
    virtual void buildBufferCachesAndForceRefresh(bool force);
    bool autoreleaseCache() const { return autoreleaseCache_.load(); }
    virtual void setAutoreleaseCache(bool release);  // YES drops the tile-plane cache at once
    // Frees the buffers, empties the tile-plane cache and resets every slot (under the cache lock).
    virtual void cleanCache();
    // 4 x the number of tile entries: what the inflated-file cache is sized from.
    std::size_t bestCacheSize() const;
    // The whole-image buffers: (PixelHeight + 2 border) rows of (PixelWidth + 2 border) samples, pixel
    // (x, y) at row y + border, column x + border; empty when not built. Read under the cache lock.
    const RowPlane<std::uint16_t>& lBufferCache() const { return lBufferCache_; }
    const RowPlane<std::uint8_t>& rBufferCache() const { return rBufferCache_; }
    const RowPlane<std::uint8_t>& gBufferCache() const { return gBufferCache_; }
    const RowPlane<std::uint8_t>& bBufferCache() const { return bBufferCache_; }
    bool hasBufferCaches() const { return !lBufferCache_.empty(); }
    // The tile-plane cache (keyed by tile name), or nullptr when there is none.
    std::shared_ptr<SharedCache<TilePlanes>> slicesCache() const;

    // ---- Tone settings and curves ----
    // The nine settings, copied whole under the tone lock: a consistent snapshot.
    ToneSettings toneSettings() const;
    // Stores the settings. When they differ from the current ones the curves are marked for
    // rebuild, every slot is flagged and toneSettingsChanged runs; equal settings change nothing.
    void setToneSettings(const ToneSettings& settings);
    bool needCurveRebuild() const { return needCurveRebuild_.load(); }
    bool needsRefresh() const { return needCurveRebuild(); }
    virtual void forceRefresh();                    // curve rebuild and all slots flagged
    // Rebuilds the curves when needed, then tells the histogram delegate.
    void buildCurves();
    // Installs the first 65535 values as the forced input curve; empty removes it.
    void setForcedLumTransformationCurve(const std::vector<std::int32_t>& curve);
    bool isLumTransformationCurveForced() const { return isLumTransformationCurveForced_.load(); }
    // The first 65535 entries of the luminance tone curve.
    std::vector<std::int32_t> lumTransformationCurve() const;
    // A 65536-bin histogram re-binned through the tone settings (levels and forced curve aside).
    std::vector<std::uint32_t> histogramUpdate(const std::vector<std::uint32_t>& histogram) const;
    HistogramDelegate* histogramDelegate() const { return histogramDelegate_.load(); }
    void setHistogramDelegate(HistogramDelegate* delegate) { histogramDelegate_.store(delegate); }
    // The curves of the last rebuild: 65536 luminance entries, 256 per colour (renders read them
    // under the cache lock).
    const std::int32_t* lumTransformationCurveData() const { return lumTransformationCurve_.data(); }
    const std::int32_t* rTransformationCurveData() const { return rTransformationCurve_.data(); }
    const std::int32_t* gTransformationCurveData() const { return gTransformationCurve_.data(); }
    const std::int32_t* bTransformationCurveData() const { return bTransformationCurve_.data(); }

protected:
    ImageSlicer();
    // Second step of creation: defaults that need the subclass (curves, slots).
    virtual void init();
    // Second half of imageSlicerAtPath; false when the folder was refused.
    virtual bool openFolder(const std::string& folder);

    DestImageRepStruct& destImageRepStruct() { return slots_[currentSlot_.load()]; }
    DestImageRepStruct& tabDestImageRepStruct(int index) { return slots_[index]; }
    void setCurrentDestImageRepIndex(int index) { currentSlot_.store(index); }
    void setNeedCurveRebuild(bool value) { needCurveRebuild_.store(value); }
    void setSlicesCache(std::shared_ptr<SharedCache<TilePlanes>> cache);
    // After every change of the tone settings, once the curves are marked and the slots flagged.
    virtual void toneSettingsChanged() {}
    // The monitor that serialises buffer building.
    std::recursive_mutex& objectMonitor() { return objectMonitor_; }
    void freeBufferCaches();

    void* destImageRepPtr_ = nullptr;     // pixel destination of the render in progress

private:
    static bool validSlot(int type) { return type >= 0 && type < destImageRepCount; }
    void copyTileIntoBuffers(const TileEntry& tile, const TileGrid& grid, int border, const TilePlanes& planes);

    mutable std::mutex stateMutex_;       // guards the description, its grid, the paths and the tile size
    platform::Value description_;
    std::shared_ptr<const FolderDescription> folderDescription_;
    std::string imagePath_, slicesPath_;
    platform::Size sliceSize_{512, 512};
    std::atomic<int> border_{10};
    std::atomic<int> xOffset_{0}, yOffset_{0};

    mutable std::mutex toneMutex_;        // guards tone_
    ToneSettings tone_;
    std::atomic<bool> isLumTransformationCurveForced_{false};
    std::atomic<bool> needCurveRebuild_{true};
    mutable std::mutex forcedCurveMutex_;                  // guards pendingForcedCurve_
    std::vector<std::int32_t> pendingForcedCurve_;         // the forced curve as last installed
    std::vector<std::int32_t> lumTransformationCurve_, lumTransformationCurveForced_;
    std::array<std::int32_t, 256> rTransformationCurve_{}, gTransformationCurve_{}, bTransformationCurve_{};
    std::atomic<HistogramDelegate*> histogramDelegate_{nullptr};

    mutable std::recursive_mutex cacheLock_;
    std::recursive_mutex objectMonitor_;
    std::atomic<bool> fullBufferCache_{false};
    std::atomic<bool> autoreleaseCache_{true};
    RowPlane<std::uint16_t> lBufferCache_;
    RowPlane<std::uint8_t> rBufferCache_, gBufferCache_, bBufferCache_;
    mutable std::mutex slicesCacheMutex_;                  // guards the pointer, not the cache
    std::shared_ptr<SharedCache<TilePlanes>> slicesCache_;

    std::array<DestImageRepStruct, destImageRepCount> slots_;
    std::atomic<int> currentSlot_{0};
    std::atomic<bool> abortImageRepCalculation_{false};
    std::mutex imageSlicerLock_;
    platform::dispatch::Queue renderQueue_ = platform::dispatch::Queue::global(platform::dispatch::Priority::High);
    mutable std::mutex userDictioMutex_;
    platform::Value userDictio_ = platform::Value::dictionary();
};

} // namespace tonkara
