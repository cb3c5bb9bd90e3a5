#include "ImageTestSupport.h"
#include "ScratchFolder.h"
#include "common/OversizedImages.h"

#include "platform/graphics/ImageDestination.h"
#include "platform/graphics/ImageSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace platform;
using imagetest::pattern;
using imagetest::sample;

namespace {

std::string writeOrFail(const BitmapImageRep& image, const std::string& path, ImageFileType type) {
    ImageDestinationOptions options;
    options.type = type;
    options.jpegQuality = 1.0;
    std::string error;
    EXPECT_TRUE(writeImage(image, path, options, &error)) << error;
    return path;
}

} // namespace

TEST(ImageSource, ReadsExposureDataWrittenByTheMetadataTool) {
    ScratchFolder folder;
    // Grey with a red 16 x 16 block in the stored top-left corner (block-aligned, so JPEG keeps it).
    auto image = BitmapImageRep::make(64, 48, 3, 8);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = image->row(y) + 3 * x;
            const bool red = x < 16 && y < 16;
            p[0] = red ? 230 : 128, p[1] = red ? 20 : 128, p[2] = red ? 20 : 128;
        }
    const std::string path = writeOrFail(*image, folder / "shot.jpg", ImageFileType::Jpeg);
    std::string error;
    imagetest::exifTool({"-overwrite_original", "-ExposureTime=1/250", "-FNumber=8", "-ISO=200",
                         "-DateTimeOriginal=2026:01:02 03:04:05", "-SubSecTimeOriginal=42", "-Make=Maker",
                         "-Model=Body 1", "-LensModel=Lens 24-70", "-Orientation#=6", path},
                        &error);
    ASSERT_TRUE(error.empty()) << error;

    auto source = ImageSource::open(path, &error);
    ASSERT_TRUE(source) << error;
    const ImageProperties& p = source->properties();
    EXPECT_EQ(p.pixelWidth, 64);
    EXPECT_EQ(p.pixelHeight, 48);
    EXPECT_EQ(p.orientation, 6);
    EXPECT_EQ(p.orientedWidth(), 48);
    EXPECT_EQ(p.orientedHeight(), 64);
    ASSERT_TRUE(p.exposureTime && p.fNumber && p.isoSpeed);
    EXPECT_NEAR(*p.exposureTime, 1.0 / 250, 1e-9);
    EXPECT_DOUBLE_EQ(*p.fNumber, 8);
    EXPECT_DOUBLE_EQ(*p.isoSpeed, 200);
    EXPECT_EQ(p.dateTimeOriginal, "2026:01:02 03:04:05");
    EXPECT_EQ(p.subsecTimeOriginal, "42");
    EXPECT_EQ(p.cameraMake, "Maker");
    EXPECT_EQ(p.cameraModel, "Body 1");
    EXPECT_EQ(p.lensModel, "Lens 24-70");
    EXPECT_EQ(p.channels, 3);
    EXPECT_EQ(p.bitsPerSample, 8);

    // Turned 90° clockwise: the stored top-left block is now at the top right.
    auto upright = source->decode(8, true, &error);
    ASSERT_TRUE(upright) << error;
    EXPECT_EQ(upright->pixelsWide(), 48);
    EXPECT_EQ(upright->pixelsHigh(), 64);
    EXPECT_GT(sample<std::uint8_t>(*upright, 40, 8, 0), 200);
    EXPECT_LT(sample<std::uint8_t>(*upright, 40, 8, 1), 60);
    EXPECT_LT(sample<std::uint8_t>(*upright, 8, 8, 0), 150);
    auto stored = source->decode(8, false, &error);
    ASSERT_TRUE(stored) << error;
    EXPECT_EQ(stored->pixelsWide(), 64);
    EXPECT_GT(sample<std::uint8_t>(*stored, 8, 8, 0), 200);

    // A 16-bit TIFF carries the same exposure data (its ISO lives in the EXIF directory).
    const std::string tiff = writeOrFail(*pattern(8, 8, 3, 16), folder / "shot.tif", ImageFileType::Tiff);
    imagetest::exifTool({"-overwrite_original", "-ExposureTime=1/30", "-FNumber=5.6", "-ISO=1600", tiff}, &error);
    ASSERT_TRUE(error.empty()) << error;
    const ImageProperties t = ImageSource::open(tiff)->properties();
    ASSERT_TRUE(t.exposureTime && t.fNumber && t.isoSpeed);
    EXPECT_NEAR(*t.exposureTime, 1.0 / 30, 1e-6); // TIFF readers hand these over as floats
    EXPECT_NEAR(*t.fNumber, 5.6, 1e-6);
    EXPECT_DOUBLE_EQ(*t.isoSpeed, 1600);

    // A picture without metadata has none.
    const std::string plain = writeOrFail(*pattern(4, 4, 3, 8), folder / "plain.png", ImageFileType::Png);
    const ImageProperties q = ImageSource::open(plain)->properties();
    EXPECT_FALSE(q.exposureTime || q.fNumber || q.isoSpeed);
    EXPECT_EQ(q.dateTimeOriginal, "");
    EXPECT_EQ(q.orientation, 1);
    EXPECT_TRUE(q.iccProfile.empty());
}

// Every EXIF orientation, pixel for pixel, at both depths.
TEST(ImageSource, AppliesAllEightOrientations) {
    ScratchFolder folder;
    const int w = 7, h = 5;
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        const int bits = o % 2 ? 8 : 16;
        auto image = pattern(w, h, 3, bits);
        const std::string path = writeOrFail(*image, folder / ("o" + std::to_string(o) + ".tif"), ImageFileType::Tiff);
        std::string error;
        imagetest::exifTool({"-overwrite_original", "-Orientation#=" + std::to_string(o), path}, &error);
        ASSERT_TRUE(error.empty()) << error;
        auto source = ImageSource::open(path, &error);
        ASSERT_TRUE(source) << error;
        ASSERT_EQ(source->properties().orientation, o);
        auto turned = source->decode(bits, true, &error, o % 3);  // thread counts 0, 1 and 2
        ASSERT_TRUE(turned) << error;
        const bool swap = o >= 5;
        ASSERT_EQ(turned->pixelsWide(), swap ? h : w);
        ASSERT_EQ(turned->pixelsHigh(), swap ? w : h);
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Where stored pixel (x, y) shows when the picture is upright.
                int dx = x, dy = y;
                switch (o) {
                case 2: dx = w - 1 - x; break;
                case 3: dx = w - 1 - x, dy = h - 1 - y; break;
                case 4: dy = h - 1 - y; break;
                case 5: dx = y, dy = x; break;
                case 6: dx = h - 1 - y, dy = x; break;
                case 7: dx = h - 1 - y, dy = w - 1 - x; break;
                case 8: dx = y, dy = w - 1 - x; break;
                }
                for (int c = 0; c < 3; ++c) {
                    const int want = bits == 8 ? sample<std::uint8_t>(*image, x, y, c) : sample<std::uint16_t>(*image, x, y, c);
                    const int got = bits == 8 ? sample<std::uint8_t>(*turned, dx, dy, c) : sample<std::uint16_t>(*turned, dx, dy, c);
                    mismatches += want != got;
                }
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(ImageSource, ConvertsDepthGreyAndAlphaExactly) {
    ScratchFolder folder;
    std::string error;
    // Every 16-bit value once: 8 bits is the rounded v / 257.
    auto all16 = BitmapImageRep::make(256, 86, 3, 16);
    for (int i = 0; i < 256 * 86 * 3; ++i) all16->row16(0)[i] = std::uint16_t(i % 65536);
    auto to8 = ImageSource::open(writeOrFail(*all16, folder / "all16.tif", ImageFileType::Tiff))->decode(8, true, &error);
    ASSERT_TRUE(to8) << error;
    int bad = 0;
    for (int i = 0; i < 65536; ++i) bad += to8->row(0)[i] != (i + 128) / 257;
    EXPECT_EQ(bad, 0);

    // Every 8-bit value in a grey picture: spread to R = G = B, and 16 bits is v * 257.
    auto grey = BitmapImageRep::make(16, 16, 1, 8);
    for (int i = 0; i < 256; ++i) grey->row(0)[i] = std::uint8_t(i);
    auto to16 = ImageSource::open(writeOrFail(*grey, folder / "grey.png", ImageFileType::Png))->decode(16, true, &error);
    ASSERT_TRUE(to16) << error;
    ASSERT_EQ(to16->samplesPerPixel(), 3);
    bad = 0;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) bad += sample<std::uint16_t>(*to16, i % 16, i / 16, c) != i * 257;
    EXPECT_EQ(bad, 0);

    // Alpha is dropped and the colour kept as stored, even where the pixel is transparent.
    auto rgba = BitmapImageRep::make(2, 1, 4, 8);
    const std::uint8_t px[] = {200, 100, 50, 0, 10, 20, 30, 128};
    std::copy(std::begin(px), std::end(px), rgba->row(0));
    auto rgb = ImageSource::open(writeOrFail(*rgba, folder / "rgba.png", ImageFileType::Png))->decode(8, true, &error);
    ASSERT_TRUE(rgb) << error;
    ASSERT_EQ(rgb->samplesPerPixel(), 3);
    EXPECT_EQ((std::vector<int>(rgb->row(0), rgb->row(0) + 6)), (std::vector<int>{200, 100, 50, 10, 20, 30}));
}

// Bad input answers nullptr with a message that names the file; nothing crashes.
TEST(ImageSource, BadFilesGiveClearErrors) {
    ScratchFolder folder;
    const std::string jpeg =
        imagetest::contents(writeOrFail(*pattern(200, 150, 3, 8), folder / "good.jpg", ImageFileType::Jpeg));
    struct Case {
        const char* name;
        std::string bytes;      // nothing written when empty and `missing`
        bool missing;
        bool opens;             // the header is readable, decoding must still fail
    } cases[] = {
        {"missing.jpg", "", true, false},
        {"text.jpg", "This is not a picture, only some words.\n", false, false},
        {"empty.tif", "", false, false},
        {"truncated.jpg", jpeg.substr(0, jpeg.size() / 2), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.missing ? folder / c.name : folder.write(c.name, c.bytes);
        std::string error;
        auto source = ImageSource::open(path, &error);
        if (!c.opens) {
            EXPECT_FALSE(source);
        } else {
            ASSERT_TRUE(source) << error;
            EXPECT_FALSE(source->decode(8, true, &error));
        }
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(ImageSource::open(folder.path(), &error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
    EXPECT_FALSE(ImageSource::open(folder / "good.jpg")->decode(12, true, &error));
    EXPECT_NE(error.find("12 bits"), std::string::npos) << error;
}

// Headers may claim any size: a picture that cannot be held is refused by its size before any of it
// is allocated, at either depth, while its properties still read.
TEST(ImageSource, PicturesTooLargeForMemoryAreRefusedBeforeDecoding) {
    ScratchFolder folder;
    EXPECT_GT(usableMemory(), std::uint64_t{1} << 28);
    struct Case {
        const char* name;
        int width, height, bits;
    } cases[] = {{"wide.png", 100000, 100000, 8}, {"deep.png", 131072, 131072, 16}, {"tall.jpg", 65500, 65500, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / c.name;
        if (std::string(c.name).ends_with(".png")) oversized::writePng(path, c.width, c.height, c.bits);
        else oversized::writeJpeg(path, static_cast<std::uint16_t>(c.width), static_cast<std::uint16_t>(c.height));
        std::string error;
        auto source = ImageSource::open(path, &error);
        ASSERT_TRUE(source) << error;
        EXPECT_EQ(source->properties().pixelWidth, c.width);
        EXPECT_EQ(source->properties().pixelHeight, c.height);
        const std::uint64_t needed = std::uint64_t(c.width) * std::uint64_t(c.height) * 3u * (c.bits / 8);
        if (needed <= usableMemory() / 2) continue; // a machine that holds it decodes it (and fails on the data)
        EXPECT_FALSE(source->decode(c.bits, true, &error));
        EXPECT_NE(error.find("too large"), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

// Strip TIFFs are read in parallel bands of strips: the bands meet without a seam, whatever the
// orientation, and one damaged strip fails the whole decode.
TEST(ImageSource, ParallelStripBandsMatchOneReader) {
    ScratchFolder folder;
    auto image = pattern(50, 1000, 3, 16);
    ImageDestinationOptions options;
    options.tiffCompression = 5;
    std::string error;
    const std::string path = folder / "tall.tif";
    ASSERT_TRUE(writeImage(*image, path, options, &error)) << error;
    imagetest::exifTool({"-overwrite_original", "-Orientation#=8", path}, &error);
    ASSERT_TRUE(error.empty()) << error;
    auto source = ImageSource::open(path, &error);
    ASSERT_TRUE(source) << error;
    auto banded = source->decode(16, true, &error, 4);
    auto single = source->decode(16, true, &error, 1);
    ASSERT_TRUE(banded && single) << error;
    ASSERT_EQ(banded->pixelsWide(), 1000);
    EXPECT_EQ(std::memcmp(banded->bitmapData(), single->bitmapData(), banded->bytesPerPlane()), 0);
    // Turned counter-clockwise: stored pixel (x, y) shows at (y, w - 1 - x).
    for (int y : {0, 31, 32, 499, 999})
        EXPECT_EQ(sample<std::uint16_t>(*banded, y, 49 - 3, 1), sample<std::uint16_t>(*image, 3, y, 1)) << y;
    auto plain = source->decode(8, false, &error, 3);
    ASSERT_TRUE(plain) << error;
    EXPECT_EQ(sample<std::uint8_t>(*plain, 7, 640, 2), (sample<std::uint16_t>(*image, 7, 640, 2) + 128) / 257);

    const std::string bytes = imagetest::contents(path);
    // Garbage over strips in the middle (the directory at the end stays readable).
    const std::string cut = folder.write("cut.tif", bytes);
    {
        std::fstream f(cut, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(bytes.size() / 2));
        const std::string garbage(4000, '\xff');
        f.write(garbage.data(), garbage.size());
    }
    auto damaged = ImageSource::open(cut, &error);
    ASSERT_TRUE(damaged) << error;
    error.clear();
    EXPECT_FALSE(damaged->decode(16, true, &error, 4));
    EXPECT_NE(error.find(cut), std::string::npos) << error;
}
