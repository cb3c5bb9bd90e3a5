/*
 * Writes bitmaps to image files, whole through writeImage or in pieces through ImageRowWriter, and
 * reads them back through ImageSource. Lossless formats are compared byte by byte and JPEG within
 * a tolerance, while exiftool gives a second opinion on the tags. The failure tests check that the
 * old file survives and count the folder's entries to find temporary files left behind. A row
 * writer goes through open, writeRows and finish in that order, and the picture appears under its
 * name only once finish succeeds.
 */
#include "ImageTestSupport.h"
#include "ScratchFolder.h"

#include "platform/graphics/ImageDestination.h"
#include "platform/graphics/ImageSource.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>

using namespace platform;
using imagetest::contents;
using imagetest::pattern;

namespace {

// Counts folders as well as files, so a folder made by a test is part of the number expected.
int fileCount(const std::string& folder) {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// Different sizes or sample layouts make the pictures unequal before a row is read, so the row
// comparison can rely on both having the same shape.
bool samePixels(const BitmapImageRep& a, const BitmapImageRep& b) {
    if (a.pixelsWide() != b.pixelsWide() || a.pixelsHigh() != b.pixelsHigh() ||
        a.samplesPerPixel() != b.samplesPerPixel() || a.bitsPerSample() != b.bitsPerSample())
        return false;
    // Only the bytes that hold samples, since the rows of the two bitmaps may be padded
    // differently. 37 pixels of 3 samples at 16 bits are 37 * 3 * 2 = 222 bytes.
    const std::size_t rowBytes = std::size_t(a.pixelsWide()) * a.samplesPerPixel() * (a.bitsPerSample() / 8);
    for (int y = 0; y < a.pixelsHigh(); ++y)
        if (std::memcmp(a.row(y), b.row(y), rowBytes) != 0) return false;
    return true;
}

} // namespace

// Lossless formats come back bit for bit, with the profile, the compression asked for and the
// software tag in the file.
TEST(ImageDestination, LosslessRoundTripsKeepPixelsProfileAndTags) {
    struct Case {
        ImageFileType type;
        int bits;
        int compression;  // TIFF only; what the file's Compression tag must say
        const char* name;
    } cases[] = {
        {ImageFileType::Tiff, 16, 5, "lzw16.tif"},      {ImageFileType::Tiff, 16, 32773, "packbits16.tif"},
        {ImageFileType::Tiff, 16, 1, "none16.tif"},     {ImageFileType::Tiff, 8, 5, "lzw8.tif"},
        {ImageFileType::Tiff, 8, 32773, "packbits8.tif"}, {ImageFileType::Tiff, 8, 1, "none8.tif"},
        {ImageFileType::Png, 8, 0, "eight.png"},        {ImageFileType::Png, 16, 0, "sixteen.png"},
    };
    ScratchFolder folder;
    const Bytes icc = imagetest::srgbProfile();
    ASSERT_GT(icc.size(), 100u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = pattern(37, 23, 3, c.bits);  // odd sizes: no row happens to be aligned
        image->setColorProfile(icc);
        ImageDestinationOptions options;
        options.type = c.type;
        // The PNG cases carry 0 in the table and get 1 here, a value that the TIFF cases show to
        // be valid.
        options.tiffCompression = c.compression ? c.compression : 1;
        options.software = "Tonkara-HDR 1.0";
        const std::string path = folder / c.name;
        std::string error;
        ASSERT_TRUE(writeImage(*image, path, options, &error)) << error;

        auto source = ImageSource::open(path, &error);
        ASSERT_TRUE(source) << error;
        EXPECT_EQ(source->properties().bitsPerSample, c.bits);
        EXPECT_EQ(source->properties().iccProfile, icc);
        auto back = source->decode(c.bits, true, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_TRUE(samePixels(*image, *back));
        EXPECT_EQ(back->colorProfile(), icc);

        // With -n the values come as numbers and with -s3 without tag names, one to a line in the
        // order asked for: software, then compression.
        const std::string tags = imagetest::exifTool({"-n", "-s3", "-Software", "-Compression", path}, &error);
        ASSERT_FALSE(tags.empty()) << error;
        std::string expected = "Tonkara-HDR 1.0\n";
        if (c.type == ImageFileType::Tiff) expected += std::to_string(c.compression) + "\n";
        if (c.type == ImageFileType::Png) expected += "0\n";  // PNG's own deflate method
        EXPECT_EQ(tags, expected);
    }
    // One file for each of the eight cases, as their names all differ.
    EXPECT_EQ(fileCount(folder.path()), 8);  // no temporary files left behind
}

TEST(ImageDestination, JpegQualityProfileAndSixteenBitInput) {
    ScratchFolder folder;
    const Bytes icc = imagetest::srgbProfile();
    // A smooth picture, as photographs are: high quality stays within a few levels.
    auto image = BitmapImageRep::make(64, 48, 3, 16);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // row16 counts in samples, so pixel x starts at 3 * x.
            std::uint16_t* p = image->row16(y) + 3 * x;
            // The largest values are 63 * 1000 = 63000, 47 * 1300 = 61100 and 30000 + 63 * 47 * 5
            // = 44805, so no sample wraps around at 16 bits and breaks the smooth picture.
            p[0] = std::uint16_t(x * 1000), p[1] = std::uint16_t(y * 1300), p[2] = std::uint16_t(30000 + x * y * 5);
        }
    ImageDestinationOptions options;
    options.type = ImageFileType::Jpeg;
    options.iccProfile = icc;  // given in the options, not on the bitmap
    std::string error;
    options.jpegQuality = 1.0;
    ASSERT_TRUE(writeImage(*image, folder / "best.jpg", options, &error)) << error;
    options.jpegQuality = 0.1;
    ASSERT_TRUE(writeImage(*image, folder / "worst.jpg", options, &error)) << error;
    options.jpegQuality = 0.0;
    ASSERT_TRUE(writeImage(*image, folder / "zero.jpg", options, &error)) << error;
    EXPECT_LT(contents(folder / "worst.jpg").size(), contents(folder / "best.jpg").size());
    // Not strictly smaller, because quality 0 may come out the same as 0.1.
    EXPECT_LE(contents(folder / "zero.jpg").size(), contents(folder / "worst.jpg").size());

    auto source = ImageSource::open(folder / "best.jpg", &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->properties().bitsPerSample, 8);
    EXPECT_EQ(source->properties().iccProfile, icc);
    auto back = source->decode(8, true, &error);
    ASSERT_TRUE(back) << error;
    // The largest difference over all samples. The 16-bit original is brought to 8 bits by a
    // rounded division by 257, which is 65535 / 255: a sample of 63000 becomes 63128 / 257 = 245.
    int worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64 * 3; ++x)
            worst = std::max(worst, std::abs(int(back->row(y)[x]) - (int(image->row16(y)[x]) + 128) / 257));
    EXPECT_LE(worst, 6);
}

TEST(ImageDestination, BottomFirstRowsAreWrittenUpright) {
    ScratchFolder folder;
    auto image = pattern(9, 7, 3, 16);
    ImageDestinationOptions options;
    // Row 0 of the bitmap is now taken as the bottom of the picture, so row y of the file must
    // equal row 6 - y of the bitmap.
    options.rowsBottomFirst = true;
    options.tiffCompression = 5;
    std::string error;
    ASSERT_TRUE(writeImage(*image, folder / "flipped.tif", options, &error)) << error;
    auto back = ImageSource::open(folder / "flipped.tif")->decode(16);
    ASSERT_TRUE(back);
    for (int y = 0; y < 7; ++y) EXPECT_EQ(std::memcmp(back->row(y), image->row(6 - y), 9 * 3 * 2), 0) << y;

    // Alpha and grey bitmaps: PNG keeps the alpha, JPEG drops it, grey stays grey.
    auto rgba = pattern(5, 4, 4, 8);
    // Back to the defaults, or the bottom-first order and the compression set above would carry
    // over to these files.
    options = {};
    options.type = ImageFileType::Png;
    ASSERT_TRUE(writeImage(*rgba, folder / "rgba.png", options, &error)) << error;
    EXPECT_EQ(ImageSource::open(folder / "rgba.png")->properties().channels, 4);
    options.type = ImageFileType::Jpeg;
    ASSERT_TRUE(writeImage(*rgba, folder / "rgba.jpg", options, &error)) << error;
    EXPECT_EQ(ImageSource::open(folder / "rgba.jpg")->properties().channels, 3);
    options.type = ImageFileType::Tiff;
    ASSERT_TRUE(writeImage(*pattern(5, 4, 1, 16), folder / "grey.tif", options, &error)) << error;
    EXPECT_EQ(ImageSource::open(folder / "grey.tif")->properties().channels, 1);
}

// The target is replaced only by a complete file: failures leave what was there and no litter.
TEST(ImageDestination, FailedWritesKeepTheOldFile) {
    ScratchFolder folder;
    const std::string target = folder.write("picture.tif", "old contents");
    ::chmod(target.c_str(), 0640);
    // Uncompressed this is 600 * 400 * 3 * 2 = 1440000 bytes, far more than the 65536 that the
    // size limit below lets through.
    auto image = pattern(600, 400, 3, 16);
    ImageDestinationOptions options;
    std::string error;

    options.tiffCompression = 7;  // not offered
    EXPECT_FALSE(writeImage(*image, target, options, &error));
    EXPECT_NE(error.find("compression 7"), std::string::npos) << error;
    // No compression, so that the data really does run into the limit.
    options.tiffCompression = 1;

    // A write that breaks off half way: the file size limit stops it after 64 KiB.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered; a process may raise that again up to the hard limit without
    // privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    error.clear();
    // The result is kept and checked only after the limit and the handler are restored, so that
    // the checks and their output run under normal conditions.
    const bool written = writeImage(*image, target, options, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find(target), std::string::npos) << error;
    EXPECT_EQ(contents(target), "old contents");

    // A folder in the way of the final rename, and a folder that does not exist.
    std::filesystem::create_directory(folder / "taken.tif");
    // A file cannot be renamed over a folder, so this fails at the last step, after the picture
    // has been written.
    EXPECT_FALSE(writeImage(*image, folder / "taken.tif", options, &error));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.tif"));
    EXPECT_FALSE(writeImage(*image, folder / "missing/picture.tif", options, &error));
    EXPECT_NE(error.find("missing/picture.tif"), std::string::npos) << error;
    // The old picture and the folder "taken.tif"; a temporary file from one of the failures would
    // make it more.
    EXPECT_EQ(fileCount(folder.path()), 2);

    // Success replaces the file and keeps its permissions.
    ASSERT_TRUE(writeImage(*image, target, options, &error)) << error;
    EXPECT_NE(contents(target), "old contents");
    struct stat st {};
    ::stat(target.c_str(), &st);
    // The mode set by chmod at the start, which a newly created file would not have by itself.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(fileCount(folder.path()), 2);
}

// A picture handed over in bands of any height, bottom row first through negative strides, comes
// back as one picture in strips of 32 rows: over several batches of strips encoded in parallel and
// in a last strip that is short.
TEST(ImageRowWriter, BandsOfAnyHeightMakeOnePictureInStrips) {
    ScratchFolder folder;
    const Bytes icc = imagetest::srgbProfile();
    // 301 rows make nine strips of 32, which is 288 rows, and a last one of 13. Ten strips in
    // batches of two are five batches.
    const int w = 37, h = 301;
    auto image = pattern(w, h, 3, 16);
    auto bottomFirst = BitmapImageRep::make(w, h, 3, 16);
    // Row 0 of the picture goes to the last row in memory, which turns the picture upside down.
    for (int y = 0; y < h; ++y) std::memcpy(bottomFirst->row(h - 1 - y), image->row(y), image->bytesPerRow());
    for (int compression : {1, 5, 32773}) {
        SCOPED_TRACE(compression);
        const std::string path = folder / ("bands" + std::to_string(compression) + ".tif");
        ImageDestinationOptions options;
        options.tiffCompression = compression;
        options.iccProfile = icc;
        options.threads = 2;  // batches of two strips
        ImageRowWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(path, w, h, 3, 16, options, &error)) << error;
        EXPECT_FALSE(std::filesystem::exists(path)) << "nothing under the name before the end";
        int row = 0;
        // The counts add up to 301 and mostly do not end on a multiple of 32, so the writer has to
        // carry part of a strip from one call to the next. The 129 rows alone span several strips.
        for (int count : {1, 100, 7, 129, 64}) {
            const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(bottomFirst->bytesPerRow());
            // Points at the band's top row in picture order, and the negative stride walks back
            // through memory from there. After the first band of 1 row, the next starts at row 299
            // of `bottomFirst`.
            ASSERT_TRUE(writer.writeRows(bottomFirst->row(h - 1 - row), count, -stride, &error)) << error;
            row += count;
        }
        ASSERT_EQ(row, h);
        ASSERT_TRUE(writer.finish(&error)) << error;

        auto source = ImageSource::open(path, &error);
        ASSERT_TRUE(source) << error;
        EXPECT_EQ(source->properties().iccProfile, icc);
        auto back = source->decode(16, true, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_TRUE(samePixels(*image, *back));
        const std::string tags = imagetest::exifTool({"-n", "-s3", "-RowsPerStrip", "-Compression", path}, &error);
        // The strip height must be 32 whatever band heights were handed in.
        EXPECT_EQ(tags, "32\n" + std::to_string(compression) + "\n");
    }
    // One file per compression.
    EXPECT_EQ(fileCount(folder.path()), 3);
}

// Rows past the picture's end, or a picture left short, fail: nothing reaches the name, the file
// there stays, and no temporary file is left behind.
TEST(ImageRowWriter, TooManyOrTooFewRowsFailAndLeaveTheOldFile) {
    ScratchFolder folder;
    const std::string target = folder.write("picture.tif", "old contents");
    auto image = pattern(20, 40, 3, 8);
    // The numbers only pick a format and label the trace: 0 is TIFF, anything else PNG.
    for (int type : {0, 2}) {
        SCOPED_TRACE(type);
        ImageDestinationOptions options;
        options.type = type == 0 ? ImageFileType::Tiff : ImageFileType::Png;
        std::string error;
        {
            ImageRowWriter writer;
            ASSERT_TRUE(writer.open(target, 20, 30, 3, 8, options, &error)) << error;
            // The bitmap has 40 rows but the file was opened for 30. After the refusal finish must
            // fail too, so a caller that overlooks the first error still gets no file.
            EXPECT_FALSE(writer.writeRows(image->row(0), 40, static_cast<std::ptrdiff_t>(image->bytesPerRow()), &error));
            EXPECT_NE(error.find(target), std::string::npos) << error;
            EXPECT_FALSE(writer.finish(&error));
        }
        {
            ImageRowWriter writer;
            ASSERT_TRUE(writer.open(target, 20, 40, 3, 8, options, &error)) << error;
            ASSERT_TRUE(writer.writeRows(image->row(0), 39, static_cast<std::ptrdiff_t>(image->bytesPerRow()), &error));
            // One row short of the 40 announced, so finish must refuse although each writeRows
            // call succeeded.
            EXPECT_FALSE(writer.finish(&error));
            EXPECT_NE(error.find("rows left"), std::string::npos) << error;
        }
        {
            // Goes out of scope without finish or a single row, so the destructor alone has to
            // clear away what open created.
            ImageRowWriter unfinished;
            ASSERT_TRUE(unfinished.open(target, 20, 40, 3, 8, options, &error)) << error;
        }
        EXPECT_EQ(contents(target), "old contents");
        // Checked after all three writers are destroyed, so the one entry left must be the old
        // picture.
        EXPECT_EQ(fileCount(folder.path()), 1);
    }
}
