// The image value: lazy decoding of a file, the two representations and their conversions, the
// main-thread rule, copies, and passing through an outlet.
#include "EngineTestUnits.h"
#include "engine/PXImage.h"
#include "platform/graphics/ImageDestination.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace enginetest;
using platform::BitmapImageRep;

namespace {

// A 3 × 2 RGB bitmap: the top row red, the bottom row blue.
std::shared_ptr<BitmapImageRep> redOverBlue() {
    // Samples are interleaved, three 8-bit ones per pixel, so pixel x starts at byte x * 3. Offset
    // 0 is red and offset 2 is blue; for x = 2 the writes go to bytes 6 and 8.
    auto b = BitmapImageRep::make(3, 2, 3, 8);
    for (int x = 0; x < 3; ++x) {
        b->row(0)[x * 3] = 255;
        b->row(1)[x * 3 + 2] = 255;
    }
    return b;
}

// The rows are the same whether or not `flipped` is set. Only the flag differs, so any difference
// after a conversion comes from how the flag is handled.
std::shared_ptr<const PXAppKitImage> appKitImage(bool flipped = false) {
    auto i = std::make_shared<PXAppKitImage>();
    i->bitmap = redOverBlue();
    i->size = {3, 2};
    i->flipped = flipped;
    return i;
}

std::shared_ptr<const PXCoreImage> coreImage(platform::Rect extent) {
    auto c = std::make_shared<PXCoreImage>();
    c->extent = extent;
    // An infinite extent gets no bitmap, because an infinite double cannot be cast to int. A
    // finite one is rounded up, so 10.7 × 5.2 gets 11 × 6 pixels and the whole extent is covered.
    if (!std::isinf(extent.size.width))
        c->pixels = BitmapImageRep::make(static_cast<int>(std::ceil(extent.size.width)),
                                         static_cast<int>(std::ceil(extent.size.height)), 3, 8);
    return c;
}

} // namespace

TEST(ImageValueTest, aFileIsDecodedOnFirstUseAndItsPathDropped) {
    auto dir = std::filesystem::temp_directory_path() / ("image-value-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string png = (dir / "picture.png").string();
    platform::ImageDestinationOptions options;
    options.type = platform::ImageFileType::Png;
    ASSERT_TRUE(platform::writeImage(*redOverBlue(), png, options));

    auto v = PXImage::initWithContentsOfFile(png);
    // This has to be checked before NSImage() is called, since the first decoding drops the path.
    EXPECT_EQ(v->fileUrl(), png);
    auto ns = v->NSImage();
    ASSERT_TRUE(ns);
    EXPECT_EQ(ns->bitmap->pixelsWide(), 3);
    EXPECT_EQ(ns->bitmap->pixelsHigh(), 2);
    EXPECT_EQ(ns->bitmap->row(0)[0], 255); // red on top, as written
    EXPECT_EQ(ns->bitmap->row(1)[2], 255);
    EXPECT_FALSE(v->fileUrl());
    // Pointer equality shows that the decoded image is kept. With the path gone, it could not be
    // read from the file again.
    EXPECT_EQ(v->NSImage(), ns);

    // A fresh value is needed here, because `v` already holds a decoded image. This one goes from
    // file to CIImage without a prior call to NSImage().
    auto ci = PXImage::initWithContentsOfFile(png)->CIImage();
    ASSERT_TRUE(ci);
    EXPECT_EQ(ci->extent.size, (platform::Size{3, 2}));

    auto missing = PXImage::initWithContentsOfFile((dir / "none.png").string());
    EXPECT_EQ(missing->NSImage(), nullptr);
    EXPECT_FALSE(missing->fileUrl()); // dropped although decoding failed
    EXPECT_EQ(missing->CIImage(), nullptr);
    auto empty = std::make_shared<PXImage>();
    EXPECT_EQ(empty->NSImage(), nullptr);
    EXPECT_EQ(empty->CIImage(), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(ImageValueTest, conversionsAreMadeOnceAndSettersDropTheOtherRepresentation) {
    auto v = std::make_shared<PXImage>();
    v->setNSImage(appKitImage());
    auto ci = v->CIImage();
    ASSERT_TRUE(ci);
    EXPECT_EQ(ci->extent, (platform::Rect{{0, 0}, {3, 2}}));
    EXPECT_EQ(v->CIImage(), ci);
    EXPECT_TRUE(v->NSImage()); // both held now

    auto copy = v->copy();
    // The copy answers with the very same image objects, so these compare pointers and not pixels.
    EXPECT_EQ(copy->NSImage(), v->NSImage());
    EXPECT_EQ(copy->CIImage(), ci);
    EXPECT_EQ(PXImage::initWithContentsOfFile("/nowhere.png")->copy()->NSImage(), nullptr);

    // The new image is 4 wide and the old one 3, so the width alone tells which source a later
    // conversion used.
    v->setCIImage(coreImage({{0, 0}, {4, 4}}));
    auto ns = v->NSImage();
    ASSERT_TRUE(ns);
    EXPECT_EQ(ns->bitmap->pixelsWide(), 4); // converted anew: the old AppKit image is gone
    v->setNSImage(appKitImage());
    EXPECT_EQ(v->CIImage()->extent.size.width, 3);
}

TEST(ImageValueTest, coreImageToAppKitTruncatesTheExtentAndIsTransparentWithoutPixels) {
    // The source bitmap is 11 × 6, yet the result is 10 × 5: the size follows the truncated extent
    // and not the pixel buffer.
    auto ns = PXImage::NSImageFromCIImage(coreImage({{0, 0}, {10.7, 5.2}}));
    ASSERT_TRUE(ns);
    EXPECT_EQ(ns->size, (platform::Size{10, 5}));
    EXPECT_EQ(ns->bitmap->pixelsWide(), 10);
    EXPECT_EQ(ns->bitmap->pixelsHigh(), 5);
    EXPECT_EQ(ns->bitmap->samplesPerPixel(), 4);
    EXPECT_EQ(ns->bitmap->row(0)[3], 255); // covered by the image's pixels

    auto small = std::make_shared<PXCoreImage>();
    small->extent = {{0, 0}, {4, 2}};
    small->pixels = BitmapImageRep::make(2, 2, 3, 8);
    auto partly = PXImage::NSImageFromCIImage(small);
    // With four samples per pixel, alpha is the fourth. Byte 7 belongs to pixel 1, inside the
    // 2-pixel-wide bitmap, and byte 15 to pixel 3, beyond it but still inside the extent.
    EXPECT_EQ(partly->bitmap->row(0)[1 * 4 + 3], 255);
    EXPECT_EQ(partly->bitmap->row(0)[3 * 4 + 3], 0); // transparent where there are no pixels

    const double inf = std::numeric_limits<double>::infinity();
    auto infinite = std::make_shared<PXImage>();
    infinite->setCIImage(coreImage({{0, 0}, {inf, inf}}));
    EXPECT_EQ(infinite->NSImage(), nullptr);
    EXPECT_EQ(PXImage::NSImageFromCIImage(nullptr), nullptr);
    EXPECT_EQ(PXImage::CIImageFromNSImage(nullptr), nullptr);
}

TEST(ImageValueTest, aFlippedImageIsMirroredTopToBottom) {
    auto upright = PXImage::CIImageFromNSImage(appKitImage(false));
    auto flipped = PXImage::CIImageFromNSImage(appKitImage(true));
    EXPECT_EQ(upright->pixels->row(0)[0], 255);   // red on top
    EXPECT_EQ(flipped->pixels->row(0)[2], 255);   // blue on top once mirrored
    EXPECT_EQ(flipped->pixels->row(1)[0], 255);
}

TEST(ImageValueTest, aRequestOnAnotherThreadWaitsForTheMainThread) {
    auto v = std::make_shared<PXImage>();
    v->setCIImage(coreImage({{0, 0}, {2, 2}}));
    std::atomic<bool> done{false};
    std::shared_ptr<const PXAppKitImage> got;
    std::thread worker([&] {
        // `got` is a plain pointer without a lock. It is written before `done` is set, and the
        // test reads it only after join().
        got = v->NSImage();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load()); // nothing converts until the main thread runs its queue
    // The queue must run before join(): the worker is waiting for the main thread, so joining
    // first would block both.
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    worker.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bitmap->pixelsWide(), 2);
    EXPECT_EQ(v->NSImage(), got);
}

TEST(ImageValueTest, anImageTravelsThroughAnOutlet) {
    auto out = PXOutlet::outlet(PXOutlet::Output, "Picture", PXImage::staticClass());
    auto in = PXOutlet::outlet(PXOutlet::ConsumableInput, "Picture", PXImage::staticClass());
    auto p = PXPipeline::pipeline(PXPipeline::Fifo, PXImage::staticClass());
    // Both ends are attached before the value is set, so that it has a way from `out` to `in`.
    p->setInput(out);
    p->setOutput(in);
    auto v = std::make_shared<PXImage>();
    v->setNSImage(appKitImage());
    EXPECT_TRUE(out->setValue(v));
    auto received = as<PXImage>(in->value());
    ASSERT_TRUE(received);
    EXPECT_EQ(received->CIImage()->extent.size.height, 2);
    EXPECT_FALSE(in->setValue(num(1))); // a number is no picture
}
