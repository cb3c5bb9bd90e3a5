// Cutting validated photographs into the untitled project through the core's slicing run: one
// image folder "%02d" per photograph in "bracketed", darkest first, at most min(processors, 4)
// photographs decoded at once. The run cuts off the main thread and the main loop keeps turning
// under the processing sheet, so the sheet shows its count as it goes; the workers share only the
// run's own state, never the controller.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/application/ProcessingPanel.h"
#include "app/classes/imaging/SlicingRun.h"
#include "app/classes/view/StackView.h"
#include "app/classes/view/StackViewMagnifier.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <filesystem>

namespace tonkara {

using platform::Value;
namespace fs = std::filesystem;

void AppController::loadImages(const Value::Array& descriptions) {
    SlicingRun::Options options;
    options.folder = WorkFolder::bracketed();
    for (const Value& d : descriptions) options.sources.push_back(d["FilePath"].toString());
    const int count = static_cast<int>(options.sources.size());

    setImageProgress(0, count);
    showImageLoadingPanel();
    setProcessingMaxValue(count);
    incrementProcessingValue(1);

    loadingImages_ = true;
    const auto alive = alive_.watcher();
    auto progress = [this, alive](int processed, int total) {
        platform::MainThread::async([this, alive, processed, total] {
            if (!alive.alive()) return;
            setImageProgress(std::max(imageProcessed(), processed), total);
            incrementProcessingValue(1);
            if (processingPanel_)
                processingPanel_->titleField()->setStringValue(localizedFormat("PreparingImages", {imageProcessed(), total}));
        });
    };
    auto finished = [this, alive](const SlicingRun::Result& result) {
        platform::MainThread::async([this, alive, failed = result.failedPath, folder = result.folderUnwritable,
                                     seconds = result.seconds] {
            if (!alive.alive()) return;
            imagesLoaded(failed, folder, seconds);
        });
    };
    SlicingRun::make(std::move(options))->start(std::move(progress), std::move(finished));
}

void AppController::imagesLoaded(const std::string& failedPath, bool folderUnwritable, double seconds) {
    loadingImages_ = false;
    platform::log(stringWithFormat("Load images: %fs", {seconds}));
    if (!failedPath.empty() || folderUnwritable) {
        hideImageLoadingPanel();
        // The work folder's fault is not the photograph's.
        runAlertPanel(platform::localizedStringForKey("UnableToSliceImageTitle"),
                      !folderUnwritable ? localizedFormat("UnableToSliceImageText", {fs::path(failedPath).filename().string()})
                      : failedPath.empty() ? platform::localizedStringForKey("UnableToUseTemporaryFolderText")
                                           : localizedFormat("UnableToWriteWorkFolderText", {failedPath}),
                      platform::localizedStringForKey("Ok"));
        resetApplication();
        setProjectPath({});
        projectNeedsToBeSaved_ = false;
        return;
    }
    const std::string bracketed = WorkFolder::bracketed();
    setProjectPath(bracketed);
    if (stackView_) stackView_->setProjectPath(bracketed);
    reloadBracketedImageExportMenuItems();
    if (stackViewMagnifier_) stackViewMagnifier_->setProjectPath(bracketed);
    hideImageLoadingPanel();
    if (automaticAlignment_) {
        performStage([this] { enterDocumentStage(DocumentStage::AutoAlign); });
    } else {
        resetPresets_ = true;
        performStage([this] { enterDocumentStage(DocumentStage::GenerateHDR); });
    }
}

} // namespace tonkara
