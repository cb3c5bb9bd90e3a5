// The slicing run: photographs cut into "%02d" folders of an emptied folder, the count reported
// from the workers, and the first photograph that cannot be cut stopping the run.
#include "ImagingTestSupport.h"

#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/SlicingRun.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageDestination.h"

#include <atomic>
#include <filesystem>
#include <fstream>

namespace tonkara {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Writes a gradient whose red and green wrap at 256 (x = 299 gives 43); the constant blue of 90
// keeps every pixel from being black.
std::string writePhotograph(const TempFolder& temp, const std::string& name, int width, int height) {
    const std::string path = temp.path() + "/" + name;
    auto picture = test::makePicture(width, height, [](int x, int y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90};
    });
    std::string error;
    // EXPECT is used because ASSERT returns without a value, which a function returning a string
    // cannot do.
    EXPECT_TRUE(platform::writeImage(*picture, path, platform::ImageDestinationOptions{}, &error)) << error;
    return path;
}

TEST(SlicingRunTest, CutsEveryPhotographIntoItsNumberedFolder) {
    TempFolder temp;
    const std::string folder = temp.sub("bracketed");
    // This file is there before the run so that the emptying of the folder can be seen.
    std::ofstream(folder + "/left-over") << "from an earlier project";
    SlicingRun::Options options;
    options.folder = folder;
    for (int i = 0; i < 5; ++i) options.sources.push_back(writePhotograph(temp, "p" + std::to_string(i) + ".tif", 300, 260));
    // The callback runs on worker threads, so the counters it shares with the test are atomic.
    std::atomic<int> calls{0}, last{0}, offMain{0};
    const SlicingRun::Result result = SlicingRun::make(options)->run([&](int processed, int count) {
        EXPECT_EQ(count, 5);
        ++calls;
        last = std::max(last.load(), processed);
        // Adds 1 for each call that does not arrive on the main thread.
        offMain += !platform::MainThread::isMainThread();
    });
    EXPECT_TRUE(result.failedPath.empty()) << result.failedPath;
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(offMain, 5) << "the workers report";
    EXPECT_FALSE(fs::exists(folder + "/left-over")) << "the folder is emptied first";
    ASSERT_EQ(result.folders.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        char name[8];
        // Folders are numbered from 1 in the order of the sources, whichever worker finishes
        // first: source 0 goes to "/01", source 4 to "/05".
        std::snprintf(name, sizeof name, "/%02d", i + 1);
        EXPECT_EQ(result.folders[i], folder + name);
        auto store = ImageSlicerProjection::imageSlicerAtPath(result.folders[i]);
        ASSERT_TRUE(store->hasDescription()) << i;
        EXPECT_EQ(store->imageSize().width, 300);
        // 300 x 260 is cut into columns of 256 and 44 and rows of 256 and 4, which makes four
        // tiles.
        EXPECT_EQ(store->slicerDescription()["Slices"].asDictionary().size(), 4u) << "2 x 2 tiles of 256";
    }
}

TEST(SlicingRunTest, TheFirstPhotographThatCannotBeCutStopsTheRun) {
    TempFolder temp;
    SlicingRun::Options options;
    options.folder = temp.path() + "/bracketed";
    options.mostAtOnce = 1;   // one at a time: what follows the failure is never started
    const std::string broken = temp.path() + "/broken.jpg";
    std::ofstream(broken) << "not a photograph";
    // The broken file sits between two good ones, to show both what was done before the failure
    // and what is left undone after it.
    options.sources = {writePhotograph(temp, "a.tif", 64, 64), broken, writePhotograph(temp, "c.tif", 64, 64)};
    const SlicingRun::Result result = SlicingRun::make(options)->run();
    EXPECT_EQ(result.failedPath, broken);
    EXPECT_FALSE(result.folderUnwritable);
    EXPECT_TRUE(ImageSlicerProjection::imageSlicerAtPath(result.folders[0])->hasDescription());
    // The result has a folder entry for the third photograph although its cutting never began, so
    // an entry in the list does not prove that a description exists; the missing info.plist is
    // what tells.
    EXPECT_FALSE(fs::exists(result.folders[2] + "/info.plist"));
}

// A folder that cannot be made is the folder's fault, not the first photograph's.
TEST(SlicingRunTest, AnUnwritableFolderIsToldApartFromABadPhotograph) {
    TempFolder temp;
    // A directory cannot be created beneath a regular file whatever the user's rights, so this
    // failure also happens when the tests run as root.
    const std::string blocker = temp.path() + "/cache";
    std::ofstream(blocker) << "a file where the folder's parent should be";
    SlicingRun::Options options;
    options.folder = blocker + "/bracketed";
    options.sources = {writePhotograph(temp, "a.tif", 64, 64), writePhotograph(temp, "b.tif", 64, 64)};
    const SlicingRun::Result result = SlicingRun::make(options)->run();
    EXPECT_TRUE(result.folderUnwritable);
    // The failed path names the folder, so a caller has to look at folderUnwritable before blaming
    // a photograph.
    EXPECT_EQ(result.failedPath, options.folder);

    // No folder at all (the temporary folder unusable): nothing is cut anywhere.
    options.folder.clear();
    const SlicingRun::Result none = SlicingRun::make(options)->run();
    EXPECT_TRUE(none.folderUnwritable);
    // An empty folder name joined with "/01" would point at the root of the file system, so the
    // run has to stop before forming such paths.
    EXPECT_FALSE(fs::exists("/01/info.plist"));
}

} // namespace
} // namespace tonkara
