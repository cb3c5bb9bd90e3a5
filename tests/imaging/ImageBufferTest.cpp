// Buffer helpers: row bands, copies, crops, the grey conversions, the edge filter and bitmap flips,
// fits and rotations.
#include "app/classes/imaging/ImageBuffer.h"
#include "app/classes/imaging/Toolbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace tonkara {
namespace {

// The band height is the row count divided by the processors, rounded up: 7 rows over 8 give 1.
// For 1001 rows over 4 it is 251, so three bands take 753 rows and the last takes 248.
TEST(ImageBuffer, RowBandsSplitAsCeilingOfRowsOverProcessors) {
    std::mutex m;
    std::vector<std::pair<std::size_t, std::size_t>> bands;
    ImageBuffer::parallelRowBands(7, [&](std::size_t a, std::size_t e) {
        // Bands may run on several threads at once, so the shared vector needs the lock. Their
        // order isn't fixed, which is why only the count and the sizes are checked.
        std::lock_guard lock(m);
        bands.push_back({a, e});
    }, 8);
    EXPECT_EQ(bands.size(), 7u) << "seven one-row bands, the eighth empty";
    for (auto [a, e] : bands) EXPECT_EQ(e - a, 1u);
    std::atomic<std::size_t> rows{0};
    ImageBuffer::parallelRowBands(1001, [&](std::size_t a, std::size_t e) { rows += e - a; }, 4);
    EXPECT_EQ(rows.load(), 1001u);
}

// Copies flat to rows and back, so a wrong stride in either direction breaks the comparison.
// Sample 14 is row 2, column 4 and holds 14 * 1000 + 1 = 14001.
TEST(ImageBuffer, SixteenBitCopiesBetweenOneAndTwoDimensions) {
    const platform::Size size{5, 3};
    std::vector<std::uint16_t> flat(15), back(15, 0);
    for (int k = 0; k < 15; ++k) flat[k] = static_cast<std::uint16_t>(1000 * k + 1);
    std::vector<std::vector<std::uint16_t>> rows(3, std::vector<std::uint16_t>(5, 0));
    // Each row is its own allocation, so the copies must go through the row pointers and can't
    // treat the rows as one block.
    std::uint16_t* ptrs[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
    ImageBuffer::multithreaded16BitsCopyFrom1DSource(flat.data(), ptrs, size);
    EXPECT_EQ(rows[2][4], 14001);
    ImageBuffer::multithreaded16BitsCopyFrom2DSource(ptrs, back.data(), size);
    EXPECT_EQ(back, flat);
    ImageBuffer::multithreaded16BitsBzero2DSource(ptrs, size);
    EXPECT_EQ(rows[1], std::vector<std::uint16_t>(5, 0));
}

// The two conversions differ on purpose in this check: the crop takes the plain mean, 255 / 3 =
// 85, while the other weights the channels, 0.299 * 255 = 76.2, cut to 76.
TEST(ImageBuffer, GreyConversionsOfPureRed) {
    const std::uint8_t red[3] = {255, 0, 0};
    std::uint8_t grey = 0;
    ImageBuffer::crop8Bits1DBufferRGBTo1DBlackAndWhiteDestination(red, {1, 1}, &grey, platform::makeRect(0, 0, 1, 1));
    EXPECT_EQ(grey, 85);
    ImageBuffer::multithreaded8BitsRGBConversion(red, &grey, {1, 1});
    EXPECT_EQ(grey, 76);
}

TEST(ImageBuffer, CropCopiesTheRectangle) {
    std::vector<std::uint8_t> src(4 * 3 * 3);
    // Each byte holds its own index, so a value in the result tells which source byte it came
    // from.
    for (std::size_t k = 0; k < src.size(); ++k) src[k] = static_cast<std::uint8_t>(k);
    std::vector<std::uint8_t> dst(2 * 2 * 3, 0);
    ImageBuffer::crop8Bits1DBufferRGBTo1DRGBDestination(src.data(), {4, 3}, dst.data(), platform::makeRect(1, 1, 2, 2));
    // Source row 1 starts at byte 12; column 1 at +3.
    EXPECT_EQ(dst[0], 15);
    // The second output row starts at source byte 2 * 12 + 3 = 27, and its last byte is 27 + 5 =
    // 32.
    EXPECT_EQ(dst[6], 27);
    EXPECT_EQ(dst[11], 32);
}

TEST(ImageBuffer, EdgeFilterOnAUniformImage) {
    const int w = 6, h = 5;
    // The output starts at 9, a value that a flat area doesn't produce, so frame pixels still at 9
    // show that the filter leaves them unwritten.
    std::vector<std::uint8_t> in(w * h, 128), out(w * h, 9);
    ImageBuffer::multithreaded8BitsBlackAndWhiteEdgeDetectionFrom1DSource(in.data(), out.data(), {w, h});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            EXPECT_EQ(out[y * w + x], frame ? 9 : 0) << x << "," << y;
        }
    // A step from dark to bright is found.
    for (int y = 0; y < h; ++y) in[y * w + 3] = in[y * w + 4] = in[y * w + 5] = 250;
    ImageBuffer::multithreaded8BitsBlackAndWhiteEdgeDetectionFrom1DSource(in.data(), out.data(), {w, h});
    // Column 2 is still 128 but borders on the 250 of column 3, and the response reaches the top
    // of the 8-bit range.
    EXPECT_EQ(out[2 * w + 2], 255);
}

TEST(Toolbox, FlipReversesRowsAndKeepsTheProfile) {
    auto one = platform::BitmapImageRep::make(2, 1, 3, 16);
    // Index 5 is the last sample of two pixels with three channels, and 4242 needs both bytes, so
    // a copy that is too short or only 8 bits deep fails.
    one->row16(0)[5] = 4242;
    one->setColorProfile({1, 2, 3});
    auto flippedOne = Toolbox::flipImageRep(*one);
    EXPECT_EQ(flippedOne->row16(0)[5], 4242) << "a one-row bitmap is a copy";
    EXPECT_EQ(flippedOne->colorProfile(), (platform::Bytes{1, 2, 3}));
    auto three = platform::BitmapImageRep::make(1, 3, 3, 8);
    for (int y = 0; y < 3; ++y) three->row(y)[0] = static_cast<std::uint8_t>(y + 1);
    auto flipped = Toolbox::flipImageRep(*three);
    EXPECT_EQ(flipped->row(0)[0], 3);
    EXPECT_EQ(flipped->row(2)[0], 1);
}

TEST(Toolbox, FitScaleAndRotate) {
    auto image = platform::BitmapImageRep::make(400, 300, 3, 8);
    // A target without height and a missing image both give null, not an empty bitmap.
    EXPECT_FALSE(Toolbox::imageRepByFitToSize(image, {100, 0}));
    EXPECT_FALSE(Toolbox::imageRepByFitToSize(nullptr, {100, 100}));
    // The smaller ratio decides: 100 / 400 = 0.25 against 100 / 300, hence 100 x 75.
    auto fitted = Toolbox::imageRepByFitToSize(image, {100, 100});
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->pixelsWide(), 100);
    EXPECT_EQ(fitted->pixelsHigh(), 75);
    // The ratios are 2 and 1, so the height limits the scale and the width stays at 400.
    auto scaled = Toolbox::imageByScalingProportionallyToSize(image, {800, 300});
    EXPECT_EQ(scaled->pixelsWide(), 400);
    EXPECT_EQ(Toolbox::rotateImageByAngle(image, 0), image);
    auto turned = Toolbox::rotateImageByAngle(image, 90);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->pixelsWide(), 300);
    EXPECT_EQ(turned->pixelsHigh(), 400);
    // At 45 degrees both sides of the box are (400 + 300) * 0.7071 = 494.97, rounded to 495. The
    // negative angle must not make a side shrink or turn negative.
    auto box = Toolbox::rotatedBoundingSize(400, 300, -45);
    EXPECT_EQ(box.width, 495);
    EXPECT_EQ(box.height, 495);
}

} // namespace
} // namespace tonkara
