// Upgrades of image folders in the older layout (weighted luminance, no per-channel averages, the
// old 512-pixel tiles), which the tests build themselves: the colour-average optimisation and the
// rebuild into 256 x 256 tiles.
#include "app/classes/imaging/ExifTool.h"
#include "app/classes/imaging/ImageFolder.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/ImageSlicerProjectionUpgrade.h"
#include "ImagingTestSupport.h"
#include "app/classes/imaging/PointValue.h"
#include "app/classes/imaging/Toolbox.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Task.h"
#include "platform/graphics/ImageDestination.h"
#include "platform/graphics/ImageSource.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace tonkara {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// Every file below `folder` with its size: what "unchanged" is checked against.
std::map<std::string, std::uintmax_t> listing(const std::string& folder) {
    // Folders are entered with size 0, so even an added or removed empty folder changes the map.
    // Keys are relative paths, and the map keeps them sorted, so two listings compare directly
    // whatever order the iterator delivers.
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? entry.file_size() : 0;
    return files;
}

std::string fileText(const std::string& path) {
    // Binary mode keeps each byte as it is on disk, so comparing two results compares the files
    // exactly.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writePlane(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // In a void helper ASSERT_TRUE returns from the helper only: the test is marked as failed, but
    // the caller carries on with the next plane.
    ASSERT_TRUE(Compress::writeCompressedFile(bytes.data(), bytes.size(), path, true)) << path;
}

// An image folder as older versions wrote it: tiles of `slice` pixels with a 10-pixel border, all
// four planes, luminance weighted 0.299 / 0.587 / 0.114, entries without "AverageR/G/B" or
// "L2CNoLumYCC"; a thumbnail with the photograph's metadata.
Value writeOldFolder(const platform::BitmapImageRep& picture, const std::string& folder,
                     const std::string& fileName = "photo.jpg", int slice = 512) {
    fs::create_directories(folder);
    const int W = picture.pixelsWide(), H = picture.pixelsHigh(), B = 10;
    // Division rounded up, so a partial tile at the right or bottom edge counts: 600 pixels in
    // tiles of 512 give (600 + 511) / 512 = 2 columns.
    const int columns = (W + slice - 1) / slice, rows = (H + slice - 1) / slice;
    Value slices = Value::dictionary();
    int maxL = 0, minL = 65535;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            // The last column and row take what is left, such as 600 - 512 = 88 pixels. The stored
            // size is this inner one, while the planes also hold the border on both sides.
            const int f = std::min(slice, W - column * slice), e = std::min(slice, H - row * slice);
            const int pw = f + 2 * B, ph = e + 2 * B;
            // Luminance takes two bytes per pixel and each colour one. The vectors start at zero,
            // which is what border pixels outside the picture keep.
            std::vector<std::uint8_t> l(2 * pw * ph), r(pw * ph), g(pw * ph), b(pw * ph);
            double sum = 0;
            int tileMax = 0, tileMin = 65535;
            for (int py = 0; py < ph; ++py)
                for (int px = 0; px < pw; ++px) {
                    // Taking off the border makes neighbouring tiles overlap: with 512-pixel
                    // tiles, the first sample of column 1 is picture column 512 + 0 - 10 = 502.
                    const int x = column * slice + px - B, y = row * slice + py - B;
                    int L = 0;
                    const int i = py * pw + px;
                    if (x >= 0 && y >= 0 && x < W && y < H) {
                        const std::uint8_t* p = picture.row(y) + 3 * x;
                        r[i] = p[0], g[i] = p[1], b[i] = p[2];
                        // The weights add up to 1, so white comes to about 255 * 256 = 65280,
                        // which stays under the cap.
                        L = std::min(65534, static_cast<int>((0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) * 256));
                    }
                    std::memcpy(&l[2 * i], &L, 2);  // little-endian host
                    // Sum, maximum and minimum take in the border as well. A tile at the picture's
                    // edge therefore has a minimum of 0, and its average is lowered by the empty
                    // border, which is why the average is divided by the full pw * ph.
                    sum += L;
                    tileMax = std::max(tileMax, L), tileMin = std::min(tileMin, L);
                }
            const std::string base = slicePath(folder, column, row);
            writePlane(base + ".l", l);
            writePlane(base + ".r", r);
            writePlane(base + ".g", g);
            writePlane(base + ".b", b);
            slices.set(sliceName(column, row), Value{{"SliceX", column},
                                                     {"SliceY", row},
                                                     {"SliceWidth", f},
                                                     {"SliceHeight", e},
                                                     {"Average", sum / (pw * ph)},
                                                     {"Max", tileMax},
                                                     {"Min", tileMin}});
            maxL = std::max(maxL, tileMax), minL = std::min(minL, tileMin);
        }
    Value d{{"PixelWidth", W},        {"PixelHeight", H},    {"SliceWidth", slice}, {"SliceHeight", slice},
            {"Border", B},            {"FileName", fileName}, {"Depth", 8},         {"ExposureTime", 0.004},
            {"Aperture", 8.0},        {"Iso", 200},          {"EV", 12.0},          {"Camera", "Old Camera"},
            {"Max", maxL},            {"Min", minL},         {"Slices", slices}};
    // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(platform::writePlistFile(d, folder + "/info.plist"));

    // The preview with the photograph's metadata, as slicing left it.
    auto preview = Toolbox::imageRepByFitToSize(picture.copy(), {256, 256});
    platform::ImageDestinationOptions options;
    options.type = platform::ImageFileType::Jpeg;
    options.jpegQuality = 1.0;
    const std::string thumbnail = folder + "/thumbnail.jpg";
    EXPECT_TRUE(platform::writeImage(*preview, thumbnail, options));
    // The tags repeat the description: 1/250 s is its 0.004, and aperture, ISO and camera agree as
    // well. Without -overwrite_original, ExifTool would leave a backup file beside the thumbnail.
    auto tagged = platform::runTask("/usr/bin/perl", {ExifTool::exifToolPath(), "-overwrite_original",
                                                      "-ExposureTime=1/250", "-FNumber=8", "-ISO=200",
                                                      "-Model=Old Camera", thumbnail});
    EXPECT_TRUE(tagged.succeeded()) << tagged.standardError;
    return d;
}

// A smooth picture without black pixels (black reads as "no data"); seed 1 runs the other way.
std::shared_ptr<platform::BitmapImageRep> gradient(int w, int h, int seed = 0) {
    return test::makePicture(w, h, [=](int x, int y) {
        const int u = seed ? w - 1 - x : x;
        // Red runs from 40 to 239, green from 30 to 229 and blue from 60 to 159 at most, so no
        // value wraps in 8 bits and no channel reaches 0.
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(40 + 200 * u / w),
                                           static_cast<std::uint8_t>(30 + 200 * y / h),
                                           static_cast<std::uint8_t>(60 + 100 * (u + y) / (w + h))};
    });
}

// A folder that even the superuser cannot write into while the guard lives.
class ReadOnlyFolder {
public:
    // For an ordinary user the folder stays listable and enterable but loses its write permission.
    // The superuser is not held back by permission bits, so the immutable attribute is set
    // instead. Where that fails, for instance on a file system that lacks it, active() stays false
    // and the test has to skip.
    explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
        if (::geteuid() != 0) {
            fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
            active_ = true;
        } else {
            active_ = platform::runTask("/usr/bin/chattr", {"+i", folder_}).succeeded();
        }
    }
    ~ReadOnlyFolder() {
        // Only a lock that took effect is undone. It has to be lifted before the temporary folder
        // is removed, so the guard must live in a narrower scope than that folder.
        if (!active_) return;
        if (::geteuid() != 0) fs::permissions(folder_, fs::perms::owner_all);
        else platform::runTask("/usr/bin/chattr", {"-i", folder_});
    }
    bool active() const { return active_; }
private:
    std::string folder_;
    bool active_ = false;
};

// ---- The colour-average optimisation ----

// A two-tile folder (20 x 20 tiles, border 2) whose colour planes the test chooses.
struct SmallFolder {
    std::string folder;
    static constexpr int kArea = 24 * 24;

    // Builds the planes and the description together. Each plane holds 24 x 24 samples, a 20-pixel
    // tile with 2 border pixels on each side. Noise applies to both tiles alike, so they differ
    // only in their stored average and in the random bytes.
    SmallFolder(const std::string& path, double secondAverage, const std::array<int, 3>& noisyPlanes) : folder(path) {
        fs::create_directories(folder);
        // A fixed seed gives the same noise, and so the same file sizes, on each run.
        std::mt19937 random(7);
        Value slices = Value::dictionary();
        // These averages go straight into the description and are not worked out from the planes.
        // Both tiles get the same luminance plane, so a test that treats them differently shows
        // that the stored average decides.
        const double averages[2] = {4095.0, secondAverage};
        for (int column = 0; column < 2; ++column) {
            std::vector<std::uint8_t> l(2 * kArea, 0x20);
            writePlane(slicePath(folder, column, 0) + ".l", l);
            for (int c = 0; c < 3; ++c) {
                // A noisy plane compresses worse than a flat one; its noise level sets its size.
                std::vector<std::uint8_t> plane(kArea, static_cast<std::uint8_t>(100 + 20 * c));
                // A level of 256 uses the full byte range, 16 only the values 0 to 15, and 0
                // leaves the plane flat. That orders the compressed sizes from large to small.
                for (auto& v : plane)
                    if (noisyPlanes[c]) v = static_cast<std::uint8_t>(random() % noisyPlanes[c]);
                writePlane(slicePath(folder, column, 0) + "." + kPlaneExtensions[c + 1], plane);
            }
            slices.set(sliceName(column, 0), Value{{"SliceX", column}, {"SliceY", 0}, {"SliceWidth", 20},
                                                   {"SliceHeight", 20}, {"Average", averages[column]}});
        }
        Value d{{"PixelWidth", 40}, {"PixelHeight", 20}, {"SliceWidth", 20}, {"SliceHeight", 20},
                {"Border", 2},      {"Slices", slices}};
        EXPECT_TRUE(platform::writePlistFile(d, folder + "/info.plist"));
    }
    std::string plane(int column, const char* ext) const { return slicePath(folder, column, 0) + "." + ext; }
    // The mean runs over the whole plane, border included, and the result is dereferenced
    // unchecked, so the plane must still exist when this is called.
    double mean(int column, const char* ext) const {
        auto bytes = Compress::dataWithContentsOfCompressedFile(plane(column, ext));
        double sum = 0;
        for (auto v : *bytes) sum += v;
        return sum / bytes->size();
    }
};

TEST(UpgradeTest, OptimisationDropsTheLargestPlaneOfBrightTilesOnly) {
    struct Case {
        const char* name;
        std::array<int, 3> noise;   // noise level of red, green, blue (0: flat)
        const char* dropped;
    };
    // Red or green goes only if it is strictly larger than both other planes; otherwise blue goes.
    // In the last case red and green tie, so the flat blue plane is dropped although it is not the
    // largest.
    const Case cases[] = {
        {"red largest", {256, 16, 0}, "r"},
        {"green largest", {0, 256, 16}, "g"},
        {"blue largest", {16, 0, 256}, "b"},
        {"equal sizes", {0, 0, 0}, "b"},
        {"red and green tie", {256, 256, 0}, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder tmp;
        // The two averages sit on either side of the limit: the first tile's 4095.0 still counts
        // as dark, while 4095.5 already qualifies.
        SmallFolder small(tmp.path() + "/01", 4095.5, c.noise);
        // Means and file size are taken before the optimisation runs, because afterwards one of
        // these planes is gone.
        const std::array<double, 3> means{small.mean(1, "r"), small.mean(1, "g"), small.mean(1, "b")};
        const std::uintmax_t size = fs::file_size(small.plane(1, c.dropped));

        auto p = ImageSlicerProjection::imageSlicerAtPath(small.folder);
        ASSERT_TRUE(p->hasDescription());
        // The return value is the number of bytes freed, here the size of the single plane
        // removed.
        EXPECT_EQ(ImageSlicerProjectionUpgrade::l2cOptimize_1_0_1(*p), size);

        for (const char* ext : {"l", "r", "g", "b"}) {
            EXPECT_TRUE(fs::exists(small.plane(0, ext))) << "dark tile lost ." << ext;
            EXPECT_EQ(fs::exists(small.plane(1, ext)), std::string(ext) != c.dropped) << ext;
        }
        auto stored = platform::readPlistFile(small.folder + "/info.plist").value;
        const Value& dark = stored["Slices"]["0001x0001"];
        const Value& bright = stored["Slices"]["0002x0001"];
        // A tile that keeps its planes gets no averages either, so its entry stays as it was.
        EXPECT_FALSE(dark.contains("AverageR") || dark.contains("AverageG") || dark.contains("AverageB"));
        // All three averages are stored, including that of the dropped colour, which can no longer
        // be measured from a file.
        EXPECT_DOUBLE_EQ(bright["AverageR"].toDouble(-1), means[0]);
        EXPECT_DOUBLE_EQ(bright["AverageG"].toDouble(-1), means[1]);
        EXPECT_DOUBLE_EQ(bright["AverageB"].toDouble(-1), means[2]);
        // The rebuild sets this key on the tiles it cuts. The optimisation leaves the luminance
        // plane as it is, so it must not add the key.
        EXPECT_FALSE(bright.contains("L2CNoLumYCC"));
        // The description in memory has to match the one on disk, as the same object is used again
        // below.
        EXPECT_EQ(p->slicerDescription(), stored);

        // Run again: no tile has all four files any more, so nothing else goes.
        EXPECT_EQ(ImageSlicerProjectionUpgrade::l2cOptimize_1_0_1(*p), 0u);
    }
}

TEST(UpgradeTest, OptimisationLeavesTilesWithAMissingPlaneAndUnwritableFolders) {
    test::TempFolder tmp;
    SmallFolder small(tmp.path() + "/01", 9000, {256, 0, 0});
    // The tile is bright, so only the missing green file can keep it from being optimised. Neither
    // another plane nor an average may change then.
    fs::remove(small.plane(1, "g"));
    auto p = ImageSlicerProjection::imageSlicerAtPath(small.folder);
    EXPECT_EQ(ImageSlicerProjectionUpgrade::l2cOptimize_1_0_1(*p), 0u);
    EXPECT_TRUE(fs::exists(small.plane(1, "r")) && fs::exists(small.plane(1, "b")));
    EXPECT_FALSE(platform::readPlistFile(small.folder + "/info.plist").value["Slices"]["0002x0001"].contains("AverageR"));

    // This folder is complete and bright and would lose its red plane; the lock alone stands in
    // the way.
    SmallFolder locked(tmp.path() + "/02", 9000, {256, 0, 0});
    const std::string before = fileText(locked.folder + "/info.plist");
    auto q = ImageSlicerProjection::imageSlicerAtPath(locked.folder);
    {
        ReadOnlyFolder guard(locked.folder);
        if (!guard.active()) GTEST_SKIP() << "cannot make a folder read-only here";
        EXPECT_EQ(ImageSlicerProjectionUpgrade::l2cOptimize_1_0_1(*q), 0u);
    }
    EXPECT_EQ(fileText(locked.folder + "/info.plist"), before);
    // The description and the planes must stay in step: if the averages cannot be stored, the
    // plane has to stay too.
    EXPECT_TRUE(fs::exists(locked.plane(1, "r")));
}

TEST(UpgradeTest, OptimisedOldTilesStillReadBackAsThePicture) {
    test::TempFolder tmp;
    // Bright enough that every tile qualifies.
    auto picture = test::makePicture(300, 200, [](int x, int y) {
        // The darkest possible colour, 120 / 100 / 90, has a luminance near 26800. Even the bottom
        // right tile, of which 54 x 82 of its 64 x 92 samples lie inside the picture, averages
        // over 20000, well above the 4095 that counts as dark.
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(120 + x % 120),
                                           static_cast<std::uint8_t>(100 + (x + y) % 150),
                                           static_cast<std::uint8_t>(90 + y % 100)};
    });
    const std::string folder = tmp.path() + "/01";
    writeOldFolder(*picture, folder, "photo.jpg", 128);
    auto before = ImageSlicerProjection::imageSlicerAtPath(folder);
    auto original = before->fullImageWithCrop({}, 8);
    ASSERT_TRUE(original);
    // Keeps pixels of its own for the comparison, independent of whatever the store does with the
    // render it returned.
    original = original->copy();

    auto p = ImageSlicerProjection::imageSlicerAtPath(folder);
    EXPECT_GT(ImageSlicerProjectionUpgrade::l2cOptimize_1_0_1(*p), 0u);
    int missing = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".l") continue;
        for (const char* ext : {".r", ".g", ".b"})
            missing += fs::exists(fs::path(entry.path()).replace_extension(ext)) ? 0 : 1;
    }
    EXPECT_EQ(missing, 6);  // 3 x 2 tiles, one colour plane each

    // Drops planes held in memory, so that the second render works from the files left on disk and
    // cannot use a plane that has been deleted.
    Compress::cleanCache();
    auto after = ImageSlicerProjection::imageSlicerAtPath(folder);
    auto rebuilt = after->fullImageWithCrop({}, 8);
    ASSERT_TRUE(rebuilt);
    int worst = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 3 * 300; ++x)
            worst = std::max(worst, std::abs(original->row(y)[x] - rebuilt->row(y)[x]));
    // The dropped colour has to be worked out from the luminance and the two colours left, so a
    // small rounding error is allowed where an exact match could not be expected.
    EXPECT_LE(worst, 3);
}

// ---- The rebuild ----

const Value kAlignment{{"Offset", pointValue({3, -2})},
                       {"Rotation", 1.5f},
                       {"Zoom", 1.05f},
                       {"UpLeftCorner", pointValue({2, 1})},
                       {"UpRightCorner", pointValue({600, -1})},
                       {"BottomRightCorner", pointValue({598, 401})},
                       {"BottomLeftCorner", pointValue({-1, 399})}};

// The picture as the store shows it at full resolution (rows top first), with or without alignment.
std::shared_ptr<platform::BitmapImageRep> shown(const std::string& folder, bool aligned) {
    // The tests render the same path before and after a rebuild, so cached planes of the old tiles
    // must not be used for the new ones.
    Compress::cleanCache();
    auto p = ImageSlicerProjection::imageSlicerAtPath(folder);
    if (!aligned) p->clearAlignment();
    auto rep = p->fullImageWithCrop({}, 8);
    // Gives null if the render fails. The flip turns the rendered rows into top-first order.
    return rep ? Toolbox::flipImageRep(*rep) : nullptr;
}

// The mean and the largest difference of two same-sized pictures, away from a frame where the
// renders sample the empty border (wider for an aligned picture, whose outline is turned).
struct Difference {
    double mean = 0;
    int largest = 0;
};
// Both pictures need three bytes per pixel and sides longer than twice the frame, or n stays 0.
// The mean is per channel value, not per pixel: 600 x 400 with a frame of 2 gives 596 * 396 * 3 =
// 708048 values.
Difference difference(const platform::BitmapImageRep& a, const platform::BitmapImageRep& b, int frame = 2) {
    Difference d;
    double sum = 0;
    int n = 0;
    for (int y = frame; y < a.pixelsHigh() - frame; ++y)
        for (int x = 3 * frame; x < 3 * (a.pixelsWide() - frame); ++x, ++n) {
            const int delta = std::abs(a.row(y)[x] - b.row(y)[x]);
            sum += delta;
            d.largest = std::max(d.largest, delta);
        }
    d.mean = sum / n;
    return d;
}

// Re-cutting a render costs at most the rounding of one tone mapping (cutting the alignment into
// the pixels would move them by several levels on average).
void expectSamePicture(const platform::BitmapImageRep& a, const platform::BitmapImageRep& b) {
    // The two limits complement each other: the mean catches a slight shift of the whole picture,
    // the largest difference a few badly wrong pixels.
    const Difference d = difference(a, b);
    EXPECT_LT(d.mean, 1.0);
    EXPECT_LE(d.largest, 3);
}

std::shared_ptr<ImageSlicerProjection> alignedOldFolder(const std::string& folder, int seed = 0,
                                                        const std::string& fileName = "photo.jpg") {
    writeOldFolder(*gradient(600, 400, seed), folder, fileName);
    // The alignment is written and the folder opened again, so the returned projection has its
    // alignment from disk, as in a real project.
    auto p = ImageSlicerProjection::imageSlicerAtPath(folder);
    p->setAlignmentDictio(kAlignment);
    EXPECT_TRUE(p->writeAlignmentToDisk());
    return ImageSlicerProjection::imageSlicerAtPath(folder);
}

TEST(UpgradeTest, RebuildCutsTheFolderAgainAndKeepsItsAlignmentAndMetadata) {
    test::TempFolder tmp;
    const std::string folder = tmp.path() + "/01";
    auto p = alignedOldFolder(folder);
    const Value alignmentBefore = p->alignmentDictio();
    // Both renders have to be made now, since the rebuild replaces the tiles they come from.
    auto unalignedBefore = shown(folder, false);
    auto alignedBefore = shown(folder, true);
    ASSERT_TRUE(unalignedBefore && alignedBefore);
    // Left by an earlier attempt.
    fs::create_directories(folder + "_tmp");
    // The leftover working folder must neither stop the rebuild nor survive it, and its stale tile
    // must not end up in the result.
    std::ofstream(folder + "_tmp/0001x0001.l") << "stale";

    ASSERT_TRUE(ImageSlicerProjectionUpgrade::rebuildSlices_3_0_0(*p));

    // Nothing but the rebuilt folder remains.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(tmp.path())) beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"01"});

    const Value d = platform::readPlistFile(folder + "/info.plist").value;
    EXPECT_EQ(d["SliceWidth"].toInt(), 256);
    EXPECT_EQ(d["SliceHeight"].toInt(), 256);
    EXPECT_EQ(d["PixelWidth"].toInt(), 600);
    EXPECT_EQ(d["PixelHeight"].toInt(), 400);
    ASSERT_EQ(d["Slices"].count(), 6u);  // 3 columns (256, 256, 88) x 2 rows (256, 144)
    EXPECT_EQ(d["Slices"]["0003x0002"]["SliceWidth"].toInt(), 88);
    EXPECT_EQ(d["Slices"]["0003x0002"]["SliceHeight"].toInt(), 144);
    for (const auto& [key, entry] : d["Slices"].asDictionary()) {
        EXPECT_TRUE(entry["L2CNoLumYCC"].toBool()) << key;
        EXPECT_TRUE(entry.contains("AverageR")) << key;
    }
    // The file name in the description ends in .tif after the rebuild, but the picture itself must
    // not stay behind among the tiles.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".tif") << entry.path();

    // Offset, rotation, corners and zoom once in the description; exposure data of the original.
    auto reopened = ImageSlicerProjection::imageSlicerAtPath(folder);
    EXPECT_EQ(reopened->alignmentDictio(), alignmentBefore);
    // The offset goes in as one point and is stored as two separate numbers.
    EXPECT_EQ(d["XOffset"].toInt(), 3);
    EXPECT_EQ(d["YOffset"].toInt(), -2);
    EXPECT_FLOAT_EQ(d["Rotation"].toFloat(), 1.5f);
    EXPECT_FLOAT_EQ(d["Zoom"].toFloat(), 1.05f);
    EXPECT_DOUBLE_EQ(d["ExposureTime"].toDouble(), 0.004);
    EXPECT_EQ(d["Camera"].toString(), "Old Camera");
    EXPECT_EQ(d["FileName"].toString(), "photo.tif");

    // The pixels are those shown before, not turned a second time by the stored alignment.
    auto unalignedAfter = shown(folder, false);
    auto alignedAfter = shown(folder, true);
    ASSERT_TRUE(unalignedAfter && alignedAfter);
    // If the alignment were cut into the pixels as well as kept in the description, the unaligned
    // render would already look turned here.
    expectSamePicture(*unalignedBefore, *unalignedAfter);
    // Aligned, only on average: single pixels along tile seams of the turned render are not at stake.
    EXPECT_LT(difference(*alignedBefore, *alignedAfter, 16).mean, 1.0);

    // The preview carries the photograph's metadata.
    auto thumbnail = platform::ImageSource::open(folder + "/thumbnail.jpg");
    ASSERT_TRUE(thumbnail);
    ASSERT_TRUE(thumbnail->properties().exposureTime);
    EXPECT_NEAR(*thumbnail->properties().exposureTime, 0.004, 1e-9);
    EXPECT_EQ(thumbnail->properties().cameraModel, "Old Camera");
    // Orientation 1 means upright, so a viewer does not turn the preview again.
    EXPECT_EQ(thumbnail->properties().orientation, 1);
}

TEST(UpgradeTest, RebuildRefusesAFileNameThatIsNotAPlainName) {
    // Names with a folder part, an absolute path, the parent folder itself and an empty name all
    // have to be refused.
    for (const char* hostile : {"../escaped.jpg", "/tmp/absolute.jpg", "..", "sub/inner.jpg", ""}) {
        SCOPED_TRACE(hostile);
        test::TempFolder tmp;
        // The folder sits two levels below the temporary one, so a file written through "../"
        // would still show up in the listing.
        const std::string project = tmp.sub("project");
        const std::string folder = project + "/01";
        writeOldFolder(*gradient(300, 200), folder, hostile);
        const auto before = listing(tmp.path());
        auto p = ImageSlicerProjection::imageSlicerAtPath(folder);
        EXPECT_FALSE(ImageSlicerProjectionUpgrade::rebuildSlices_3_0_0(*p));
        EXPECT_EQ(listing(tmp.path()), before);
        // This path lies outside the listed folder and needs a check of its own. The ending is
        // .tif because the rebuild changes the extension, as photo.jpg becomes photo.tif.
        EXPECT_FALSE(fs::exists("/tmp/absolute.tif"));
    }
}

TEST(UpgradeTest, RebuildThatCannotStartLeavesTheFolderAsItWas) {
    test::TempFolder tmp;
    const std::string project = tmp.sub("project");
    // The folder has to be complete before the guard goes up, since nothing can be created in the
    // project afterwards.
    auto p = alignedOldFolder(project + "/01");
    const auto before = listing(tmp.path());
    {
        // The lock is on the parent, not on the image folder: the rebuild needs a working folder
        // beside "01" and cannot create it, so it has to give up before touching the old tiles.
        ReadOnlyFolder guard(project);
        if (!guard.active()) GTEST_SKIP() << "cannot make a folder read-only here";
        EXPECT_FALSE(ImageSlicerProjectionUpgrade::rebuildSlices_3_0_0(*p));
    }
    EXPECT_EQ(listing(tmp.path()), before);
}

TEST(UpgradeTest, PhotographsWithTheSameNameStemRebuildTogether) {
    test::TempFolder tmp;
    const std::string first = tmp.path() + "/01", second = tmp.path() + "/02";
    // Both names turn into IMG_0001.tif, so the two rebuilds must keep their intermediate files
    // apart.
    auto a = alignedOldFolder(first, 0, "IMG_0001.jpg");
    auto b = alignedOldFolder(second, 1, "IMG_0001.png");
    auto shownA = shown(first, false), shownB = shown(second, false);
    // Makes sure the two pictures differ by far more than expectSamePicture() tolerates; otherwise
    // swapped pictures would go unnoticed.
    ASSERT_GT(difference(*shownA, *shownB).mean, 10.0);

    bool okA = false, okB = false;
    // The thread writes okB and uses b by reference, so nothing between here and join() may leave
    // the test early: destroying a thread that is still joinable ends the program.
    std::thread other([&] { okB = ImageSlicerProjectionUpgrade::rebuildSlices_3_0_0(*b); });
    okA = ImageSlicerProjectionUpgrade::rebuildSlices_3_0_0(*a);
    // Only after the join may okB be read.
    other.join();
    ASSERT_TRUE(okA && okB);
    expectSamePicture(*shownA, *shown(first, false));
    expectSamePicture(*shownB, *shown(second, false));
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(tmp.path())) beside.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"01", "02"}));
}

} // namespace
} // namespace tonkara
