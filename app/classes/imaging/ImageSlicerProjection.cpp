// The alignment state of a projection: its fields, setters, the alignment dictionary, the alignment
// keys of "info.plist" and the projected-plane caches. The mappings built from it are in
// ImageSlicerProjectionMapping.cpp.
#include "app/classes/imaging/ImageSlicerProjection.h"

#include "app/classes/imaging/PointValue.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <limits>

namespace tonkara {

using platform::Point;
using platform::Value;

namespace {

// Keeps a projection's rotation, zoom and four corners in step between the object, the alignment
// dictionary and "info.plist", and frees the projected planes of the output slots. Reading runs
// through the setters, which mark the image as updated only when a value really changes. Corners
// travel as arrays in one fixed order, up-left, up-right, bottom-right, bottom-left, and the key
// table, the default rectangle and the setters must all agree on it. Most operations extend a
// base-class one, and where that call stands in the sequence matters.
constexpr const char* kCornerKeys[4] = {"UpLeftCorner", "UpRightCorner", "BottomRightCorner", "BottomLeftCorner"};

// Converting an out-of-range double to int is undefined in C++, so NaN becomes 0 and large values
// stop at the int limits; 3000.7 gives 3000 and -2.5 gives -2.
int truncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace

// ---- Opening and the stored keys ----

bool ImageSlicerProjection::openFolder(const std::string& folder) {
    // The base goes first because the stored keys come from the description and the default
    // corners from the image size. The alignment is applied whenever a description is present,
    // even if opening answered false.
    const bool opened = ImageSlicer::openFolder(folder);
    if (hasDescription()) applyStoredAlignment(slicerDescription());
    return opened;
}

std::optional<Point> ImageSlicerProjection::readValueFromDictionary(const Value& dictionary) {
    return readPointValue(dictionary);
}

// Every field is written, so a key missing from the description resets its value to the default
// instead of keeping the current one.
void ImageSlicerProjection::applyStoredAlignment(const Value& d) {
    setRotation(d["Rotation"].toFloat(0));
    setZoom(d["Zoom"].toFloat(1));
    const auto rectangle = imageRectangleCorners();
    std::array<Point, 4> corners;
    for (int k = 0; k < 4; ++k) {
        // An absent corner is the image's own; one stored in another form reads as (0, 0).
        corners[k] = d.contains(kCornerKeys[k]) ? readValueFromDictionary(d[kCornerKeys[k]]).value_or(Point{})
                                                : rectangle[k];
    }
    setCorners(corners);
}

void ImageSlicerProjection::readAlignmentFromDisk() {
    const std::string plist = slicesPath() + "/info.plist";
    auto read = readDescriptionFile(plist);
    // A file that cannot be read leaves the current alignment untouched.
    if (!read.ok()) {
        platform::log("Unable to read the alignment of " + plist + ": " + read.error);
        return;
    }
    applyStoredAlignment(read.value);
}

Value ImageSlicerProjection::alignmentDictioFromPlistAtPath(const std::string& path) {
    Value alignment = ImageSlicer::alignmentDictioFromPlistAtPath(path);
    auto read = readDescriptionFile(path);
    if (!read.ok()) return alignment;
    // Keys are copied as stored and only when present, with no defaults filled in;
    // setAlignmentDictio supplies those when the dictionary is applied.
    for (const char* key : {"Rotation", "Zoom"})
        if (read.value.contains(key)) alignment.set(key, read.value[key]);
    for (const char* key : kCornerKeys)
        if (read.value.contains(key)) alignment.set(key, read.value[key]);
    return alignment;
}

bool ImageSlicerProjection::writeAlignmentToDisk() {
    if (!ImageSlicer::writeAlignmentToDisk()) return false;
    // The description is fetched after the base call, so anything that call stored in it is kept
    // in the file written below.
    Value d = slicerDescription();
    addAlignmentKeys(d);
    if (!setSlicerDescription(d)) return false;
    const std::string plist = slicesPath() + "/info.plist";
    std::string error;
    // By now the description in memory has taken the new keys, so a failed write leaves it ahead
    // of the file.
    if (!platform::writePlistFile(d, plist, platform::PlistFormat::Xml, &error)) {
        platform::log("Unable to write " + plist + ": " + error);
        return false;
    }
    return true;
}

// ---- The alignment dictionary ----

void ImageSlicerProjection::addAlignmentKeys(Value& d) const {
    d.set("Rotation", rotation());
    d.set("Zoom", zoom());
    d.set(kCornerKeys[0], pointValue(upLeftCorner()));
    d.set(kCornerKeys[1], pointValue(upRightCorner()));
    d.set(kCornerKeys[2], pointValue(bottomRightCorner()));
    d.set(kCornerKeys[3], pointValue(bottomLeftCorner()));
}

Value ImageSlicerProjection::alignmentDictio() const {
    Value alignment = ImageSlicer::alignmentDictio();
    addAlignmentKeys(alignment);
    return alignment;
}

// Unlike applyStoredAlignment, a corner that is present but unreadable falls back to the image's
// own corner, not to (0, 0). For a 3000 x 2000 image an unreadable "BottomRightCorner" becomes
// (3000, 2000).
void ImageSlicerProjection::setAlignmentDictio(const Value& alignment) {
    ImageSlicer::setAlignmentDictio(alignment);
    setRotation(alignment["Rotation"].toFloat(0));
    setZoom(alignment["Zoom"].toFloat(1));
    const auto rectangle = imageRectangleCorners();
    std::array<Point, 4> corners;
    for (int k = 0; k < 4; ++k) corners[k] = readPointValue(alignment[kCornerKeys[k]]).value_or(rectangle[k]);
    setCorners(corners);
}

void ImageSlicerProjection::clearAlignment() {
    ImageSlicer::clearAlignment();
    setRotation(0);
    setZoom(1);
    setCorners(imageRectangleCorners());
}

// Fractions of the size are dropped: 4000.6 x 3000 gives (0, 0), (4000, 0), (4000, 3000) and (0,
// 3000).
std::array<Point, 4> ImageSlicerProjection::imageRectangleCorners() const {
    const platform::Size size = imageSize();
    const double W = truncToInt(size.width), H = truncToInt(size.height);
    return {Point{0, 0}, Point{W, 0}, Point{W, H}, Point{0, H}};
}

// ---- Setters ----

void ImageSlicerProjection::setRotation(float degrees) {
    // The exchange stores the new value and answers the old one in a single atomic step, so
    // setting the same angle again triggers no new render.
    if (rotation_.exchange(degrees) != degrees) markImageRepAsUpdated();
}

void ImageSlicerProjection::setZoom(float zoom) {
    if (zoom_.exchange(zoom) != zoom) markImageRepAsUpdated();
}

void ImageSlicerProjection::setCorner(Point& corner, Point p) {
    // Each corner is compared by itself, so setCorners may mark the image up to four times, or not
    // at all when nothing moved.
    if (corner == p) return;
    corner = p;
    markImageRepAsUpdated();
}

void ImageSlicerProjection::setUpLeftCorner(Point p) { setCorner(upLeftCorner_, p); }
void ImageSlicerProjection::setUpRightCorner(Point p) { setCorner(upRightCorner_, p); }
void ImageSlicerProjection::setBottomRightCorner(Point p) { setCorner(bottomRightCorner_, p); }
void ImageSlicerProjection::setBottomLeftCorner(Point p) { setCorner(bottomLeftCorner_, p); }

void ImageSlicerProjection::setCorners(const std::array<Point, 4>& corners) {
    setUpLeftCorner(corners[0]);
    setUpRightCorner(corners[1]);
    setBottomRightCorner(corners[2]);
    setBottomLeftCorner(corners[3]);
}

void ImageSlicerProjection::setTilesDebugMode(bool on) {
    if (tilesDebugMode_.exchange(on) == on) return;
    // The curve flag is raised before the image is marked, so a render answering the mark already
    // finds it set.
    setNeedCurveRebuild(true);
    markImageRepAsUpdated();
}

void ImageSlicerProjection::setFastDisplayMode(bool on) {
    if (fastDisplayMode_.exchange(on) != on) markImageRepAsUpdated();
}

// ---- Caches ----

void ImageSlicerProjection::freeProjectionBufferCache(DestImageRepStruct& slot) {
    slot.lProjectionBufferCache = {};
    slot.rProjectionBufferCache = {};
    slot.gProjectionBufferCache = {};
    slot.bProjectionBufferCache = {};
    // The size is reset along with the planes so that it never describes planes that are gone.
    slot.projectionBufferSize = {};
}

// Frees the current slot only; cleanCache goes through all of them.
void ImageSlicerProjection::freeProjectionBufferCache() { freeProjectionBufferCache(destImageRepStruct()); }

void ImageSlicerProjection::setFullBufferCache(bool keep) {
    std::lock_guard lock(cacheLock());
    // An unchanged flag must end here, or the steps below would wipe the slot's mapping and cost a
    // full resample for nothing.
    if (keep == fullBufferCache()) return;
    if (!keep) freeProjectionBufferCache();
    markImageRepAsUpdated();
    // A changed mapping makes the next render resample instead of re-toning.
    DestImageRepStruct& slot = destImageRepStruct();
    if (slot.cprj) slot.cprj->fill(0);
    if (slot.cunprj) slot.cunprj->fill(0);
    // The base call comes last because it stores the flag compared above; it takes the cache lock
    // again, which works because that lock is recursive.
    ImageSlicer::setFullBufferCache(keep);
}

void ImageSlicerProjection::cleanCache() {
    {
        std::lock_guard lock(cacheLock());
        // Every slot is freed, not just the current one, and slot 0 becomes current before the
        // base resets the slots' images and marks the store as updated.
        for (int k = 0; k < destImageRepCount; ++k) freeProjectionBufferCache(tabDestImageRepStruct(k));
        setCurrentDestImageRepIndex(0);
    }
    ImageSlicer::cleanCache();
}

} // namespace tonkara
