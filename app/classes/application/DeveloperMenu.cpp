/*
 * Runs the developer commands: speed measurements on the shown picture, an alignment test on two
 * images named in the settings, and some switches and views for debugging. The application is
 * reached through the functions in app_, which are checked before use because they may be unset or
 * answer null. Measurements run synchronously through repetitionsPerSecond and end in showRate.
 * The alignment test instead continues after test returns, and its results come back through
 * alignmentTestReceived.
 */
#include "app/classes/application/DeveloperMenu.h"

#include "app/classes/alignment/DynamicAnalyzer.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/application/base/StringFormat.h"
#include "app/classes/application/base/TonkUndoManager.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/PointValue.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/Workspace.h"

#include <QCoreApplication>

#include <chrono>

namespace tonkara {

using platform::Value;

namespace {

// A missing setting and one that is not a string both read as empty, which test treats as not set.
std::string folderSetting(const char* key) {
    const Value v = platform::userDefaultsValueForKey(key);
    return v.isString() ? v.toString() : std::string();
}

// Restores the projection's redraw optimisation however the benchmark ends.
class RedrawOptimizationOff {
public:
    explicit RedrawOptimizationOff(std::shared_ptr<ImageSlicerProjection> p) : p_(std::move(p)) {
        if (p_) p_->setRedrawOptimization(false);
    }
    ~RedrawOptimizationOff() {
        if (p_) p_->setRedrawOptimization(true);
    }
    // A copy's destructor would turn the optimisation on again while the measurement is still
    // running.
    RedrawOptimizationOff(const RedrawOptimizationOff&) = delete;
    RedrawOptimizationOff& operator=(const RedrawOptimizationOff&) = delete;

private:
    std::shared_ptr<ImageSlicerProjection> p_;
};

} // namespace

DeveloperMenu::DeveloperMenu(Application application) : app_(std::move(application)) {}

// The test's callback holds this object's pointer, so the run is cancelled before the members go.
DeveloperMenu::~DeveloperMenu() { alignmentTest_.cancel(); }

// 100 calls in half a second give 200. If no time was measured the answer is 0, which avoids
// dividing by zero.
double DeveloperMenu::repetitionsPerSecond(int n, const std::function<void()>& operation) {
    const auto methodStart = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) operation();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - methodStart).count();
    return seconds > 0 ? n / seconds : 0;
}

// The format needs exactly one floating-point placeholder, since the rate is the only value handed
// over.
void DeveloperMenu::showRate(const std::string& format, double rate) {
    const std::string message = stringWithFormat(format, {rate});
    platform::log(message);
    runAlertPanel(platform::localizedStringForKey("Benchmark"), message, platform::localizedStringForKey("Ok"));
}

std::shared_ptr<ImageSlicerProjection> DeveloperMenu::shownProjection() const {
    ImageSlicerProjectionDisplayView* view = app_.mainView ? app_.mainView() : nullptr;
    return view ? view->imageSlicerProjection() : nullptr;
}

bool DeveloperMenu::canBenchmarkMainView() const { return shownProjection() != nullptr; }

bool DeveloperMenu::canBenchmarkCompensation() const {
    if (!canBenchmarkMainView() || !app_.photographs || !app_.selectedIndex) return false;
    const auto list = app_.photographs();
    const long selected = app_.selectedIndex();
    // The range check comes first and also rules out an empty list, so the middle index is valid:
    // 2 for four photographs as well as for five.
    return selected >= 0 && std::size_t(selected) < list.size() && list[std::size_t(selected)]->imageSlicer() &&
           list[list.size() / 2]->imageSlicer();
}

void DeveloperMenu::benchmarkCompensation() {
    if (!canBenchmarkCompensation()) return;
    const auto list = app_.photographs();
    auto selected = list[std::size_t(app_.selectedIndex())]->imageSlicer();
    auto middle = list[list.size() / 2]->imageSlicer();
    // Done before the clock starts, so this preparation is not counted in the rate. Both names may
    // stand for the same slicer when the middle photograph is selected.
    for (const auto& p : {selected, middle}) {
        p->setFullBufferCache(true);
        p->fullImageRepForSize({256, 256});
    }
    std::shared_ptr<DynamicAnalyzer> analyzer = app_.analyzer ? app_.analyzer() : nullptr;
    if (!analyzer) return;
    // A reference the analyzer already holds is kept; the middle photograph serves only when there
    // is none.
    if (!analyzer->imgRepRef()) analyzer->loadReferenceImageSlicer(*middle);
    const double rate = repetitionsPerSecond(100, [&] { (void)analyzer->buildDynamicForImageSlicer(*selected); });
    showRate("benchmarkCompensation: %f curves per second.", rate);
}

void DeveloperMenu::benchmarkWithoutRedrawOptimization(int n, const std::string& format,
                                                      const std::function<void(ImageSlicerProjection&)>& operation) {
    auto projection = shownProjection();
    if (!projection) return;
    double rate = 0;
    {
        // The inner block ends this object's life before showRate, so the optimisation is on again
        // while the alert is open.
        RedrawOptimizationOff off(projection);
        rate = repetitionsPerSecond(n, [&] { operation(*projection); });
    }
    showRate(format, rate);
}

void DeveloperMenu::benchmarkDisplay() {
    ImageSlicerProjectionDisplayView* view = app_.mainView ? app_.mainView() : nullptr;
    if (!view) return;
    // The operation ignores the projection it is given, because here the view's own drawing is
    // timed. The projection is needed only for switching the optimisation.
    benchmarkWithoutRedrawOptimization(300, "benchmarkDisplay: %f fps.", [view](ImageSlicerProjection&) { view->display(); });
}

void DeveloperMenu::benchmarksBuildBufferCaches() {
    auto projection = shownProjection();
    if (!projection) return;
    // Measured with the redraw optimisation left as it is, unlike the display, full and adjusted
    // benchmarks.
    const double rate = repetitionsPerSecond(100, [&] { projection->buildBufferCachesAndForceRefresh(true); });
    showRate("buildBufferCaches: %f fps.", rate);
}

void DeveloperMenu::benchmarksFull() {
    benchmarkWithoutRedrawOptimization(800, "benchmarkFull: %f fps.", [](ImageSlicerProjection& p) {
        (void)p.imageRepForRect(platform::makeRect(0, 0, 2048, 2048), 8);
    });
}

void DeveloperMenu::benchmarksAdjusted() {
    benchmarkWithoutRedrawOptimization(800, "BenchmarkAdjusted: %f fps.",
                                       [](ImageSlicerProjection& p) { (void)p.fullImageRepForSize({2048, 2048}); });
}

void DeveloperMenu::test() {
    // One test at a time: a second call while one runs does nothing.
    if (alignmentTest_.isRunning()) return;
    const std::string reference = folderSetting(alignmentTestReferenceKey), image = folderSetting(alignmentTestImageKey);
    if (reference.empty() || image.empty()) {
        runLocalizedAlertPanel("AlignmentTest", "AlignmentTestNoFolders", "Ok");
        return;
    }
    AutoAlignRun::Options options;
    options.analyzer = app_.analyzer ? app_.analyzer() : nullptr;
    options.cacheFolder = app_.projectPath ? app_.projectPath() : std::string();
    // Cleared before the start, so that the final log line cannot show the result of an earlier
    // test.
    testResult_ = Value();
    std::string error;
    if (!alignmentTest_.start({reference, image}, 0, options,
                              [this](const Value& result) { alignmentTestReceived(result); }, &error)) {
        platform::log("Alignment test not started: " + error);
        runAlertPanel(platform::localizedStringForKey("AlignmentTest"), error, platform::localizedStringForKey("Ok"));
    }
}

void DeveloperMenu::alignmentTestReceived(const Value& result) {
    // The image is second in the list given to start, hence index 1. A result without an index
    // reads as -1 and is not kept, but it still goes on to the completion check.
    if (result["ImageIndex"].toInt(-1) == 1) testResult_ = result;
    if (!alignmentTest_.isComplete()) return;
    // Done: the test's own manager stops; the document's runs never saw it.
    alignmentTest_.cancel();
    // If no readable offset arrived, (0, 0) is logged, so the aligned flag must be read along with
    // it.
    const platform::Point offset = readPointValue(testResult_["Offset"]).value_or(platform::Point{});
    platform::logf("Alignment test: %fs, aligned %d, offset (%g, %g), rotation %g", alignmentTest_.seconds(),
                   testResult_["Aligned"].toBool(false) ? 1 : 0, offset.x, offset.y, testResult_["Rotation"].toDouble());
}

void DeveloperMenu::logUndoRedo(platform::ui::MenuItem* sender) {
    // Flips the item's tick: state 0 turns the logs on, a different state turns them off. Without
    // a sender they are turned on.
    const bool on = !(sender && sender->state() != 0);
    if (sender) sender->setState(on ? 1 : 0);
    if (auto undo = app_.undoManager ? app_.undoManager() : nullptr) undo->setDisplayLogs(on);
}

bool DeveloperMenu::hasMergedImage() const { return app_.mergedImage && app_.mergedImage(); }

// Does nothing while there is no merged picture; hasMergedImage answers the same condition.
void DeveloperMenu::debugStackTiles() {
    if (auto merged = app_.mergedImage ? app_.mergedImage() : nullptr) merged->buidDebugTiffSlices();
}

void DeveloperMenu::openStackInFinder() {
    if (auto merged = app_.mergedImage ? app_.mergedImage() : nullptr)
        platform::ui::Workspace::current().openFile(merged->slicesPath());
}

} // namespace tonkara
