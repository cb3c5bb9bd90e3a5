// The brush kinds blending into region and whole-picture bitmaps through their masks, at 8 and 16
// bits: curves, per-pixel rules, gates, bad input passed through, the whole-picture scale and bands.
#include "BrushTestSupport.h"

#include "app/classes/brushes/BrushContrastLayer.h"
#include "app/classes/brushes/BrushExposureLayer.h"
#include "app/classes/brushes/BrushMerge.h"
#include "app/classes/brushes/BrushRedLayer.h"
#include "app/classes/brushes/BrushSaturationLayer.h"

#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

namespace tonkara {
namespace {

using platform::makeRect;
using test::sampleAt;

// Checks that a brush layer blends its adjustment into a bitmap by the strength of each mask cell,
// from 0 for no change to 65535 for the full value. The merge tests give a layer a mask, pass a
// synthetic bitmap through it as a region or as a whole picture, and compare samples with numbers
// worked out by hand. Mask rows run opposite to bitmap rows, so expected rows are written as
// height - 1 - row. When nothing is to be merged or the bitmap does not fit the request, the same
// pointer must come back. Curves and row bands are checked on their own.
constexpr int W = 12, H = 8;

// A layer of W x H whose mask is `cell` everywhere.
template <class Layer> std::shared_ptr<Layer> layerWithMask(std::uint16_t cell) {
    auto layer = std::make_shared<Layer>();
    test::loadMask(*layer, W, H, [=](int, int) { return cell; });
    return layer;
}
// Overload for masks that vary by position: a plain function such as leftHalf decays to this
// pointer type, while a number picks the overload above. A literal 0 would be ambiguous between
// the two, since it converts equally well to a cell value and to a null pointer.
template <class Layer> std::shared_ptr<Layer> layerWithMask(std::uint16_t (*cell)(int, int)) {
    auto layer = std::make_shared<Layer>();
    test::loadMask(*layer, W, H, cell);
    return layer;
}

TEST(BrushCurves, ExposureContrastAndSaturationCurves) {
    BrushExposureLayer exposure;
    EXPECT_FLOAT_EQ(exposure.quantity(), 1.5f);
    EXPECT_EQ(exposure.lumTransformationCurve16()[40000], 60000);
    // The curve itself is not clamped, so an 8-bit entry may exceed 255. The limit is applied
    // while merging, as the "exposure clamps" case shows: 200 comes out as 255, not 300.
    EXPECT_EQ(exposure.lumTransformationCurve8()[200], 300);   // (int)(51200 x 1.5) >> 8

    BrushContrastLayer contrast;
    EXPECT_FLOAT_EQ(contrast.quantity(), 0.2f);
    const auto& c16 = contrast.lumTransformationCurve16();
    EXPECT_EQ(c16[0], 0);
    EXPECT_EQ(c16[65535], 65535);
    // A positive quantity darkens the lower quarter point by 2000 while both ends and the middle
    // stay fixed. The 8-bit curve is the 16-bit one sampled at 256 times the index and shifted
    // back: entry 64 is 14384 >> 8 = 56.
    EXPECT_EQ(c16[16384], 14384);
    EXPECT_EQ(c16[32768], 32768);
    EXPECT_EQ(contrast.lumTransformationCurve8()[64], c16[64 * 256] >> 8);
    // Changing the quantity must rebuild the curve, and the opposite sign moves the same point the
    // other way: 16384 + 2000 = 18384.
    contrast.setQuantity(-0.2f);
    EXPECT_EQ(contrast.lumTransformationCurve16()[16384], 18384);

    BrushSaturationLayer saturation;
    EXPECT_FLOAT_EQ(saturation.quantity(), 1.0f);
    EXPECT_EQ(saturation.lumTransformationCurve16()[1234], 1234);
}

// Full cells on the left half, zero cells on the right half.
std::uint16_t leftHalf(int x, int) { return x < W / 2 ? 65535 : 0; }

// Column 3 lies under full cells and column 9 under zero cells, so a single merge shows both the
// complete adjustment and the untouched pixel.
TEST(BrushPixelRules, FullMaskGivesTheAdjustmentsValueAndZeroCellsChangeNothing) {
    // make() answers the layer that merges and the layer whose mask it reads.
    using Made = std::pair<std::shared_ptr<BrushLayer>, std::shared_ptr<BrushLayer>>;
    struct Case {
        const char* name;
        std::function<Made()> make;
        int bits;
        std::array<int, 3> in, out;
    };
    auto exposure = [] { auto l = layerWithMask<BrushExposureLayer>(leftHalf); return Made{l, l}; };
    auto contrast = [] { auto l = layerWithMask<BrushContrastLayer>(leftHalf); return Made{l, l}; };
    // The inner lambda takes q by value because it runs later, from the case table, when this
    // call's parameter is gone.
    auto saturationBy = [](float q) {
        return [q] {
            auto l = layerWithMask<BrushSaturationLayer>(leftHalf);
            l->setQuantity(q);
            return Made{l, l};
        };
    };
    // The overlay holds only a raw pointer to the layer whose mask it reads. Returning both in the
    // pair keeps that layer alive until the merges of the case are done.
    auto red = [] {
        auto shown = layerWithMask<BrushLayer>(leftHalf);
        auto overlay = std::make_shared<BrushRedLayer>();
        overlay->setDelegateMaskLayer(shown.get());
        return Made{overlay, shown};
    };
    // At a full cell the red overlay still mixes only half and half with pure red: 16-bit {0,
    // 40000, 65535} gives 0 + 32767, 20000 + 0 and 32767 + 0. For saturation 2 the mean of the
    // input is 20000, so 30000 moves to 20000 + 2 x 10000 = 40000 and 10000 moves down to 0.
    const Case cases[] = {
        {"exposure clamps", exposure, 8, {200, 100, 0}, {255, 150, 0}},
        {"exposure 16", exposure, 16, {40000, 1000, 65535}, {60000, 1500, 65535}},
        {"contrast 16", contrast, 16, {16384, 32768, 65535}, {14384, 32768, 65535}},
        {"contrast 8", contrast, 8, {64, 128, 255}, {56, 128, 255}},
        // q = 0 turns a pixel grey at its mean; q = 2 doubles each channel's distance from it.
        {"saturation 0", saturationBy(0.0f), 8, {90, 60, 30}, {60, 60, 60}},
        {"saturation 2", saturationBy(2.0f), 16, {30000, 20000, 10000}, {40000, 20000, 0}},
        {"red", red, 8, {0, 0, 0}, {127, 0, 0}},
        {"red 16", red, 16, {0, 40000, 65535}, {32767, 20000, 32767}},
    };
    for (const Case& c : cases) {
        auto [merging, shown] = c.make();
        auto input = test::uniformBitmap(W, H, c.bits, c.in[0], c.in[1], c.in[2]);
        auto region = merging->mergeLayerImageRep(input, makeRect(0, 0, W, H), c.bits);
        ASSERT_TRUE(region) << c.name;
        EXPECT_NE(region, input) << c.name;
        for (int ch = 0; ch < 3; ++ch) {
            // One step of tolerance allows for truncation in the float arithmetic. The untouched
            // samples below are compared exactly.
            EXPECT_NEAR(sampleAt(*region, 3, 2, ch), c.out[ch], 1) << c.name << " channel " << ch;
            EXPECT_EQ(sampleAt(*input, 3, 2, ch), c.in[ch]) << c.name << ": the input is never written";
            EXPECT_EQ(sampleAt(*region, 9, 2, ch), c.in[ch]) << c.name << ": a zero cell changes nothing";
        }
        // Whole-picture merges accept 8-bit bitmaps only. With the output as large as the layer
        // there is one mask cell per pixel, so both routes must agree exactly.
        if (c.bits == 8) {
            auto whole = merging->mergeLayerFullImageRep(input, {W, H});
            ASSERT_TRUE(whole);
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_EQ(sampleAt(*whole, 5, 7, ch), sampleAt(*region, 5, 7, ch)) << c.name;
                EXPECT_EQ(sampleAt(*whole, 9, 7, ch), c.in[ch]) << c.name;
            }
        }
    }
}

TEST(BrushPixelRules, HalfMaskTruncatesEachProductOnItsOwn) {
    auto layer = layerWithMask<BrushExposureLayer>(32768);   // a = 0.50000763
    auto input = test::uniformBitmap(W, H, 16, 40000, 40000, 40000);
    auto out = layer->mergeLayerImageRep(input, makeRect(0, 0, W, H), 16);
    // Here 40000 x (1 - a) = 19999.69 and 60000 x a = 30000.46. Each is cut to an integer before
    // the addition, giving 49999; cutting the sum 50000.15 instead would give 50000.
    EXPECT_EQ(sampleAt(*out, 0, 0, 0), 19999 + 30000);
}

TEST(BrushPixelRules, SaturationOneKeepsPixelsAndGreyStaysGrey) {
    for (int bits : {8, 16}) {
        const int top = bits == 8 ? 255 : 65535;
        // Spreads samples over the whole range with channels that differ, and wraps those past the
        // top. The largest product, 1150 x 65535, still fits an int.
        auto input = test::makeBitmap(W, H, bits, [&](int x, int i, int c) { return (x * 37 + i * 91 + c * 53) * top / 1000 % top; });
        // The mask is full so that every pixel goes through the saturation arithmetic; zero cells
        // would leave the pixels alone and prove nothing.
        auto layer = layerWithMask<BrushSaturationLayer>(65535);
        auto out = layer->mergeLayerImageRep(input, makeRect(0, 0, W, H), bits);
        for (int i = 0; i < H; ++i)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(sampleAt(*out, x, i, c), sampleAt(*input, x, i, c), 1);
        auto grey = test::uniformBitmap(W, H, bits, top / 3, top / 3, top / 3);
        // In a grey pixel each channel equals the mean, so there is no distance to scale whatever
        // q is. The channels are compared with each other rather than with the input, which leaves
        // room for a rounding common to all three.
        for (float q : {0.0f, 0.4f, 2.5f}) {
            layer->setQuantity(q);
            out = layer->mergeLayerImageRep(grey, makeRect(0, 0, W, H), bits);
            EXPECT_EQ(sampleAt(*out, 1, 1, 0), sampleAt(*out, 1, 1, 1)) << q;
            EXPECT_EQ(sampleAt(*out, 1, 1, 1), sampleAt(*out, 1, 1, 2)) << q;
        }
    }
}

TEST(BrushPixelRules, ZeroCellsLeavePixelsAndTheMaskRowsFollowTheRegion) {
    // Only mask row 2 is painted; region bitmaps hold their bottom row first.
    for (int bits : {8, 16}) {
        BrushExposureLayer layer;
        test::loadMask(layer, 40, 30, [](int x, int y) { return static_cast<std::uint16_t>(y == 12 && x >= 10 ? 65535 : 0); });
        auto input = test::uniformBitmap(W, H, bits, 100, 100, 100);
        auto out = layer.mergeLayerImageRep(input, makeRect(10, 10, W, H), bits);   // picture rows 10..17
        // Picture row 12 is row 2 of a region starting at 10, and with the bottom row first that
        // is bitmap row 8 - 1 - 2 = 5.
        for (int i = 0; i < H; ++i)
            for (int x = 0; x < W; ++x) EXPECT_EQ(sampleAt(*out, x, i, 0), i == H - 1 - 2 ? 150 : 100) << i;
        // A region reaching past the layer merges as unpainted there.
        out = layer.mergeLayerImageRep(input, makeRect(35, 5, W, H), bits);
        // The region starts at column 35 and row 5, so column 4 is the layer's last one, 39, and
        // row 12 is region row 7, which is bitmap row 0.
        EXPECT_EQ(sampleAt(*out, 4, H - 1 - 7, 0), 150);   // column 39, row 12
        EXPECT_EQ(sampleAt(*out, 5, H - 1 - 7, 0), 100);   // column 40: outside
    }
}

TEST(BrushPixelRules, RedOverlayInvertedTintsTheUnpaintedPart) {
    BrushExposureLayer shown;
    test::loadMask(shown, W, H, [](int x, int) { return static_cast<std::uint16_t>(x < 6 ? 65535 : 0); });
    BrushRedLayer red;
    red.setDelegateMaskLayer(&shown);
    red.setInverted(true);
    // The overlay has no mask of its own here and must report the size of the layer it delegates
    // to.
    EXPECT_EQ(red.layerSize(), shown.layerSize());
    auto input = test::uniformBitmap(W, H, 8, 0, 0, 0);
    auto out = red.mergeLayerImageRep(input, makeRect(0, 0, W, H), 8);
    EXPECT_EQ(sampleAt(*out, 0, 0, 0), 0);     // painted: stays black
    EXPECT_EQ(sampleAt(*out, 8, 0, 0), 127);   // unpainted: tinted
    red.setRedDisplay(false);
    // With the display switched off both merge routes hand back the input pointer, without making
    // a copy.
    EXPECT_EQ(red.mergeLayerImageRep(input, makeRect(0, 0, W, H), 8), input);
    EXPECT_EQ(red.mergeLayerFullImageRep(input, {W, H}), input);
}

TEST(BrushGates, DisjointRegionsAndUnpaintedLayersReturnTheInputItself) {
    BrushExposureLayer layer;
    layer.setLayerSize({100, 100});
    auto input = test::uniformBitmap(W, H, 8, 10, 20, 30);
    EXPECT_EQ(layer.mergeLayerImageRep(input, makeRect(0, 0, W, H), 8), input);   // nothing painted
    EXPECT_EQ(layer.mergeLayerFullImageRep(input, {W, H}), input);
    layer.startShapeWithInnerPenSize(7, 9, 1.0f);
    layer.addPoint({80, 80}, 1.0f);
    layer.endShape();
    // The stroke around (80, 80) lies far outside this region, so having something painted is not
    // enough: the region must also meet the painted area. The region starting at (75, 75) does,
    // and the whole picture contains the stroke.
    EXPECT_EQ(layer.mergeLayerImageRep(input, makeRect(0, 0, W, H), 8), input);
    EXPECT_NE(layer.mergeLayerImageRep(input, makeRect(75, 75, W, H), 8), input);
    EXPECT_NE(layer.mergeLayerFullImageRep(input, {W, H}), input);
}

TEST(BrushBadInput, UnsupportedDepthAndMismatchedBitmapsPassThroughUntouched) {
    auto layer = layerWithMask<BrushContrastLayer>(65535);
    auto input8 = test::uniformBitmap(W, H, 8, 10, 20, 30);
    auto input16 = test::uniformBitmap(W, H, 16, 1000, 2000, 3000);
    auto grey = platform::BitmapImageRep::make(W, H, 1, 8);
    // The cases cover a depth that is not handled at all, a bitmap whose depth differs from the
    // requested one in either direction, and a bitmap with one sample per pixel instead of three.
    struct Case {
        std::shared_ptr<platform::BitmapImageRep> input;
        int bits;
        const char* line;
    } cases[] = {
        {input8, 12, "Unsupported format"},
        {input8, 16, "Bad bitsPerSample"},
        {input16, 8, "Bad bitsPerSample"},
        {grey, 8, "Unsupported format"},
    };
    for (const Case& c : cases) {
        // A capture for each case keeps a line logged by one case from satisfying the check of
        // another.
        platform::LogCapture log;
        const auto before = *c.input;
        EXPECT_EQ(layer->mergeLayerImageRep(c.input, makeRect(0, 0, W, H), c.bits), c.input);
        EXPECT_TRUE(log.contains(c.line)) << c.line;
        EXPECT_EQ(std::memcmp(before.bitmapData(), c.input->bitmapData(), before.bytesPerPlane()), 0);
    }
    platform::LogCapture log;
    EXPECT_EQ(layer->mergeLayerFullImageRep(input16, {W, H}), input16);   // whole pictures are 8 bits
    EXPECT_TRUE(log.contains("Bad bitsPerSample"));
    // A missing bitmap is passed through like any other unusable input: null in, null out.
    EXPECT_EQ(layer->mergeLayerImageRep(nullptr, makeRect(0, 0, W, H), 8), nullptr);
}

TEST(BrushOwnBuffer, IsReusedButAKeptResultIsNeverWrittenAgain) {
    auto layer = layerWithMask<BrushExposureLayer>(65535);
    auto first = layer->mergeLayerImageRep(test::uniformBitmap(W, H, 8, 100, 100, 100), makeRect(0, 0, W, H), 8);
    auto second = layer->mergeLayerImageRep(test::uniformBitmap(W, H, 8, 20, 20, 20), makeRect(0, 0, W, H), 8);
    // The first result is still held while the second is made, so the layer must take another
    // buffer. Writing into the held one would turn this 150 into 30.
    EXPECT_EQ(sampleAt(*first, 0, 0, 0), 150);   // kept by the caller: unchanged
    EXPECT_EQ(sampleAt(*second, 0, 0, 0), 30);
    // The layer may reuse its buffer only when nobody else holds it, so both results are let go
    // before the next merge.
    first.reset();
    second.reset();
    auto third = layer->mergeLayerImageRep(test::uniformBitmap(W, H, 8, 40, 40, 40), makeRect(2, 0, W, H), 8);
    // Remembers the address without owning the buffer; a second shared pointer would count as a
    // holder and prevent the reuse.
    auto fourth = third.get();
    third.reset();
    auto fifth = layer->mergeLayerImageRep(test::uniformBitmap(W, H, 8, 40, 40, 40), makeRect(0, 0, W, H), 8);
    EXPECT_EQ(fifth.get(), fourth);   // released: the same buffer serves a moved region of that size
    layer->cleanCache();
    auto sixth = layer->mergeLayerImageRep(test::uniformBitmap(W, H, 8, 40, 40, 40), makeRect(0, 0, W, H), 8);
    EXPECT_NE(sixth, fifth);
}

TEST(BrushWholePicture, ScaleMapsOutputRowsOntoMaskRowsFromTheBottom) {
    // Layer 400 x 300 for a 100 x 75 picture: 4 cells per pixel. Output row 0 reads mask row 299,
    // output row 74 mask row 299 - 296 = 3.
    BrushExposureLayer layer;
    // Single painted rows show that one cell is read per pixel. Averaging the four rows under a
    // pixel would give about 112 instead of 150.
    test::loadMask(layer, 400, 300, [](int, int y) { return static_cast<std::uint16_t>(y == 299 || y == 3 ? 65535 : 0); });
    auto input = test::uniformBitmap(100, 75, 8, 100, 100, 100);
    auto out = layer.mergeLayerFullImageRep(input, {100, 75});
    EXPECT_EQ(sampleAt(*out, 50, 0, 0), 150);
    EXPECT_EQ(sampleAt(*out, 50, 74, 0), 150);
    // Output row 1 reads mask row 299 - 4 = 295 and row 73 reads 299 - 292 = 7, both unpainted, so
    // an error of one output row would show.
    EXPECT_EQ(sampleAt(*out, 50, 1, 0), 100);
    EXPECT_EQ(sampleAt(*out, 50, 73, 0), 100);
}

TEST(BrushWholePicture, RequestLargerThanThePictureStillLandsWhereItWasPainted) {
    // The base render never enlarges: a 400 x 300 request of a 40 x 30 picture gives 40 x 30 pixels,
    // so one cell per pixel, whatever the request.
    BrushExposureLayer layer;
    test::loadMask(layer, 40, 30, [](int x, int y) { return static_cast<std::uint16_t>(x == 30 && y == 5 ? 65535 : 0); });
    auto input = test::uniformBitmap(40, 30, 8, 100, 100, 100);
    auto out = layer.mergeLayerFullImageRep(input, {400, 300});
    // Taking the scale from the request would give 40 / 400 = 0.1 cell per pixel, and column 30
    // would read cell 3, which is unpainted.
    EXPECT_EQ(sampleAt(*out, 30, 30 - 1 - 5, 0), 150);
    // Counting the changed pixels over the whole output catches a stray mark that the single
    // sample above would miss.
    int changed = 0;
    for (int i = 0; i < 30; ++i)
        for (int x = 0; x < 40; ++x) changed += sampleAt(*out, x, i, 0) != 100;
    EXPECT_EQ(changed, 1);
}

TEST(BrushBands, SplitRowsIntoFloorBandsWithTheRemainderLast) {
    using Bands = std::vector<std::pair<std::size_t, std::size_t>>;
    // Each pair is a first row and a row count. The band height is 10 / 4 rounded down to 2, so
    // there can be more bands than the number asked for: five here, and six for 11 rows, the last
    // holding the single row left over.
    EXPECT_EQ(brush::rowBands(10, 4), (Bands{{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2}}));
    EXPECT_EQ(brush::rowBands(11, 4), (Bands{{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2}, {10, 1}}));
    // With fewer rows than bands the division gives 0, and all the rows go into one band rather
    // than into empty ones.
    EXPECT_EQ(brush::rowBands(3, 8), (Bands{{0, 3}}));
    EXPECT_EQ(brush::rowBands(8, 4), (Bands{{0, 2}, {2, 2}, {4, 2}, {6, 2}}));
    EXPECT_TRUE(brush::rowBands(0, 4).empty());
}

} // namespace
} // namespace tonkara
