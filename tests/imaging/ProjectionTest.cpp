// The projection: mappings built from offset, rotation, zoom and corners; the rotation centre; tile
// visibility; the setters' slot marking; the caches; the alignment dictionary and "info.plist".
#include "ImagingTestSupport.h"

#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/PointValue.h"

#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

namespace tonkara {
namespace {

using platform::Point;
using platform::Value;
using test::TempFolder;

constexpr int kW = 4000, kH = 3000;

// Exposes the slots and the rotation centre.
class Probe : public ImageSlicerProjection {
public:
    // Run this just before the call under test, so that a flag found afterwards can come from that
    // call alone.
    void clearSlotFlags() {
        for (int t = 0; t < destImageRepCount; ++t) tabDestImageRepStruct(t).needsRefresh = false;
    }
    bool anySlotFlagged() {
        for (int t = 0; t < destImageRepCount; ++t)
            if (tabDestImageRepStruct(t).needsRefresh) return true;
        return false;
    }
    DestImageRepStruct& slot(int t) { return tabDestImageRepStruct(t); }
    Point centre() const { return rotationCentreOf(alignment(), imageSize()); }
};

Value description(int w = kW, int h = kH) {
    Value d = Value::dictionary();
    d.set("PixelWidth", w);
    d.set("PixelHeight", h);
    d.set("SliceWidth", 256);
    d.set("SliceHeight", 256);
    d.set("Border", 10);
    return d;
}

// An unaligned projection of a kW x kH image (image-rectangle corners).
std::shared_ptr<Probe> unaligned(int w = kW, int h = kH) {
    // The order matters: clearAlignment() puts the corners on the image rectangle, whose size
    // comes from the description. Without it the corners stay at (0, 0) and no mapping can be
    // built.
    auto p = ImageSlicerProjection::make<Probe>();
    EXPECT_TRUE(p->setSlicerDescription(description(w, h)));
    p->clearAlignment();
    return p;
}

void expectNear(Point actual, Point expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

// The diagonals' intersection, in double precision.
Point diagonalCentre(Point ul, Point ur, Point br, Point bl) {
    const double d1x = br.x - ul.x, d1y = br.y - ul.y, d2x = ur.x - bl.x, d2y = ur.y - bl.y;
    // t is how far along the line from ul to br the other diagonal crosses it. For the plain 4000
    // x 3000 rectangle it is -12e6 / -24e6 = 0.5, giving (2000, 1500). Parallel diagonals would
    // divide by zero, so the corners must form a proper quadrilateral.
    const double t = ((bl.x - ul.x) * d2y - (bl.y - ul.y) * d2x) / (d1x * d2y - d1y * d2x);
    return {ul.x + t * d1x, ul.y + t * d1y};
}

struct AlignmentCase {
    const char* name;
    // Offsets and corner drifts are full-resolution pixels and are scaled with the image; the
    // origin is in already scaled pixels and comes off last.
    int xOffset, yOffset;
    float rotation, zoom;
    Point ulMove, urMove, brMove, blMove; // corner drifts from the image rectangle
    float scale;
    Point origin;
};

TEST(ProjectionMapping, ForwardTakesCornersWhereTheAlignmentSaysAndInverseBringsPointsBack) {
    // Several rows vary a single setting, so a failure there points straight at it. The others
    // combine settings, which pass together just when rotation, zoom, scale and offset are applied
    // in the right order.
    const std::vector<AlignmentCase> cases = {
        {"identity", 0, 0, 0, 1, {}, {}, {}, {}, 1, {}},
        {"offset", 10, 5, 0, 1, {}, {}, {}, {}, 1, {}},
        {"negative offset", -37, 120, 0, 1, {}, {}, {}, {}, 1, {}},
        {"small rotation", 0, 0, 0.5f, 1, {}, {}, {}, {}, 1, {}},
        {"rotation and offset", 14, -9, -3, 1, {}, {}, {}, {}, 1, {}},
        {"half turn", 0, 0, 180, 1, {}, {}, {}, {}, 1, {}},
        {"zoom in", 0, 0, 0, 1.2f, {}, {}, {}, {}, 1, {}},
        {"zoom out rotated", 6, 3, 2.5f, 0.8f, {}, {}, {}, {}, 1, {}},
        {"one corner drift", 0, 0, 0, 1, {}, {12, -8}, {}, {}, 1, {}},
        {"keystone", 0, 0, 0, 1, {15, 10}, {-15, 10}, {4, -3}, {-4, -3}, 1, {}},
        {"everything", 22, -17, 1.75f, 1.05f, {-6, 4}, {9, -2}, {3, 7}, {-5, -8}, 1, {}},
        {"display scale", 10, 5, 1, 1, {}, {}, {}, {}, 0.25f, {}},
        {"scale with origin", -4, 8, -0.75f, 1.1f, {2, 1}, {}, {-3, 2}, {}, 0.5f, {300, 120}},
    };
    for (const auto& c : cases) {
        // A new projection for each case keeps the settings of one row from carrying over into the
        // next.
        auto p = unaligned();
        p->setXOffset(c.xOffset);
        p->setYOffset(c.yOffset);
        p->setRotation(c.rotation);
        p->setZoom(c.zoom);
        const Point ul{c.ulMove.x, c.ulMove.y}, ur{kW + c.urMove.x, c.urMove.y},
            br{kW + c.brMove.x, kH + c.brMove.y}, bl{c.blMove.x, kH + c.blMove.y};
        p->setUpLeftCorner(ul);
        p->setUpRightCorner(ur);
        p->setBottomRightCorner(br);
        p->setBottomLeftCorner(bl);

        std::optional<PerspectiveCoefficients> forward, inverse;
        ASSERT_TRUE(p->projectionCoeffsWithScaleFactor(c.scale, c.origin, forward, inverse)) << c.name;
        ASSERT_TRUE(forward && inverse) << c.name;

        // Where each image corner must go: zoom x R(-rotation)(K s - c s) + c s + (ox, -oy) - origin.
        const Point centre = diagonalCentre(ul, ur, br, bl);
        // The angle is negated and turned into radians. The centre and the offsets take the scale,
        // the origin does not: in "display scale" the offsets 10 and 5 count as +2.5 and -1.25.
        const double a = -c.rotation * M_PI / 180, s = c.scale;
        auto expected = [&](Point k) {
            // In "zoom in" the corner (0, 0) lies (-2000, -1500) from the centre, so it goes to
            // 1.2 x -2000 + 2000 = -400 and 1.2 x -1500 + 1500 = -300.
            const double dx = k.x * s - centre.x * s, dy = k.y * s - centre.y * s;
            return Point{c.zoom * (dx * std::cos(a) - dy * std::sin(a)) + centre.x * s + c.xOffset * s - c.origin.x,
                         c.zoom * (dx * std::sin(a) + dy * std::cos(a)) + centre.y * s - c.yOffset * s - c.origin.y};
        };
        // Both arrays run up-left, up-right, bottom-right, bottom-left, so index k pairs them. The
        // mapping is fed the plain image corner, while expected() takes the drifted one.
        const Point image[4] = {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}};
        const Point target[4] = {ul, ur, br, bl};
        for (int k = 0; k < 4; ++k)
            expectNear(ImageSlicerProjection::projectWithCoefs(image[k], *forward), expected(target[k]), 0.05,
                       std::string(c.name) + " corner " + std::to_string(k));

        // The four corners are enough to fix the forward mapping. Points on the edges, between
        // pixels and inside show that the inverse undoes it across the image, back to full
        // resolution whatever the scale.
        for (double y : {0.0, 1.0, 777.5, 1500.0, 2999.0})
            for (double x : {0.0, 0.5, 1234.0, 3999.0, 4000.0}) {
                const Point out = ImageSlicerProjection::projectWithCoefs({x, y}, *forward);
                expectNear(ImageSlicerProjection::unprojectWithCoefs(out, *inverse), {x, y}, 0.05,
                           std::string(c.name) + " at " + std::to_string(x) + ", " + std::to_string(y));
            }
    }
}

TEST(ProjectionMapping, EdgeCasesOfAnUnalignedImage) {
    auto p = unaligned();
    // The identity, computed and kept in slot 0 by the first projection.
    EXPECT_FALSE(p->cprj());
    // The mapping is built on demand: cprj is empty before this call, and both directions are
    // there after it, before unproject() has run.
    expectNear(p->project({123.25, 2000.5}), {123.25, 2000.5}, 1e-3, "identity");
    ASSERT_TRUE(p->cprj());
    ASSERT_TRUE(p->cunprj());
    expectNear(p->unproject({3999, 1}), {3999, 1}, 1e-3, "identity inverse");
    expectNear(p->centre(), {kW / 2, kH / 2}, 0, "centre of the image rectangle");

    // Zoom 2 keeps the centre in place and sends (0, 0) to (-W/2, -H/2).
    std::optional<PerspectiveCoefficients> f, i;
    p->setZoom(2);
    ASSERT_TRUE(p->projectionCoeffsWithScaleFactor(1, {}, f, i));
    expectNear(ImageSlicerProjection::projectWithCoefs({kW / 2, kH / 2}, *f), {kW / 2, kH / 2}, 1e-2, "zoom centre");
    expectNear(ImageSlicerProjection::projectWithCoefs({0, 0}, *f), {-kW / 2, -kH / 2}, 1e-2, "zoom corner");

    // The x offset is added, the y offset subtracted.
    p->setZoom(1);
    p->setXOffset(10);
    p->setYOffset(5);
    ASSERT_TRUE(p->projectionCoeffsWithScaleFactor(1, {}, f, i));
    expectNear(ImageSlicerProjection::projectWithCoefs({0, 0}, *f), {10, -5}, 1e-3, "offset");

    // Half scale: the forward mapping carries the scale, the inverse goes back to full resolution.
    p->clearAlignment();
    // Clearing first takes away the offsets 10 and 5; otherwise the corner (4000, 3000) would land
    // at (2005, 1497.5).
    ASSERT_TRUE(p->projectionCoeffsWithScaleFactor(0.5f, {}, f, i));
    expectNear(ImageSlicerProjection::projectWithCoefs({kW, kH}, *f), {kW / 2, kH / 2}, 1e-3, "half scale");
    expectNear(ImageSlicerProjection::unprojectWithCoefs({kW / 2, kH / 2}, *i), {kW, kH}, 1e-2, "half scale back");

    // A typed projection uses its own slot and leaves slot 0 current.
    EXPECT_FALSE(p->slot(2).cprj);
    // Slot 2 is still empty although slot 0 was filled above: coefficients are kept per slot and
    // computed when that slot is first used.
    expectNear(p->projectWithType({5, 5}, 2), {5, 5}, 1e-3, "typed");
    EXPECT_TRUE(p->slot(2).cprj);
    EXPECT_EQ(p->currentDestImageRepIndex(), 0);
}

TEST(ProjectionMapping, TheRotationCentreIsAlwaysDefined) {
    // A fresh projection, before any alignment, with and without an image size.
    auto fresh = ImageSlicerProjection::make<Probe>();
    EXPECT_EQ(fresh->centre(), (Point{0, 0}));
    fresh->setSlicerDescription(description());
    EXPECT_EQ(fresh->upRightCorner(), (Point{0, 0}));
    // Corners that share one point have no crossing diagonals, so the centre falls back to the
    // middle of the image.
    EXPECT_EQ(fresh->centre(), (Point{kW / 2, kH / 2}));

    // A diamond: one diagonal is vertical, the slopes fail, the diagonals still meet at (50, 50).
    auto diamond = unaligned(100, 100);
    // From (50, 0) to (50, 100) x does not change, so a slope dy / dx would divide by zero.
    diamond->setUpLeftCorner({50, 0});
    diamond->setUpRightCorner({100, 50});
    diamond->setBottomRightCorner({50, 100});
    diamond->setBottomLeftCorner({0, 50});
    expectNear(diamond->centre(), {50, 50}, 1e-9, "vertical diagonal");
    diamond->setRotation(30);
    std::optional<PerspectiveCoefficients> f, i;
    ASSERT_TRUE(diamond->projectionCoeffsWithScaleFactor(1, {}, f, i));
    EXPECT_TRUE(isFiniteMapping(*f) && isFiniteMapping(*i));

    // The other choice of centre is the image centre in whole pixels.
    auto odd = unaligned(101, 51);
    odd->setRotationCenter(0);
    // 101 / 2 and 51 / 2 in whole numbers; the diagonals of the same image would meet at (50.5,
    // 25.5).
    EXPECT_EQ(odd->centre(), (Point{50, 25}));
}

TEST(ProjectionMapping, CollapsedAlignmentsGiveNoMappingRatherThanNumbersThatMeanNothing) {
    // Corners still at (0, 0) (never aligned), all corners on one line, or no image at all.
    auto fresh = ImageSlicerProjection::make<Probe>();
    fresh->setSlicerDescription(description());
    auto line = unaligned();
    // Up-right now equals bottom-right, and bottom-left equals up-left, so the quadrilateral
    // shrinks to the image's diagonal.
    line->setUpRightCorner({kW, kH});
    line->setBottomLeftCorner({0, 0});
    auto empty = ImageSlicerProjection::make<Probe>();
    auto flat = unaligned();
    // Zoom 0 multiplies the distances from the centre by zero, so the four corners fall on one
    // point.
    flat->setZoom(0);
    for (auto* p : {fresh.get(), line.get(), empty.get(), flat.get()}) {
        // Both start out engaged, so finding them empty proves that a failed call clears them.
        std::optional<PerspectiveCoefficients> f = PerspectiveCoefficients{}, i = PerspectiveCoefficients{};
        EXPECT_FALSE(p->projectionCoeffsWithScaleFactor(1, {}, f, i));
        EXPECT_FALSE(f);
        EXPECT_FALSE(i);
        // A caller can recognise the failure by the NaN; handing the point back unchanged would
        // look like an identity mapping. The slot stays empty too.
        const Point q = p->project({10, 10});
        EXPECT_TRUE(std::isnan(q.x) && std::isnan(q.y));
        EXPECT_FALSE(p->cprj());
        TileEntry tile;
        // The tile size and the frame are ordinary ones, which leaves the lack of a mapping as the
        // reason for not being visible.
        tile.sliceWidth = tile.sliceHeight = 256;
        EXPECT_FALSE(p->isTileVisibleForFrame(tile, platform::makeRect(0.0, 0.0, 512.0, 512.0)));
    }
}

// column and row count slices, not pixels: with slices of 256, column 2 starts at x = 512. w and h
// are the tile's own size.
TileEntry tileAt(int column, int row, int w = 256, int h = 256) {
    TileEntry t;
    t.sliceX = column;
    t.sliceY = row;
    t.sliceWidth = w;
    t.sliceHeight = h;
    return t;
}

TEST(ProjectionMapping, TileVisibility) {
    auto p = unaligned();
    p->setSliceSize({256, 256});
    std::optional<PerspectiveCoefficients> f, i;
    ASSERT_TRUE(p->projectionCoeffsWithScaleFactor(1, {}, f, i));
    const platform::Rect frame = platform::makeRect(0.0, 0.0, 512.0, 512.0);
    struct Case {
        TileEntry tile;
        platform::Rect frame;
        bool visible;
    };
    const double nan = std::nan("");
    // The frame's far edge is not part of it: a tile starting at 512 misses a frame 512 wide,
    // while one starting at 256 still shares pixel column 256 with a frame 257 wide. A zero width
    // or a NaN height makes a frame in which nothing is visible.
    const std::vector<Case> cases = {
        {tileAt(0, 0), frame, true},
        {tileAt(1, 1), frame, true},
        {tileAt(2, 0), frame, false},   // starts where the frame ends
        {tileAt(0, 2), frame, false},
        {tileAt(5, 5), frame, false},
        {tileAt(1, 0), platform::makeRect(0.0, 0.0, 257.0, 10.0), true},  // one column reaches it
        {tileAt(0, 0), platform::makeRect(0.0, 0.0, 0.0, 512.0), false},
        {tileAt(0, 0), platform::makeRect(0.0, 0.0, 512.0, nan), false},
    };
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(p->isTileVisibleForFrameWithCoefs(cases[k].tile, cases[k].frame, *f), cases[k].visible) << "case " << k;

    // Only the frame's size counts: a frame elsewhere needs coefficients with its origin.
    p->setXOffset(600);
    // The offset moves tile (0, 0) to x = 600 to 856, past the 512-wide frame.
    ASSERT_TRUE(p->projectionCoeffsWithScaleFactor(1, {}, f, i));
    EXPECT_FALSE(p->isTileVisibleForFrameWithCoefs(tileAt(0, 0), frame, *f));
    // An origin of 600 brings that tile back to 0 to 256. Column 2 then starts at 512 again and
    // stays outside.
    ASSERT_TRUE(p->projectionCoeffsWithScaleFactor(1, {600, 0}, f, i));
    EXPECT_TRUE(p->isTileVisibleForFrameWithCoefs(tileAt(0, 0), frame, *f));
    EXPECT_FALSE(p->isTileVisibleForFrameWithCoefs(tileAt(2, 0), frame, *f));

    // A tile sent far beyond any frame by a strong perspective is simply not visible.
    auto steep = unaligned();
    // The right edge shrinks from 3000 pixels to 1, so tile (15, 11), which starts at (3840,
    // 2816), lands near (4000, 1500), far outside the 100 x 100 frame.
    steep->setUpRightCorner({kW, 1500});
    steep->setBottomRightCorner({kW, 1501});
    ASSERT_TRUE(steep->projectionCoeffsWithScaleFactor(1, {}, f, i));
    EXPECT_FALSE(steep->isTileVisibleForFrameWithCoefs(tileAt(15, 11), platform::makeRect(0.0, 0.0, 100.0, 100.0), *f));
}

TEST(ProjectionState, SettersMarkTheSlotsOnlyOnAChange) {
    auto p = unaligned();
    struct Step {
        const char* name;
        // same writes back the value the getter returns at the moment of the call, and changed
        // sets a different one. The steps share one projection, so the new value must differ from
        // what earlier steps left.
        std::function<void()> same, changed;
    };
    const std::vector<Step> steps = {
        {"rotation", [&] { p->setRotation(p->rotation()); }, [&] { p->setRotation(0.001f); }},
        {"zoom", [&] { p->setZoom(p->zoom()); }, [&] { p->setZoom(1.5f); }},
        {"up-left", [&] { p->setUpLeftCorner(p->upLeftCorner()); }, [&] { p->setUpLeftCorner({0.5, 0}); }},
        {"up-right", [&] { p->setUpRightCorner(p->upRightCorner()); }, [&] { p->setUpRightCorner({1, 1}); }},
        {"bottom-right", [&] { p->setBottomRightCorner(p->bottomRightCorner()); }, [&] { p->setBottomRightCorner({2, 2}); }},
        {"bottom-left", [&] { p->setBottomLeftCorner(p->bottomLeftCorner()); }, [&] { p->setBottomLeftCorner({3, 3}); }},
        {"fast display", [&] { p->setFastDisplayMode(p->fastDisplayMode()); }, [&] { p->setFastDisplayMode(true); }},
        {"tiles debug", [&] { p->setTilesDebugMode(p->tilesDebugMode()); }, [&] { p->setTilesDebugMode(true); }},
    };
    for (const auto& step : steps) {
        // The flags are cleared last, so nothing done by the previous step or by buildCurves() is
        // counted against this one.
        p->buildCurves();
        p->clearSlotFlags();
        step.same();
        EXPECT_FALSE(p->anySlotFlagged()) << step.name;
        step.changed();
        EXPECT_TRUE(p->anySlotFlagged()) << step.name;
    }
    // Turning the tile debug passes on also asks for new curves.
    EXPECT_TRUE(p->needCurveRebuild());
    // Plain settings mark nothing.
    p->buildCurves();
    p->clearSlotFlags();
    p->setRedrawOptimization(false);
    p->setWhiteBackground(true);
    p->setRotationCenter(0);
    EXPECT_FALSE(p->anySlotFlagged());
}

TEST(ProjectionState, FullBufferCacheAndCleanCacheDropProjectedPlanes) {
    auto p = unaligned(64, 64);
    p->setFullBufferCache(true);
    p->project({1, 1});
    DestImageRepStruct& slot = p->slot(0);
    ASSERT_TRUE(slot.cprj);
    // The plane is planted by hand in place of a render; project() above filled the coefficients
    // that go with it.
    slot.lProjectionBufferCache = RowPlane<std::uint16_t>(8, 8);
    slot.projectionBufferSize = {8, 8};
    p->clearSlotFlags();

    // Turning it off drops the planes and zeroes the coefficients, so the next render resamples.
    p->setFullBufferCache(false);
    EXPECT_TRUE(slot.lProjectionBufferCache.empty());
    EXPECT_EQ(slot.projectionBufferSize, (platform::Size{}));
    ASSERT_TRUE(slot.cprj);
    // cprj still holds a value, only a zeroed one, so after the cache is dropped an engaged cprj
    // is no proof of a usable mapping.
    EXPECT_EQ(*slot.cprj, PerspectiveCoefficients{});
    EXPECT_TRUE(p->anySlotFlagged());
    EXPECT_FALSE(p->fullBufferCache());

    // Planes in every slot show that the cleaning reaches beyond the current one. The check after
    // the loop makes sure that slot 0 is current at the end.
    for (int t = 0; t < ImageSlicer::destImageRepCount; ++t) {
        p->slot(t).rProjectionBufferCache = RowPlane<std::uint8_t>(4, 4);
        p->slot(t).projectionBufferSize = {4, 4};
    }
    p->cleanCache();
    for (int t = 0; t < ImageSlicer::destImageRepCount; ++t) {
        EXPECT_TRUE(p->slot(t).rProjectionBufferCache.empty()) << t;
        EXPECT_EQ(p->slot(t).projectionBufferSize, (platform::Size{})) << t;
    }
    EXPECT_EQ(p->currentDestImageRepIndex(), 0);
}

// ---- The alignment dictionary and "info.plist" ----

void align(ImageSlicerProjection& p) {
    // The values differ from one setting to the next, so two swapped keys would show. 0.1 and 0.3
    // have no exact binary form, so the corners must be kept as full doubles to compare equal
    // later.
    p.setXOffset(7);
    p.setYOffset(-3);
    p.setRotation(1.25f);
    p.setZoom(1.5f);
    p.setUpLeftCorner({12.5, 7.25});
    p.setUpRightCorner({kW - 3.125, 4});
    p.setBottomRightCorner({kW + 0.1, kH - 0.3});
    p.setBottomLeftCorner({-2, kH + 6.75});
}

void expectAligned(const ImageSlicerProjection& p, const std::string& what) {
    EXPECT_EQ(p.xOffset(), 7) << what;
    EXPECT_EQ(p.yOffset(), -3) << what;
    EXPECT_EQ(p.rotation(), 1.25f) << what;
    EXPECT_EQ(p.zoom(), 1.5f) << what;
    EXPECT_EQ(p.upLeftCorner(), (Point{12.5, 7.25})) << what;
    EXPECT_EQ(p.upRightCorner(), (Point{kW - 3.125, 4})) << what;
    EXPECT_EQ(p.bottomRightCorner(), (Point{kW + 0.1, kH - 0.3})) << what;
    EXPECT_EQ(p.bottomLeftCorner(), (Point{-2, kH + 6.75})) << what;
}

TEST(ProjectionAlignment, TheDictionaryKeepsEveryKeyZoomIncluded) {
    auto from = unaligned();
    align(*from);
    const Value alignment = from->alignmentDictio();
    for (const char* key : {"Offset", "Rotation", "Zoom", "UpLeftCorner", "UpRightCorner", "BottomRightCorner",
                            "BottomLeftCorner"})
        EXPECT_TRUE(alignment.contains(key)) << key;

    auto to = unaligned();
    to->clearSlotFlags();
    to->setAlignmentDictio(alignment);
    expectAligned(*to, "dictionary round trip");
    EXPECT_TRUE(to->anySlotFlagged());

    // Absent keys give the defaults: no offset, no rotation, zoom 1, the image's own corners.
    to->setAlignmentDictio(Value::dictionary());
    // The dictionary replaces the whole alignment instead of being merged into it: the offset 7,
    // rotation 1.25 and zoom 1.5 taken over above are gone.
    EXPECT_EQ(to->xOffset(), 0);
    EXPECT_EQ(to->rotation(), 0);
    EXPECT_EQ(to->zoom(), 1);
    EXPECT_EQ(to->upLeftCorner(), (Point{0, 0}));
    EXPECT_EQ(to->bottomRightCorner(), (Point{kW, kH}));
    EXPECT_EQ(to->bottomLeftCorner(), (Point{0, kH}));
}

class ProjectionFolder : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: folder is made inside temp, and
    // plist is built from folder, so these three must keep their order.
    TempFolder temp;
    std::string folder = temp.sub("image");
    std::string plist = folder + "/info.plist";

    // Returns void because the ASSERT macros leave with a plain return. A failure ends this
    // helper, not the test that called it.
    void writeDescription(const Value& d) {
        std::string error;
        ASSERT_TRUE(platform::writePlistFile(d, plist, platform::PlistFormat::Xml, &error)) << error;
    }
    Value stored() { return platform::readPlistFile(plist).value; }
};

TEST_F(ProjectionFolder, AlignmentSurvivesWritingAndReopening) {
    // The description must be on disk before the folder is opened, because the projection takes
    // its image size from there.
    writeDescription(description());
    auto p = ImageSlicerProjection::imageSlicerAtPath(folder);
    ASSERT_TRUE(p->hasDescription());
    align(*p);
    ASSERT_TRUE(p->writeAlignmentToDisk());

    const Value d = stored();
    // The file keeps the offset as two numbers, "XOffset" and "YOffset", while the alignment
    // dictionary has a single "Offset" key.
    EXPECT_EQ(d["XOffset"].toInt(), 7);
    EXPECT_EQ(d["YOffset"].toInt(), -3);
    EXPECT_EQ(d["Rotation"].toFloat(), 1.25f);
    EXPECT_EQ(d["Zoom"].toFloat(), 1.5f);
    const Value& corner = d["UpLeftCorner"];
    EXPECT_EQ(corner["className"].toString(), "NSValue");
    EXPECT_EQ(corner["objCType"].toString(), "{CGPoint=dd}");
    EXPECT_EQ(corner["x"].toDouble(), 12.5);
    EXPECT_EQ(corner["y"].toDouble(), 7.25);
    EXPECT_EQ(d["PixelWidth"].toInt(), kW);  // the rest of the description is kept
    // Writing also updates the description held in memory, so it agrees with the file without
    // reopening.
    EXPECT_EQ(p->slicerDescription()["Zoom"].toFloat(), 1.5f);

    expectAligned(*ImageSlicerProjection::imageSlicerAtPath(folder), "reopened");

    // The stored dictionary, Zoom included, brings the same alignment to another projection.
    const Value fromDisk = ImageSlicerProjection::alignmentDictioFromPlistAtPath(plist);
    EXPECT_EQ(fromDisk["UpLeftCorner"], corner);
    auto other = unaligned();
    other->setAlignmentDictio(fromDisk);
    expectAligned(*other, "from the stored dictionary");

    // Reading from disk applies rotation, zoom and corners and leaves the offsets alone.
    auto reread = ImageSlicerProjection::imageSlicerAtPath(folder);
    reread->clearAlignment();
    // The stored offset is 7, so 99 shows whether reading touches it. The alignment was cleared
    // just before, so the zoom and corner checked below must come from the file.
    reread->setXOffset(99);
    reread->readAlignmentFromDisk();
    EXPECT_EQ(reread->xOffset(), 99);
    EXPECT_EQ(reread->zoom(), 1.5f);
    EXPECT_EQ(reread->bottomLeftCorner(), (Point{-2, kH + 6.75}));
}

TEST_F(ProjectionFolder, MissingOrForeignKeysOpenWithDefaults) {
    Value d = description();
    d.set("Rotation", 2.5);
    Value rect = Value::dictionary();
    rect.set("className", "NSValue");
    // The rectangle has "x" and "y" as well, so a reader that looked for those two keys alone
    // would take it for the point (1, 2). The type string has to decide.
    rect.set("objCType", "{CGRect={CGPoint=dd}{CGSize=dd}}");
    rect.set("x", 1.0);
    rect.set("y", 2.0);
    rect.set("width", 3.0);
    rect.set("height", 4.0);
    d.set("UpRightCorner", rect);
    Value floats = Value::dictionary();
    floats.set("className", "NSValue");
    floats.set("objCType", "{_NSPoint=ff}");
    floats.set("x", 3.5);
    floats.set("y", -1.25);
    d.set("BottomLeftCorner", floats);
    writeDescription(d);

    auto p = ImageSlicerProjection::imageSlicerAtPath(folder);
    EXPECT_EQ(p->rotation(), 2.5f);
    EXPECT_EQ(p->zoom(), 1);                                    // no "Zoom"
    EXPECT_EQ(p->upLeftCorner(), (Point{0, 0}));                // absent: the image's own corner
    EXPECT_EQ(p->bottomRightCorner(), (Point{kW, kH}));
    // A value of the wrong type gives (0, 0), not the image's own corner (4000, 0) that an absent
    // key would give.
    EXPECT_EQ(p->upRightCorner(), (Point{0, 0}));               // a rectangle is no point
    EXPECT_EQ(p->bottomLeftCorner(), (Point{3.5, -1.25}));      // the single-precision form

    const Value fromDisk = ImageSlicerProjection::alignmentDictioFromPlistAtPath(plist);
    EXPECT_FALSE(fromDisk.contains("Zoom"));
    EXPECT_FALSE(fromDisk.contains("UpLeftCorner"));
    EXPECT_EQ(fromDisk["UpRightCorner"], rect);                 // copied as stored

    auto other = unaligned();
    // Zoom 3 is set first, so the 1 below must come from the default for the absent key and not
    // from an untouched setting.
    other->setZoom(3);
    other->setAlignmentDictio(fromDisk);
    EXPECT_EQ(other->zoom(), 1);
    EXPECT_EQ(other->rotation(), 2.5f);
}

TEST_F(ProjectionFolder, WritingWithoutAFolderFails) {
    auto p = unaligned();
    align(*p);
    EXPECT_FALSE(p->writeAlignmentToDisk());

    // A folder that has gone away: the write fails, nothing is left behind.
    writeDescription(description());
    // Opened while the folder still exists, so the projection has its description and path.
    // Removing the folder afterwards makes the write itself fail, and the write must not create
    // the folder again.
    auto opened = ImageSlicerProjection::imageSlicerAtPath(folder);
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(opened->writeAlignmentToDisk());
    EXPECT_FALSE(std::filesystem::exists(plist));
}

} // namespace
} // namespace tonkara
