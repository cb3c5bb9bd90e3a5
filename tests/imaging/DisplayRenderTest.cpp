// The display render of a projection: output sizes, identity renders, re-toning from the projected
// planes, reuse of an unchanged slot, and what an aborted render leaves behind.
#include "app/classes/imaging/HistogramDelegate.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "ImagingTestSupport.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tonkara {
namespace {

using platform::Size;
using platform::Value;

// No black pixels (luminance 0 reads as "no data"), and a white dot in every tile so that no tile
// is bright enough to drop a colour plane (a rebuilt plane may differ by one).
std::array<std::uint8_t, 3> pattern(int x, int y) {
    if (x % 64 == 5 && y % 32 == 7) return {255, 255, 255};
    return {static_cast<std::uint8_t>(1 + (x * 7) % 250), static_cast<std::uint8_t>(1 + (y * 5) % 250),
            static_cast<std::uint8_t>(1 + ((x + y) * 3) % 250)};
}

std::shared_ptr<ImageSlicerProjection> openPattern(const test::TempFolder& tmp, int w, int h,
                                                   const std::string& name = "01") {
    const std::string folder = tmp.sub(name);
    test::writeImageFolder(*test::makePicture(w, h, pattern), folder);
    return ImageSlicerProjection::imageSlicerAtPath(folder);
}

// Pixel (x, y) of the picture in a bottom-row-first bitmap.
const std::uint8_t* shownAt(const platform::BitmapImageRep& rep, int x, int y) {
    return rep.row(rep.pixelsHigh() - 1 - y) + 3 * x;
}

TEST(DisplayRenderTest, OutputSizeFitsTheImageIntoTheRequest) {
    struct Case {
        int W, H;
        double w, h;
        int expectedW, expectedH;
    };
    for (const Case& c : {Case{6000, 4000, 1024, 1024, 1024, 682}, Case{5184, 3456, 800, 600, 800, 533},
                          Case{300, 200, 1000, 1000, 300, 200}}) {
        // A description without tiles is enough to size the render (tile mode draws nothing).
        test::TempFolder tmp;
        Value d = Value::dictionary();
        d.set("PixelWidth", c.W);
        d.set("PixelHeight", c.H);
        d.set("SliceWidth", 256);
        d.set("SliceHeight", 256);
        d.set("Border", 10);
        d.set("Slices", Value::dictionary());
        ASSERT_TRUE(platform::writePlistFile(d, tmp.path() + "/info.plist"));
        auto store = ImageSlicerProjection::imageSlicerAtPath(tmp.path());
        auto rep = store->fullImageRepForSize({c.w, c.h});
        ASSERT_TRUE(rep) << c.W;
        EXPECT_EQ(rep->pixelsWide(), c.expectedW) << c.W;
        EXPECT_EQ(rep->pixelsHigh(), c.expectedH) << c.W;
        EXPECT_EQ(rep->samplesPerPixel(), 3);
        EXPECT_EQ(rep->bitsPerSample(), 8);
    }
}

TEST(DisplayRenderTest, CallerBufferIsNotClampedToTheImage) {
    test::TempFolder tmp;
    auto store = openPattern(tmp, 60, 40);
    std::vector<std::uint8_t> buffer(120 * 80 * 3, 0);
    store->setFullBufferCache(true);
    store->setFastDisplayMode(true);
    store->fullImageRepForSizeBuffer({120, 120}, buffer.data());
    // Enlarged twice: the last row in memory is the picture's top row.
    const std::uint8_t* nearTopRight = buffer.data() + (79 * 120 + 116) * 3;
    EXPECT_EQ(nearTopRight[0], pattern(58, 0)[0]);
    // The slot's own bitmap was not drawn, so a plain request renders again instead of reusing it.
    auto rep = store->fullImageRepForSize({60, 40});
    ASSERT_TRUE(rep);
    EXPECT_EQ(shownAt(*rep, 10, 10)[0], pattern(10, 10)[0]);
}

struct IdentityCase {
    const char* name;
    int width, height;
    bool fullBuffer;
    std::size_t processors;  // 0: the machine's
};

class DisplayIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(DisplayIdentityTest, NearestRenderAtFullSizeIsTheStoredPicture) {
    const IdentityCase& c = GetParam();
    test::TempFolder tmp;
    auto store = openPattern(tmp, c.width, c.height);
    if (c.processors) store->setRenderQueue(platform::dispatch::Queue::withThreads(c.processors));
    store->setFullBufferCache(c.fullBuffer);
    store->setFastDisplayMode(true);
    auto rep = store->fullImageRepForSize({static_cast<double>(c.width), static_cast<double>(c.height)});
    ASSERT_TRUE(rep);
    ASSERT_EQ(rep->pixelsWide(), c.width);
    ASSERT_EQ(rep->pixelsHigh(), c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const auto want = pattern(x, y);
            const std::uint8_t* got = shownAt(*rep, x, y);
            ASSERT_EQ(got[0], want[0]) << x << "," << y;
            ASSERT_EQ(got[1], want[1]) << x << "," << y;
            ASSERT_EQ(got[2], want[2]) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Modes, DisplayIdentityTest,
                         ::testing::Values(IdentityCase{"Buffers", 300, 200, true, 0},
                                           IdentityCase{"Tiles", 300, 200, false, 0},
                                           // Eight processors over five rows: five one-row bands, three empty.
                                           IdentityCase{"FiveRowsEightBands", 10, 5, true, 8},
                                           IdentityCase{"TilesFiveRowsEightBands", 10, 5, false, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayRenderTest, BilinearTilesAgreeWithBilinearBuffers) {
    test::TempFolder tmp;
    auto buffers = openPattern(tmp, 600, 300, "a");
    auto tiles = ImageSlicerProjection::imageSlicerAtPath(buffers->slicesPath());
    buffers->setFullBufferCache(true);
    buffers->setRotation(2);
    tiles->setRotation(2);
    auto a = buffers->fullImageRepForSize({400, 400});
    auto b = tiles->fullImageRepForSize({400, 400});
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->pixelsWide(), 400);
    ASSERT_EQ(a->pixelsHigh(), 200);
    // Away from the picture's edges both read the same neighbours (tile borders hold them).
    int compared = 0;
    for (int y = 20; y < 180; ++y)
        for (int x = 20; x < 380; ++x)
            for (int k = 0; k < 3; ++k) {
                const int va = shownAt(*a, x, y)[k], vb = shownAt(*b, x, y)[k];
                if (va == 0 || vb == 0) continue; // outside the turned picture
                ASSERT_LE(std::abs(va - vb), 1) << x << "," << y;
                ++compared;
            }
    EXPECT_GT(compared, 140000);
}

TEST(DisplayRenderTest, ReToningGivesTheFullRenderWithoutResampling) {
    test::TempFolder tmp;
    auto store = openPattern(tmp, 300, 200);
    store->setFullBufferCache(true);
    store->setFastDisplayMode(true);
    store->setRotation(5);
    auto first = store->fullImageRepForSize({150, 150});
    ASSERT_TRUE(first);
    // Not a setting that flags the slot: had the exposure change resampled, the outside would turn white.
    store->setWhiteBackground(true);
    store->setToneSettings({.exposure = 1.6f});
    auto retoned = store->fullImageRepForSize({150, 150});
    ASSERT_TRUE(retoned);

    auto fresh = ImageSlicerProjection::imageSlicerAtPath(store->slicesPath());
    fresh->setFullBufferCache(true);
    fresh->setFastDisplayMode(true);
    fresh->setRotation(5);
    fresh->setToneSettings({.exposure = 1.6f});
    auto direct = fresh->fullImageRepForSize({150, 150});
    ASSERT_TRUE(direct);
    ASSERT_EQ(retoned->bytesPerPlane(), direct->bytesPerPlane());
    EXPECT_EQ(0, std::memcmp(retoned->bitmapData(), direct->bitmapData(), direct->bytesPerPlane()));
    // The corner lies outside the turned picture and stayed black.
    EXPECT_EQ(shownAt(*retoned, 0, 0)[0], 0);
}

TEST(DisplayRenderTest, WhiteBackgroundIsReTonedLikeAWhitePixel) {
    test::TempFolder tmp;
    auto store = openPattern(tmp, 300, 200);
    store->setFullBufferCache(true);
    store->setFastDisplayMode(true);
    store->setWhiteBackground(true);
    store->setRotation(5);
    auto rep = store->fullImageRepForSize({150, 150});
    ASSERT_TRUE(rep);
    EXPECT_EQ(shownAt(*rep, 0, 0)[0], 255);
    // Half the exposure: luminance 65535 maps to 32767 and each white channel to 65280 - 32513.
    store->setToneSettings({.exposure = 0.5f});
    rep = store->fullImageRepForSize({150, 150});
    ASSERT_TRUE(rep);
    EXPECT_EQ(shownAt(*rep, 0, 0)[0], 127);
    EXPECT_EQ(shownAt(*rep, 0, 0)[2], 127);
}

TEST(DisplayRenderTest, WindowsHoldTheDisplayRenderAndNothingElse) {
    struct Case {
        bool nearest, white;
        float rotation;
    };
    test::TempFolder tmp;
    auto store = openPattern(tmp, 600, 400);
    const std::vector<platform::Rect> windows{{{0, 0}, {40, 30}},       // a corner
                                              {{100.5, 50.5}, {20, 20}}, // fractions widen to whole pixels
                                              {{280, 190}, {40, 40}}};   // past the far edge: clipped
    for (const Case& c : {Case{true, true, 4}, Case{false, false, -3}, Case{true, false, 0}}) {
        SCOPED_TRACE(c.rotation);
        auto configure = [&](ImageSlicerProjection& p) {
            p.setFullBufferCache(true);
            p.setFastDisplayMode(c.nearest);
            p.setWhiteBackground(c.white);
            p.setRotation(c.rotation);
        };
        configure(*store);
        std::vector<std::uint8_t> pixels(10, 0x5a);  // grown, not cleared
        const Size drawn = store->drawFullImageWindows({300, 300}, windows, pixels);
        ASSERT_EQ(drawn, (Size{300, 200}));
        ASSERT_EQ(pixels.size(), 300u * 200u * 3u);

        auto fresh = ImageSlicerProjection::imageSlicerAtPath(store->slicesPath());
        configure(*fresh);
        auto full = fresh->fullImageRepForSize({300, 300});
        ASSERT_TRUE(full);
        auto inside = [](int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
        int same = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                const bool drawnHere = inside(x, y, 0, 0, 40, 30) || inside(x, y, 100, 50, 121, 71) ||
                                       inside(x, y, 280, 190, 300, 200);
                const std::uint8_t* got = pixels.data() + (static_cast<std::size_t>(y) * 300 + x) * 3;
                for (int k = 0; k < 3; ++k) {
                    if (!drawnHere) {
                        ASSERT_EQ(got[k], y == 0 && x * 3 + k < 10 ? 0x5a : 0) << x << "," << y;
                        continue;
                    }
                    ASSERT_EQ(got[k], full->row(y)[3 * x + k]) << x << "," << y;
                    ++same;
                }
            }
        EXPECT_EQ(same, 3 * (40 * 30 + 21 * 21 + 20 * 10));
    }
    // Tile mode has no whole-image buffers to sample: nothing is drawn.
    auto tiles = ImageSlicerProjection::imageSlicerAtPath(store->slicesPath());
    std::vector<std::uint8_t> untouched;
    EXPECT_EQ(tiles->drawFullImageWindows({300, 300}, windows, untouched), Size{});
    EXPECT_TRUE(untouched.empty());
}

TEST(DisplayRenderTest, WindowRendersDrawEachAlignmentAsTheStoreWouldSideBySide) {
    test::TempFolder tmp;
    auto store = openPattern(tmp, 600, 400);
    store->setFullBufferCache(true);
    store->setFastDisplayMode(true);
    store->setWhiteBackground(true);
    store->clearAlignment();
    const ProjectionAlignment unaligned = store->alignment();
    // Offsets, a rotation and a moved corner (which also moves the rotation centre).
    std::vector<ProjectionAlignment> alignments(6, unaligned);
    alignments[1].xOffset = 7, alignments[1].yOffset = -4;
    alignments[2].rotation = 2.5f;
    alignments[3].upRightCorner = {590, 12};
    alignments[4].rotation = -1.2f, alignments[4].bottomLeftCorner = {-6, 395}, alignments[4].xOffset = -3;
    alignments[5].zoom = 1.1f;
    const std::vector<platform::Rect> windows{{{0, 0}, {40, 30}}, {{130, 90}, {50, 40}}};

    // What the store draws with each alignment set on it, one after another.
    std::vector<std::vector<std::uint8_t>> expected(alignments.size());
    for (std::size_t k = 0; k < alignments.size(); ++k) {
        store->setAlignment(alignments[k]);
        ASSERT_EQ(store->drawFullImageWindows({300, 300}, windows, expected[k]), (Size{300, 200}));
    }
    store->setAlignment(unaligned);

    auto renders = store->windowRenders({300, 300});
    ASSERT_TRUE(renders);
    EXPECT_EQ(renders->size(), (Size{300, 200}));
    std::vector<std::vector<std::uint8_t>> drawn(alignments.size());
    platform::dispatch::apply(alignments.size(), [&](std::size_t k) { renders->draw(alignments[k], windows, drawn[k]); });
    for (std::size_t k = 0; k < alignments.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(drawn[k], expected[k]);
    }
    EXPECT_NE(expected[0], expected[2]);  // the alignments do show
    // The store's own alignment was neither read nor changed.
    EXPECT_EQ(store->rotation(), 0.0f);
    EXPECT_EQ(store->xOffset(), 0);
    EXPECT_EQ(store->upRightCorner(), unaligned.upRightCorner);
    renders.reset();

    // Without whole-image buffers there is nothing to draw windows from.
    auto tiles = ImageSlicerProjection::imageSlicerAtPath(store->slicesPath());
    EXPECT_FALSE(tiles->windowRenders({300, 300}));
}

TEST(DisplayRenderTest, AnUnchangedRequestAnswersTheSameBitmapUntouched) {
    test::TempFolder tmp;
    auto store = openPattern(tmp, 300, 200);
    store->setFullBufferCache(true);
    auto first = store->fullImageRepForSize({100, 100});
    ASSERT_TRUE(first);
    first->bitmapData()[0] = 77;
    first->bitmapData()[1] = 78;
    auto second = store->fullImageRepForSize({100, 100});
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(second->bitmapData()[0], 77);
    // Any change renders again.
    store->setXOffset(3);
    auto third = store->fullImageRepForSize({100, 100});
    ASSERT_TRUE(third);
    EXPECT_NE(third->bitmapData()[1], 78);
}

// Withdraws the store (as the pre-renderer does) from inside the render, once.
class Withdraw : public HistogramDelegate {
public:
    explicit Withdraw(ImageSlicer* store) : store_(store) {}
    void histogramNeedsRefresh() override {
        if (armed_) store_->setAbortImageRepCalculation(true);
        armed_ = false;
    }
private:
    ImageSlicer* store_;
    bool armed_ = true;
};

TEST(DisplayRenderTest, AnAbortedRenderIsRenderedAgainByTheNextRequest) {
    for (bool fullBuffer : {true, false}) {
        for (int step = 0; step < 2; ++step) {
            // step 0: aborted during the first (resampling) render; step 1: during a re-tone.
            test::TempFolder tmp;
            auto store = openPattern(tmp, 300, 200);
            store->setFullBufferCache(fullBuffer);
            if (step == 1) ASSERT_TRUE(store->fullImageRepForSizeWithType({120, 120}, 0));
            Withdraw withdraw(store.get());
            store->setHistogramDelegate(&withdraw);
            store->setToneSettings({.exposure = 1.3f}); // the curves are rebuilt inside the render, which is then withdrawn
            auto aborted = store->fullImageRepForSizeWithType({120, 120}, 0);
            ASSERT_TRUE(aborted);
            store->setHistogramDelegate(nullptr);
            auto again = store->fullImageRepForSizeWithType({120, 120}, 0);
            ASSERT_TRUE(again);

            auto fresh = ImageSlicerProjection::imageSlicerAtPath(store->slicesPath());
            fresh->setFullBufferCache(fullBuffer);
            fresh->setToneSettings({.exposure = 1.3f});
            auto direct = fresh->fullImageRepForSize({120, 120});
            ASSERT_TRUE(direct);
            ASSERT_EQ(again->bytesPerPlane(), direct->bytesPerPlane());
            EXPECT_EQ(0, std::memcmp(again->bitmapData(), direct->bitmapData(), direct->bytesPerPlane()))
                << "full buffer " << fullBuffer << ", step " << step;
        }
    }
}

} // namespace
} // namespace tonkara
