// The region render of a projection at full resolution, 8 and 16 bits, from the whole-image buffers
// and from tiles: a known pattern, clipping, missing planes, the tile debug overlays, what tile
// cache the store keeps, and a stale abort flag.
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "ImagingTestSupport.h"

#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace tonkara {
namespace {

using platform::Rect;

// No black pixels, and a white dot in every tile so that no tile drops a colour plane.
std::array<std::uint8_t, 3> pattern(int x, int y) {
    // The dots repeat every 64 columns and 32 rows, so the 88 x 44 corner tile gets them too: x =
    // 517 or 581 with y = 263 or 295.
    if (x % 64 == 5 && y % 32 == 7) return {255, 255, 255};
    // Each channel runs from 1 to 250, so a zero in a render means nothing was drawn there. At
    // (100, 100) this gives 51, 201 and 1.
    return {static_cast<std::uint8_t>(1 + (x * 3) % 250), static_cast<std::uint8_t>(1 + (y * 7) % 250),
            static_cast<std::uint8_t>(1 + (x ^ y) % 250)};
}

constexpr int kW = 600, kH = 300; // three columns (256, 256, 88) and two rows (256, 44) of tiles

// The folder lives inside the caller's TempFolder, which has to outlive the store. The returned
// store is set up but has not rendered, so a test can still change modes or delete planes first.
std::shared_ptr<ImageSlicerProjection> openPattern(const test::TempFolder& tmp) {
    const std::string folder = tmp.sub("01");
    test::writeImageFolder(*test::makePicture(kW, kH, pattern), folder);
    return ImageSlicerProjection::imageSlicerAtPath(folder);
}

// The tone mapping of one stored sample with the store's current curves, channel values 0..65535.
std::array<long long, 3> toned(const ImageSlicer& s, int x, int y) {
    // The expected colour is worked out here independently of the renderer, from the pattern and
    // the curves as they stand at the time of the call. Call it after the last change of exposure,
    // or it describes another render.
    const auto c = pattern(x, y);
    // Luminance is the channel mean scaled by 256, in integer arithmetic: white gives 765 * 256 /
    // 3 = 65280. It indexes the luminance curve directly, while the three colour curves are
    // indexed by the 8-bit value.
    const unsigned L = ((c[0] + c[1] + c[2]) * 256) / 3;
    if (L == 0) return {0, 0, 0};
    const float V = static_cast<float>(s.lumTransformationCurveData()[L]);
    const long long cr = s.rTransformationCurveData()[c[0]], cg = s.gTransformationCurveData()[c[1]],
                    cb = s.bTransformationCurveData()[c[2]];
    // The same shift goes to all three channels, so their mean moves to V while their differences
    // stay. With curve values 30000, 20000, 10000 and V = 26000, T is 6000 and the result 36000,
    // 26000, 16000. The float arithmetic and the truncation matter, because the tests compare
    // exactly.
    const long long T = static_cast<long long>(V - static_cast<float>(cr + cg + cb) * (1.0f / 3.0f));
    std::array<long long, 3> v{cr + T, cg + T, cb + T};
    // The shift can push a strong channel above 65535 or a weak one below 0, so the limits are
    // applied after adding it.
    for (auto& e : v) e = std::clamp<long long>(e, 0, 65535);
    return v;
}

// One run of the pattern test: the suffix of its test name, whether the whole-image buffers or the
// tiles feed the render, and the bits per sample.
struct PatternCase {
    const char* name;
    bool fullBuffer;
    int bits;
};

class RegionPatternTest : public ::testing::TestWithParam<PatternCase> {};

// Each output sample is compared with toned(), so a seam that is shifted, doubled or left out by
// one pixel shows up as a wrong colour.
TEST_P(RegionPatternTest, RegionAcrossTileSeamsHoldsTheTonedPattern) {
    const PatternCase& c = GetParam();
    test::TempFolder tmp;
    auto store = openPattern(tmp);
    store->setFullBufferCache(c.fullBuffer);
    store->setFastDisplayMode(true);
    // The exposure is set before rendering, and toned() reads the curves later from the same
    // store, so the expected values follow it.
    store->setExposure(1.2f);
    // Columns 200 to 349 cross the seam at x = 256 and rows 100 to 289 the one at y = 256, so four
    // tiles contribute.
    const Rect request = platform::makeRect(200.0, 100.0, 150.0, 190.0); // crosses column and row seams
    auto rep = store->imageRepForRect(request, c.bits);
    ASSERT_TRUE(rep);
    ASSERT_EQ(rep->pixelsWide(), 150);
    ASSERT_EQ(rep->pixelsHigh(), 190);
    ASSERT_EQ(rep->bitsPerSample(), c.bits);
    // Rows are packed without padding: 450 bytes at 8 bits, 900 at 16.
    ASSERT_EQ(rep->bytesPerRow(), 150u * 3 * (c.bits / 8));
    for (int i = 0; i < 190; ++i)
        for (int j = 0; j < 150; ++j) {
            const auto want = toned(*store, 200 + j, 100 + i);
            // Image line y = 100 (i = 0) is in row 189, and y = 289 (i = 189) in row 0.
            const int row = 189 - i; // bottom row first
            for (int k = 0; k < 3; ++k) {
                const long long got = c.bits == 16 ? rep->row16(row)[3 * j + k] : rep->row(row)[3 * j + k];
                // Eight-bit output is the high byte of the 16-bit result, cut and not rounded:
                // 51455 gives 200, just as 51200 does.
                const long long expected = c.bits == 16 ? want[k] : (want[k] >> 8);
                // An ASSERT ends the test at the first mismatch; otherwise one wrong offset could
                // report up to 85500 samples.
                ASSERT_EQ(got, expected) << j << "," << i << " channel " << k;
            }
        }
}

// The suffix names must be unique and alphanumeric for GoogleTest to accept them.
INSTANTIATE_TEST_SUITE_P(Modes, RegionPatternTest,
                         ::testing::Values(PatternCase{"Buffers8", true, 8}, PatternCase{"Buffers16", true, 16},
                                           PatternCase{"Tiles8", false, 8}, PatternCase{"Tiles16", false, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegionRenderTest, ClippingAndTheOutsideOfTheImage) {
    test::TempFolder tmp;
    auto store = openPattern(tmp);
    store->setFastDisplayMode(true);
    // Both sources of pixels have to clip alike, so the same checks run on one store with the mode
    // switched between passes.
    for (bool fullBuffer : {true, false}) {
        store->setFullBufferCache(fullBuffer);
        // Height minus y beyond the image: the whole height from y = 0 (likewise the width).
        auto whole = store->imageRepForRect(platform::makeRect(10.0, 20.0, kW + 30.0, kH + 40.0), 16);
        ASSERT_TRUE(whole);
        // 630 x 340 is more than the image has, so the size falls back to 600 x 300.
        EXPECT_EQ(whole->pixelsWide(), kW);
        EXPECT_EQ(whole->pixelsHigh(), kH);
        // The top-left sample is image pixel (0, 0), not (10, 20): the origin was moved back along
        // with the size.
        EXPECT_EQ(whole->row16(kH - 1)[0], toned(*store, 0, 0)[0]);
        // Inside the limits the request is kept; what lies beyond the image is black, to the last row and column.
        auto shifted = store->imageRepForRect(platform::makeRect(100.0, 100.0, kW, kH), 16);
        ASSERT_TRUE(shifted);
        EXPECT_EQ(shifted->pixelsWide(), kW);
        // Here the size equals the image's, so the origin (100, 100) stays and the region reaches
        // past the right and bottom edges.
        EXPECT_EQ(shifted->row16(kH - 1)[0], toned(*store, 100, 100)[0]) << fullBuffer;
        const std::uint16_t* bottom = shifted->row16(0);
        EXPECT_EQ(bottom[3 * (kW - 1)], 0);
        EXPECT_EQ(bottom[3 * (kW - 1) + 2], 0);
        // The top line, y = 100, is inside the image, but its last column is x = 699, so the right
        // side is checked separately from the bottom.
        EXPECT_EQ(shifted->row16(kH - 1)[3 * (kW - 1)], 0);
    }
    // The capture begins after the valid renders, so the message it finds comes from the 12-bit
    // request.
    platform::LogCapture log;
    EXPECT_EQ(store->imageRepForRect(platform::makeRect(0.0, 0.0, 10.0, 10.0), 12), nullptr);
    EXPECT_TRUE(log.contains("Unsupported format"));
}

TEST(RegionRenderTest, MissingPlanesAreRebuiltOrLeftBlack) {
    test::TempFolder tmp;
    auto store = openPattern(tmp);
    const std::string folder = store->slicesPath();
    // File names count from 1, column before row, so this is the tile at x = 0..255, y = 0..255.
    // The planes go before the first render.
    std::filesystem::remove(folder + "/0001x0001.b");                  // one plane: rebuilt
    std::filesystem::remove(folder + "/0002x0001.r");                  // two planes: not drawn
    std::filesystem::remove(folder + "/0002x0001.g");
    std::filesystem::remove(folder + "/0002x0001.b");
    store->setFastDisplayMode(true);
    platform::LogCapture log;
    auto rep = store->imageRepForRect(platform::makeRect(0.0, 0.0, kW, kH), 8);
    ASSERT_TRUE(rep);
    // Maps image coordinates to the bottom-first rows and returns a pointer to the red sample.
    auto at = [&](int x, int y) { return rep->row(kH - 1 - y) + 3 * x; };
    // Luminance and two planes determine the third only up to rounding, hence the tolerance of 3.
    // The red plane is still on disk and has to match exactly.
    EXPECT_NEAR(at(100, 100)[2], pattern(100, 100)[2], 3);
    EXPECT_EQ(at(100, 100)[0], pattern(100, 100)[0]);
    // The samples lie in the second column, x = 256..511, in its middle and close to its edges, so
    // neighbouring tiles must not spill into the gap.
    for (int x : {260, 380, 505})
        for (int y : {5, 128, 250}) EXPECT_EQ(at(x, y)[0] + at(x, y)[1] + at(x, y)[2], 0) << x << "," << y;
    // The third column comes after the missing tile and is still drawn; one bad tile does not end
    // the render.
    EXPECT_EQ(at(520, 128)[0], pattern(520, 128)[0]);
}

TEST(RegionRenderTest, TilesDebugModeDrawsTintAndOutlinesAtEightBitsOnly) {
    test::TempFolder tmp;
    auto store = openPattern(tmp);
    store->setFastDisplayMode(true);
    store->setTilesDebugMode(true);
    auto rep = store->imageRepForRect(platform::makeRect(0.0, 0.0, kW, kH), 8);
    ASSERT_TRUE(rep);
    auto at = [&](int x, int y) { return rep->row(kH - 1 - y) + 3 * x; };
    // Within 8 pixels of a tile edge: red; inside: the green tint with red and blue cleared.
    EXPECT_EQ(at(3, 100)[0], 255);
    // This is 4 pixels into the second tile, so the outline follows inner seams and not just the
    // border of the image.
    EXPECT_EQ(at(260, 100)[0], 255);
    EXPECT_EQ(at(100, 100)[0], 0);
    EXPECT_EQ(at(100, 100)[2], 0);
    const int green = pattern(100, 100)[1];
    // The tint adds 31 and stops at 255: the pattern's 201 becomes 232, while 225 or more would
    // overflow a byte.
    EXPECT_EQ(at(100, 100)[1], green > 224 ? 255 : green + 31);

    auto deep = store->imageRepForRect(platform::makeRect(0.0, 0.0, kW, kH), 16);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->row16(kH - 1 - 100)[3 * 100], toned(*store, 100, 100)[0]);
    // Column 3 is red in the 8-bit render; at 16 bits it has to hold the plain toned colour.
    EXPECT_EQ(deep->row16(kH - 1 - 100)[3 * 3], toned(*store, 3, 100)[0]);
}

TEST(RegionRenderTest, TileCacheKeptByEachRender) {
    test::TempFolder tmp;
    auto store = openPattern(tmp);
    // The steps below depend on this starting value, so it is checked before they run.
    ASSERT_TRUE(store->autoreleaseCache());
    ASSERT_TRUE(store->imageRepForRect(platform::makeRect(0.0, 0.0, 100.0, 100.0), 8));
    // With automatic release on, a region render leaves no tile cache behind.
    EXPECT_EQ(store->slicesCache(), nullptr);
    ASSERT_TRUE(store->fullImageRepForSize({200, 200}));
    ASSERT_TRUE(store->slicesCache());
    // A render of the whole image keeps its cache even with that setting on, holding the 3 x 2
    // tiles.
    EXPECT_EQ(store->slicesCache()->count(), 6u);

    store->setAutoreleaseCache(false);
    ASSERT_TRUE(store->imageRepForRect(platform::makeRect(0.0, 0.0, 100.0, 100.0), 8));
    ASSERT_TRUE(store->slicesCache());
    // The 100 x 100 region touches only the first tile. The count drops from 6 to 1, so the cache
    // reflects this render and not the earlier one.
    EXPECT_EQ(store->slicesCache()->count(), 1u);
}

TEST(RegionRenderTest, AStaleAbortFlagNeitherBlanksTheRegionNorIsLost) {
    test::TempFolder tmp;
    auto store = openPattern(tmp);
    store->setFastDisplayMode(true);
    for (bool fullBuffer : {true, false}) {
        store->setFullBufferCache(fullBuffer);
        // The flag is raised before the render begins, and again for each mode, as a leftover from
        // an earlier cancellation would be.
        store->setAbortImageRepCalculation(true);
        auto rep = store->imageRepForRect(platform::makeRect(50.0, 50.0, 300.0, 200.0), 8);
        ASSERT_TRUE(rep);
        EXPECT_EQ(rep->row(199 - 120)[3 * 200], pattern(250, 170)[0]) << fullBuffer;
        // The render ignores the flag but must not clear it, as whoever raised it may still rely
        // on it.
        EXPECT_TRUE(store->abortImageRepCalculation());
    }
}

} // namespace
} // namespace tonkara
