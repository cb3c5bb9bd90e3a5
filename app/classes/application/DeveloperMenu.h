#pragma once
// The developer menu of the application controller (shown when the "EnableDevMenu" setting exists):
// five timing benchmarks of the render and exposure-analysis paths, each repeating one operation a
// fixed number of times on the main thread and reporting its rate in an alert; the alignment test,
// which aligns one photograph folder to another through the program's own alignment run; and the
// small developer switches. The alignment test keeps its run in a field of its own and stops it
// once its result is in, so it never shares an engine manager with the document's runs.
// Main thread only.
#include "app/classes/alignment/AutoAlignRun.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class MenuItem;
}

namespace tonkara {

class DynamicAnalyzer;
class ImageSlicerProjection;
class ImageSlicerProjectionBrushLayer;
class ImageSlicerProjectionDisplayView;
class StackObject;
class TonkUndoManager;

class DeveloperMenu {
public:
    struct Application {
        // The main view (nullptr: none) and the photographs in list order with the selected index.
        std::function<ImageSlicerProjectionDisplayView*()> mainView;
        std::function<std::vector<std::shared_ptr<StackObject>>()> photographs;
        std::function<long()> selectedIndex;
        std::function<std::shared_ptr<DynamicAnalyzer>()> analyzer;
        std::function<std::shared_ptr<ImageSlicerProjectionBrushLayer>()> mergedImage;
        std::function<std::shared_ptr<TonkUndoManager>()> undoManager;
        // The open project's bundle (the alignment test's cache folder); empty for none.
        std::function<std::string()> projectPath;
    };

    // The alignment test's two image folders (settings): the reference, and the photograph aligned
    // to it.
    static constexpr const char* alignmentTestReferenceKey = "AlignmentTestReferenceFolder";
    static constexpr const char* alignmentTestImageKey = "AlignmentTestImageFolder";

    explicit DeveloperMenu(Application application);
    ~DeveloperMenu();
    DeveloperMenu(const DeveloperMenu&) = delete;
    DeveloperMenu& operator=(const DeveloperMenu&) = delete;

    // Repeats `operation` n times and answers the rate: n / seconds since the start (whole
    // repetitions only).
    static double repetitionsPerSecond(int n, const std::function<void()>& operation);

    // The benchmarks need a picture in the main view (the compensation one also photographs).
    bool canBenchmarkMainView() const;
    bool canBenchmarkCompensation() const;
    // The selected photograph's exposure curve, 100 times, with whole-image buffers for it and the
    // middle photograph.
    void benchmarkCompensation();
    // 300 synchronous redraws of the main view.
    void benchmarkDisplay();
    // 100 forced rebuilds of the main view projection's buffer caches.
    void benchmarksBuildBufferCaches();
    // 800 region renders (0, 0, 2048, 2048) at 8 bits.
    void benchmarksFull();
    // 800 display renders fitted into 2048 x 2048.
    void benchmarksAdjusted();

    // Aligns the folder of the "AlignmentTestImageFolder" setting to the one of
    // "AlignmentTestReferenceFolder" and logs the result and the time; an alert says so when a
    // setting is empty or the reference cannot be read, and nothing runs. Ignored while a test runs.
    void test();
    bool alignmentTestRunning() const { return alignmentTest_.isRunning(); }
    // The last test's result (Null before one has come).
    const platform::Value& alignmentTestResult() const { return testResult_; }

    // Toggles the item's check mark; the undo manager's logging follows it.
    void logUndoRedo(platform::ui::MenuItem* sender);
    // The merged image's tiles written as grey debug pictures beside them.
    void debugStackTiles();
    // The merged image's tile folder opened in the file manager.
    void openStackInFinder();
    bool hasMergedImage() const;

private:
    // Shows the "Benchmark" alert with `format` filled with the rate.
    static void showRate(const std::string& format, double rate);
    std::shared_ptr<ImageSlicerProjection> shownProjection() const;
    // n repetitions of `operation` on the shown projection with its redraw optimisation off (on
    // again afterwards), then the alert; nothing without a picture.
    void benchmarkWithoutRedrawOptimization(int n, const std::string& format,
                                            const std::function<void(ImageSlicerProjection&)>& operation);
    void alignmentTestReceived(const platform::Value& result);

    Application app_;
    AutoAlignRun alignmentTest_;
    platform::Value testResult_;
};

} // namespace tonkara
