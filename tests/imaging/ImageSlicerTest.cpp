// The image store model: creation through the subclass, offsets and alignment, output slots, the
// abstract rendering operations and the clients' dictionary.
#include "ImagingTestSupport.h"

#include "app/classes/imaging/ImageSlicer.h"
#include "app/classes/imaging/InternalInconsistencyException.h"
#include "app/classes/imaging/PointValue.h"

#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <thread>

namespace tonkara {
namespace {

using test::TempFolder;

// A store that renders a blank bitmap and records which slot each render ran in.
class RecordingStore : public ImageSlicer {
public:
    std::shared_ptr<platform::BitmapImageRep> fullImageRepForSize(platform::Size size) override {
        // Slot 0 is current unless the call came through one of the WithType methods, which set
        // the slot around the render.
        slotsSeen.push_back(currentDestImageRepIndex());
        return platform::BitmapImageRep::make(static_cast<int>(size.width), static_cast<int>(size.height), 3, 8);
    }
    std::shared_ptr<platform::BitmapImageRep> imageRepForRect(platform::Rect frame, int bits) override {
        slotsSeen.push_back(currentDestImageRepIndex());
        return platform::BitmapImageRep::make(static_cast<int>(frame.size.width), static_cast<int>(frame.size.height), 3,
                                              bits);
    }
    std::vector<int> slotsSeen;
    int initCalls = 0;
    bool openedHere = false;
    // Lowers the flags by hand, so that a flag seen afterwards was raised by the call under test.
    void clearSlotFlags() {
        for (int t = 0; t < destImageRepCount; ++t) tabDestImageRepStruct(t).needsRefresh = false;
    }

protected:
    // The base version must run first, since an override replaces it. The count shows that the
    // factory calls init() once on the finished object; a call from a base class constructor would
    // not reach this override.
    void init() override {
        ImageSlicer::init();
        ++initCalls;
    }
    bool openFolder(const std::string& folder) override {
        openedHere = ImageSlicer::openFolder(folder);
        return openedHere;
    }
};

// Has neither "Border" nor "Slices", and tests depend on both gaps: the border reads as 0 and the
// best cache size as 0.
platform::Value smallDescription() {
    platform::Value d = platform::Value::dictionary();
    d.set("PixelWidth", 4000);
    d.set("PixelHeight", 3000);
    d.set("SliceWidth", 256);
    d.set("SliceHeight", 256);
    d.set("XOffset", 12);
    d.set("YOffset", -7);
    return d;
}

TEST(ImageSlicer, FactoryBuildsTheReceivingClassAndReachesItsOverrides) {
    TempFolder temp;
    std::string folder = temp.sub("01");
    // The description alone is enough to open a folder; no tile files are written here.
    ASSERT_TRUE(platform::writePlistFile(smallDescription(), folder + "/info.plist"));
    auto store = ImageSlicer::imageSlicerAtPath<RecordingStore>(folder);
    EXPECT_EQ(store->initCalls, 1);
    EXPECT_TRUE(store->openedHere);
    EXPECT_EQ(store->xOffset(), 12);
    EXPECT_EQ(store->yOffset(), -7);
    EXPECT_EQ(store->border(), 0) << "a description without \"Border\" gives border 0";
    EXPECT_EQ(store->imageSize(), (platform::Size{4000, 3000}));
    EXPECT_TRUE(store->imagePath().empty());

    store->fullImageRepForSizeWithType({10, 10}, 2);
    store->imageRepForRectWithType(platform::makeRect(0, 0, 5, 5), 16, 1);
    // The slots appear in call order, 2 and then 1, and slot 0 is current again after each render.
    EXPECT_EQ(store->slotsSeen, (std::vector<int>{2, 1}));
    EXPECT_EQ(store->currentDestImageRepIndex(), 0);
    // Slot 3 is accepted in the next test, so 4 is the first number past the end; it answers null
    // and does not throw.
    EXPECT_FALSE(store->fullImageRepForSizeWithType({10, 10}, 4)) << "no such slot";
}

TEST(ImageSlicer, PlainStoreRenderingRaisesInternalInconsistency) {
    auto store = ImageSlicer::make();
    try {
        store->fullImageRepForSize({10, 10});
        FAIL() << "no exception";
    } catch (const InternalInconsistencyException& e) {
        // The whole text is compared, so rewording the exception in the store breaks this test.
        EXPECT_STREQ(e.reason(), "You must override \"- (NSBitmapImageRep*)fullImageRepForSize:(NSSize)size\" in a subclass");
    }
    EXPECT_THROW(store->imageRepForRect({}, 8), InternalInconsistencyException);
    EXPECT_THROW(store->imageRepForRectBuffer({}, 8, nullptr), InternalInconsistencyException);
    EXPECT_THROW(store->fullImageRepForSizeBuffer({}, nullptr), InternalInconsistencyException);
    EXPECT_THROW(store->fullImageRepForSizeBitsPerSampleBuffer({}, 8, nullptr), InternalInconsistencyException);
    EXPECT_THROW(store->fullImageFromSlices(true), InternalInconsistencyException);
    EXPECT_EQ(store->currentDestImageRepIndex(), 0);
    // The throw comes from inside the render, while slot 3 is current, so the slot has to be put
    // back during unwinding as well as on a normal return.
    EXPECT_THROW(store->fullImageRepForSizeWithType({1, 1}, 3), InternalInconsistencyException);
    EXPECT_EQ(store->currentDestImageRepIndex(), 0) << "slot 0 is current again after a throw";
}

TEST(ImageSlicer, OffsetsFlagSlotsOnlyOnChangeAndAlignmentAlwaysRefreshes) {
    auto store = ImageSlicer::make<RecordingStore>();
    store->clearSlotFlags();
    // A new store has offsets of 0, so setting 0 again changes nothing and must not cause a
    // redraw.
    store->setXOffset(0);
    store->setYOffset(0);
    EXPECT_FALSE(store->needsRefreshForType(0));
    store->setXOffset(3);
    EXPECT_TRUE(store->needsRefreshForType(3));
    EXPECT_FALSE(store->needCurveRebuild()) << "offsets leave the curves alone";

    store->clearSlotFlags();
    store->forceRefreshForRefreshForType(1);
    EXPECT_TRUE(store->needsRefreshForType(1));
    EXPECT_FALSE(store->needsRefreshForType(0));

    // Settles the curves first, so that the pending rebuild seen below comes from
    // setAlignmentDictio() alone.
    store->buildCurves();
    store->clearSlotFlags();
    // The store gets its own alignment back, unchanged, and still flags everything. The offset
    // setters above differ in that they compare first.
    store->setAlignmentDictio(store->alignmentDictio());
    EXPECT_TRUE(store->needCurveRebuild());
    for (int t = 0; t < ImageSlicer::destImageRepCount; ++t) EXPECT_TRUE(store->needsRefreshForType(t));
    store->clearSlotFlags();
    EXPECT_TRUE(store->needsRefreshForType(2)) << "a pending curve rebuild flags every slot";

    // Fractions are cut towards zero: -4.7 gives -4, where rounding down would give -5, and 9.9
    // gives 9.
    store->setAlignmentDictio(platform::Value{{"Offset", pointValue({-4.7, 9.9})}});
    EXPECT_EQ(store->xOffset(), -4);
    EXPECT_EQ(store->yOffset(), 9);
    store->setAlignmentDictio(platform::Value::dictionary());
    EXPECT_EQ(store->xOffset(), 0);
    // Converting NaN or 1e30 straight to an integer is undefined in C++, so the value has to be
    // tested before the conversion.
    store->setAlignmentDictio(platform::Value{{"Offset", pointValue({std::nan(""), 1e30})}});
    EXPECT_EQ(store->xOffset(), 0) << "NaN never becomes an integer";
}

TEST(ImageSlicer, AlignmentIsWrittenToTheDescriptionAndReadBack) {
    TempFolder temp;
    std::string folder = temp.sub("01");
    platform::Value d = smallDescription();
    d.set("Camera", "X");
    ASSERT_TRUE(platform::writePlistFile(d, folder + "/info.plist"));
    auto store = ImageSlicer::imageSlicerAtPath(folder);
    // Both values differ from the 12 and -7 in the file, so finding them there later proves the
    // write.
    store->setXOffset(-30);
    store->setYOffset(44);
    ASSERT_TRUE(store->writeAlignmentToDisk());
    // Reads the file afresh; the store's own copy of the description is checked separately below
    // and must agree with it.
    auto written = platform::readPlistFile(folder + "/info.plist").value;
    EXPECT_EQ(written["XOffset"].toInt(), -30);
    EXPECT_EQ(written["YOffset"].toInt(), 44);
    EXPECT_EQ(written["Camera"].toString(), "X") << "the rest of the description is kept";
    EXPECT_EQ(store->slicerDescription()["XOffset"].toInt(), -30);

    auto fromFile = ImageSlicer::alignmentDictioFromPlistAtPath(folder + "/info.plist");
    EXPECT_EQ(readPointValue(fromFile["Offset"]), (platform::Point{-30, 44}));
    auto other = ImageSlicer::make();
    // The path is set without opening the folder, so the offsets can only come from
    // readAlignmentFromDisk().
    other->setSlicesPath(folder);
    other->readAlignmentFromDisk();
    EXPECT_EQ(other->xOffset(), -30);
    EXPECT_EQ(other->yOffset(), 44);
    EXPECT_FALSE(ImageSlicer::make()->writeAlignmentToDisk()) << "no folder";
}

TEST(ImageSlicer, FullImageSizeNeverEnlarges) {
    auto store = ImageSlicer::make();
    EXPECT_EQ(store->fullImageRepSizeForSize({400, 400}), (platform::Size{})) << "no description";
    ASSERT_TRUE(store->setSlicerDescription(smallDescription()));
    // The box would allow a factor of 2, which is held at 1.
    EXPECT_EQ(store->fullImageRepSizeForSize({8000, 8000}), (platform::Size{4000, 3000}));
    // The smaller of 400 / 4000 and 400 / 3000 decides, so the picture shrinks by 0.1 to 400 x 300
    // and keeps its proportions.
    EXPECT_EQ(store->fullImageRepSizeForSize({400, 400}), (platform::Size{400, 300}));
    EXPECT_EQ(store->bestCacheSize(), 0u) << "no tile entries";
}

TEST(ImageSlicer, CropToSizeRewritesTheSizeAndClearsTheAlignment) {
    auto store = ImageSlicer::make();
    ASSERT_TRUE(store->setSlicerDescription(smallDescription()));
    store->setXOffset(5);
    // The size is already the current one, so the answer is false and the offset of 5 stays.
    EXPECT_FALSE(store->cropSlicesToSize({4000, 3000}));
    EXPECT_EQ(store->xOffset(), 5);
    EXPECT_TRUE(store->cropSlicesToSize({3990, 2990}));
    EXPECT_EQ(store->imageSize(), (platform::Size{3990, 2990}));
    EXPECT_EQ(store->xOffset(), 0);
}

TEST(ImageSlicer, EvAndClientDictionary) {
    EXPECT_FLOAT_EQ(ImageSlicer::calculateEVForTimeExposure(1.0f, 1.0f, 100), 0.0f);
    // The value is log2(N x N / t): f/8 gives log2(64) = 6 and 1/125 s gives log2(125), about
    // 6.97, together 12.97.
    EXPECT_NEAR(ImageSlicer::calculateEVForTimeExposure(1.0f / 125, 8.0f, 100), std::log2(125.0) + 6, 1e-5);
    auto store = ImageSlicer::make();
    EXPECT_TRUE(store->objectForKey("Cached").isNull());
    store->setObjectForKey(true, "Cached");
    EXPECT_TRUE(store->objectForKey("Cached").toBool());
    EXPECT_TRUE(store->tryLock());
    bool takenElsewhere = true;
    // A second thread asks, because a repeated try by the thread that holds the lock would not
    // show whether others are kept out. The flag starts as true, so the test fails unless the try
    // runs and is refused, and join() comes before the flag is read.
    std::thread([&] { takenElsewhere = store->tryLock(); }).join();
    EXPECT_FALSE(takenElsewhere) << "the image lock is busy";
    // Released by the thread that took it.
    store->unlock();
}

} // namespace
} // namespace tonkara
