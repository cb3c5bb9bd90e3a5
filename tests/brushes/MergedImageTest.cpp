// The merged image with its brush layers, and the exposure-blending layer, on real tile folders:
// renders pass through the enabled layers in order, the red overlay, caches dropped on changes,
// back-links, and a photograph painted back in.
#include "BrushTestSupport.h"
#include "imaging/ImagingTestSupport.h"

#include "app/classes/brushes/BrushContrastLayer.h"
#include "app/classes/brushes/BrushExposureBlendingLayer.h"
#include "app/classes/brushes/BrushExposureLayer.h"
#include "app/classes/brushes/BrushSaturationLayer.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"

#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tonkara {
namespace {

using platform::BitmapImageRep;
using platform::makeRect;
using platform::Rect;
using test::sampleAt;

// Renders a small picture from a folder through a stack of brush layers and compares the result
// with an unbrushed twin of the same folder, or with the same merges applied by hand. A render
// starts from the base pixels, passes them through each enabled layer in the order added, then
// tints the selected ones if the red overlay is on. Layers keep a link back to their picture, and
// changes to the picture drop its caches and theirs. A render that must outlive the next one is
// copied, because render buffers can be reused. Masks have the picture's size, so one cell covers
// one picture pixel.
constexpr int PW = 300, PH = 200;

// Size and depth are compared first, so that memcmp runs only over buffers of the same shape and
// cannot read past the shorter one.
bool samePixels(const BitmapImageRep& a, const BitmapImageRep& b) {
    return a.pixelsWide() == b.pixelsWide() && a.pixelsHigh() == b.pixelsHigh() &&
           a.bitsPerSample() == b.bitsPerSample() &&
           std::memcmp(a.bitmapData(), b.bitmapData(), a.bytesPerPlane()) == 0;
}

// A disc of full cells centred at (cx, cy).
std::function<std::uint16_t(int, int)> disc(int cx, int cy, int r) {
    // The centre and radius are captured by value because the returned function outlives this
    // call. The edge is included, so a radius of 40 spans 81 cells.
    return [=](int x, int y) {
        return static_cast<std::uint16_t>((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r ? 65535 : 0);
    };
}

// The mask is loaded before the layer belongs to a picture, so its size comes from the stored
// dictionary. Using PW x PH makes it fit the picture it is added to later.
template <class Layer> std::shared_ptr<Layer> maskedLayer(const std::function<std::uint16_t(int, int)>& cell) {
    auto layer = std::make_shared<Layer>();
    test::loadMask(*layer, PW, PH, cell);
    return layer;
}

// Gives each test two independent stores on one folder, a brushed one and a plain one for expected
// pixels, plus a second folder with a photograph of the same size to paint back in.
class MergedImage : public ::testing::Test {
protected:
    void SetUp() override {
        merged = tmp.sub("stack");
        photo = tmp.sub("01");
        // Both pictures are gradients along x and y, so a shifted or flipped render differs from
        // the right one. The values stay within a byte: red here ends at 40 + 299 / 3 = 139 and
        // green at 60 + 199 / 2 = 159.
        test::writeImageFolder(*test::makePicture(PW, PH, [](int x, int y) {
            return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(40 + x / 3), static_cast<std::uint8_t>(60 + y / 2),
                                               static_cast<std::uint8_t>(90)};
        }), merged);
        test::writeImageFolder(*test::makePicture(PW, PH, [](int x, int y) {
            return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(200 - y / 2), 180, static_cast<std::uint8_t>(x / 2)};
        }), photo);
        image = ImageSlicerProjectionBrushLayer::imageSlicerAtPath(merged);
        plain = ImageSlicerProjection::imageSlicerAtPath(merged);
        // The brushed picture has this setting on from the start, as the first test checks. The
        // plain one must match it for an exact comparison of pixels.
        plain->setFullBufferCache(true);
    }
    // The unbrushed render of the same region, copied.
    std::shared_ptr<BitmapImageRep> baseRegion(Rect r, int bits) { return plain->imageRepForRect(r, bits)->copy(); }

    // Declared first and therefore destroyed last, after the pictures opened on its folders.
    test::TempFolder tmp;
    std::string merged, photo;
    std::shared_ptr<ImageSlicerProjectionBrushLayer> image;
    std::shared_ptr<ImageSlicerProjection> plain;
};

TEST_F(MergedImage, WithoutLayersOrWithBrushesHiddenItRendersLikeItsBase) {
    EXPECT_TRUE(image->fullBufferCache());
    const Rect r = makeRect(20, 30, 200, 150);
    EXPECT_TRUE(samePixels(*image->imageRepForRect(r, 8), *baseRegion(r, 8)));
    EXPECT_TRUE(samePixels(*image->fullImageRepForSize({150, 100}), *plain->fullImageRepForSize({150, 100})));
    image->addBrushLayer(maskedLayer<BrushExposureLayer>(disc(100, 100, 40)));
    // The layer stays in the list and only its use is switched off. Switching it on again below
    // shows that it would have changed this region.
    image->applyBrushLayers(false);
    EXPECT_TRUE(samePixels(*image->imageRepForRect(r, 16), *baseRegion(r, 16)));
    image->applyBrushLayers(true);
    EXPECT_FALSE(samePixels(*image->imageRepForRect(r, 16), *baseRegion(r, 16)));
}

TEST_F(MergedImage, RegionAndWholePicturePassThroughTheEnabledLayersInOrder) {
    auto exposure = maskedLayer<BrushExposureLayer>(disc(100, 100, 60));
    auto contrast = maskedLayer<BrushContrastLayer>(disc(140, 100, 60));
    contrast->setQuantity(0.8f);
    auto disabled = maskedLayer<BrushSaturationLayer>(disc(120, 100, 90));
    // At quantity 0 this layer would turn its disc grey, so the comparison fails if a disabled
    // layer is applied after all.
    disabled->setQuantity(0.0f);
    disabled->setEnabled(false);
    image->addBrushLayer(exposure);
    image->addBrushLayer(disabled);
    image->addBrushLayer(contrast);
    // Twins with the same masks, applied by hand to the base render.
    auto exposureTwin = maskedLayer<BrushExposureLayer>(disc(100, 100, 60));
    auto contrastTwin = maskedLayer<BrushContrastLayer>(disc(140, 100, 60));
    contrastTwin->setQuantity(0.8f);

    for (int bits : {8, 16}) {
        const Rect r = makeRect(20, 30, 200, 150);
        auto base = baseRegion(r, bits);
        // The merge rectangle takes its size from the bitmap actually rendered, not from the
        // request, so that rectangle and bitmap agree.
        const Rect m = makeRect(r.origin.x, r.origin.y, base->pixelsWide(), base->pixelsHigh());
        // The inner call runs first: exposure, then contrast, the order in which the layers were
        // added.
        auto expected = contrastTwin->mergeLayerImageRep(exposureTwin->mergeLayerImageRep(base, m, bits), m, bits);
        auto brushed = image->imageRepForRect(r, bits);
        EXPECT_TRUE(samePixels(*brushed, *expected)) << bits;
        // The crop render of export reaches the same path.
        EXPECT_TRUE(samePixels(*image->fullImageWithCrop(r, bits), *expected)) << bits;
    }
    auto wholeBase = plain->fullImageRepForSize({150, 100})->copy();
    auto wholeExpected = contrastTwin->mergeLayerFullImageRep(exposureTwin->mergeLayerFullImageRep(wholeBase, {150, 100}), {150, 100});
    EXPECT_TRUE(samePixels(*image->fullImageRepForSize({150, 100}), *wholeExpected));
    EXPECT_TRUE(samePixels(*image->fullImageRepForSizeWithType({150, 100}, 2), *wholeExpected));

    // Another order gives another picture.
    const Rect r = makeRect(0, 0, PW, PH);
    auto inOrder = image->imageRepForRect(r, 8)->copy();
    // Removing the layer and adding it again puts it at the end, so contrast now runs before
    // exposure. The two discs overlap between their centres, where the order matters.
    image->removeBrushLayer(exposure);
    image->addBrushLayer(exposure);
    EXPECT_FALSE(samePixels(*image->imageRepForRect(r, 8), *inOrder));
}

TEST_F(MergedImage, RedOverlayTintsSelectedEnabledLayersOnly) {
    auto selected = maskedLayer<BrushExposureLayer>(disc(60, 60, 30));
    auto other = maskedLayer<BrushExposureLayer>(disc(220, 140, 30));
    image->addBrushLayer(selected);
    image->addBrushLayer(other);
    const Rect r = makeRect(0, 0, PW, PH);
    auto brushed = image->imageRepForRect(r, 8)->copy();
    image->setRedLayer(true);
    EXPECT_TRUE(samePixels(*image->imageRepForRect(r, 8), *brushed));   // nothing selected
    selected->setSelected(true);
    auto tinted = image->imageRepForRect(r, 8)->copy();
    // Masks count rows from the top and renders from the bottom: picture row 60 is bitmap row 200
    // - 1 - 60 = 139, and row 140 is bitmap row 59.
    const int row60 = PH - 1 - 60, row140 = PH - 1 - 140;
    // Mixing in pure red raises the red sample and lowers the green one. Green alone is enough for
    // the later checks, since it drops wherever the tint lies.
    EXPECT_GT(sampleAt(*tinted, 60, row60, 0), sampleAt(*brushed, 60, row60, 0));
    EXPECT_LT(sampleAt(*tinted, 60, row60, 1), sampleAt(*brushed, 60, row60, 1));
    EXPECT_EQ(sampleAt(*tinted, 220, row140, 1), sampleAt(*brushed, 220, row140, 1));
    image->setInvertedRedLayer(true);
    auto inverted = image->imageRepForRect(r, 8);
    // Inverted, the tint covers everything outside the selected layer's disc: its centre is clear
    // again, and the centre of the other disc, unpainted in the selected layer, is tinted.
    EXPECT_EQ(sampleAt(*inverted, 60, row60, 1), sampleAt(*brushed, 60, row60, 1));
    EXPECT_LT(sampleAt(*inverted, 220, row140, 1), sampleAt(*brushed, 220, row140, 1));
    image->setInvertedRedLayer(false);
    selected->setEnabled(false);   // a disabled layer gets no overlay either
    auto onlyOther = image->imageRepForRect(r, 8);
    // Disabling the layer removes its exposure along with its tint, so the sample is compared with
    // the base render, not with the brushed one.
    EXPECT_EQ(sampleAt(*onlyOther, 60, row60, 1), sampleAt(*baseRegion(r, 8), 60, row60, 1));
}

TEST_F(MergedImage, SetRedLayerActsOnlyOnAChange) {
    image->addBrushLayer(maskedLayer<BrushExposureLayer>(disc(60, 60, 30)));
    // This render fills the cache of type 0. Without it a refresh would be pending already, and
    // the checks below could not tell a change from no change.
    image->fullImageRepForSizeWithType({150, 100}, 0);
    ASSERT_FALSE(image->needsRefreshForType(0));
    image->setRedLayer(false);
    EXPECT_FALSE(image->needsRefreshForType(0));
    image->setRedLayer(true);
    EXPECT_TRUE(image->needsRefreshForType(0));
    EXPECT_TRUE(image->needCurveRebuild());
}

// Counts the calls to cleanCache and passes them on to the real one, so the layer behaves as usual
// while the test sees whether a setter reached it.
struct CountingLayer : BrushExposureLayer {
    int cleans = 0;
    void cleanCache() override {
        ++cleans;
        BrushExposureLayer::cleanCache();
    }
};

TEST_F(MergedImage, EverySetterDropsTheCachesOfThePictureAndItsLayers) {
    auto layer = std::make_shared<CountingLayer>();
    test::loadMask(*layer, PW, PH, disc(100, 100, 40));
    image->addBrushLayer(layer);
    // Tone settings are replaced as a whole, so one field is changed in a copy of the current
    // settings and the copy is set back, leaving the other fields as they were.
    const auto tone = [&](auto field, auto value) {
        ToneSettings t = image->toneSettings();
        t.*field = value;
        image->setToneSettings(t);
    };
    // Some setters pass a value already in force, such as applyBrushLayers(true), and must clear
    // the caches even so, unlike setRedLayer, which ignores a repeated value.
    const std::function<void()> setters[] = {
        [&] { tone(&ToneSettings::exposure, 1.5f); },
        [&] { tone(&ToneSettings::contrast, 0.1f); },
        [&] { tone(&ToneSettings::min, std::uint16_t{10}); },
        [&] { tone(&ToneSettings::highLightTone, 3); },
        [&] { image->setXOffset(0); },   // the same offset still clears
        [&] { image->setRotation(0.5f); },
        [&] { image->setUpLeftCorner({1, 1}); },
        [&] { image->setFastDisplayMode(true); },
        [&] { image->forceRefresh(); },
        [&] { image->applyBrushLayers(true); },
    };
    for (const auto& set : setters) {
        // Renders again before each setter so that the cache is valid and a refresh found
        // afterwards comes from that setter. The count is read after this render, which keeps
        // calls made while rendering out of it.
        image->fullImageRepForSizeWithType({150, 100}, 0);
        const int before = layer->cleans;
        set();
        // Only an increase is required, because a setter may clean a layer more than once.
        EXPECT_GT(layer->cleans, before);
        EXPECT_TRUE(image->needsRefreshForType(0));
    }
}

TEST_F(MergedImage, RepeatedRendersGiveTheSamePixelsAndAToneChangeShowsThrough) {
    image->addBrushLayer(maskedLayer<BrushExposureLayer>(disc(100, 100, 60)));
    const Rect r = makeRect(10, 10, 120, 90);
    auto first = image->imageRepForRect(r, 8)->copy();
    EXPECT_TRUE(samePixels(*image->imageRepForRect(r, 8), *first));
    image->setToneSettings({.exposure = 2.0f});
    EXPECT_FALSE(samePixels(*image->imageRepForRect(r, 8), *first));
}

TEST_F(MergedImage, LayerBackLinksNeverDangle) {
    auto kept = maskedLayer<BrushExposureLayer>(disc(100, 100, 40));
    auto removed = maskedLayer<BrushContrastLayer>(disc(100, 100, 40));
    image->addBrushLayer(kept);
    image->addBrushLayer(removed);
    EXPECT_EQ(kept->mainLayer(), image.get());
    image->removeBrushLayer(removed);
    // The link is a plain pointer, so removing the layer has to clear it; otherwise it would point
    // to freed memory once the picture is gone.
    EXPECT_EQ(removed->mainLayer(), nullptr);
    EXPECT_EQ(image->brushLayers().size(), 1u);
    // Re-attached to a new merged image, then the old one goes: the new link stays.
    auto next = ImageSlicerProjectionBrushLayer::imageSlicerAtPath(merged);
    next->addBrushLayer(kept);
    // A picture going away may clear only the links that still point to itself. The old one also
    // had this layer in its list, and clearing blindly would cut the layer off from its new
    // picture.
    image.reset();
    EXPECT_EQ(kept->mainLayer(), next.get());
    next.reset();
    EXPECT_EQ(kept->mainLayer(), nullptr);
    kept->cleanCache();   // safe without a picture
    removed->setSelected(true);
}

TEST_F(MergedImage, ExposureBlendingPaintsThePhotographBackIn) {
    auto source = ImageSlicerProjection::imageSlicerAtPath(photo);
    auto blend = std::make_shared<BrushExposureBlendingLayer>();
    image->addBrushLayer(blend);
    // Until a photograph is set there is nothing to paint in, and the layer has an empty size.
    EXPECT_EQ(blend->layerSize(), platform::Size{});
    blend->setImageSlicer(source);
    // Dropping the caches must leave the layer's size and its photograph in place, as the next
    // checks show.
    blend->cleanCache();
    ASSERT_EQ(blend->layerSize(), (platform::Size{PW, PH}));
    ASSERT_NE(blend->imageSlicer(), source);   // a private store of its own
    // Columns 0 to 149 are full, 150 to 199 about half and the rest unpainted, so one region
    // starting at column 100 crosses all three.
    test::loadMask(*blend, PW, PH, [](int x, int) { return static_cast<std::uint16_t>(x < 150 ? 65535 : (x < 200 ? 32768 : 0)); });

    auto photoStore = ImageSlicerProjection::imageSlicerAtPath(photo);
    photoStore->setFullBufferCache(true);
    for (int bits : {8, 16}) {
        const Rect r = makeRect(100, 20, 150, 120);
        auto P = photoStore->imageRepForRect(r, bits)->copy();
        auto I = baseRegion(r, bits);
        auto out = image->imageRepForRect(r, bits);
        // Turns a cell into a share between 0 and 1: 32768 gives about 0.5000076, slightly more
        // than half.
        const float a = 32768 * 1.52590219e-05f;
        for (int i = 0; i < 120; i += 7)
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(sampleAt(*out, 10, i, c), sampleAt(*P, 10, i, c));      // column 110: full
                EXPECT_EQ(sampleAt(*out, 120, i, c), sampleAt(*I, 120, i, c));    // column 220: unpainted
                // The sum is truncated once, unlike the exposure brush, which cuts each product.
                // With 101 in the photograph and 100 in the base, 50.5008 + 49.9992 gives 100,
                // while separate cuts would give 50 + 49 = 99.
                const int half = static_cast<int>(static_cast<float>(sampleAt(*P, 70, i, c)) * a +
                                                  static_cast<float>(sampleAt(*I, 70, i, c)) * (1.0f - a));
                EXPECT_EQ(sampleAt(*out, 70, i, c), half);                       // column 170: half
            }
    }
    // Whole picture at half size: two mask cells per pixel.
    auto P = photoStore->fullImageRepForSize({150, 100})->copy();
    auto I = plain->fullImageRepForSize({150, 100})->copy();
    auto whole = image->fullImageRepForSize({150, 100});
    for (int c = 0; c < 3; ++c) {
        // Output column 30 reads mask column 60, which is full, and column 120 reads column 240,
        // which is unpainted.
        EXPECT_EQ(sampleAt(*whole, 30, 50, c), sampleAt(*P, 30, 50, c));
        EXPECT_EQ(sampleAt(*whole, 120, 50, c), sampleAt(*I, 120, 50, c));
    }

    // The panel's exposure shows on the next render.
    const Rect r = makeRect(0, 0, 100, 100);
    auto before = image->imageRepForRect(r, 8)->copy();
    // The change goes to the layer's own store, and the merged picture is not told of it, so the
    // next render has to notice by itself. The region lies wholly under full cells, which is why
    // it must equal the photograph rendered with the same exposure.
    blend->imageSlicer()->setToneSettings({.exposure = 2.0f});
    photoStore->setToneSettings({.exposure = 2.0f});
    auto brighter = image->imageRepForRect(r, 8);
    EXPECT_FALSE(samePixels(*brighter, *before));
    EXPECT_TRUE(samePixels(*brighter, *photoStore->imageRepForRect(r, 8)));
}

// A turned, brushed region drawn band by band is the region drawn whole, sample for sample: each
// layer merges only its band, the painted-back photograph drawn band by band with the region's
// mapping too; the red overlay's tint included.
TEST_F(MergedImage, BandsOfABrushedRegionAreTheRegionSampleForSample) {
    image->setRotation(1.7f);
    auto source = ImageSlicerProjection::imageSlicerAtPath(photo);
    source->setRotation(-0.8f);
    source->setXOffset(3);
    auto blend = std::make_shared<BrushExposureBlendingLayer>();
    image->addBrushLayer(blend);
    blend->setImageSlicer(source);
    blend->cleanCache();
    test::loadMask(*blend, PW, PH, disc(120, 90, 50));
    auto contrast = maskedLayer<BrushContrastLayer>(disc(200, 120, 60));
    contrast->setQuantity(0.8f);
    // The overlay shows selected layers only; without this the pass with red switched on would
    // repeat the pass without it.
    contrast->setSelected(true);
    image->addBrushLayer(contrast);
    // The odd origin and size keep the region off round boundaries.
    const Rect r = makeRect(7, 5, 281, 187);
    for (bool red : {false, true}) {
        image->setRedLayer(red);
        for (int bits : {8, 16}) {
            SCOPED_TRACE(bits);
            SCOPED_TRACE(red ? "with the red overlay" : "without the red overlay");
            auto whole = image->imageRepForRect(r, bits)->copy();
            // The band heights add up to the region's 187 rows, 50 + 1 + 100 + 36, and include a
            // band of a single row.
            test::expectBandsMakeRegion(*whole, {50, 1, 100, 36}, [&](int first, int count) {
                return image->imageRepForRectRows(r, first, count, bits);
            });
        }
    }
    image->setRedLayer(false);
    // The layers did show: without them the region is another picture.
    auto brushed = image->imageRepForRect(r, 8)->copy();
    image->applyBrushLayers(false);
    EXPECT_FALSE(samePixels(*image->imageRepForRect(r, 8), *brushed));
}

TEST_F(MergedImage, ExposureBlendingKeepsOrDropsItsMaskWithThePhotograph) {
    auto blend = std::make_shared<BrushExposureBlendingLayer>();
    image->addBrushLayer(blend);
    blend->setImageSlicer(ImageSlicerProjection::imageSlicerAtPath(photo));
    test::loadMask(*blend, PW, PH, disc(100, 100, 50));
    // Replacing the photograph by another of the same size keeps what was painted, and cleanCache
    // must not lose it either.
    blend->setImageSlicer(ImageSlicerProjection::imageSlicerAtPath(merged));   // same set, same size
    blend->cleanCache();
    EXPECT_EQ(test::cellAt(*blend, 100, 100), 65535);
    blend->setImageSlicer(nullptr);
    EXPECT_EQ(blend->layerSize(), platform::Size{});
    const Rect r = makeRect(0, 0, PW, PH);
    EXPECT_TRUE(samePixels(*image->imageRepForRect(r, 8), *baseRegion(r, 8)));   // whatever its saved box
    blend->setImageSlicer(ImageSlicerProjection::imageSlicerAtPath(photo));
    // Taking the photograph away discarded the mask, so setting one again starts blank instead of
    // bringing back the old disc.
    EXPECT_EQ(test::cellAt(*blend, 100, 100), 0);
    // A photograph whose folder cannot be opened gives no source.
    blend->setImageSlicer(ImageSlicerProjection::imageSlicerAtPath(tmp.path() + "/missing"));
    EXPECT_EQ(blend->layerSize(), platform::Size{});
    EXPECT_TRUE(samePixels(*image->fullImageRepForSize({150, 100}), *plain->fullImageRepForSize({150, 100})));
}

// A brush layer is the merged picture's size: a stored mask of another size is refused and the
// layer starts blank at the picture's size.
TEST_F(MergedImage, AStoredMaskOfAnotherSizeThanThePictureLoadsBlank) {
    auto layer = std::make_shared<BrushExposureLayer>();
    // The layer joins the picture before loading, since the picture's size is what the stored size
    // is checked against.
    image->addBrushLayer(layer);
    const auto full = [](int, int) { return std::uint16_t{65535}; };
    platform::Value huge = test::storedLayer(8, 8, full, makeRect(0, 0, 8, 8));
    // The packed mask still holds only 8 x 8 cells while the dictionary claims 2,500,000,000, more
    // than a 32-bit int can count. The stored size alone has to be enough to refuse it.
    huge.set("Width", 50000);
    huge.set("Height", 50000);
    // One case is a single column too wide and one has the right width but the wrong height, so
    // both dimensions must be compared.
    const platform::Value cases[] = {test::storedLayer(PW + 1, PH, full, makeRect(0, 0, 8, 8)),
                                     test::storedLayer(PW, 7, full, makeRect(0, 0, 8, 7)), huge};
    for (const platform::Value& d : cases) {
        SCOPED_TRACE(d["Width"].toInt());
        platform::LogCapture log;
        layer->loadBrushDescription(d);
        EXPECT_TRUE(log.contains("Brush mask refused: the stored size")) << (log.lines().empty() ? "" : log.lines()[0]);
        EXPECT_EQ(layer->layerSize(), (platform::Size{PW, PH}));
        // The stored box goes with the refused mask; keeping it would mark an area as painted in a
        // layer whose cells are all zero.
        EXPECT_EQ(layer->boundingBox(), Rect{});
        EXPECT_EQ(test::maskCells(*layer), std::vector<std::uint16_t>(PW * PH, 0));
    }
    // The picture's own size loads as stored.
    layer->loadBrushDescription(test::storedLayer(PW, PH, disc(100, 100, 40), makeRect(60, 60, 81, 81)));
    EXPECT_EQ(test::cellAt(*layer, 100, 100), 65535);
}

} // namespace
} // namespace tonkara
