// The road's runs through the application controller, headless: three bracketed photographs made
// here (the darkest one shifted by a known amount) are cut into the untitled project's folders,
// aligned automatically through the engine and merged tile by tile, with the main thread pumped;
// then the stored alignment, the reports, the merged folder, the histogram, the levels, the sheet's
// counts and the log lines are checked. Also runs that cannot work end with an alert.
#include "app/classes/application/AppController.h"
#include "app/classes/application/AppControllerTestProbe.h"
#include "ControllerTestSupport.h"
#include "imaging/ImagingTestSupport.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/imaging/ExifTool.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/view/StackView.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Task.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/ImageDestination.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <thread>

using namespace tonkara;
using platform::Value;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 700, kHeight = 520;   // 3 x 3 tiles of 256, the last ones partial

std::uint32_t hash(std::uint32_t a, std::uint32_t b) {
    std::uint32_t h = a * 2654435761u ^ (b + 0x9e3779b9u + (a << 6) + (a >> 2));
    h ^= h >> 15, h *= 2246822519u, h ^= h >> 13;
    return h;
}

// A scene of overlapping soft discs of every size on a slow gradient: detail at every scale and
// nothing periodic, so that a match has one answer. Values in 0..1, gamma-encoded.
std::array<double, 3> scene(double x, double y) {
    std::array<double, 3> c{0.25 + 0.1 * x / kWidth, 0.3, 0.28 + 0.1 * y / kHeight};
    for (std::uint32_t i = 0; i < 260; ++i) {
        const double cx = hash(i, 1) % (kWidth + 80) - 40.0, cy = hash(i, 2) % (kHeight + 80) - 40.0;
        const double r = 4 + hash(i, 3) % 40;
        const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (d2 > r * r) continue;
        const double w = 1 - std::sqrt(d2) / r;
        for (int k = 0; k < 3; ++k) c[k] += (((hash(i, 4 + k) % 1000) / 1000.0) - 0.5) * 0.35 * std::min(1.0, 3 * w);
    }
    for (double& v : c) v = std::clamp(v, 0.05, 0.6);
    return c;
}

// A photograph of the scene at `ev` stops, whose pixel (x, y) shows the scene at
// (x + xOffset, y - yOffset): the alignment that puts it back is (xOffset, yOffset). `tags` are
// written with the metadata tool ("-ExposureTime=1/250", ...).
void writePhotograph(const std::string& path, double ev, int xOffset, int yOffset,
                     const std::vector<std::string>& tags = {}) {
    auto rep = platform::BitmapImageRep::make(kWidth, kHeight, 3, 8);
    const double gain = std::pow(2.0, ev);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto c = scene(x + xOffset, y - yOffset);
            for (int k = 0; k < 3; ++k)
                rep->row(y)[3 * x + k] = static_cast<std::uint8_t>(
                    std::lround(std::clamp(std::pow(std::pow(c[k], 2.2) * gain, 1 / 2.2), 0.0, 1.0) * 255));
        }
    platform::ImageDestinationOptions options;
    options.type = platform::ImageFileType::Tiff;
    std::string error;
    ASSERT_TRUE(platform::writeImage(*rep, path, options, &error)) << error;
    if (tags.empty()) return;
    std::vector<std::string> args{ExifTool::exifToolPath(), "-overwrite_original"};
    args.insert(args.end(), tags.begin(), tags.end());
    args.push_back(path);
    const auto result = platform::runTask("/usr/bin/perl", args);
    ASSERT_TRUE(result.succeeded()) << result.standardError;
}

class RoadRun : public ::testing::Test {
protected:
    void SetUp() override {
        controllertest::useFreshDefaults("road");
        controllertest::newsAlreadySeen();
        controller = std::make_unique<AppController>();
        controller->setMainView(&mainView);
        controller->setStackObjectListSource([this] { return objects; });
        controller->setEnableMenus(false);
        fs::remove_all(tmpDirectory());
        fs::create_directories(WorkFolder::bracketed());
    }
    void TearDown() override {
        controller.reset();
        platform::UserDefaults::standard().useFile({});
    }

    // Cuts the photographs into "bracketed/01"... in parallel, as the import does, and lists them.
    void slice(const std::vector<std::string>& photos) {
        objects.assign(photos.size(), nullptr);
        std::vector<std::thread> workers;
        for (std::size_t i = 0; i < photos.size(); ++i)
            workers.emplace_back([&, i] {
                char name[8];
                std::snprintf(name, sizeof name, "/%02d", static_cast<int>(i + 1));
                const std::string folder = WorkFolder::bracketed() + name;
                auto store = ImageSlicerProjection::make();
                store->setSliceSize({256, 256});
                store->setImagePath(photos[i]);
                store->setSlicesPath(folder);
                EXPECT_TRUE(store->sliceImage()) << photos[i];
                auto object = StackObject::make();
                object->setDirectory(folder);
                object->setFileName(fs::path(photos[i]).filename().string());
                object->setImageSlicer(ImageSlicerProjection::imageSlicerAtPath(folder));
                objects[i] = object;
            });
        for (auto& w : workers) w.join();
    }

    // Pumps the main loop, the engine's queue and the interface's timers (the stages), until
    // `done` or the time-out.
    static bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            platform::RunLoop::runUntil(done, std::chrono::milliseconds(5));
        }
        return true;
    }
    // Until the road has ended: menus back, no manager left.
    bool runUntilDone(std::chrono::seconds timeout = std::chrono::seconds(240)) {
        return pump([&] { return controller->enableMenus() && !controller->runInProgress(); }, timeout);
    }

    platform::ui::ScriptedPresenter presenter;
    ImageSlicerProjectionDisplayView mainView{platform::makeRect(0, 0, 420, 330)};
    std::unique_ptr<AppController> controller;
    std::vector<std::shared_ptr<StackObject>> objects;
};

} // namespace

TEST_F(RoadRun, AlignsThenMergesThreeBracketedPhotographs) {
    const std::string sources = tmpDirectory() + "-sources";
    fs::create_directories(sources);
    // Listed darkest first; the reference is the middle one; the darkest is shifted by (9, -6).
    writePhotograph(sources + "/a.tif", -1, 9, -6);
    writePhotograph(sources + "/b.tif", 0, 0, 0);
    writePhotograph(sources + "/c.tif", 1, 0, 0);
    slice({sources + "/a.tif", sources + "/b.tif", sources + "/c.tif"});

    platform::LogCapture log;
    controller->autoAlign();
    EXPECT_EQ(controller->processingMaxValue(), 10) << "five steps per photograph other than the reference";
    const bool done = runUntilDone(std::chrono::seconds(std::getenv("ROAD_TIMEOUT") ? std::atoi(std::getenv("ROAD_TIMEOUT")) : 240));
    if (!done) {
        for (const auto& line : log.lines()) std::fprintf(stderr, "log: %s\n", line.c_str());
        std::fprintf(stderr, "bar %g of %g, merged %d, running %d\n", controller->processingValue(),
                     controller->processingMaxValue(), controller->stackSlicer() != nullptr,
                     controller->runInProgress());
    }
    ASSERT_TRUE(done);
    EXPECT_TRUE(presenter.alerts().empty()) << presenter.alerts().front().message;

    // Alignment: every result applied, stored and reported.
    const Value shifted = platform::readPlistFile(WorkFolder::bracketed() + "/01/info.plist").value;
    EXPECT_NEAR(shifted["XOffset"].toDouble(), 9, 1);
    EXPECT_NEAR(shifted["YOffset"].toDouble(), -6, 1);
    EXPECT_NEAR(objects[0]->imageSlicer()->xOffset(), 9, 1);
    for (int i : {2, 3}) {
        const Value other = platform::readPlistFile(WorkFolder::bracketed() + "/0" + std::to_string(i) + "/info.plist").value;
        EXPECT_LE(std::abs(other["XOffset"].toInt()), 1) << i;
        EXPECT_LE(std::abs(other["YOffset"].toInt()), 1) << i;
    }
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(fs::exists(WorkFolder::alignmentReport(n))) << n;
    EXPECT_GT(fs::file_size(WorkFolder::alignmentReport(1)), 0u);

    // Merge: the reference's tile list, no alignment keys, every tile's planes written.
    const Value reference = platform::readPlistFile(WorkFolder::bracketed() + "/02/info.plist").value;
    const Value merged = platform::readPlistFile(WorkFolder::stack() + "/info.plist").value;
    const std::vector<std::string> titles = reference["Slices"].asDictionary().sortedKeys();
    ASSERT_EQ(titles.size(), 9u);
    EXPECT_EQ(merged["Slices"].asDictionary().sortedKeys(), titles);
    for (const char* key : {"Rotation", "XOffset", "YOffset", "UpRightCorner", "UpLeftCorner", "BottomLeftCorner",
                            "BottomRightCorner", "Zoom"})
        EXPECT_FALSE(merged.contains(key)) << key;
    EXPECT_EQ(merged["PixelWidth"].toInt(), kWidth);
    for (const std::string& title : titles) {
        EXPECT_EQ(merged["Slices"][title]["SliceWidth"], reference["Slices"][title]["SliceWidth"]) << title;
        for (const char* ext : {".l", ".r", ".g", ".b"})
            EXPECT_TRUE(fs::exists(WorkFolder::stack() + "/" + title + ext)) << title << ext;
    }
    EXPECT_EQ(controller->processingMaxValue(), 8);
    EXPECT_EQ(controller->processingValue(), 9);

    // The histogram counts the crop box's pixels; the levels are the automatic ones.
    const platform::Rect box = controller->boundingBox();
    EXPECT_GT(box.size.width, kWidth - 40);
    EXPECT_LT(box.size.width, kWidth);
    const auto& h8 = AppControllerTestProbe(*controller).histogram8();
    const std::uint64_t total8 = std::accumulate(h8.begin(), h8.end(), std::uint64_t{0});
    const auto& h16 = AppControllerTestProbe(*controller).histogram();
    EXPECT_EQ(std::accumulate(h16.begin(), h16.end(), std::uint64_t{0}), total8);
    EXPECT_NEAR(static_cast<double>(total8), box.size.width * box.size.height, box.size.width + box.size.height);
    auto stack = controller->stackSlicer();
    ASSERT_TRUE(stack);
    const auto [low, high] = automaticLevels(h8, stack->imageSize());
    EXPECT_LT(low, high);
    EXPECT_EQ(stack->toneSettings().min, low * 256);
    EXPECT_EQ(stack->toneSettings().max, high * 256);
    EXPECT_EQ(stack->slicesPath(), WorkFolder::stack());
    EXPECT_FALSE(stack->autoreleaseCache());
    EXPECT_TRUE(stack->fullBufferCache());

    // Shown by the main view: the merged picture, not the background, in its centre.
    EXPECT_EQ(mainView.imageSlicerProjection(), stack);
    platform::ui::RenderedView shown(mainView);
    const QColor centre = shown.pixel({210, 165});
    const std::uint8_t* bg = mainView.backgroundRep().row(165) + 4 * 210;
    EXPECT_GT(std::abs(centre.red() - bg[0]) + std::abs(centre.green() - bg[1]) + std::abs(centre.blue() - bg[2]), 30);

    EXPECT_TRUE(log.contains("Auto align execution: "));
    EXPECT_TRUE(log.contains("HDR execution: "));
    fs::remove_all(sources);
}

TEST_F(RoadRun, RunsThatCannotWorkEndWithAnAlertAndTheMenusBack) {
    // A photograph whose cutting failed (no description), then a reference without tiles.
    const auto unreadable = tonkara::test::unreadablePhotograph("broken.jpg");
    const auto tileless = tonkara::test::tilelessPhotograph("empty.jpg");

    struct Case {
        const char* name;
        std::vector<std::shared_ptr<StackObject>> list;
        bool align;
        const char* named;
    };
    for (const Case& c : {Case{"align, failed cut", {tileless, unreadable}, true, "broken.jpg"},
                          Case{"merge, failed cut", {unreadable, tileless}, false, "broken.jpg"},
                          Case{"merge, no tiles", {tileless, tileless}, false, "empty.jpg"}}) {
        SCOPED_TRACE(c.name);
        objects = c.list;
        const std::size_t before = presenter.alerts().size();
        controller->setEnableMenus(false);
        if (c.align) controller->autoAlign();
        else controller->generateHDR();
        ASSERT_TRUE(runUntilDone(std::chrono::seconds(10)));
        // Past the 0.5-s stage gap: nothing else follows.
        pump([] { return false; }, std::chrono::milliseconds(700));
        ASSERT_EQ(presenter.alerts().size(), before + 1);
        EXPECT_NE(presenter.alerts().back().message.find(c.named), std::string::npos) << presenter.alerts().back().message;
        EXPECT_FALSE(controller->stackSlicer());
        EXPECT_TRUE(controller->enableMenus());
    }

    // An empty list starts nothing.
    objects.clear();
    controller->setEnableMenus(false);
    platform::LogCapture log;
    controller->generateHDR();
    EXPECT_TRUE(log.contains("No images for HDR generation"));
    EXPECT_TRUE(controller->enableMenus());
}

TEST_F(RoadRun, AMergeThatDeliversNothingEndsWithAnAlert) {
    const std::string sources = tmpDirectory() + "-sources";
    fs::create_directories(sources);
    writePhotograph(sources + "/a.tif", -1, 0, 0);
    writePhotograph(sources + "/b.tif", 1, 0, 0);
    slice({sources + "/a.tif", sources + "/b.tif"});
    controller->setRunStallTimeout(std::chrono::milliseconds(300));
    controller->generateHDR();
    ASSERT_TRUE(controller->runInProgress());
    // The units go away before any tile is merged: no result will ever come.
    AppControllerTestProbe(*controller).loseRunUnits();
    ASSERT_TRUE(runUntilDone(std::chrono::seconds(20)));
    ASSERT_EQ(presenter.alerts().size(), 1u);
    EXPECT_NE(presenter.alerts()[0].message.find("stopped before every tile"), std::string::npos);
    EXPECT_FALSE(controller->stackSlicer());
    EXPECT_TRUE(controller->enableMenus());
    fs::remove_all(sources);
}

// The whole road from the open request: validated, cut darkest first, aligned, merged and shown.
TEST_F(RoadRun, OpenedPhotographsEndShownAsTheMergedPicture) {
    MainInterface interface("Tonkara-HDR");
    controller = std::make_unique<AppController>();
    controller->connectInterface(&interface);
    controller->setTerminateHandler([] {});
    controller->setExitHandler([](int) {});
    ASSERT_TRUE(controller->awakeFromNib());
    interface.window()->makeKeyAndOrderFront();
    controller->applicationDidFinishLaunching();
    StackView list(platform::makeRect(0, 0, 240, 500));
    controller->setStackView(&list);
    controller->setMainView(&mainView);
    controller->setStackObjectListSource([&list] { return list.stackObjectList(); });
    controller->setDocumentStageHandler([this](DocumentStage stage) {
        if (stage == DocumentStage::AutoAlign) controller->autoAlign();
        else if (stage == DocumentStage::GenerateHDR) controller->generateHDR();
    });

    const std::string sources = tmpDirectory() + "-opened";
    fs::create_directories(sources);
    auto tags = [](const char* time, const char* date) {
        return std::vector<std::string>{std::string("-ExposureTime=") + time, "-FNumber=8", "-ISO=100",
                                        std::string("-DateTimeOriginal=") + date};
    };
    writePhotograph(sources + "/bright.tif", 1, 0, 0, tags("1/125", "2024:05:06 07:08:11"));
    writePhotograph(sources + "/dark.tif", -1, 9, -6, tags("1/500", "2024:05:06 07:08:09"));
    writePhotograph(sources + "/middle.tif", 0, 0, 0, tags("1/250", "2024:05:06 07:08:10"));

    platform::LogCapture log;
    presenter.answerAlert(1);   // automatic alignment: yes
    controller->applicationOpenFiles({sources + "/bright.tif", sources + "/dark.tif", sources + "/middle.tif"});
    ASSERT_TRUE(pump([&] { return controller->stackSlicer() && controller->enableMenus() && !controller->runInProgress(); },
                     std::chrono::seconds(240)));
    ASSERT_EQ(presenter.alerts().size(), 1u) << presenter.alerts().back().message;

    // Darkest first; the darkest one is the shifted one.
    const char* order[] = {"dark.tif", "middle.tif", "bright.tif"};
    for (int i = 0; i < 3; ++i) {
        const Value d = platform::readPlistFile(WorkFolder::bracketed() + "/0" + std::to_string(i + 1) + "/info.plist").value;
        EXPECT_EQ(d["FileName"].toString(), order[i]) << i;
    }
    const Value shifted = platform::readPlistFile(WorkFolder::bracketed() + "/01/info.plist").value;
    EXPECT_NEAR(shifted["XOffset"].toDouble(), 9, 1);
    EXPECT_NEAR(shifted["YOffset"].toDouble(), -6, 1);
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(fs::exists(WorkFolder::alignmentReport(n))) << n;
    EXPECT_TRUE(fs::exists(WorkFolder::stack() + "/info.plist"));
    EXPECT_EQ(mainView.imageSlicerProjection(), controller->stackSlicer());
    EXPECT_EQ(controller->helpState(), 5);
    EXPECT_EQ(controller->defaultExifThumbnailPath(), WorkFolder::bracketed() + "/02/thumbnail.jpg");
    EXPECT_FALSE(interface.bottomToolbar->title().empty());
    EXPECT_TRUE(log.contains("Load images: "));
    EXPECT_TRUE(log.contains("Auto align execution: "));
    EXPECT_TRUE(log.contains("HDR execution: "));
    controller.reset();
    fs::remove_all(sources);
}
