// Damaged image folders: damaged planes read as missing (and rebuilt where they can be), damaged
// descriptions are refused with a log line; nothing is read or written out of bounds.
#include "ImagingTestSupport.h"

#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageSlicer.h"
#include "app/classes/imaging/ImageSlicerProjection.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/ImageSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace tonkara {
namespace {

using test::TempFolder;
constexpr int W = 300, H = 260, B = 10;

std::array<std::uint8_t, 3> darkColour(int x, int y) {
    return {static_cast<std::uint8_t>(x % 9), static_cast<std::uint8_t>((x * y) % 7), static_cast<std::uint8_t>(y % 11)};
}

class CorruptFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temp.sub("01");
        picture = test::makePicture(W, H, darkColour);
        description = test::writeImageFolder(*picture, folder);
    }
    void writeFile(const std::string& name, const platform::Bytes& bytes) {
        ASSERT_TRUE(platform::writeFileAtomically(folder + "/" + name, bytes));
    }
    // A built store; the log lines of opening and building are captured.
    std::shared_ptr<ImageSlicer> build(platform::LogCapture& log) {
        auto store = ImageSlicer::imageSlicerAtPath(folder);
        store->setFullBufferCache(true);
        store->buildBufferCaches();
        return store;
    }
    int lumAt(const ImageSlicer& s, int x, int y) { return s.lBufferCache().row(y + B)[x + B]; }
    int expectedLum(int x, int y) {
        auto c = darkColour(x, y);
        return ((c[0] + c[1] + c[2]) * 256) / 3;
    }
    TempFolder temp;
    std::string folder;
    std::shared_ptr<platform::BitmapImageRep> picture;
    platform::Value description;
};

TEST_F(CorruptFolderTest, TruncatedPlanesAreMissingAndRebuiltOrTheirTileLeftEmpty) {
    auto truncate = [&](const std::string& name) {
        auto bytes = *platform::readFile(folder + "/" + name);
        bytes.resize(bytes.size() / 2);
        writeFile(name, bytes);
    };
    // The luminance of the first tile is rebuilt from its three colour planes.
    truncate("0001x0001.l");
    // The second tile loses two planes: it cannot be rebuilt and stays empty.
    truncate("0002x0001.r");
    std::filesystem::remove(folder + "/0002x0001.g");
    platform::LogCapture log;
    auto store = build(log);
    ASSERT_TRUE(store->hasBufferCaches());
    EXPECT_TRUE(log.contains("Damaged tile plane")) << "the damage is reported";
    EXPECT_TRUE(log.contains("0001x0001.l"));
    for (auto [x, y] : {std::pair{1, 1}, std::pair{200, 100}, std::pair{255, 255}})
        EXPECT_EQ(lumAt(*store, x, y), expectedLum(x, y)) << x << "," << y;
    for (auto [x, y] : {std::pair{256, 1}, std::pair{299, 255}}) EXPECT_EQ(lumAt(*store, x, y), 0) << x << "," << y;
    EXPECT_EQ(lumAt(*store, 299, 256), expectedLum(299, 256)) << "the other tiles are read";
}

TEST_F(CorruptFolderTest, PlanesOfTheWrongLengthOrNotCompressedAreRebuiltNotReadAsPixels) {
    const std::size_t area = (256 + 2 * B) * (256 + 2 * B);
    // Red: a valid gzip stream of the wrong length. Blue of another tile: raw bytes of the right length.
    platform::Bytes shortPlane(area - 5, 200);
    ASSERT_TRUE(Compress::writeCompressedFile(shortPlane, folder + "/0001x0001.r", true));
    const std::size_t area2 = (44 + 2 * B) * (4 + 2 * B);
    writeFile("0002x0002.b", platform::Bytes(area2, 250));
    platform::LogCapture log;
    auto store = build(log);
    EXPECT_TRUE(log.contains("0001x0001.r")) << "logged";
    EXPECT_TRUE(log.contains("0002x0002.b")) << "logged";
    for (auto [x, y] : {std::pair{0, 0}, std::pair{100, 200}, std::pair{255, 255}}) {
        EXPECT_EQ(lumAt(*store, x, y), expectedLum(x, y));
        EXPECT_LE(std::abs(store->rBufferCache().row(y + B)[x + B] - darkColour(x, y)[0]), 1) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{256, 256}, std::pair{299, 259}})
        EXPECT_LE(std::abs(store->bBufferCache().row(y + B)[x + B] - darkColour(x, y)[2]), 1) << x << "," << y;
}

TEST_F(CorruptFolderTest, ZlibStreamPlaneStillInflates) {
    auto inflated = *Compress::dataWithContentsOfCompressedFile(folder + "/0002x0001.l");
    uLongf length = compressBound(inflated.size());
    platform::Bytes zlibStream(length);
    ASSERT_EQ(compress2(zlibStream.data(), &length, inflated.data(), inflated.size(), 6), Z_OK);
    zlibStream.resize(length);
    writeFile("0002x0001.l", zlibStream);
    platform::LogCapture log;
    auto store = build(log);
    EXPECT_FALSE(log.contains("Damaged"));
    EXPECT_EQ(lumAt(*store, 299, 100), expectedLum(299, 100));
}

struct DescriptionDamage {
    const char* name;
    std::function<void(platform::Value&)> damage;
    const char* logged;
};

TEST_F(CorruptFolderTest, DamagedDescriptionsAreRefused) {
    auto entry = [](platform::Value& d) -> platform::Value& { return d.at("Slices").at("0002x0001"); };
    const std::vector<DescriptionDamage> cases = {
        {"column outside the grid", [&](auto& d) { entry(d).set("SliceX", 5); }, "\"SliceX\""},
        {"negative row", [&](auto& d) { entry(d).set("SliceY", -1); }, "\"SliceY\""},
        {"tile wider than the grid", [&](auto& d) { entry(d).set("SliceWidth", 300); }, "\"SliceWidth\""},
        {"tile height 0", [&](auto& d) { entry(d).set("SliceHeight", 0); }, "\"SliceHeight\""},
        {"tile without a width", [&](auto& d) { entry(d).remove("SliceWidth"); }, "\"SliceWidth\" is missing"},
        {"two entries for one tile", [&](auto& d) { d.at("Slices").set("0009x0009", entry(d)); }, "a second entry"},
        {"absurd width", [](auto& d) { d.set("PixelWidth", 1000000000); }, "\"PixelWidth\""},
        {"negative height", [](auto& d) { d.set("PixelHeight", -3); }, "\"PixelHeight\""},
        {"no tile width", [](auto& d) { d.remove("SliceWidth"); }, "\"SliceWidth\" is missing"},
        {"tile width 0", [](auto& d) { d.set("SliceWidth", 0); }, "\"SliceWidth\""},
        {"fractional size", [](auto& d) { d.set("PixelWidth", 300.5); }, "\"PixelWidth\""},
        {"negative border", [](auto& d) { d.set("Border", -10); }, "\"Border\""},
        {"tiles not a dictionary", [](auto& d) { d.set("Slices", platform::Value::array({1, 2})); }, "\"Slices\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Value d = description;
        c.damage(d);
        ASSERT_TRUE(platform::writePlistFile(d, folder + "/info.plist"));
        platform::LogCapture log;
        auto store = ImageSlicer::imageSlicerAtPath(folder);
        EXPECT_FALSE(store->hasDescription());
        EXPECT_EQ(store->slicesPath(), "");
        EXPECT_TRUE(log.contains("Refusing image folder")) << (log.lines().empty() ? "" : log.lines()[0]);
        EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "" : log.lines()[0]);
        store->setFullBufferCache(true);
        store->buildBufferCaches();
        EXPECT_FALSE(store->hasBufferCaches());
    }
}

TEST_F(CorruptFolderTest, MissingOrUnreadableDescriptionGivesAStoreWithoutFolder) {
    std::filesystem::remove(folder + "/info.plist");
    {
        platform::LogCapture log;
        auto store = ImageSlicer::imageSlicerAtPath(folder);
        EXPECT_FALSE(store->hasDescription());
        EXPECT_TRUE(store->slicesPath().empty());
        EXPECT_TRUE(log.contains("No info.plist in " + folder));
        EXPECT_EQ(store->bestCacheSize(), 0u);
    }
    writeFile("info.plist", {'<', '?', 'x', 'm', 'l', 0, 1, 2});
    platform::LogCapture log;
    auto store = ImageSlicer::imageSlicerAtPath(folder);
    EXPECT_FALSE(store->hasDescription());
    EXPECT_TRUE(log.contains("Unable to read " + folder + "/info.plist"));
}

TEST_F(CorruptFolderTest, SettingADamagedDescriptionKeepsTheOldOne) {
    auto store = ImageSlicer::imageSlicerAtPath(folder);
    platform::Value bad = description;
    bad.set("PixelHeight", 0);
    platform::LogCapture log;
    EXPECT_FALSE(store->setSlicerDescription(bad));
    EXPECT_TRUE(log.contains("Refusing image description"));
    EXPECT_EQ(store->imageSize(), (platform::Size{W, H}));
}

// A description may claim any size within the store's limits: one whose whole-image buffers do not
// fit this computer gets none, its full-buffer renders fail with a log line and the process goes
// on; drawn from its tiles, the same store still renders.
TEST_F(CorruptFolderTest, AClaimedSizeBeyondMemoryGetsNoBuffersAndItsFullRendersFail) {
    constexpr int claimedWidth = kMaxPixelSide, claimedHeight = 16384;
    if (std::uint64_t{claimedWidth} * claimedHeight * kRoadBytesPerPixel <= platform::usableMemory())
        GTEST_SKIP() << "this computer has the memory for the claimed size";
    platform::Value d = description;
    d.set("PixelWidth", claimedWidth);
    d.set("PixelHeight", claimedHeight);
    ASSERT_TRUE(platform::writePlistFile(d, folder + "/info.plist"));
    platform::LogCapture log;
    auto store = ImageSlicerProjection::imageSlicerAtPath(folder);
    ASSERT_TRUE(store->hasDescription());
    store->setFullBufferCache(true);
    store->buildBufferCaches();
    EXPECT_FALSE(store->hasBufferCaches());
    EXPECT_TRUE(log.contains("Unable to build buffers for " + folder + ": too large: 131072 x 16384 pixels"));
    EXPECT_EQ(store->fullImageRepForSize({512, 64}), nullptr);
    EXPECT_EQ(store->imageRepForRect(platform::makeRect(0, 0, 64, 64), 8), nullptr);
    store->setFullBufferCache(false);
    auto fromTiles = store->imageRepForRect(platform::makeRect(0, 0, 64, 64), 8);
    ASSERT_TRUE(fromTiles);
    EXPECT_EQ(fromTiles->pixelsWide(), 64);
}

// Runs `work` with a watchdog: a read that waits on one of the FIFOs fails the test instead of
// hanging it (the FIFOs are then opened for writing and closed, which lets the reader go on).
void finishesWithoutWaitingOn(const std::vector<std::string>& fifos, const std::function<void()>& work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return done.get();
    ADD_FAILURE() << "the store waited on a FIFO";
    for (const std::string& fifo : fifos) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    done.get();
}

// Planes and descriptions are read only from regular files: a FIFO named like one is refused at
// once (the plane then counts as missing and is rebuilt), and so is a link to a good plane.
TEST_F(CorruptFolderTest, FifosAndLinksNamedLikeFolderFilesAreRefusedWithoutWaiting) {
    const std::string lum = folder + "/0001x0001.l", red = folder + "/0002x0001.r";
    std::filesystem::rename(red, temp.path() + "/elsewhere.r");
    std::filesystem::create_symlink(temp.path() + "/elsewhere.r", red);
    std::filesystem::remove(lum);
    ASSERT_EQ(::mkfifo(lum.c_str(), 0600), 0);
    platform::LogCapture log;
    std::shared_ptr<ImageSlicer> store;
    finishesWithoutWaitingOn({lum}, [&] { store = build(log); });
    ASSERT_TRUE(store && store->hasBufferCaches());
    EXPECT_TRUE(log.contains("0001x0001.l: unreadable")) << "the FIFO is reported";
    EXPECT_TRUE(log.contains("not a regular file"));
    EXPECT_TRUE(log.contains("0002x0001.r: unreadable")) << "the link is reported";
    EXPECT_TRUE(log.contains("it is a link"));
    for (auto [x, y] : {std::pair{1, 1}, std::pair{200, 100}, std::pair{280, 10}})
        EXPECT_EQ(lumAt(*store, x, y), expectedLum(x, y)) << "rebuilt at " << x << "," << y;

    // A description replaced by a FIFO after opening: the alignment reads refuse it too.
    const std::string plist = folder + "/info.plist";
    std::filesystem::remove(plist);
    ASSERT_EQ(::mkfifo(plist.c_str(), 0600), 0);
    finishesWithoutWaitingOn({plist}, [&] {
        store->readAlignmentFromDisk();
        ImageSlicer::alignmentDictioFromPlistAtPath(plist);
        EXPECT_FALSE(readDescriptionFile(plist).ok());
        EXPECT_FALSE(ImageSlicer::imageSlicerAtPath(folder)->hasDescription());
    });
}

} // namespace
} // namespace tonkara
