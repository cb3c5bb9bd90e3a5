#pragma once
// The image store of one photograph with its alignment: rotation, zoom, four target corners and the
// integer offset of ImageSlicer. From these it builds the forward mapping (image pixel to output
// position) and the inverse mapping (output position to image pixel) that every render, the merge's
// tile extraction, the crop box and the anchor overlay use. It owns the alignment keys of
// "info.plist" and the alignment dictionary exchanged with the application.
//
// Image coordinates have their origin at the up-left corner and y growing downward; rotations are in
// degrees. The alignment fields carry no lock: the main thread changes them between renders, and the
// application never changes an image's alignment while a render, extraction or crop box runs on it.
// Every change goes through the (virtual) setters so that a subclass can drop its own caches.
#include "app/classes/imaging/ImageSlicer.h"
#include "app/classes/imaging/PerspectiveMapping.h"
#include "app/classes/imaging/TileEntry.h"

#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonkara {

// An alignment as the mappings read it, held apart from any store: the integer offsets, rotation
// (degrees), zoom, the four target corners and the rotation-centre choice (see rotationCenter()).
struct ProjectionAlignment {
    int xOffset = 0, yOffset = 0;
    float rotation = 0, zoom = 1;
    platform::Point upLeftCorner, upRightCorner, bottomRightCorner, bottomLeftCorner;
    std::uint64_t rotationCenter = 1;
};

class ImageSlicerProjection : public ImageSlicer {
public:
    class WindowRenders;

    // A new projection (or subclass T) with the defaults: rotation 0, zoom 1, corners (0, 0).
    template <class T = ImageSlicerProjection> static std::shared_ptr<T> make() { return ImageSlicer::make<T>(); }
    // A projection opened on an image folder: ImageSlicer's keys, then "Rotation" (0 when absent),
    // "Zoom" (1 when absent) and the four corners (the image-rectangle corner when absent, (0, 0) when
    // stored in a form that is not a point).
    template <class T = ImageSlicerProjection> static std::shared_ptr<T> imageSlicerAtPath(const std::string& folder) {
        return ImageSlicer::imageSlicerAtPath<T>(folder);
    }
    // ImageSlicer's {"Offset"} of an "info.plist" plus "Rotation", "Zoom" and the four corner keys as
    // they are stored (not converted); absent entries stay absent.
    static platform::Value alignmentDictioFromPlistAtPath(const std::string& path);
    // The point of a stored value dictionary ("{CGPoint=dd}" or "{_NSPoint=ff}"); nullopt otherwise.
    static std::optional<platform::Point> readValueFromDictionary(const platform::Value& dictionary);

    // ---- Alignment ----
    float rotation() const { return rotation_.load(); }
    virtual void setRotation(float degrees);          // marks the slots when the value changes
    float zoom() const { return zoom_.load(); }
    virtual void setZoom(float zoom);                 // scale about the rotation centre
    // Where the image corners (0, 0), (W, 0), (W, H) and (0, H) go; marked when they change.
    platform::Point upLeftCorner() const { return upLeftCorner_; }
    virtual void setUpLeftCorner(platform::Point p);
    platform::Point upRightCorner() const { return upRightCorner_; }
    virtual void setUpRightCorner(platform::Point p);
    platform::Point bottomRightCorner() const { return bottomRightCorner_; }
    virtual void setBottomRightCorner(platform::Point p);
    platform::Point bottomLeftCorner() const { return bottomLeftCorner_; }
    virtual void setBottomLeftCorner(platform::Point p);
    // 1: the corners' diagonal intersection; anything else: the image centre.
    std::uint64_t rotationCenter() const { return rotationCenter_.load(); }
    void setRotationCenter(std::uint64_t choice) { rotationCenter_.store(choice); }
    // The alignment fields as one value.
    ProjectionAlignment alignment() const;
    // Sets every alignment field through its setter: offsets, rotation, zoom, then the corners
    // up-left, up-right, bottom-left, bottom-right, then the rotation-centre choice.
    void setAlignment(const ProjectionAlignment& alignment);

    // Offsets 0, rotation 0, zoom 1 and the image-rectangle corners.
    void clearAlignment() override;
    // {"Offset", "Rotation", "Zoom", "UpLeftCorner", "UpRightCorner", "BottomRightCorner",
    // "BottomLeftCorner"}, points as in PointValue.h.
    platform::Value alignmentDictio() const override;
    // Offset first (ImageSlicer, with forceRefresh), then rotation (0 when absent), zoom (1 when
    // absent) and the corners (the image-rectangle corner when absent or not a point).
    void setAlignmentDictio(const platform::Value& alignment) override;
    // Offsets, then "Rotation", "Zoom" and the corners, into the description and "info.plist"
    // (each written atomically). False when either write fails.
    bool writeAlignmentToDisk() override;
    // Rotation, zoom and corners from "info.plist" as opening does; the offsets are left alone.
    void readAlignmentFromDisk() override;

    // ---- Display state read by the renders ----
    bool tilesDebugMode() const { return tilesDebugMode_.load(); }
    virtual void setTilesDebugMode(bool on);          // on a change: curves rebuilt, slots marked
    bool redrawOptimization() const { return redrawOptimization_.load(); }
    void setRedrawOptimization(bool on) { redrawOptimization_.store(on); }
    bool fastDisplayMode() const { return fastDisplayMode_.load(); }
    virtual void setFastDisplayMode(bool on);         // nearest sampling; marks on a change
    bool whiteBackground() const { return whiteBackground_.load(); }
    void setWhiteBackground(bool on) { whiteBackground_.store(on); }

    // ---- Caches ----
    // On a change: turning it off frees the current slot's projection buffers; the slots are marked
    // and the current slot's coefficients zeroed so the next render resamples. Under the cache lock.
    void setFullBufferCache(bool keep) override;
    // Frees the current slot's projected planes and zeroes its projection buffer size.
    void freeProjectionBufferCache();
    // Frees every slot's projected planes (slot 0 current afterwards), then ImageSlicer's cleanCache.
    void cleanCache() override;

    // ---- Mappings ----
    // New forward and inverse mappings for output scale `scale` and output origin `origin` (in
    // output units), replacing what the two references held. The forward one takes full-resolution
    // image pixels to output positions; the inverse takes output positions back. False, with both
    // references empty, when the alignment gives no usable mapping (a collapsed corner quadrilateral,
    // an empty image).
    bool projectionCoeffsWithScaleFactor(float scale, platform::Point origin,
                                         std::optional<PerspectiveCoefficients>& cprj,
                                         std::optional<PerspectiveCoefficients>& cunprj) const;
    // The same mappings for `alignment` of a picture of `imageSize` pixels, without a store: what
    // projectionCoeffsWithScaleFactor builds when the store holds that alignment.
    static bool projectionCoeffsForAlignment(const ProjectionAlignment& alignment, platform::Size imageSize,
                                             float scale, platform::Point origin,
                                             std::optional<PerspectiveCoefficients>& cprj,
                                             std::optional<PerspectiveCoefficients>& cunprj);
    // The current slot's mappings (empty before its first render or projection).
    std::optional<PerspectiveCoefficients> cprj();
    std::optional<PerspectiveCoefficients> cunprj();
    // An image point through the current slot's forward mapping, which is computed at scale 1 and
    // origin (0, 0) when the slot has none yet. NaN coordinates when there is no usable mapping.
    platform::Point project(platform::Point p);
    // project() with slot `type` (0..3) current, then slot 0 current again.
    platform::Point projectWithType(platform::Point p, int type);
    // An output point through the current slot's inverse mapping (computed as project() does).
    platform::Point unproject(platform::Point p);
    static platform::Point projectWithCoefs(platform::Point p, const PerspectiveCoefficients& c) {
        return applyPerspective(c, p);
    }
    static platform::Point unprojectWithCoefs(platform::Point p, const PerspectiveCoefficients& c) {
        return applyPerspective(c, p);
    }

    // `point` turned by `degrees` about `center`, then shifted by (+offset.x, -offset.y) and by
    // -origin, with the single-precision steps the mapping builder relies on.
    static platform::Point rotatePoint(platform::Point point, float degrees, platform::Point offset,
                                       platform::Point center, platform::Point origin);
    // The rectangle (0, 0, size) turned by `degrees` about `center` and shifted by -offset: its corners
    // ((0, 0), (0, h), (w, h), (w, 0)) into `corners`, their mean into `centerOut`, and their
    // bounding rectangle as the result (both optional outputs may be null).
    static platform::Rect boundBoxForSize(platform::Size size, float degrees, platform::Point offset,
                                          platform::Point center, std::array<platform::Point, 4>* corners,
                                          platform::Point* centerOut);
    // The bounding rectangle of four points in single precision; the running minimum starts at
    // 1000000 and the maximum at -1000000.
    static platform::Rect boundingBoxForCorners(const std::array<platform::Point, 4>& corners);

    // Whether the tile, mapped by the forward coefficients `c`, reaches the frame. Only the frame's
    // size counts: callers build `c` with the frame's origin as output origin.
    bool isTileVisibleForFrameWithCoefs(const TileEntry& tile, platform::Rect frame,
                                        const PerspectiveCoefficients& c) const;
    // The same with the current slot's forward mapping (false when the slot has none).
    bool isTileVisibleForFrame(const TileEntry& tile, platform::Rect frame);

    // ---- Display rendering (ImageSlicerProjectionDisplay.cpp) ----
    // Rendered bitmaps are RGB, 3 samples per pixel, bottom row first, tagged with the description's
    // "ColorSyncProfileData"; they belong to the current output slot and stay valid until the slot
    // replaces them. Each render holds the cache lock for its whole duration.

    // The tone-mapped 8-bit picture of the whole aligned image fitted into `size` (never enlarged);
    // nullptr for an empty image. In tiles debug mode the tile overlays are drawn over it.
    std::shared_ptr<platform::BitmapImageRep> fullImageRepForSize(platform::Size size) override;
    // The same fit, not clamped to the image size, drawn into `buffer` (3 x w x h bytes).
    std::shared_ptr<platform::BitmapImageRep> fullImageRepForSizeBuffer(platform::Size size, void* buffer) override;
    // The display render itself: debug 0 normal, 1 and 2 the tile overlays (tile mode). Answers the
    // slot's bitmap (also when `buffer` was the target), nullptr for a size below 1.
    std::shared_ptr<platform::BitmapImageRep> fullImageRepForSizeDebugBuffer(platform::Size size, int debug,
                                                                             void* buffer);
    // The 8-bit picture fullImageRepForSize(size) gives in full-buffer mode, drawn only inside
    // `windows` (output rectangles, rows counted from the first, bottom row) into `pixels`, resized
    // to the fitted w x h x 3 bytes (new bytes zero); pixels outside the windows are not drawn. The
    // output slot is left alone, so a caller may ask for many alignments in a row without the
    // display's bookkeeping. Answers the fitted size, or an empty size, nothing drawn, outside
    // full-buffer mode, in tiles debug mode or without whole-image buffers. Under the cache lock.
    platform::Size drawFullImageWindows(platform::Size size, std::span<const platform::Rect> windows,
                                        std::vector<std::uint8_t>& pixels);
    // Window renders of many alignments side by side (see WindowRenders below) for drawFullImageWindows'
    // fit of `size`; nullptr where drawFullImageWindows would answer an empty size. Takes the cache
    // lock, which the answer holds until it is destroyed (on this thread).
    std::unique_ptr<WindowRenders> windowRenders(platform::Size size);
    // Resamples the whole-image buffers into the current slot's projected planes and tone-maps them
    // into `output` (w x h pixels of 8 or 16 bits); other depths do nothing. Under the cache lock.
    void reloadProjectionBufferCacheWithSize(platform::Size size, void* output, int bitsPerSample);
    // In full-buffer mode: the whole-image buffers, then the current slot's projected planes.
    void buildBufferCachesAndForceRefresh(bool force) override;
    // Zeroes 3 bytes per pixel of a w x h output, in parallel row bands.
    void cleanDestImageRep(void* output, platform::Size size);
    // Developer aids: the cache settings to the log; the current slot's projected planes as TIFFs.
    void logDescription() const;
    void writeProjectionBufferCacheToDirectory(const std::string& folder);

    // ---- Region and tile rendering (ImageSlicerProjectionRegion.cpp) ----
    // A rectangle of the aligned picture at full resolution (rows counted from the top), 8 bits.
    std::shared_ptr<platform::BitmapImageRep> imageRepForRect(platform::Rect rect) { return imageRepForRect(rect, 8); }
    // The same at 8 or 16 bits per sample; nullptr for other depths ("Unsupported format").
    std::shared_ptr<platform::BitmapImageRep> imageRepForRect(platform::Rect rect, int bitsPerSample) override;
    // With `buffer` (w x h pixels at the depth) as the target, answering nullptr; without, the slot's bitmap.
    std::shared_ptr<platform::BitmapImageRep> imageRepForRectBuffer(platform::Rect rect, int bitsPerSample,
                                                                    void* buffer) override;
    // The region render itself: debug 0 normal, 1 and 2 the tile overlays (8 bits, tile mode).
    std::shared_ptr<platform::BitmapImageRep> imageRepForRectBufferDebug(platform::Rect rect, int bitsPerSample,
                                                                         void* buffer, int debug);
    // Whether imageRepForRectRows draws bands of a region: full-buffer mode, no tiles debug mode.
    bool rendersRegionRows() const { return fullBufferCache() && !tilesDebugMode(); }
    // Rows [first, first + count) of imageRepForRect(rect, bitsPerSample) (rows counted from the
    // region's top), sample for sample, in a bitmap of its own of `count` rows stored bottom row
    // first as the region's are. Only the band is drawn, with the whole region's mapping, so a
    // caller can write a large region band by band without ever holding it whole; the output slot
    // is left alone. nullptr when rendersRegionRows() is false, for other depths, rows outside the
    // region, without whole-image buffers or when the render is aborted. Under the cache lock.
    virtual std::shared_ptr<platform::BitmapImageRep> imageRepForRectRows(platform::Rect rect, int first, int count,
                                                                          int bitsPerSample);
    // One tile's planes drawn into an output of frame.size pixels through the current slot's
    // mappings (valid only inside a render that has just computed them): 8 or 16 bits, and the two
    // debug overlays (a green tint of the tile's box, its 8-pixel edge in red). The scale factor is
    // not used by the drawing.
    void drawSlice(const TileEntry& tile, const TilePlanes& planes, std::uint8_t* output, platform::Rect frame,
                   float scaleFactor);
    void drawSlice16(const TileEntry& tile, const TilePlanes& planes, std::uint16_t* output, platform::Rect frame,
                     float scaleFactor);
    void drawDebug1Slice(const TileEntry& tile, const TilePlanes& planes, std::uint8_t* output, platform::Rect frame,
                         float scaleFactor);
    void drawDebug2Slice(const TileEntry& tile, const TilePlanes& planes, std::uint8_t* output, platform::Rect frame,
                         float scaleFactor);

    // ---- Aligned tile extraction (ImageSlicerProjectionExtraction.cpp) ----
    // The aligned tile at grid position (column, row): four bordered planes of (w + 2 border) x
    // (h + 2 border) samples (16-bit luminance, 8-bit colours) resampled from the stored tiles
    // through the inverse mapping, luminance 0 where no source pixel lands. Answers a copy of the
    // position's own "Slices" entry with "SliceWidth" w and "SliceHeight" h (the size clipped to
    // the image); nullopt, planes untouched, for a position outside the image or without an entry.
    // Changes nothing in the object, so calls may run in parallel (not during an alignment change).
    std::optional<platform::Value> sliceAtColumn(unsigned column, unsigned row, SharedBytes& lum, SharedBytes& red,
                                                 SharedBytes& green, SharedBytes& blue) const;
    // Draws into the output planes of `frame` (the output tile's bordered rectangle in image
    // pixels, planes of frame.size samples) every pixel whose source position, through the inverse
    // mapping `cunprj`, falls inside the source tile's interior; `cprj` bounds the pixels tried.
    void drawSliceWithBufferL(const TileEntry& tile, const TilePlanes& source, std::uint16_t* outL,
                              std::uint8_t* outR, std::uint8_t* outG, std::uint8_t* outB, platform::Rect frame,
                              const PerspectiveCoefficients& cprj, const PerspectiveCoefficients& cunprj) const;

    // ---- Automatic crop box (ImageSlicerProjectionCrop.cpp); called on one thread ----
    // The largest rectangle of the image's aspect ratio inside the projected outline, nearest the
    // projected centre: at full resolution (real) or in the current slot's coordinates. The zero
    // rectangle when none fits or there is no usable mapping.
    platform::Rect croppingBoxForRealSize(bool real);
    // The box stored by the last computation of that kind, and the store itself.
    platform::Rect cachedCroppingBoxForRealSize(bool real) const;
    void saveCroppingBox(platform::Rect box, bool real, const std::array<platform::Point, 4>& corners);
    // True when the corners equal those the stored box of that kind was computed for.
    bool cornerDidChangedForRealSize(bool real, const std::array<platform::Point, 4>& corners) const;
    // The projected outline's bounding rectangle (current slot); its corners into `corners`.
    platform::Rect boundingBox(std::array<platform::Point, 4>* corners);
    // From the second-smallest to the second-largest projected coordinate, full resolution or slot.
    platform::Rect innerBox(std::array<platform::Point, 4>* corners, bool real);
    platform::Rect insideBox(std::array<platform::Point, 4>* corners) { return innerBox(corners, false); }
    // For debug drawing: the crop box with its corners (also into `intersections`) and the colours
    // red, green, blue and yellow (RGBA in 0..1); the zero rectangle without `corners`.
    platform::Rect croppingBox(std::array<platform::Point, 4>* corners, std::array<platform::Point, 4>* intersections,
                               std::vector<std::array<double, 4>>* colours, bool real);
    // The tone-mapped render (8 or 16 bits, bottom row first) of the crop, rounded inwards and
    // limited to the picture; the whole picture for the zero rectangle. nullptr for an empty image,
    // a crop outside the picture or a failed render.
    std::shared_ptr<platform::BitmapImageRep> fullImageWithCrop(platform::Rect crop, int bitsPerSample);
    // The region fullImageWithCrop renders for `crop` (reading the description first when it is
    // not yet read); nullopt where it renders nothing.
    std::optional<platform::Rect> regionForCrop(platform::Rect crop);

protected:
    ImageSlicerProjection() = default;
    bool openFolder(const std::string& folder) override;
    // Rotation, zoom and corners from a description, with the defaults for absent keys.
    void applyStoredAlignment(const platform::Value& description);
    // The corners of the image rectangle: up-left, up-right, bottom-right, bottom-left.
    std::array<platform::Point, 4> imageRectangleCorners() const;
    // The four corners through their setters, in that order.
    void setCorners(const std::array<platform::Point, 4>& corners);
    // "Rotation", "Zoom" and the four corner keys, into a description or alignment dictionary.
    void addAlignmentKeys(platform::Value& d) const;
    // The point about which rotation and zoom act, at scale 1 (finite whatever the corners are).
    static platform::Point rotationCentreOf(const ProjectionAlignment& alignment, platform::Size imageSize);

private:
    friend class ProjectionRenderer;  // the render passes (ProjectionRenderer.h)
    static void freeProjectionBufferCache(DestImageRepStruct& slot);
    void setCorner(platform::Point& corner, platform::Point p);

    std::atomic<float> rotation_{0};
    std::atomic<float> zoom_{1};
    platform::Point upLeftCorner_, upRightCorner_, bottomRightCorner_, bottomLeftCorner_;
    std::atomic<std::uint64_t> rotationCenter_{1};
    std::atomic<bool> tilesDebugMode_{false};
    std::atomic<bool> redrawOptimization_{true};
    std::atomic<bool> fastDisplayMode_{false};
    std::atomic<bool> whiteBackground_{false};
    // Crop box cache: one box per kind and the projected corners it was computed for.
    platform::Rect realSizeCroppingBox_, adjustedSizeCroppingBox_;
    std::array<platform::Point, 4> realSizeCroppingProjectionCorners_{}, adjustedSizeCroppingProjectionCorners_{};
};

// drawFullImageWindows for many alignments of one store at once, for callers that try alignments
// side by side (the alignment sweeps). Made from the store's whole-image buffers, curves and display
// settings as they are when it is made; it holds the store's cache lock from then until it is
// destroyed, so nothing rebuilds or frees what its draws read, and it must be destroyed on the
// thread that made it. The store's own alignment is never read or changed: each draw takes its
// alignment as a value. draw() may run on any number of threads at once, and takes no lock.
class ImageSlicerProjection::WindowRenders {
public:
    ~WindowRenders();
    WindowRenders(const WindowRenders&) = delete;
    WindowRenders& operator=(const WindowRenders&) = delete;
    // The fitted size of every draw (w x h output pixels).
    platform::Size size() const;
    // The pixels drawFullImageWindows would draw with the store at `alignment`: only inside `windows`
    // (output rectangles, rows counted from the first, bottom row), into `pixels` resized to w x h x 3
    // bytes (new bytes zero); the rest is left as it was. On the calling thread alone.
    void draw(const ProjectionAlignment& alignment, std::span<const platform::Rect> windows,
              std::vector<std::uint8_t>& pixels) const;

    struct Source;
    explicit WindowRenders(std::unique_ptr<Source> source);
private:
    std::unique_ptr<Source> source_;
};

} // namespace tonkara
