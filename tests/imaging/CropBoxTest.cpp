// The automatic crop box: shortcuts, rotated outlines, the adjusted-size cache, the bounding and
// inner boxes, and the cropped full-resolution render.
#include "ImagingTestSupport.h"

#include "app/classes/imaging/ImageSlicerProjection.h"

#include <cmath>

namespace tonkara {
namespace {

using platform::Point;
using platform::Rect;
using platform::Value;

// Builds a projection from a description alone, with no folder and no "Slices", so the tests using
// it exercise geometry and not pixels. The alignment is cleared last, after the description is in
// place. The check on setSlicerDescription is an EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::shared_ptr<ImageSlicerProjection> unaligned(int w, int h) {
    auto p = ImageSlicerProjection::make();
    Value d = Value::dictionary();
    d.set("PixelWidth", w);
    d.set("PixelHeight", h);
    d.set("SliceWidth", 256);
    d.set("SliceHeight", 256);
    d.set("Border", 10);
    EXPECT_TRUE(p->setSlicerDescription(d));
    p->clearAlignment();
    return p;
}

// The image outline through the full-resolution mapping: (0, 0), (0, H), (W, H), (W, 0).
std::array<Point, 4> outline(const ImageSlicerProjection& p) {
    std::optional<PerspectiveCoefficients> cprj, cunprj;
    EXPECT_TRUE(p.projectionCoeffsWithScaleFactor(1.0f, {}, cprj, cunprj));
    const auto s = p.imageSize();
    std::array<Point, 4> out;
    // The corners go round the perimeter, so neighbouring entries form an edge, as strictlyInside
    // needs. The cache test below lists its corners in the same order.
    const std::array<Point, 4> in{Point{0, 0}, Point{0, s.height}, Point{s.width, s.height}, Point{s.width, 0}};
    for (int k = 0; k < 4; ++k) out[k] = applyPerspective(*cprj, in[k]);
    return out;
}

// Strictly inside a convex outline, whichever way round it turns.
bool strictlyInside(const std::array<Point, 4>& q, Point p) {
    // The sign of the cross product tells on which side of an edge the point lies; an inner point
    // has the same side for all four edges. For the square (0,0), (0,10), (10,10), (10,0) and the
    // point (5,5), the first edge gives 0*5 - 10*5 = -50, and the others are negative too. Here 0
    // means that no edge has been looked at yet.
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const Point a = q[i], b = q[(i + 1) % 4];
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        // A zero cross product puts the point on the line of an edge, which does not count as
        // inside: (0,5) in that square gives 0 and is refused.
        if (s == 0 || (sign && s != sign)) return false;
        sign = s;
    }
    return true;
}

TEST(CropBoxTest, PureShiftsAtFullResolutionNeedNoSearch) {
    auto p = unaligned(4000, 3000);
    EXPECT_EQ(p->croppingBoxForRealSize(true), (Rect{{0, 0}, {4000, 3000}}));
    p->setXOffset(10);
    p->setYOffset(5);
    // The shift moves only the origin, and y changes sign: offsets of 10 and 5 give (10, -5).
    EXPECT_EQ(p->croppingBoxForRealSize(true), (Rect{{10, -5}, {4000, 3000}}));
}

// Includes outlines whose many candidates of nearly equal area broke the old comparison.
TEST(CropBoxTest, RotatedOutlinesGiveTheAspectRatioStrictlyInside) {
    struct Case { int w, h; float degrees; };
    for (const Case c : {Case{400, 300, 5}, Case{300, 300, 45}, Case{640, 360, -12.5f}, Case{500, 350, 30},
                         Case{257, 171, 0.3f}}) {
        auto p = unaligned(c.w, c.h);
        p->setRotation(c.degrees);
        const Rect box = p->croppingBoxForRealSize(true);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.degrees);
        ASSERT_GT(box.size.width, 0) << what;
        ASSERT_GT(box.size.height, 0) << what;
        const float aspect = static_cast<float>(c.w) / static_cast<float>(c.h);
        // Both ratios are cut to hundredths before they are compared, so a box may be slightly
        // off: 400 x 300 gives 133, which accepts box ratios from 1.33 up to just under 1.34.
        EXPECT_EQ(std::trunc(100.0f * static_cast<float>(box.size.width / box.size.height)), std::trunc(aspect / 0.01f))
            << what;
        const auto q = outline(*p);
        const double x0 = box.origin.x, y0 = box.origin.y, x1 = x0 + box.size.width, y1 = y0 + box.size.height;
        // Each corner is moved one unit inwards first, because the box may touch the outline and
        // strictlyInside refuses contact.
        for (Point corner : {Point{x0 + 1, y0 + 1}, Point{x0 + 1, y1 - 1}, Point{x1 - 1, y1 - 1}, Point{x1 - 1, y0 + 1}})
            EXPECT_TRUE(strictlyInside(q, corner)) << what << ": " << corner.x << "," << corner.y;
        // Not a sliver: a small turn keeps most of the picture.
        if (std::fabs(c.degrees) <= 5) EXPECT_GT(box.size.width * box.size.height, 0.6 * c.w * c.h) << what;
        EXPECT_EQ(p->croppingBoxForRealSize(true), box) << what << ": the same answer twice";
    }
}

// With both right corners at x = 5 the outline is a strip 5 wide and 300 high. A 4:3 box in it
// could be at most 5 x 3.75, and the expected answer is the zero rectangle instead of such a
// sliver.
TEST(CropBoxTest, AnOutlineWithoutRoomGivesTheZeroRectangle) {
    auto p = unaligned(400, 300);
    p->setUpRightCorner({5, 0});
    p->setBottomRightCorner({5, 300});
    EXPECT_EQ(p->croppingBoxForRealSize(true), Rect{});
}

TEST(CropBoxTest, TheAdjustedSizeBoxIsReusedUntilACornerMoves) {
    auto p = unaligned(400, 300);
    p->setRotation(3);
    const Rect first = p->croppingBoxForRealSize(false);
    ASSERT_GT(first.size.width, 0);
    const std::array<Point, 4> corners{p->project({0, 0}), p->project({0, 300}), p->project({400, 300}),
                                       p->project({400, 0})};
    // Despite its name, the method answers true when the given corners match those stored with the
    // cached box, and false once one has moved.
    EXPECT_TRUE(p->cornerDidChangedForRealSize(false, corners));
    // A marker in the cache shows that the next call does not search.
    const Rect marker{{1, 2}, {3, 4}};
    p->saveCroppingBox(marker, false, corners);
    EXPECT_EQ(p->croppingBoxForRealSize(false), marker);
    auto moved = corners;
    moved[2].x += 0.001;
    EXPECT_FALSE(p->cornerDidChangedForRealSize(false, moved));
    // The marker is now stored under corners that are not the projection's own. The next call must
    // notice the mismatch, search again and find the first box, which then replaces the marker in
    // the cache.
    p->saveCroppingBox(marker, false, moved);
    EXPECT_EQ(p->croppingBoxForRealSize(false), first);
    EXPECT_EQ(p->cachedCroppingBoxForRealSize(false), first);
}

TEST(CropBoxTest, BoundingAndInnerBoxes) {
    auto p = unaligned(400, 300);
    std::array<Point, 4> corners;
    EXPECT_EQ(p->boundingBox(&corners), (Rect{{0, 0}, {400, 300}}));
    EXPECT_EQ(corners[2], (Point{400, 300}));
    EXPECT_EQ(p->innerBox(nullptr, true), (Rect{{0, 0}, {400, 300}}));

    auto square = unaligned(300, 300);
    square->setRotation(45);
    const auto q = outline(*square);
    const Rect bounds = square->boundingBox(nullptr);
    double minX = 1e9, maxX = -1e9;
    for (const Point& c : q) minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
    // The bounds are checked against the extremes of the separately mapped outline, then against
    // the diagonal of the square, 300 * 1.41421 = 424.26, with a wider tolerance.
    EXPECT_NEAR(bounds.origin.x, minX, 1e-3);
    EXPECT_NEAR(bounds.size.width, maxX - minX, 1e-3);
    EXPECT_NEAR(bounds.size.width, 300 * std::sqrt(2.0), 0.05);
    const Rect inner = square->innerBox(nullptr, true);
    // The turned square has two corners at its centre x and two at its centre y, and the inner box
    // shrinks to nothing although a smaller box would fit. So innerBox is not a search for the
    // largest rectangle inside the outline.
    EXPECT_NEAR(inner.size.width, 0, 1e-3);
    EXPECT_NEAR(inner.size.height, 0, 1e-3);

    std::array<Point, 4> cropCorners, intersections;
    std::vector<std::array<double, 4>> colours;
    // With no place to store corners, intersections or colours, the call gives the zero rectangle
    // even for a whole, unaligned picture.
    EXPECT_EQ(p->croppingBox(nullptr, nullptr, nullptr, true), Rect{});
    const Rect box = p->croppingBox(&cropCorners, &intersections, &colours, true);
    EXPECT_EQ(cropCorners[2], (Point{box.size.width, box.size.height}));
    EXPECT_EQ(intersections, cropCorners);
    ASSERT_EQ(colours.size(), 4u);
    EXPECT_EQ(colours[3], (std::array<double, 4>{1, 1, 0, 1}));
}

TEST(CropBoxTest, CroppedRendersRoundInwardsAndStayOnThePicture) {
    test::TempFolder temp;
    const std::string folder = temp.sub("photo");
    test::writeImageFolder(*test::makePicture(160, 90, [](int x, int y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7};
    }), folder);
    auto p = ImageSlicerProjection::imageSlicerAtPath(folder);
    struct Case { Rect crop; int bits, w, h; };
    // The first crop spans x from -5.5 to 95.2 and y from 3.2 to 54.1. Cut to the picture and
    // rounded inwards this is 0 to 95 and 4 to 54, so 95 x 50. An empty crop means the whole
    // picture, and the third one is cut at 160 x 90, leaving 20 x 10.
    for (const Case c : {Case{{{-5.5, 3.2}, {100.7, 50.9}}, 8, 95, 50}, Case{{}, 16, 160, 90},
                         Case{{{140, 80}, {100, 50}}, 8, 20, 10}}) {
        p->lock();
        auto image = p->fullImageWithCrop(c.crop, c.bits);
        // Unlocked before the checks, since a failing ASSERT returns from the test at once and
        // would leave the store locked.
        p->unlock();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelsWide(), c.w);
        EXPECT_EQ(image->pixelsHigh(), c.h);
        EXPECT_EQ(image->bitsPerSample(), c.bits);
    }
    EXPECT_FALSE(p->fullImageWithCrop({{170, 0}, {10, 10}}, 8)) << "a crop beside the picture";
    EXPECT_FALSE(ImageSlicerProjection::make()->fullImageWithCrop({}, 8)) << "an empty image";
}

} // namespace
} // namespace tonkara
