// The projection's mappings: building the forward and inverse coefficients from the alignment,
// projecting points through the current slot, the point and box helpers and the tile visibility
// test. Single precision except where noted.
#include "app/classes/imaging/ImageSlicerProjection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonkara {

using platform::Point;
using platform::Rect;

namespace {

constexpr double kDegreesToRadians = 0.017453292519943;
// Starting value for the minimum search, negated for the maximum. Four NaN corners leave it
// untouched, giving origin 1000000 and size -2000000, which the visibility test rejects.
constexpr float kBoxStart = 1000000.0f;

// Returned when there is no mapping. NaN fails ordered comparisons, so a caller's range check on
// the result fails too.
constexpr Point kNoPoint{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};

// Four points into a new list (nullptr when it cannot be had).
PointList* listOf(const std::array<Point, 4>& points) {
    PointList* list = pointListCreate(4);
    // Order is kept because the solver pairs the two lists by index.
    for (const Point& p : points) pointListAppend(list, static_cast<float>(p.x), static_cast<float>(p.y));
    return list;
}

} // namespace

// A rotationCenter of 1 asks for the point where the diagonals of the aligned corners meet; other
// values, and diagonals that don't meet, give the image centre. With corners (0, 0), (100, 0),
// (100, 50) and (0, 50) the slopes are 0.5 and -0.5 and the intercepts 0 and 50, so cx = 50 / 1 =
// 50 and cy = 25.
Point ImageSlicerProjection::rotationCentreOf(const ProjectionAlignment& a, platform::Size size) {
    if (a.rotationCenter == 1) {
        const Point ul = a.upLeftCorner, ur = a.upRightCorner, br = a.bottomRightCorner, bl = a.bottomLeftCorner;
        // The diagonals' intersection through their slopes and intercepts.
        const float m1 = static_cast<float>((br.y - ul.y) / (br.x - ul.x));
        const float b1 = static_cast<float>(ul.y - m1 * ul.x);
        const float m2 = static_cast<float>((ur.y - bl.y) / (ur.x - bl.x));
        const float b2 = static_cast<float>(bl.y - m2 * bl.x);
        const float cx = (b2 - b1) / (m1 - m2);
        const float cy = m1 * cx + b1;
        // Division by zero above yields infinity or NaN rather than trapping, so this one test
        // catches both vertical and parallel diagonals.
        if (std::isfinite(cx) && std::isfinite(cy)) return {cx, cy};
        // A vertical diagonal has no slope but still meets the other one.
        const double d1x = br.x - ul.x, d1y = br.y - ul.y, d2x = ur.x - bl.x, d2y = ur.y - bl.y;
        // Cross product of the diagonals, zero when they are parallel or collapsed; t is the
        // fraction of the way from upper left to bottom right. For (50, 0) to (50, 100) crossed by
        // (0, 50) to (100, 50), det is -10000 and t is 0.5, giving (50, 50).
        const double det = d1x * d2y - d1y * d2x;
        if (det != 0 && std::isfinite(det)) {
            const double t = ((bl.x - ul.x) * d2y - (bl.y - ul.y) * d2x) / det;
            const float x = static_cast<float>(ul.x + t * d1x), y = static_cast<float>(ul.y + t * d1y);
            if (std::isfinite(x) && std::isfinite(y)) return {x, y};
        }
        // Parallel or collapsed diagonals (a fresh projection has all corners at (0, 0)): the image
        // centre, so that no undefined centre reaches a mapping.
    }
    const double w = std::isfinite(size.width) ? std::trunc(size.width) : 0;
    const double h = std::isfinite(size.height) ? std::trunc(size.height) : 0;
    // Integer halving: a width of 101 gives 50, not 50.5. Non-finite sizes became 0 above because
    // converting them to an integer is undefined.
    return {static_cast<double>(static_cast<long long>(w) / 2), static_cast<double>(static_cast<long long>(h) / 2)};
}

// Filled by position, bottom right before bottom left. Swapping two corners would still compile.
ProjectionAlignment ImageSlicerProjection::alignment() const {
    return {xOffset(),        yOffset(),           rotation(),        zoom(),          upLeftCorner(),
            upRightCorner(), bottomRightCorner(), bottomLeftCorner(), rotationCenter()};
}

// Counterpart of alignment(): a field added there needs its setter here, or copying an alignment
// drops it.
void ImageSlicerProjection::setAlignment(const ProjectionAlignment& a) {
    setXOffset(a.xOffset);
    setYOffset(a.yOffset);
    setRotation(a.rotation);
    setZoom(a.zoom);
    setUpLeftCorner(a.upLeftCorner);
    setUpRightCorner(a.upRightCorner);
    setBottomLeftCorner(a.bottomLeftCorner);
    setBottomRightCorner(a.bottomRightCorner);
    setRotationCenter(a.rotationCenter);
}

// Writes only to the caller's two optionals, not to the current slot, which lets tile extraction
// call it from several threads.
bool ImageSlicerProjection::projectionCoeffsWithScaleFactor(float s, Point origin,
                                                            std::optional<PerspectiveCoefficients>& cprj,
                                                            std::optional<PerspectiveCoefficients>& cunprj) const {
    return projectionCoeffsForAlignment(alignment(), imageSize(), s, origin, cprj, cunprj);
}

// Finds where the alignment sends the four image corners, then solves the perspective through
// those pairs. The sources stay in full-size image pixels while the destinations are scaled by s,
// so s sizes the output; origin becomes the output's (0, 0). On return both mappings are set or
// neither is.
bool ImageSlicerProjection::projectionCoeffsForAlignment(const ProjectionAlignment& a, platform::Size size, float s,
                                                         Point origin, std::optional<PerspectiveCoefficients>& cprj,
                                                         std::optional<PerspectiveCoefficients>& cunprj) {
    cprj.reset();
    cunprj.reset();
    const double W = std::isfinite(size.width) ? std::trunc(size.width) : 0;
    const double H = std::isfinite(size.height) ? std::trunc(size.height) : 0;
    const float ox = static_cast<float>(a.xOffset) * s;
    const float oy = static_cast<float>(a.yOffset) * s;
    const double z = a.zoom;
    // Divided by the zoom because the zoom step multiplies it back: at zoom 2 an origin of 100 is
    // subtracted as 50 and ends up as 100.
    const Point shiftedOrigin{origin.x / z, origin.y / z};
    const Point unscaled = rotationCentreOf(a, size);
    const Point c{static_cast<float>(unscaled.x) * s, static_cast<float>(unscaled.y) * s};
    // The centre moved by the offset, about which the zoom acts.
    const Point moved{c.x + ox, c.y - oy};
    // rotatePoint turns +x towards +y for positive degrees; negated, a positive rotation turns +x
    // towards -y, the direction a positive y offset also moves.
    const float angle = -a.rotation;

    // Must run in the same order as the sources below, which differs from the order in
    // alignment().
    const std::array<Point, 4> corners{a.upLeftCorner, a.bottomLeftCorner, a.bottomRightCorner, a.upRightCorner};
    std::array<Point, 4> destinations;
    for (int k = 0; k < 4; ++k) {
        const Point scaled{corners[k].x * s, corners[k].y * s};
        const Point turned = rotatePoint(scaled, angle, Point{ox, oy}, c, shiftedOrigin);
        // With centre 50, offset 10 and zoom 2, an unrotated corner at 0 arrives as 10, the moved
        // centre is 60, and the result is (10 - 60) * 2 + 60 = -40.
        const double x = (turned.x - moved.x) * z + moved.x;
        const double y = (turned.y - moved.y) * z + moved.y;
        destinations[k] = {static_cast<float>(x), static_cast<float>(y)};
    }
    const std::array<Point, 4> sources{Point{0, 0}, Point{0, H}, Point{W, H}, Point{W, 0}};

    PointList* from = listOf(sources);
    PointList* to = listOf(destinations);
    // Zero means success. The inverse is solved on its own with the lists swapped, not by
    // inverting the forward coefficients.
    const bool made = from && to && perspectiveCoefficients(from, to, cprj) == 0 &&
                      perspectiveCoefficients(to, from, cunprj) == 0;
    pointListRelease(&from);
    pointListRelease(&to);
    // The second solve can fail after the first has filled cprj, so both are cleared.
    if (!made) {
        cprj.reset();
        cunprj.reset();
    }
    return made;
}

// Gives what the current slot holds without building it, so it may be empty.
std::optional<PerspectiveCoefficients> ImageSlicerProjection::cprj() { return destImageRepStruct().cprj; }

std::optional<PerspectiveCoefficients> ImageSlicerProjection::cunprj() { return destImageRepStruct().cunprj; }

// Builds the slot's mappings on first use at scale 1 and origin (0, 0), but uses existing ones as
// they are: after a region render, results are relative to that region's origin. It may write to
// the slot, unlike the const coefficient methods.
Point ImageSlicerProjection::project(Point p) {
    DestImageRepStruct& slot = destImageRepStruct();
    if (!slot.cprj) projectionCoeffsWithScaleFactor(1.0f, Point{}, slot.cprj, slot.cunprj);
    return slot.cprj ? applyPerspective(*slot.cprj, p) : kNoPoint;
}

// Tests the inverse alone but rebuilds both directions, keeping the pair from one alignment.
Point ImageSlicerProjection::unproject(Point p) {
    DestImageRepStruct& slot = destImageRepStruct();
    if (!slot.cunprj) projectionCoeffsWithScaleFactor(1.0f, Point{}, slot.cprj, slot.cunprj);
    return slot.cunprj ? applyPerspective(*slot.cunprj, p) : kNoPoint;
}

// Leaves slot 0 current whatever was selected before, so a caller working in another slot must
// select it again. A type out of range changes nothing.
Point ImageSlicerProjection::projectWithType(Point p, int type) {
    if (type < 0 || type >= destImageRepCount) return kNoPoint;
    setCurrentDestImageRepIndex(type);
    const Point projected = project(p);
    setCurrentDestImageRepIndex(0);
    return projected;
}

// Turns p about c, then adds o.x but subtracts o.y, and subtracts g on both axes. With c and g at
// zero, (10, 0) turned by 90 degrees is (0, 10), and o = (3, 4) makes it (3, 6).
Point ImageSlicerProjection::rotatePoint(Point p, float degrees, Point o, Point c, Point g) {
    const double theta = degrees * kDegreesToRadians;
    const float co = static_cast<float>(std::cos(theta));
    const float si = static_cast<float>(std::sin(theta));
    const float cx = static_cast<float>(c.x), cy = static_cast<float>(c.y);
    const float dx = static_cast<float>(p.x) - cx;
    const float dy = static_cast<float>(p.y) - cy;
    const float x = dx * co + cx - dy * si;
    const float y = dx * si + cy + dy * co;
    return {static_cast<float>(x + o.x - g.x), static_cast<float>(y - o.y - g.y)};
}

Rect ImageSlicerProjection::boundBoxForSize(platform::Size size, float degrees, Point o, Point c,
                                            std::array<Point, 4>* cornersOut, Point* centerOut) {
    const std::array<Point, 4> rectangle{Point{0, 0}, Point{0, size.height}, Point{size.width, size.height},
                                         Point{size.width, 0}};
    std::array<Point, 4> corners;
    double sumX = 0, sumY = 0;
    for (int k = 0; k < 4; ++k) {
        // The offset is applied afterwards because here it is subtracted on both axes, whereas
        // rotatePoint would add its x.
        const Point turned = rotatePoint(rectangle[k], degrees, Point{}, c, Point{});
        corners[k] = {static_cast<float>(turned.x - o.x), static_cast<float>(turned.y - o.y)};
        sumX += corners[k].x;
        sumY += corners[k].y;
    }
    if (cornersOut) *cornersOut = corners;
    if (centerOut) *centerOut = {sumX / 4, sumY / 4};
    return boundingBoxForCorners(corners);
}

// A NaN coordinate fails both comparisons and is skipped. The size is the plain difference of the
// extremes, with no extra pixel.
Rect ImageSlicerProjection::boundingBoxForCorners(const std::array<Point, 4>& corners) {
    float minX = kBoxStart, minY = kBoxStart, maxX = -kBoxStart, maxY = -kBoxStart;
    for (const Point& p : corners) {
        const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
    }
    const float w = maxX - minX, h = maxY - minY;
    return platform::makeRect(static_cast<double>(minX), static_cast<double>(minY), static_cast<double>(w),
                              static_cast<double>(h));
}

// Uses only the frame's size; its origin must already be part of c. Projects the tile without its
// border and asks whether the box, grown by a pixel, overlaps the frame on both axes.
bool ImageSlicerProjection::isTileVisibleForFrameWithCoefs(const TileEntry& tile, Rect frame,
                                                           const PerspectiveCoefficients& c) const {
    const double fw = frame.size.width, fh = frame.size.height;
    // A NaN length would fail the clipping test in span and let tiles beyond the frame pass.
    if (fw == 0 || fh == 0 || std::isnan(fw) || std::isnan(fh)) return false;
    const platform::Size slice = sliceSize();
    const double x0 = std::trunc(tile.sliceX * slice.width);
    const double y0 = std::trunc(tile.sliceY * slice.height);
    // The origin comes from the nominal tile size, the far corner from the tile's own size, which
    // may differ.
    const double x1 = x0 + tile.sliceWidth, y1 = y0 + tile.sliceHeight;
    const Rect box = boundingBoxForCorners({applyPerspective(c, {x0, y0}), applyPerspective(c, {x0, y1}),
                                            applyPerspective(c, {x1, y1}), applyPerspective(c, {x1, y0})});
    // Kept in double: far-off or infinite positions must compare, not overflow an int.
    auto span = [](double start, double length, double frameLength) {
        // In a frame of 120, a box of length 50 starting at 119 gives low 118 and high 119, so it
        // is visible; starting at 120 both are 119 and it is not. On the other side, a start of
        // -50 gives high 1 and passes, while -51 gives 0 and fails.
        double low = std::round(start) - 1;
        double high = std::trunc(std::round(length) + low + 2);
        if (high >= frameLength) high = std::trunc(frameLength - 1);
        low = std::max(low, 0.0);
        return high - low > 0;
    };
    return span(box.origin.x, box.size.width, fw) && span(box.origin.y, box.size.height, fh);
}

// Doesn't build the mapping: until the slot has coefficients, each tile counts as invisible, so
// they must be computed first.
bool ImageSlicerProjection::isTileVisibleForFrame(const TileEntry& tile, Rect frame) {
    const DestImageRepStruct& slot = destImageRepStruct();
    return slot.cprj && isTileVisibleForFrameWithCoefs(tile, frame, *slot.cprj);
}

} // namespace tonkara
