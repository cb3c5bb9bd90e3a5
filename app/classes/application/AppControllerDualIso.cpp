// The dual-ISO entry: one dual-ISO raw photograph split into two ordinary exposures in the work
// folder, which then load as any bracketed pair. The split (two decoder runs and the interleaved
// rows' reconstruction) takes seconds, so it runs off the main thread and the main loop keeps
// turning under the sheet. No menu item reaches the entry while the dual-ISO mode stays off.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace tonkara {

using platform::Value;
namespace fs = std::filesystem;

void AppController::loadDualIsoImages(const Value::Array& descriptions) {
    if (descriptions.empty()) return;
    showImageLoadingDualIsoPanel();
    setProcessingMaxValue(static_cast<double>(descriptions.size()));
    incrementProcessingValue(1);
    const auto start = std::chrono::steady_clock::now();

    const Value raw = descriptions.front();
    const std::string name = fs::path(raw["FilePath"].toString()).stem().string();
    const std::string first = WorkFolder::dualIsoExposure(name, 1), second = WorkFolder::dualIsoExposure(name, 2);
    // Only the loading makes the work folder; the outputs come first here.
    std::error_code ec;
    fs::create_directories(fs::path(first).parent_path(), ec);
    DualIsoSplit split = dualIsoSplit_ ? dualIsoSplit_ : [](const Value& d, const std::string& a, const std::string& b) {
        return DualIsoImport::splitDualIsoImages(d, a, b);
    };
    const auto alive = alive_.watcher();
    platform::dispatch::Queue::global().async([this, alive, split = std::move(split), raw, first, second, start] {
        DualIsoImportResult result = split(raw, first, second);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        platform::MainThread::async([this, alive, result = std::move(result), path = raw["FilePath"].toString(), seconds] {
            if (alive.alive()) dualIsoImagesSplit(result, path, seconds);
        });
    });
}

void AppController::dualIsoImagesSplit(const DualIsoImportResult& result, const std::string& rawPath, double seconds) {
    if (!result.split) {
        // Whatever the split described, nothing of a failed one is loaded.
        hideImageLoadingDualIsoPanel();
        platform::log("Dual Iso extraction failed for " + rawPath);
        runAlertPanel(platform::localizedStringForKey("UnableToSplitDualIsoTitle"),
                      localizedFormat("UnableToSplitDualIsoText", {fs::path(rawPath).filename().string()}),
                      platform::localizedStringForKey("Ok"));
        resetApplication();
        setProjectPath({});
        projectNeedsToBeSaved_ = false;
        return;
    }
    platform::log(stringWithFormat("Dual Iso extraction: %fs", {seconds}));
    performStage([this, exposures = result.descriptions] { loadImages(exposures); });
    hideImageLoadingDualIsoPanel();
}

} // namespace tonkara
