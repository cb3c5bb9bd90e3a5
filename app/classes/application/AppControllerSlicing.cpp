// Cutting validated photographs into the untitled project: one image folder "%02d" per photograph
// in "bracketed", darkest first, at most min(processors, 4) photographs decoded at once (each
// holds a whole photograph in memory). The slicing runs off the main thread and the main loop
// keeps turning under the processing sheet, so the sheet shows its count as it goes; the
// workers share only the run's own state, never the controller.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/application/ProcessingPanel.h"
#include "app/classes/view/StackView.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageSource.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>

namespace tonkara {

using platform::Value;
namespace fs = std::filesystem;

namespace {

constexpr int kTileSide = 256;
constexpr std::size_t kMostPhotographsAtOnce = 4;

// What the workers of one load share.
struct SlicingRun {
    std::string folder;
    std::vector<std::string> sources;
    std::mutex lock;         // guards the fields below (the sheet's count)
    int processed = 0;
    std::string failedPath;  // the first photograph that could not be cut
};

} // namespace

void AppController::loadImages(const Value::Array& descriptions) {
    const std::string bracketed = WorkFolder::bracketed();
    auto run = std::make_shared<SlicingRun>();
    run->folder = bracketed;
    for (const Value& d : descriptions) run->sources.push_back(d["FilePath"].toString());
    const int count = static_cast<int>(run->sources.size());

    setImageProgress(0, count);
    showImageLoadingPanel();
    setProcessingMaxValue(count);
    incrementProcessingValue(1);

    std::error_code ec;
    fs::remove_all(bracketed, ec);
    if (bracketed.empty() || (!fs::create_directories(bracketed, ec) && !fs::is_directory(bracketed, ec))) {
        platform::log("Unable to create the work folder " + bracketed);
        run->failedPath = run->sources.empty() ? bracketed : run->sources.front();
    }

    loadingImages_ = true;
    const auto start = std::chrono::steady_clock::now();
    Compress::cleanCache();
    const std::size_t parallel =
        std::max<std::size_t>(1, std::min(platform::dispatch::Queue::activeProcessorCount(), kMostPhotographsAtOnce));
    const auto alive = alive_.watcher();

    // The coordinator takes the semaphore before each photograph and waits for the group, as the
    // main thread would, but on a worker; it reports back to the main thread at the end.
    platform::dispatch::Queue::global().async([this, run, parallel, alive, start] {
        platform::dispatch::Semaphore throttle(static_cast<long>(parallel));
        platform::dispatch::Group group;
        for (std::size_t i = 0; i < run->sources.size(); ++i) {
            throttle.wait();
            {
                std::lock_guard lock(run->lock);
                if (!run->failedPath.empty()) {
                    throttle.signal();
                    break; // the operation stops: no further photograph is cut
                }
            }
            group.async(platform::dispatch::Queue::global(), [this, run, i, alive, &throttle] {
                auto slicer = ImageSlicerProjection::make();
                slicer->setSliceSize({kTileSide, kTileSide});
                slicer->setImagePath(run->sources[i]);
                slicer->setSlicesPath(stringWithFormat("%@/%02d", {run->folder, static_cast<int>(i + 1)}));
                // A store not sliced yet counts no tiles, and a limit of 0 would mean no limit: size
                // the inflated-file cache from the photograph's own tile count (four planes a tile).
                std::size_t expected = slicer->bestCacheSize();
                if (expected == 0)
                    if (auto source = platform::ImageSource::open(run->sources[i])) {
                        const auto& p = source->properties();
                        const std::size_t cols = (static_cast<std::size_t>(p.orientedWidth()) + kTileSide - 1) / kTileSide;
                        const std::size_t rows = (static_cast<std::size_t>(p.orientedHeight()) + kTileSide - 1) / kTileSide;
                        expected = 4 * cols * rows;
                    }
                Compress::enableCacheWithSize(2 * std::max<std::size_t>(expected, 1), run->folder);
                const bool sliced = slicer->sliceImage();
                int processed;
                {
                    std::lock_guard lock(run->lock);
                    if (!sliced && run->failedPath.empty()) run->failedPath = run->sources[i];
                    processed = ++run->processed;
                }
                const int total = static_cast<int>(run->sources.size());
                platform::MainThread::async([this, alive, processed, total] {
                    if (!alive.alive()) return;
                    setImageProgress(std::max(imageProcessed(), processed), total);
                    incrementProcessingValue(1);
                    if (processingPanel_)
                        processingPanel_->titleField()->setStringValue(
                            localizedFormat("PreparingImages", {imageProcessed(), total}));
                });
                throttle.signal();
            });
        }
        group.wait();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string failed;
        {
            std::lock_guard lock(run->lock);
            failed = run->failedPath;
        }
        platform::MainThread::async([this, alive, failed, seconds] {
            if (!alive.alive()) return;
            imagesLoaded(failed, seconds);
        });
    });
}

void AppController::imagesLoaded(const std::string& failedPath, double seconds) {
    loadingImages_ = false;
    platform::log(stringWithFormat("Load images: %fs", {seconds}));
    if (!failedPath.empty()) {
        hideImageLoadingPanel();
        runAlertPanel(platform::localizedStringForKey("UnableToSliceImageTitle"),
                      localizedFormat("UnableToSliceImageText", {fs::path(failedPath).filename().string()}),
                      platform::localizedStringForKey("Ok"));
        resetApplication();
        setProjectPath({});
        projectNeedsToBeSaved_ = false;
        return;
    }
    const std::string bracketed = WorkFolder::bracketed();
    setProjectPath(bracketed);
    if (stackView_) stackView_->setProjectPath(bracketed);
    hideImageLoadingPanel();
    if (automaticAlignment_) {
        performStage([this] { enterDocumentStage(DocumentStage::AutoAlign); });
    } else {
        resetPresets_ = true;
        performStage([this] { enterDocumentStage(DocumentStage::GenerateHDR); });
    }
}

} // namespace tonkara
