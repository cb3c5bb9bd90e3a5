// Painting latency: from one drag event on the main view to the updated picture drawn, with the
// program's window and controller over a 1920 x 1080 merged picture carrying three brushes
// (exposure, saturation, contrast; the last one selected and painted with a 100-pixel pen). Fitted
// (arg 0) the whole fitted picture is merged again; one to one (arg 1) the visible region.
#include "app/classes/application/AppController.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/MainInterface.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ImageDestination.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/ScriptedPresenter.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// Set in main before the benchmarks run; mergedPicture() builds its paths from it.
std::string gScratch;

std::shared_ptr<tonkara::ImageSlicerProjectionBrushLayer> mergedPicture() {
    const std::string folder = gScratch + "/picture";
    // The picture is generated and sliced only while the stack is absent, so a later benchmark
    // argument reuses the slices on disk.
    if (!std::filesystem::exists(folder + "/stack")) {
        std::filesystem::create_directories(folder);
        auto rep = platform::BitmapImageRep::make(kWidth, kHeight, 3, 8);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t* p = rep->row(y) + 3 * x;
                // Integer arithmetic: red runs from 40 at x = 0 to 189 at x = 1919 (150 * 1919 /
                // 1920 is 149). Green does the same from top to bottom, so no channel reaches
                // black or full scale.
                p[0] = static_cast<std::uint8_t>(40 + 150 * x / kWidth);
                p[1] = static_cast<std::uint8_t>(40 + 150 * y / kHeight);
                p[2] = 90;
            }
        platform::ImageDestinationOptions o;
        o.type = platform::ImageFileType::Tiff;
        platform::writeImage(*rep, folder + "/merged.tif", o, nullptr);
        auto slicer = tonkara::ImageSlicerProjection::make();
        slicer->setSliceSize({256, 256});
        slicer->setImagePath(folder + "/merged.tif");
        slicer->setSlicesPath(folder + "/stack");
        slicer->sliceImage();
    }
    auto merged = tonkara::ImageSlicerProjectionBrushLayer::imageSlicerAtPath(folder + "/stack");
    merged->setAutoreleaseCache(false);
    merged->setFullBufferCache(true);
    return merged;
}

void BM_DragToUpdatedPicture(benchmark::State& state) {
    // A returning user: no news panel, and no alert waits for an answer.
    platform::ui::ScriptedPresenter presenter;
    // Stored before the controller is created, so that it finds the current version already
    // recorded when it starts.
    platform::setUserDefaultsValueForKey(
        platform::Value(platform::Bundle::main().infoString("CFBundleShortVersionString")), "LatestNewsRevision");
    // Declared before the controller, so on an early return the controller is destroyed first and
    // the interface it was connected to is still there.
    tonkara::MainInterface interface("Tonkara-HDR");
    auto controller = std::make_unique<tonkara::AppController>();
    controller->connectInterface(&interface);
    controller->setTerminateHandler([] {});
    controller->setExitHandler([](int) {});
    if (!controller->awakeFromNib()) {
        state.SkipWithError("the controller did not start");
        return;
    }
    interface.window()->makeKeyAndOrderFront();
    controller->applicationDidFinishLaunching();
    controller->closeWelcomeView();

    auto merged = mergedPicture();
    // The controller and the view are given the same picture object, so the brushes added below
    // belong to the picture being drawn.
    controller->setStackSlicer(merged);
    tonkara::ImageSlicerProjectionDisplayView& view = *interface.mainView;
    view.setImageSlicerProjection(merged);
    controller->addBrushExposureController();
    controller->addBrushSaturationController();
    controller->addBrushContrastController();
    if (state.range(0) == 1) view.setSelectedDisplay(1);
    // The drawing right after this happens once outside the timed loop, so the cost of a first
    // draw does not fall on the first measured event.
    controller->stencilPropertyChanged();
    { platform::ui::RenderedView warm(view); }

    const platform::Rect area = view.inputArea();
    // The stroke stays in the middle half of the view: for a width of 1000 it runs from 250 to
    // 750.
    const double y = area.size.height / 2, left = area.size.width / 4, span = area.size.width / 2;
    // The button goes down once before the loop and up once after it, so each iteration is one
    // drag event within a single long stroke.
    view.pointingDeviceDownAtLocation({left, y}, 1);
    int step = 0;
    for (auto _ : state) {
        // Back and forth across the middle of the view, 7 points per event.
        const int k = step++ % 100;
        // A triangle wave with a period of 100 events: k = 0 is the left end, 25 the middle, 50
        // the right end, 75 the middle again. Each event moves by span / 50, with no jump when k
        // wraps from 99 to 0.
        const double x = left + span * (k < 50 ? k : 100 - k) / 50.0;
        view.pointingDeviceDraggedAtLocation({x, y}, 1);
        // Drawing is part of the iteration, so the time covers both handling the event and
        // producing the picture.
        platform::ui::RenderedView drawn(view);
        benchmark::DoNotOptimize(drawn.image().constBits());
    }
    view.pointingDeviceUpAtLocation({left, y}, 1);
    // The size is reported next to the latency, because the amount of work depends on how large
    // the view came out.
    state.counters["view_w"] = view.bounds().size.width;
    state.counters["view_h"] = view.bounds().size.height;
    // Destroyed explicitly while the interface and the presenter still exist.
    controller.reset();
}
// Wall time is what the person painting waits for; the CPU time of this thread would leave out
// work done on others.
BENCHMARK(BM_DragToUpdatedPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Written out instead of BENCHMARK_MAIN because the environment, the QApplication and the
// preferences file must be in place before the first benchmark creates a window.
int main(int argc, char** argv) {
    // A throw-away home: the controller empties its temporary folder and reads its preferences.
    std::string scratch = (std::filesystem::temp_directory_path() / "tonkara-bench-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) return 1;
    gScratch = scratch;
    for (const char* d : {"config", "cache", "run"}) std::filesystem::create_directories(scratch + "/" + d);
    // The runtime directory must be accessible to its owner only, as the XDG convention requires.
    std::filesystem::permissions(scratch + "/run", std::filesystem::perms::owner_all);
    ::setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (scratch + "/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Created after the environment is set, since Qt chooses its platform plugin at this point. It
    // removes Qt's own arguments, and the benchmark library then parses the rest.
    QApplication app(argc, argv);
    // Redirects the defaults before a benchmark writes to them, so the user's own preferences stay
    // untouched.
    platform::UserDefaults::standard().useFile(scratch + "/config/bench.conf");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch);
    return 0;
}
