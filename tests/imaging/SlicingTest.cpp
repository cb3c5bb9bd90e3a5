// Slicing photographs the tests make (with EXIF written by the metadata tool) into image folders.
#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ExifTool.h"
#include "app/classes/imaging/ImageFolder.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "ImagingTestSupport.h"
#include "common/OversizedImages.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Task.h"
#include "platform/graphics/ImageDestination.h"
#include "platform/graphics/ImageSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

namespace tonkara {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// Writes `picture` as an uncompressed TIFF (or PNG) and gives it EXIF tags through the tool.
std::string writePhotograph(const platform::BitmapImageRep& picture, const std::string& path,
                            const std::vector<std::string>& tags, platform::ImageFileType type = platform::ImageFileType::Tiff) {
    // The file type comes from the options, so a caller may pick a path whose extension says
    // nothing about the format.
    platform::ImageDestinationOptions options;
    options.type = type;
    std::string error;
    EXPECT_TRUE(platform::writeImage(picture, path, options, &error)) << error;
    // Without tags the tool is not started and the file stays as the writer left it.
    if (!tags.empty()) {
        // The option makes the tool replace the file in place; by default it would leave a backup
        // copy beside it. The path goes last, after the tags.
        std::vector<std::string> args{ExifTool::exifToolPath(), "-overwrite_original"};
        args.insert(args.end(), tags.begin(), tags.end());
        args.push_back(path);
        auto result = platform::runTask("/usr/bin/perl", args);
        EXPECT_TRUE(result.succeeded()) << result.standardError;
    }
    return path;
}

// Only prepares the store: nothing is read or cut until the test calls sliceImage(), so bad paths
// can be passed here and the refusal checked there.
std::shared_ptr<ImageSlicerProjection> slicer(const std::string& source, const std::string& folder) {
    auto store = ImageSlicerProjection::make();
    store->setSliceSize({256, 256});
    store->setImagePath(source);
    store->setSlicesPath(folder);
    return store;
}

// The numbers behind the expected description: 1/250 is 0.004 s, and with f/8 and ISO 200 the
// exposure value comes to about 12.97.
const std::vector<std::string> kExposure{"-ExposureTime=1/250", "-FNumber=8", "-ISO=200", "-Model=Bench Camera",
                                         "-DateTimeOriginal=2024:05:06 07:08:09"};

std::uint8_t planeByte(const SharedBytes& plane, std::size_t index) { return (*plane)[index]; }

TEST(SlicingTest, FolderMatchesTheImageFolderLayout) {
    test::TempFolder tmp;
    // Something asymmetric without black pixels (black would read as "no data").
    auto picture = test::makePicture(513, 300, [](int x, int y) {
        // Blue can be 0, but red and green are at least 1, so no pixel is black as a whole.
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(1 + x % 250), static_cast<std::uint8_t>(1 + y % 200),
                                           static_cast<std::uint8_t>((x + 2 * y) % 256)};
    });
    // A JPEG: the form the exposure tags are read back from everywhere.
    const std::string source =
        writePhotograph(*picture, tmp.path() + "/photo.jpg", kExposure, platform::ImageFileType::Jpeg);
    // JPEG is lossy, so the expected luminance has to come from the decoded file and not from the
    // picture that was drawn.
    auto decoded = platform::ImageSource::open(source)->decode(8);
    ASSERT_TRUE(decoded);
    const std::string folder = tmp.sub("01");
    std::ofstream(folder + "/stale.l") << "left from an earlier slicing";

    auto store = slicer(source, folder);
    // The cache is set up and emptied before slicing, so the count checked afterwards covers this
    // slicing alone.
    Compress::enableCacheWithSize(0, tmp.path());
    Compress::cleanCache();
    ASSERT_TRUE(store->sliceImage());
    EXPECT_EQ(Compress::cachedFileCount(), 0u) << "the preview's planes are not kept after slicing";

    // Exactly the description, the preview and the planes of six tiles (one colour plane may be dropped).
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    EXPECT_TRUE(names.count("info.plist") && names.count("thumbnail.jpg"));
    EXPECT_FALSE(names.count("stale.l"));
    int colourPlanes = 0;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r) {
            const std::string tile = sliceName(c, r);
            EXPECT_TRUE(names.count(tile + ".l")) << tile;
            for (const char* ext : {".r", ".g", ".b"}) colourPlanes += static_cast<int>(names.count(tile + ext));
        }
    // Each of the six tiles may leave out one of its three colour planes, so at least 6 x 2 = 12
    // remain.
    EXPECT_GE(colourPlanes, 12);
    // The total is exact: description, preview, six luminance planes and the colour planes counted
    // above. A stray temporary file would break it.
    EXPECT_EQ(names.size(), 2u + 6u + static_cast<std::size_t>(colourPlanes));

    auto read = platform::readPlistFile(folder + "/info.plist");
    ASSERT_TRUE(read.ok()) << read.error;
    const Value& d = read.value;
    auto parsed = parseDescription(d);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(d["PixelWidth"].toInt(), 513);
    EXPECT_EQ(d["PixelHeight"].toInt(), 300);
    EXPECT_NEAR(d["ExposureTime"].toDouble(), 0.004, 1e-9);
    EXPECT_DOUBLE_EQ(d["Aperture"].toDouble(), 8.0);
    EXPECT_DOUBLE_EQ(d["Iso"].toDouble(), 200.0);
    // log2(100 / 0.8) is about 6.97 and 2 * log2(8) adds 6. The tolerance is loose because the
    // value has passed through a text file.
    EXPECT_NEAR(d["EV"].toDouble(), std::log2(100.0 / (0.004 * 200)) + 2 * std::log2(8.0), 1e-4);
    EXPECT_EQ(d["FileName"].toString(), "photo.jpg");
    EXPECT_EQ(d["Camera"].toString(), "Bench Camera");
    EXPECT_EQ(d["Date"].toString(), "2024:05:06 07:08:09");
    // No lens tag was written, so the key has to be absent and not present with an empty value.
    EXPECT_FALSE(d.contains("Lens"));
    EXPECT_EQ(d["Depth"].toInt(), 8);
    EXPECT_EQ(d["SliceWidth"].toInt(), 256);
    EXPECT_EQ(d["SliceHeight"].toInt(), 256);
    EXPECT_EQ(d["Border"].toInt(), 10);
    EXPECT_EQ(d["Slices"].asDictionary().size(), 6u);
    EXPECT_TRUE(d.contains("Max") && d.contains("Min") && d.contains("LumAverage") && d.contains("SatAverage"));
    // The store describes the new folder and its alignment is the identity.
    EXPECT_EQ(store->slicerDescription()["PixelWidth"].toInt(), 513);
    EXPECT_EQ(store->bottomRightCorner(), (platform::Point{513, 300}));

    // Columns of 256, 256 and 1 pixels, rows of 256 and 44.
    const int widths[3] = {256, 256, 1}, heights[2] = {256, 44};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r) {
            const Value& e = d["Slices"][sliceName(c, r)];
            EXPECT_EQ(e["SliceWidth"].toInt(), widths[c]);
            EXPECT_EQ(e["SliceHeight"].toInt(), heights[r]);
            // SliceX and SliceY count from 0, while the tile names count from 1: column 2 belongs
            // to "0003x0001".
            EXPECT_EQ(e["SliceX"].toInt(), c);
            EXPECT_EQ(e["SliceY"].toInt(), r);
            EXPECT_TRUE(e["L2CNoLumYCC"].toBool(false));
            EXPECT_TRUE(e.contains("AverageR") && e.contains("AverageG") && e.contains("AverageB"));
        }

    // The one-pixel column has its left border (copies of x = 502..511) and no right border.
    auto lum = test::readPlane(folder, "0003x0001", "l");
    ASSERT_TRUE(lum);
    // A stored plane is wider than its tile by a border of 10 on each side, so this one-pixel
    // column has rows of 21 samples.
    const int pw = 1 + 20;
    // Luminance takes two bytes per sample: 2 * 21 * 276 = 11592 bytes.
    ASSERT_EQ(lum->size(), 2u * pw * (256 + 20));
    // The same integer formula as the slicer's, applied to the decoded photograph, so the
    // comparisons below can be exact.
    auto L = [&](int x, int y) {
        const auto* p = decoded->row(y) + 3 * x;
        return ((p[0] + p[1] + p[2]) * 256) / 3;
    };
    // Plane row 10 is the first image line, after ten border rows. Index 0 is ten pixels left of
    // the tile's start: 512 - 10 = 502.
    EXPECT_EQ(test::lumAt(lum, 10 * pw + 0), L(502, 0));
    EXPECT_EQ(test::lumAt(lum, 10 * pw + 9), L(511, 0));
    EXPECT_EQ(test::lumAt(lum, 10 * pw + 10), L(512, 0));
    // Index 11 is the first sample right of x = 512, the last image column. Nothing exists there,
    // so it stays 0.
    EXPECT_EQ(test::lumAt(lum, 10 * pw + 11), 0);
    // The first tile has no data above and left of it.
    auto first = test::readPlane(folder, "0001x0001", "l");
    ASSERT_TRUE(first);
    // The ten border rows above the first tile, each 256 + 20 samples wide, lie outside the image
    // and hold zeros.
    for (int k = 0; k < 10 * 276; ++k) ASSERT_EQ(test::lumAt(first, k), 0) << k;
    EXPECT_EQ(test::lumAt(first, 10 * 276 + 10), L(0, 0));

    // The preview: 256 on the long side, upright, with the photograph's metadata and orientation 1.
    auto preview = platform::ImageSource::open(folder + "/thumbnail.jpg");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->properties().pixelWidth, 256);
    // 300 * 256 / 513 is 149.7, rounded to 150.
    EXPECT_EQ(preview->properties().pixelHeight, 150);
    EXPECT_EQ(preview->properties().orientation, 1);
    ASSERT_TRUE(preview->properties().fNumber.has_value());
    EXPECT_DOUBLE_EQ(*preview->properties().fNumber, 8.0);
    auto shown = preview->decode(8);
    ASSERT_TRUE(shown);
    // Its top-left corner shows the photograph's top-left colours (R and G near 1).
    EXPECT_LT(shown->row(2)[3 * 2], 40);
    // Row 90 of 150 corresponds to y = 180, where green is about 181. An upside-down preview would
    // show about 120 or less here.
    EXPECT_GT(shown->row(90)[3 * 2 + 1], 120); // green grows downward

    // The store's preview carries the photograph's EXIF group, the ISO speed as a list.
    auto thumbnail = store->thumbnail();
    ASSERT_TRUE(thumbnail);
    const Value& exif = thumbnail->exifData();
    EXPECT_NEAR(exif["ExposureTime"].toDouble(), 0.004, 1e-9) << exif.description();
    EXPECT_DOUBLE_EQ(exif["FNumber"].toDouble(), 8.0);
    // EXIF allows several ISO values, so the speed is read as a list even when there is just one.
    ASSERT_EQ(exif["ISOSpeedRatings"].count(), 1u) << exif.description();
    EXPECT_EQ(exif["ISOSpeedRatings"][0].toInt(), 200);
    EXPECT_EQ(exif["DateTimeOriginal"].toString(), "2024:05:06 07:08:09");
    EXPECT_FALSE(exif.contains("Model")) << "the camera belongs to the main group, not the EXIF one";
}

// A flat picture and the largest luminance its description should report. Flat input makes each
// inner sample predictable, so the cases isolate how depth and channel count are scaled.
struct WhiteCase {
    const char* name;
    int bits;
    platform::ImageFileType type;
    int grey;          // 0: RGB white; else a grey picture of this 8-bit value
    // For 8 bits this is the value times 256: 255 gives 65280 and 200 gives 51200. The 16-bit case
    // has its own scale, where white reaches 65534.
    int expectedMax;
};

class SlicingWhiteTest : public ::testing::TestWithParam<WhiteCase> {};

TEST_P(SlicingWhiteTest, LuminanceOfAFlatPicture) {
    const WhiteCase& c = GetParam();
    test::TempFolder tmp;
    // A grey value other than 0 also selects a single-channel file, so the slicer has to spread
    // one channel over three planes.
    const int spp = c.grey ? 1 : 3;
    platform::BitmapImageRep picture(40, 30, spp, c.bits);
    for (int y = 0; y < 30; ++y)
        for (int k = 0; k < 40 * spp; ++k) {
            // The 16-bit case is white by construction and does not look at the grey value; row16
            // addresses samples, not bytes.
            if (c.bits == 16) picture.row16(y)[k] = 65535;
            else picture.row(y)[k] = static_cast<std::uint8_t>(c.grey ? c.grey : 255);
        }
    const std::string source = writePhotograph(picture, tmp.path() + "/flat.img", kExposure, c.type);
    auto store = slicer(source, tmp.path() + "/01");
    ASSERT_TRUE(store->sliceImage());
    const Value d = store->slicerDescription();
    EXPECT_EQ(d["Max"].toInt(), c.expectedMax);
    EXPECT_EQ(d["Depth"].toInt(), c.bits);
    auto red = test::readPlane(store->slicesPath(), "0001x0001", "r");
    auto blue = test::readPlane(store->slicesPath(), "0001x0001", "b");
    const std::uint8_t colour = static_cast<std::uint8_t>(c.grey ? c.grey : 255);
    // One colour plane may be dropped from a bright tile; whichever is kept holds the colour.
    ASSERT_TRUE(red || blue);
    // Rows are 40 + 20 = 60 samples wide; ten border rows and ten border columns lead to index
    // 610.
    const std::size_t inside = 10 * 60 + 10; // pixel (0, 0) of a 40 x 30 tile with 10 of border
    // Colour planes hold one byte per sample at either depth, so 16-bit white is expected as 255.
    EXPECT_EQ(planeByte(red ? red : blue, inside), colour);
}

INSTANTIATE_TEST_SUITE_P(Depths, SlicingWhiteTest,
                         ::testing::Values(WhiteCase{"White8", 8, platform::ImageFileType::Tiff, 0, 65280},
                                           WhiteCase{"White16", 16, platform::ImageFileType::Tiff, 0, 65534},
                                           WhiteCase{"Grey8Png", 8, platform::ImageFileType::Png, 200, 51200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SlicingTest, OrientationSixIsCutUpright) {
    test::TempFolder tmp;
    // Stored 40 x 24; shown turned a quarter clockwise, 24 x 40.
    auto picture = test::makePicture(40, 24, [](int x, int y) {
        // One white pixel keeps the tile from dropping a colour plane.
        if (x == 20 && y == 12) return std::array<std::uint8_t, 3>{255, 255, 255};
        // Red grows with the stored x up to 234 and green with the stored y up to 230, so each
        // corner tells which way the picture was turned.
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(6 * x), static_cast<std::uint8_t>(10 * y), 100};
    });
    const std::string source =
        writePhotograph(*picture, tmp.path() + "/turned.tif", {"-Orientation#=6", "-ExposureTime=1/250", "-ISO=200"});
    auto store = slicer(source, tmp.path() + "/01");
    ASSERT_TRUE(store->sliceImage());
    const Value d = store->slicerDescription();
    // Width and height are swapped in the description: it gives the upright size, not the stored
    // one.
    EXPECT_EQ(d["PixelWidth"].toInt(), 24);
    EXPECT_EQ(d["PixelHeight"].toInt(), 40);
    auto red = test::readPlane(store->slicesPath(), "0001x0001", "r");
    auto green = test::readPlane(store->slicesPath(), "0001x0001", "g");
    ASSERT_TRUE(red && green);
    const int pw = 24 + 20;
    // Index of an upright pixel in a plane with a border of 10, in rows of 24 + 20 = 44 samples.
    auto at = [&](int X, int Y) { return static_cast<std::size_t>(Y + 10) * pw + (X + 10); };
    // Shown (X, Y) is stored (Y, 23 - X).
    EXPECT_EQ(planeByte(red, at(0, 0)), 0);
    // Shown (0, 0) is stored (0, 23), so red is 0 and green 10 * 23 = 230. Turned the other way,
    // it would be stored (39, 0), with red 234 and green 0.
    EXPECT_EQ(planeByte(green, at(0, 0)), 230);
    EXPECT_EQ(planeByte(red, at(0, 39)), 234);
    // Shown (23, 39) is stored (39, 0): green 0 and red 6 * 39 = 234.
    EXPECT_EQ(planeByte(green, at(23, 39)), 0);
    EXPECT_EQ(planeByte(red, at(23, 39)), 234);
}

TEST(SlicingTest, WithoutFNumberApertureIsZeroAndTheExposureValueFinite) {
    test::TempFolder tmp;
    auto picture = test::makePicture(30, 20, [](int, int) { return std::array<std::uint8_t, 3>{90, 120, 150}; });
    const std::string source = writePhotograph(*picture, tmp.path() + "/nofn.jpg", {"-ExposureTime=1/250", "-ISO=200"},
                                               platform::ImageFileType::Jpeg);
    auto store = slicer(source, tmp.path() + "/01");
    ASSERT_TRUE(store->sliceImage());
    const Value d = store->slicerDescription();
    // The aperture is written as a real number even when it is zero, so readers find the same type
    // as for a known aperture.
    EXPECT_TRUE(d["Aperture"].isRealNumber());
    EXPECT_EQ(d["Aperture"].toDouble(), 0.0);
    ASSERT_TRUE(d.contains("EV"));
    // The aperture term would be 2 * log2(0), which is minus infinity. It is left out, and about
    // 6.97 remains from time and speed.
    EXPECT_NEAR(d["EV"].toDouble(), std::log2(100.0 / (0.004 * 200)), 1e-4);
}

TEST(SlicingTest, RefusesWhatItCannotSliceAndKeepsTheOldFolder) {
    test::TempFolder tmp;
    auto picture = test::makePicture(30, 20, [](int, int) { return std::array<std::uint8_t, 3>{90, 120, 150}; });
    const std::string good = writePhotograph(*picture, tmp.path() + "/good.tif", kExposure);
    const std::string folder = tmp.sub("01");
    // This file shows that a refusal comes before the folder is emptied; the checks share one
    // folder, so any of them removing it would be noticed.
    std::ofstream(folder + "/keep.txt") << "earlier work";
    std::ofstream(tmp.path() + "/notes.jpg") << "not a picture at all";
    std::ofstream(tmp.path() + "/plainfile") << "x";

    platform::LogCapture log;
    // The source is good, so the empty destination alone causes this refusal.
    EXPECT_FALSE(slicer(good, "")->sliceImage());
    EXPECT_FALSE(slicer(tmp.path() + "/missing.tif", folder)->sliceImage());
    // The file exists and has a picture's extension, so only its contents can give it away.
    EXPECT_FALSE(slicer(tmp.path() + "/notes.jpg", folder)->sliceImage());
    // Headers claiming more than the road can hold are refused from the header, before decoding.
    oversized::writePng(tmp.path() + "/huge.png", 100000, 100000, 16);
    // Each side stays below the 65535 that a JPEG header can state, so the number of pixels is the
    // problem and not a malformed header.
    oversized::writeJpeg(tmp.path() + "/huge.jpg", 65500, 65500);
    EXPECT_FALSE(slicer(tmp.path() + "/huge.png", folder)->sliceImage());
    EXPECT_FALSE(slicer(tmp.path() + "/huge.jpg", folder)->sliceImage());
    // The message gives the dimensions the header claims, which tells this refusal apart from a
    // file that could not be decoded.
    EXPECT_TRUE(log.contains("huge.png: too large: 100000 x 100000 pixels"));
    EXPECT_TRUE(log.contains("huge.jpg: too large: 65500 x 65500 pixels"));
    EXPECT_TRUE(fs::exists(folder + "/keep.txt"));
    // A folder that cannot be created (its parent is a file).
    EXPECT_FALSE(slicer(good, tmp.path() + "/plainfile/01")->sliceImage());
}

} // namespace
} // namespace tonkara
