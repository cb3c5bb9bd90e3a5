/*
 * Implements the state-keeping side of an image store: a description is read from disk, checked
 * against its tile grid, then published under a mutex as an immutable shared snapshot that sizes,
 * previews and dumps work from. Changes to offsets, curves or tone do not render anything; they
 * raise flags on the output slots or on the curves, and a later render acts on them. Typed renders
 * select a slot first, then go through virtual methods whose base versions throw, so pixels come
 * only from a subclass. Paths, tone, forced curve and client dictionary each sit behind a small
 * non-recursive mutex, held briefly and not across a render.
 */
#include "app/classes/imaging/ImageSlicer.h"
#include "app/classes/imaging/SaturatingCast.h"

#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageBufferDebug.h"
#include "app/classes/imaging/InternalInconsistencyException.h"
#include "app/classes/imaging/PointValue.h"
#include "app/classes/imaging/Toolbox.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/ImageDestination.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

namespace tonkara {

using platform::Value;
namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a missing or unreachable path from throwing; it simply counts as
// no file.
bool isFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Restores slot 0 as the current slot however a typed render ends.
class CurrentSlot {
public:
    // The destructor stores 0 rather than the earlier slot, so typed renders are not meant to
    // nest: an inner one would leave the outer on slot 0.
    CurrentSlot(std::atomic<int>& current, int slot) : current_(current) { current_.store(slot); }
    ~CurrentSlot() { current_.store(0); }
private:
    std::atomic<int>& current_;
};

// Being noreturn lets the base render methods end without a return value. The signature in the
// message tells which override a subclass lacks.
[[noreturn]] void mustOverride(const char* signature) {
    throw InternalInconsistencyException(std::string("You must override \"") + signature + "\" in a subclass");
}

} // namespace

// Only sizes the luminance curves to 65536 zeros. Virtual calls made here would not reach a
// subclass, so the rest waits for init().
ImageSlicer::ImageSlicer()
    : lumTransformationCurve_(curveSize, 0), lumTransformationCurveForced_(curveSize, 0) {}

// needCurveRebuild_ starts true, so this first buildCurves() has work to do. The slots are flagged
// afterwards, once there are curves to render with.
void ImageSlicer::init() {
    buildCurves();
    markImageRepAsUpdated();
}

// Taking the cache lock waits for a render that still holds it before its buffers go. The guard is
// released at the end of the body, before the mutex member itself is destroyed. destImageRepPtr_
// is only forgotten, not freed.
ImageSlicer::~ImageSlicer() {
    std::lock_guard lock(cacheLock_);
    freeBufferCaches();
    destImageRepPtr_ = nullptr;
    slicesCache_.reset();
    for (auto& slot : slots_) slot.imageRep.reset();
}

// Nothing in the store changes until the file has been found, read and checked, so a refused
// folder leaves the store as it was.
bool ImageSlicer::openFolder(const std::string& folder) {
    const std::string plist = folder + "/info.plist";
    if (!isFile(plist)) {
        platform::log("No info.plist in " + folder + ": not an image folder");
        return false;
    }
    auto read = readDescriptionFile(plist);
    if (!read.ok()) {
        platform::log("Unable to read " + plist + ": " + read.error);
        return false;
    }
    std::string why;
    // This parse serves the early refusal and its reason; its result is dropped, and
    // setSlicerDescription parses again to build the grid it keeps.
    if (!parseDescription(read.value, &why)) {
        platform::log("Refusing image folder " + folder + ": " + why);
        return false;
    }
    const Value& d = read.value;
    setSlicerDescription(d);
    setXOffset(static_cast<int>(d["XOffset"].toInt()));
    setYOffset(static_cast<int>(d["YOffset"].toInt()));
    setSliceSize({static_cast<double>(d["SliceWidth"].toInt()), static_cast<double>(d["SliceHeight"].toInt())});
    setImagePath({});
    setSlicesPath(folder);
    setBorder(static_cast<int>(d["Border"].toInt()));
    return true;
}

// ---- Folder and description ----

bool ImageSlicer::setSlicerDescription(const Value& description) {
    // Parsing and logging happen before stateMutex_ is taken: slicesPath() locks the same
    // non-recursive mutex, so calling it under the lock would deadlock. A Null description skips
    // the check and leaves this pointer empty, which makes hasDescription() false.
    std::shared_ptr<const FolderDescription> parsed;
    if (!description.isNull()) {
        std::string why;
        auto checked = parseDescription(description, &why);
        if (!checked) {
            platform::log("Refusing image description of " + slicesPath() + ": " + why);
            return false;
        }
        parsed = std::make_shared<const FolderDescription>(std::move(*checked));
    }
    // The raw value and its parsed grid are swapped under one lock, so they belong to the same
    // description whenever the lock is free.
    std::lock_guard lock(stateMutex_);
    description_ = description;
    folderDescription_ = std::move(parsed);
    return true;
}

Value ImageSlicer::slicerDescription() const {
    std::lock_guard lock(stateMutex_);
    return description_;
}

bool ImageSlicer::hasDescription() const {
    std::lock_guard lock(stateMutex_);
    return folderDescription_ != nullptr;
}

// The caller shares ownership of a const snapshot: it stays valid and unchanged even if another
// thread replaces the description meanwhile, so fetch it once and use that copy throughout a
// computation.
std::shared_ptr<const FolderDescription> ImageSlicer::folderDescription() const {
    std::lock_guard lock(stateMutex_);
    return folderDescription_;
}

std::string ImageSlicer::imagePath() const {
    std::lock_guard lock(stateMutex_);
    return imagePath_;
}

void ImageSlicer::setImagePath(const std::string& path) {
    std::lock_guard lock(stateMutex_);
    imagePath_ = path;
}

std::string ImageSlicer::slicesPath() const {
    std::lock_guard lock(stateMutex_);
    return slicesPath_;
}

void ImageSlicer::setSlicesPath(const std::string& path) {
    std::lock_guard lock(stateMutex_);
    slicesPath_ = path;
}

platform::Size ImageSlicer::sliceSize() const {
    std::lock_guard lock(stateMutex_);
    return sliceSize_;
}

void ImageSlicer::setSliceSize(platform::Size size) {
    std::lock_guard lock(stateMutex_);
    sliceSize_ = size;
}

platform::Size ImageSlicer::imageSize() const {
    if (auto d = folderDescription())
        return {static_cast<double>(static_cast<float>(d->grid.pixelWidth)),
                static_cast<double>(static_cast<float>(d->grid.pixelHeight))};
    // Without a description the size comes from the source file, which is opened again at each
    // call. No path or unreadable properties give a zero size.
    const std::string source = imagePath();
    if (source.empty()) return {};
    auto properties = exif(source);
    if (!properties) return {};
    return {static_cast<double>(properties->orientedWidth()), static_cast<double>(properties->orientedHeight())};
}

std::optional<platform::ImageProperties> ImageSlicer::exif(const std::string& path) {
    if (path.empty() || !isFile(path)) return std::nullopt;
    auto source = platform::ImageSource::open(path);
    if (!source) return std::nullopt;
    return source->properties();
}

// For 0.25 s at f/4 and ISO 100 the product is 25, the quotient 4, and the result log2(4) + 2
// log2(4) = 6. A zero time or ISO divides by zero in floating point and gives infinity for a
// positive aperture.
float ImageSlicer::calculateEVForTimeExposure(float exposureTime, float aperture, float iso) {
    float product = exposureTime * iso;
    float quotient = 100.0f / product;
    return static_cast<float>(std::log2(static_cast<double>(quotient)) + 2 * std::log2(static_cast<double>(aperture)));
}

std::string ImageSlicer::pathForSliceAtColumn(int column, int row) const { return slicePath(slicesPath(), column, row); }

std::string ImageSlicer::sliceNameAtColumn(int column, int row) { return sliceName(column, row); }

std::string ImageSlicer::thumbnailPath() const {
    const std::string folder = slicesPath();
    if (folder.empty()) return {};
    std::string path = folder + "/thumbnail.jpg";
    // The empty string doubles as the "no preview yet" answer, which thumbnail() uses to choose
    // between reading and rendering.
    return isFile(path) ? path : std::string();
}

// A missing preview returns nullptr silently, while one that exists but fails to open or decode is
// logged; both failures share the same error string.
std::shared_ptr<platform::BitmapImageRep> ImageSlicer::originalCurveImageRep() const {
    const std::string path = thumbnailPath();
    if (path.empty()) return nullptr;
    std::string error;
    auto source = platform::ImageSource::open(path, &error);
    auto rep = source ? source->decode(8, false, &error) : nullptr;
    if (!rep) platform::log("Unable to read " + path + ": " + error);
    return rep;
}

// A stored preview is read and, if a forced curve is installed, passed through it. Otherwise one
// is rendered, turned upright, written to the folder and returned; that path does not apply the
// curve here.
std::shared_ptr<platform::BitmapImageRep> ImageSlicer::thumbnail() {
    if (!thumbnailPath().empty()) {
        auto rep = originalCurveImageRep();
        if (rep && isLumTransformationCurveForced()) {
            // Held for the whole loop, because installing another curve would change the vector
            // being read.
            std::lock_guard lock(forcedCurveMutex_);
            const auto& forced = pendingForcedCurve_;
            std::uint8_t* p = rep->bitmapData();
            const std::size_t n = rep->bytesPerPlane();
            for (std::size_t k = 0; k < n; ++k) {
                // An 8-bit sample is scaled to the curve's 16-bit input and the result cut back to
                // 8 bits: 200 reads entry 51200, and a value of 30000 there gives 30000 >> 8 =
                // 117. The highest index is 65280; an entry past the end of a shorter curve counts
                // as 0.
                const std::size_t at = 256u * p[k];
                const int v = at < forced.size() ? forced[at] : 0;
                p[k] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 65535 ? 255 : v >> 8));
            }
        }
        return rep;
    }
    const std::string folder = slicesPath();
    auto d = folderDescription();
    if (folder.empty() || !d) return nullptr;
    // 256 pixels on the long side.
    const float w = static_cast<float>(d->grid.pixelWidth), h = static_cast<float>(d->grid.pixelHeight);
    // The short side keeps the proportions: 6000 x 4000 gives 256 x 171, and 4000 x 6000 gives 171
    // x 256. A square image takes the second branch and gives 256 x 256.
    platform::Size preview = w > h ? platform::Size{256, std::roundf(h / w * 256)}
                                   : platform::Size{std::roundf(w / h * 256), 256};
    auto rendered = fullImageRepForSize(preview);
    if (!rendered) return nullptr;
    // Renders come bottom row first, while the file and the returned preview are top row first.
    auto upright = Toolbox::flipImageRep(*rendered);
    if (!upright) return nullptr;
    platform::ImageDestinationOptions options;
    options.type = platform::ImageFileType::Jpeg;
    options.jpegQuality = 1.0;
    std::string error;
    // A failed write is only logged; the caller still gets the preview just rendered.
    if (!platform::writeImage(*upright, folder + "/thumbnail.jpg", options, &error))
        platform::log("Unable to write " + folder + "/thumbnail.jpg: " + error);
    return upright;
}

// Changes only the description in memory; the file follows when writeAlignmentToDisk next
// succeeds. The alignment is cleared last, so a refused size leaves both description and offsets
// untouched.
bool ImageSlicer::cropSlicesToSize(platform::Size size) {
    if (size == imageSize()) return false;
    Value d = slicerDescription();
    d.set("PixelWidth", truncToInt(size.width));
    d.set("PixelHeight", truncToInt(size.height));
    if (!setSlicerDescription(d)) return false;
    clearAlignment();
    return true;
}

// ---- Alignment offset ----

void ImageSlicer::setXOffset(int offset) {
    // exchange stores the new offset and fetches the old one in a single atomic step, so setting
    // the same value again does not cost a new render.
    if (xOffset_.exchange(offset) != offset) markImageRepAsUpdated();
}

void ImageSlicer::setYOffset(int offset) {
    if (yOffset_.exchange(offset) != offset) markImageRepAsUpdated();
}

// Goes through the virtual setters, so a subclass's overrides see the reset too.
void ImageSlicer::clearAlignment() {
    setXOffset(0);
    setYOffset(0);
}

Value ImageSlicer::alignmentDictio() const {
    return Value{{"Offset", pointValue({static_cast<double>(xOffset()), static_cast<double>(yOffset())})}};
}

// Bypasses the setters so that both offsets are in place before a single forceRefresh, which runs
// even when neither value changed.
void ImageSlicer::setAlignmentDictio(const Value& alignment) {
    auto offset = readPointValue(alignment["Offset"]).value_or(platform::Point{});
    xOffset_.store(truncToInt(offset.x));
    yOffset_.store(truncToInt(offset.y));
    forceRefresh();
}

// Writes the whole in-memory description, so an earlier crop reaches the disk along with the
// offsets. Memory is updated first and keeps the new offsets if the file write fails.
bool ImageSlicer::writeAlignmentToDisk() {
    const std::string folder = slicesPath();
    Value d = slicerDescription();
    if (folder.empty() || d.isNull()) return false;
    d.set("XOffset", xOffset());
    d.set("YOffset", yOffset());
    if (!setSlicerDescription(d)) return false;
    std::string error;
    if (!platform::writePlistFile(d, folder + "/info.plist", platform::PlistFormat::Xml, &error)) {
        platform::log("Unable to write " + folder + "/info.plist: " + error);
        return false;
    }
    return true;
}

// Only the offsets are taken over; the description in memory is not reloaded. An unreadable file
// leaves the current offsets alone.
void ImageSlicer::readAlignmentFromDisk() {
    auto read = readDescriptionFile(slicesPath() + "/info.plist");
    if (!read.ok()) return;
    setXOffset(static_cast<int>(read.value["XOffset"].toInt()));
    setYOffset(static_cast<int>(read.value["YOffset"].toInt()));
}

// Returns the same shape as alignmentDictio(), so another folder's alignment can be handed to
// setAlignmentDictio() without opening a store on it.
Value ImageSlicer::alignmentDictioFromPlistAtPath(const std::string& path) {
    auto read = readDescriptionFile(path);
    return Value{{"Offset", pointValue({static_cast<double>(read.value["XOffset"].toInt()),
                                        static_cast<double>(read.value["YOffset"].toInt())})}};
}

// ---- Output slots ----

void ImageSlicer::markImageRepAsUpdated() {
    for (auto& slot : slots_) slot.needsRefresh.store(true);
}

void ImageSlicer::forceRefreshForRefreshForType(int type) {
    if (validSlot(type)) slots_[type].needsRefresh.store(true);
}

// A pending curve rebuild outdates all slots at once. The range test must come before the array
// access; an invalid slot answers true.
bool ImageSlicer::needsRefreshForType(int type) const {
    return needCurveRebuild() || !validSlot(type) || slots_[type].needsRefresh.load();
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicer::imageRepForRectWithType(platform::Rect rect, int bitsPerSample,
                                                                              int type) {
    if (!validSlot(type)) return nullptr;
    // Lives until the render returns or throws, so the slot goes back to 0 either way. The slot's
    // refresh flag is left alone here, since a rectangle does not renew the whole image.
    CurrentSlot current(currentSlot_, type);
    return imageRepForRect(rect, bitsPerSample);
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicer::fullImageRepForSizeWithType(platform::Size size, int type) {
    if (!validSlot(type)) return nullptr;
    CurrentSlot current(currentSlot_, type);
    auto rep = fullImageRepForSize(size);
    // Reached only when the render did not throw; after an exception the slot stays flagged.
    slots_[type].needsRefresh.store(false);
    return rep;
}

platform::Size ImageSlicer::fullImageRepSizeForSize(platform::Size size) const {
    auto d = folderDescription();
    if (!d) return {};
    const float W = static_cast<float>(d->grid.pixelWidth), H = static_cast<float>(d->grid.pixelHeight);
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    // The tighter side decides, and capping at W and H keeps the scale at 1 or below. Fitting 6000
    // x 4000 into 1500 x 2000 compares 0.5 with 0.25 and gives 1500 x 1000; a box of 8000 x 8000
    // gives the full size.
    const float s = std::min(std::min(H, h) / H, std::min(W, w) / W);
    return {static_cast<double>(truncToInt(W * s)), static_cast<double>(truncToInt(H * s))};
}

// ---- Rendering: provided by subclasses ----

std::shared_ptr<platform::BitmapImageRep> ImageSlicer::fullImageFromSlices(bool) {
    mustOverride("- (NSImage*)fullImageFromSlices:(BOOL)autoCrop");
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicer::imageRepForRect(platform::Rect, int) {
    mustOverride("- (NSBitmapImageRep*)imageRepForRect:(NSRect)frame bitsPerSample:(int)bitsPerSample");
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicer::imageRepForRectBuffer(platform::Rect, int, void*) {
    mustOverride("- (NSBitmapImageRep*)imageRepForRect:(NSRect)frame bitsPerSample:(int)bitsPerSample buffer:(void*)buffer");
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicer::fullImageRepForSize(platform::Size) {
    mustOverride("- (NSBitmapImageRep*)fullImageRepForSize:(NSSize)size");
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicer::fullImageRepForSizeBuffer(platform::Size, void*) {
    mustOverride("- (NSBitmapImageRep*)fullImageRepForSize:(NSSize)size buffer:(void*)buffer");
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicer::fullImageRepForSizeBitsPerSampleBuffer(platform::Size, int,
                                                                                              void*) {
    mustOverride("- (NSBitmapImageRep*)fullImageRepForSize:(NSSize)size bitsPerSample:(int)bitsPerSample buffer:(void*)buffer");
}

namespace {
// Centres a square on a fractional point: in a 6000 x 4000 image, side 200 at (0.5, 0.25) starts
// at (2900, 900). The origin is not clamped, so (0, 0) gives (-100, -100) and the render must cope
// with areas outside the image. Without a description the image size counts as 0.
platform::Rect heartRect(const FolderDescription* d, int side, platform::Point p) {
    const double W = d ? d->grid.pixelWidth : 0, H = d ? d->grid.pixelHeight : 0;
    const int half = side / 2;
    return platform::makeRect(static_cast<double>(truncToInt(W * p.x - half)),
                              static_cast<double>(truncToInt(H * p.y - half)), side, side);
}
} // namespace

void ImageSlicer::buildHeartRVBBufferWithSideSizeAndPercentCenter(void* buffer, int side, platform::Point p) {
    setNeedCurveRebuild(true);
    // The local shared pointer keeps the grid alive while heartRect reads it through a raw
    // pointer.
    auto d = folderDescription();
    imageRepForRectBuffer(heartRect(d.get(), side, p), 8, buffer);
}

// Takes the centre in pixels, so it needs no description, and the origin keeps any fraction the
// centre has.
void ImageSlicer::buildHeartRVBBufferWithSideSizeAndCenter(void* buffer, int side, platform::Point c) {
    setNeedCurveRebuild(true);
    const int half = side / 2;
    imageRepForRectBuffer(platform::makeRect(c.x - half, c.y - half, side, side), 8, buffer);
}

std::shared_ptr<platform::BitmapImageRep> ImageSlicer::buildHeartImageWithLumFactor(float factor, int side,
                                                                                   platform::Point p) {
    // The heart preview changes the exposure alone: no slot is flagged and no change hook runs.
    bool changed = false;
    {
        // The lock ends with this block, before the render: reading the tone settings takes the
        // same non-recursive mutex. The new exposure stays in force after the call.
        std::lock_guard lock(toneMutex_);
        changed = tone_.exposure != factor;
        tone_.exposure = factor;
    }
    if (changed) setNeedCurveRebuild(true);
    auto d = folderDescription();
    auto rep = imageRepForRect(heartRect(d.get(), side, p), 8);
    // A copy, so the caller's picture stays as it is if a later render reuses the bitmap.
    return rep ? rep->copy() : nullptr;
}

// ---- The clients' dictionary ----

Value ImageSlicer::objectForKey(const std::string& key) const {
    std::lock_guard lock(userDictioMutex_);
    return userDictio_[key];
}

void ImageSlicer::setObjectForKey(const Value& object, const std::string& key) {
    std::lock_guard lock(userDictioMutex_);
    userDictio_.set(key, object);
}

// ---- Debugging dumps ----

void ImageSlicer::buidDebugTiffSlices() {
    const std::string folder = slicesPath();
    platform::log("Building debug tiles for slicer: " + folder);
    auto d = folderDescription();
    if (folder.empty() || !d) return;
    const int b = border();
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(folder, ec)) {
        // The luminance files drive the loop, so a tile without its ".l" file gets no dump. The
        // filter also skips the TIFF files that this loop itself adds to the folder while walking
        // it.
        if (file.path().extension() != ".l") continue;
        const std::string name = file.path().stem().string();
        const TileEntry* tile = nullptr;
        for (const auto& t : d->tiles)
            if (t.key == name) tile = &t;
        // A plane file that the description does not list has no known dimensions, so it is passed
        // over.
        if (!tile) continue;
        const std::size_t area = tile->planeArea(b);
        // Stored planes include the border on both sides: a 512 x 512 tile with border 10 is
        // dumped as 532 x 532.
        const platform::Size size{static_cast<double>(tile->sliceWidth + 2 * b),
                                  static_cast<double>(tile->sliceHeight + 2 * b)};
        const std::string base = folder + "/" + name;
        // Luminance has two bytes per sample, hence twice the area; the colour planes below have
        // one.
        if (auto l = Compress::planeWithContentsOfCompressedFile(base + ".l", 2 * area))
            ImageBufferDebug::writeBlackAndWhite16BitsImageBuffer(reinterpret_cast<const std::uint16_t*>(l->data()),
                                                                  size, base + "_l.tiff");
        // Starts at 1 because index 0 is the luminance, already written. A tile may lack a colour
        // plane, and that one is skipped.
        for (int k = 1; k < 4; ++k) {
            const std::string ext = kPlaneExtensions[k];
            if (auto plane = Compress::planeWithContentsOfCompressedFile(base + "." + ext, area))
                ImageBufferDebug::writeBlackAndWhite8bitsImageBuffer(plane->data(), size, base + "_" + ext + ".tiff");
        }
    }
}

void ImageSlicer::deleteDebugTiffSlices() {
    const std::string folder = slicesPath();
    platform::log("Deleting debug tiles for slicer: " + folder);
    if (folder.empty()) return;
    std::error_code ec;
    // Paths are collected first and removed afterwards, so the directory does not change under the
    // iterator. The test is the extension alone: any regular ".tiff" file in the folder goes, not
    // just names the dump would produce.
    std::vector<fs::path> doomed;
    for (const auto& file : fs::directory_iterator(folder, ec))
        if (file.path().extension() == ".tiff" && file.is_regular_file(ec)) doomed.push_back(file.path());
    for (const auto& path : doomed) fs::remove(path, ec);
}

} // namespace tonkara
