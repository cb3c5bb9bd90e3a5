// Writing an image folder from a picture and reading it back through the image store.
#include "ImagingTestSupport.h"

#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageFolder.h"
#include "app/classes/imaging/ImageSlicer.h"

#include "platform/foundation/FileSystem.h"
#include "platform/graphics/ImageSource.h"

#include <cmath>
#include <filesystem>
#include <random>

namespace tonkara {
namespace {

using test::TempFolder;

// The width is 2 x 256 + 1, so the third tile column is a single pixel wide, and the height is 256
// + 44, so the bottom tile row is short. B must equal the default border of
// test::writeImageFolder, and 256 its default slice, because SetUp passes neither.
constexpr int W = 513, H = 300, B = 10;

// Bright top tile row (green is noise, so it compresses worst and is the plane dropped), dark bottom
// tile row (luminance below 4096, borders included: all planes kept).
std::array<std::uint8_t, 3> colour(int x, int y) {
    // A repeatable noise value made from the position alone, so tests can call colour() again to
    // get the expected pixel. The unsigned products wrap around by definition, and the shift mixes
    // high bits into the low ones that the remainders below depend on.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
    h ^= h >> 13;
    // Dark starts at row 230, not at the tile edge 256, so the ten border rows above the bottom
    // tiles (246 to 255) are dark as well. The largest sum is 7 + 11 + 5 = 23, a luminance of 23 x
    // 256 / 3 = 1962.
    if (y >= 230) return {static_cast<std::uint8_t>(x % 8), static_cast<std::uint8_t>(h % 12), static_cast<std::uint8_t>(y % 6)};
    // Red and blue change slowly and in a regular pattern while green jumps between 60 and 199.
    // The sums run from 280 to at most 497, so the luminance here lies between 23893 and 42410,
    // below the 64000 limit tested in DropRule.
    return {static_cast<std::uint8_t>(100 + (x + y) % 50), static_cast<std::uint8_t>(60 + h % 140),
            static_cast<std::uint8_t>(120 + (x / 4) % 30)};
}

class ImageFolderTest : public ::testing::Test {
protected:
    // Each test gets a freshly cut folder of its own, so a test may rewrite the tiles without
    // disturbing the others.
    void SetUp() override {
        folder = temp.sub("01");
        picture = test::makePicture(W, H, colour);
        description = test::writeImageFolder(*picture, folder);
    }
    // Owns the directory around the image folder; its destructor removes the tiles after each
    // test.
    TempFolder temp;
    std::string folder;
    std::shared_ptr<platform::BitmapImageRep> picture;
    platform::Value description;
};

TEST_F(ImageFolderTest, GridKeysAndPlaneSizesFollowTheOddPictureSize) {
    const auto& slices = description["Slices"];
    ASSERT_EQ(slices.count(), 6u);
    struct Expect { const char* key; int x, y, w, h; };
    // Keys count from one, column first, while SliceX and SliceY count from zero. Widths and
    // heights leave the border out: 513 - 2 x 256 = 1 and 300 - 256 = 44.
    for (auto e : {Expect{"0001x0001", 0, 0, 256, 256}, Expect{"0002x0001", 1, 0, 256, 256},
                   Expect{"0003x0001", 2, 0, 1, 256}, Expect{"0001x0002", 0, 1, 256, 44},
                   Expect{"0002x0002", 1, 1, 256, 44}, Expect{"0003x0002", 2, 1, 1, 44}}) {
        SCOPED_TRACE(e.key);
        const auto& entry = slices[e.key];
        ASSERT_TRUE(entry.isDictionary());
        EXPECT_EQ(entry["SliceX"].toInt(), e.x);
        EXPECT_EQ(entry["SliceY"].toInt(), e.y);
        EXPECT_EQ(entry["SliceWidth"].toInt(), e.w);
        EXPECT_EQ(entry["SliceHeight"].toInt(), e.h);
        EXPECT_TRUE(entry["L2CNoLumYCC"].toBool());
        // Plane files include the border on all four sides, even where the picture ends. Tile
        // 0003x0001 has (1 + 20) x (256 + 20) = 5796 samples, so 11592 bytes of 16-bit luminance
        // and 5796 bytes for each colour plane present.
        const std::size_t area = static_cast<std::size_t>(e.w + 2 * B) * (e.h + 2 * B);
        auto l = test::readPlane(folder, e.key, "l");
        ASSERT_TRUE(l);
        EXPECT_EQ(l->size(), 2 * area);
        for (const char* ext : {"r", "g", "b"}) {
            // A dropped plane has no file and readPlane answers nullptr, so only the planes found
            // are measured. Which one is dropped is checked in a later test.
            if (auto p = test::readPlane(folder, e.key, ext)) {
                EXPECT_EQ(p->size(), area) << ext;
            }
        }
    }
    EXPECT_EQ(description["SliceWidth"].toInt(), 256);
    EXPECT_EQ(description["Border"].toInt(), B);
    EXPECT_EQ(ImageSlicer::sliceNameAtColumn(2, 0), "0003x0001");
}

TEST_F(ImageFolderTest, BordersOutsideThePictureAreZeroAndInsideCopyTheNeighbours) {
    // First tile: no data above or left of the picture.
    auto l = test::readPlane(folder, "0001x0001", "l");
    // Red is read here because the bright tiles have no green file to read.
    auto r = test::readPlane(folder, "0001x0001", "r");
    const int pw = 256 + 2 * B;
    for (int y = 0; y < pw; ++y)
        for (int x = 0; x < pw; ++x)
            if (y < B || x < B) {
                // ASSERT stops at the first wrong sample instead of reporting thousands of them.
                ASSERT_EQ(test::lumAt(l, y * pw + x), 0) << x << "," << y;
                ASSERT_EQ((*r)[y * pw + x], 0) << x << "," << y;
            }
    // The one-pixel column keeps its left border (copies of x = 502..511) and has no right border.
    auto thin = test::readPlane(folder, "0003x0001", "l");
    const int tw = 1 + 2 * B;
    for (int y = B; y < B + 256; ++y) {
        for (int x = 0; x < B; ++x) {
            // The thin tile starts at picture column 512, so its plane column 0 shows column 512 -
            // 10 = 502 and plane row B shows picture row 0.
            auto c = colour(502 + x, y - B);
            // The division cuts the fraction, as the stored luminance does. The largest possible
            // value, 765 x 256 / 3 = 65280, still fits 16 bits.
            ASSERT_EQ(test::lumAt(thin, y * tw + x), ((c[0] + c[1] + c[2]) * 256) / 3);
        }
        for (int x = B + 1; x < tw; ++x) ASSERT_EQ(test::lumAt(thin, y * tw + x), 0);
    }
    // Bottom tile row: nothing below the picture.
    auto bottom = test::readPlane(folder, "0002x0002", "b");
    // Plane rows 0 to 9 are the upper border and 10 to 53 the picture, so rows 54 to 63 lie below
    // it.
    for (int y = B + 44; y < 44 + 2 * B; ++y)
        for (int x = 0; x < pw; ++x) ASSERT_EQ((*bottom)[y * pw + x], 0);
}

TEST_F(ImageFolderTest, BrightTilesDropTheWorstCompressingPlaneAndDarkTilesKeepAll) {
    for (int c = 0; c < 3; ++c) {
        std::string bright = sliceName(c, 0), dark = sliceName(c, 1);
        // Checks the precondition of the drop: at an average of 4095 or less no plane would be
        // left out and the missing green file would prove nothing.
        EXPECT_GT(description["Slices"][bright]["Average"].toDouble(), 4095.0) << bright;
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + bright + ".r")) << bright;
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + bright + ".g")) << bright;
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + bright + ".b")) << bright;
        for (const char* ext : {"l", "r", "g", "b"})
            EXPECT_TRUE(std::filesystem::exists(folder + "/" + dark + "." + ext)) << dark << ext;
        // The sizes compared are those of zlib's level-1 streams, which a bright tile keeps, so that
        // the faster compressor of the other planes never changes which plane is dropped.
        for (const char* ext : {"r", "b"}) {
            const std::string path = folder + "/" + bright + "." + ext;
            auto stored = platform::readFile(path);
            // Inflating the stored file and measuring it again must give the same bytes, which
            // ties the kept file to the stream whose size was compared.
            auto inflated = Compress::dataWithContentsOfCompressedFile(path);
            ASSERT_TRUE(stored && inflated) << path;
            platform::Bytes measured;
            ASSERT_TRUE(Compress::gzipDeflateMeasured(inflated->data(), inflated->size(), measured));
            EXPECT_EQ(*stored, measured) << path;
        }
    }
}

// The average must be above 4095 and the maximum below 64000 before a plane is dropped: 4095.0 and
// 64000 both give None, 4095.5 with 63999 does not. In these cases red or green goes when it is
// strictly larger than both other planes; otherwise blue goes, even at sizes 5, 5, 1 where blue is
// the smallest.
TEST(DropRule, ThresholdsAndTies) {
    struct Case { double average; int max; std::size_t r, g, b; DroppedPlane dropped; };
    for (auto c : {Case{4095.0, 1000, 9, 1, 1, DroppedPlane::None}, Case{4095.5, 64000, 9, 1, 1, DroppedPlane::None},
                   Case{4095.5, 63999, 9, 1, 1, DroppedPlane::Red}, Case{5000, 100, 1, 9, 1, DroppedPlane::Green},
                   Case{5000, 100, 5, 5, 5, DroppedPlane::Blue}, Case{5000, 100, 5, 5, 1, DroppedPlane::Blue},
                   Case{5000, 100, 1, 5, 5, DroppedPlane::Blue}, Case{5000, 100, 2, 1, 9, DroppedPlane::Blue}})
        EXPECT_EQ(droppedColourPlane(c.average, c.max, c.r, c.g, c.b), c.dropped)
            << c.average << " " << c.max << " " << c.r << "/" << c.g << "/" << c.b;
}

TEST_F(ImageFolderTest, StoreReadsBackEveryPixelWithTheDroppedPlaneRebuilt) {
    auto store = ImageSlicer::imageSlicerAtPath(folder);
    ASSERT_TRUE(store->hasDescription());
    EXPECT_EQ(store->slicesPath(), folder);
    EXPECT_EQ(store->border(), B);
    EXPECT_EQ(store->sliceSize(), (platform::Size{256, 256}));
    EXPECT_EQ(store->imageSize(), (platform::Size{W, H}));
    // The grid has six tiles, and 24 is four times that.
    EXPECT_EQ(store->bestCacheSize(), 24u);
    // Column and row count from zero here, and the path comes without a plane extension.
    EXPECT_EQ(store->pathForSliceAtColumn(2, 1), folder + "/0003x0002");

    store->buildBufferCaches();
    EXPECT_FALSE(store->hasBufferCaches()) << "nothing is built unless whole-image buffers are wanted";
    store->setFullBufferCache(true);
    store->buildBufferCaches();
    ASSERT_TRUE(store->hasBufferCaches());
    const auto& L = store->lBufferCache();
    // The whole-image buffers carry one border around the entire picture, 533 x 320 samples, not
    // one around each tile.
    ASSERT_EQ(L.width(), static_cast<std::size_t>(W + 2 * B));
    ASSERT_EQ(L.height(), static_cast<std::size_t>(H + 2 * B));
    int greenOffByOne = 0;
    for (int y = 0; y < H + 2 * B; ++y)
        for (int x = 0; x < W + 2 * B; ++x) {
            // Buffer position (x, y) shows picture pixel (x - 10, y - 10); outside that range
            // there is no colour to compare with, so the loop checks for zero and moves on.
            const bool inside = x >= B && x < W + B && y >= B && y < H + B;
            if (!inside) {
                ASSERT_EQ(L.row(y)[x], 0);
                ASSERT_EQ(store->gBufferCache().row(y)[x], 0);
                continue;
            }
            auto c = colour(x - B, y - B);
            ASSERT_EQ(L.row(y)[x], ((c[0] + c[1] + c[2]) * 256) / 3) << x << "," << y;
            ASSERT_EQ(store->rBufferCache().row(y)[x], c[0]);
            ASSERT_EQ(store->bBufferCache().row(y)[x], c[2]);
            // Green comes back as 3L / 256 - R - B. For a sum of 280 the stored L is 23893 (cut
            // from 23893.33), and 3 x 23893 / 256 = 279.99 is cut to 279, one level too low. Sums
            // that divide by 3 come back exactly.
            int g = store->gBufferCache().row(y)[x];
            // The plain-mean rebuild of a dropped plane is exact to one level.
            ASSERT_LE(std::abs(g - c[1]), 1) << x << "," << y;
            // Adds one for each pixel that differs. Green read from a file would match everywhere,
            // so a count above zero shows that the rebuild took place.
            greenOffByOne += g != c[1];
        }
    EXPECT_GT(greenOffByOne, 0) << "the green plane of the bright tiles was rebuilt, not read";
}

TEST_F(ImageFolderTest, RewrittenTilesAreNotReadStaleFromTheInflatedFileCache) {
    // The cache must be on before the first build, so that the old contents of the files are in it
    // when the tiles are rewritten.
    Compress::enableCacheWithSize(100, temp.path());
    auto store = ImageSlicer::imageSlicerAtPath(folder);
    store->setFullBufferCache(true);
    store->buildBufferCaches();
    // Without cached files the rest of the test could not tell a stale read from a fresh one.
    ASSERT_GT(Compress::cachedFileCount(), 0u);
    const std::uint16_t before = store->lBufferCache().row(B + 5)[B + 5];

    // Re-cut the folder with a different (dark) picture: the bright tiles now keep their green plane.
    auto other = test::makePicture(W, H, [](int x, int y) { return std::array<std::uint8_t, 3>{3, 4, 5}; });
    // The same file names now hold other contents. The luminance is 12 x 256 / 3 = 1024
    // everywhere, so all planes are kept.
    test::writeImageFolder(*other, folder);
    store->buildBufferCaches();
    EXPECT_EQ(store->lBufferCache().row(B + 5)[B + 5], before) << "a second build leaves the buffers as they are";
    // Only the forced build replaces buffers that already exist; call it after the files on disk
    // have changed.
    store->buildBufferCachesAndForceRefresh(true);
    EXPECT_EQ(store->lBufferCache().row(B + 5)[B + 5], (12 * 256) / 3);
    EXPECT_EQ(store->gBufferCache().row(B + 5)[B + 5], 4);
    // The inflated-file cache belongs to the class, not to the store, so it would otherwise
    // outlive this test.
    Compress::cleanCache();
}

TEST_F(ImageFolderTest, CleanCacheFreesBuffersAndResetsSlotsButKeepsThePolicy) {
    auto store = ImageSlicer::imageSlicerAtPath(folder);
    store->setFullBufferCache(true);
    store->buildBufferCaches();
    ASSERT_TRUE(store->slicesCache());
    // An entry is put in by hand so that the zero count after cleanCache() shows a removal.
    store->slicesCache()->set("0001x0001", TilePlanes{});
    store->cleanCache();
    EXPECT_TRUE(store->fullBufferCache());
    EXPECT_FALSE(store->hasBufferCaches());
    EXPECT_EQ(store->slicesCache()->count(), 0u);
    for (int t = 0; t < ImageSlicer::destImageRepCount; ++t) EXPECT_TRUE(store->needsRefreshForType(t));
    store->buildBufferCaches();
    EXPECT_TRUE(store->hasBufferCaches()) << "rebuilt by the next build";
    // Turning the policy off frees the buffers at once, without a call to cleanCache().
    store->setFullBufferCache(false);
    EXPECT_FALSE(store->hasBufferCaches());
}

} // namespace
} // namespace tonkara

namespace tonkara {

// The road's budget: the store's own limits on sides and pixels, then memory, from the size alone.
TEST(PictureBudget, RefusesSizesBeyondTheStoreLimitsOrTheMemory) {
    std::string why;
    // Passing needs memory for 24 million pixels at kRoadBytesPerPixel each. The reason in `why`
    // is streamed after the call has filled it.
    EXPECT_TRUE(pictureFitsBudget(6000, 4000, &why)) << why;
    const std::uint64_t memoryPixels = platform::usableMemory() / kRoadBytesPerPixel;
    // Each size breaks one rule, and `why` is a part of the message expected. 65536 x 32769 keeps
    // both sides in range but is one row of 65536 above 2147483648 pixels. With 2^40 on both sides
    // the product would not fit 64 bits, and the refusal expected is the one about the side.
    struct Case {
        std::int64_t width, height;
        const char* why;
    } cases[] = {
        {0, 4000, "not a picture size"},
        {6000, -1, "not a picture size"},
        {kMaxPixelSide + 1, 2, "131072 pixels a side"},
        {65536, 32769, "2147483648 pixels"},
        {std::int64_t{1} << 40, std::int64_t{1} << 40, "pixels a side"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_FALSE(pictureFitsBudget(c.width, c.height, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // Within the store's limits but not within this computer's memory (where it has less than the
    // largest store picture needs).
    if (memoryPixels < static_cast<std::uint64_t>(kMaxPixelCount)) {
        // Cutting the square root loses less than one, so adding 2 makes side x side larger than
        // memoryPixels: 1000000 pixels give side 1002 and 1004004 pixels.
        const auto side = static_cast<std::int64_t>(std::sqrt(static_cast<double>(memoryPixels))) + 2;
        EXPECT_FALSE(pictureFitsBudget(side, side, &why));
        EXPECT_NE(why.find("MB, this computer has"), std::string::npos) << why;
    }
}

} // namespace tonkara
