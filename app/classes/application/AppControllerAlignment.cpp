// The automatic alignment stage: the core's alignment run (one alignment unit on a thread of its
// own under an engine manager, fed one job per photograph, the reference's last) under the sheet;
// the results come back one by one on the main thread, each reported, and once all are in they are
// applied to the photographs by sorted key and stored in their folders. Also the runs' collaborator
// and its watchdog, shared with the merge: a run that delivers nothing for too long ends with an
// alert rather than leaving the sheet up for ever.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/alignment/AutoAlignRun.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/alignment/PXHDRAutoAlignProcessor.h"
#include "app/classes/application/RoadRuns.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/view/StackView.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"

namespace tonkara {

using platform::Value;

RoadRuns& AppController::runs() {
    if (!runs_) runs_ = std::make_shared<RoadRuns>();
    return *runs_;
}

bool AppController::runInProgress() const { return runs_ && runs_->isRunning(); }

void AppController::setRunStallTimeout(std::chrono::milliseconds timeout) { runs().setStallTimeout(timeout); }

void AppController::showStackObjectAtIndex(long index) {
    // The list shows the selection in the main view once it is connected; without a list the
    // controller does it itself.
    if (stackView_) stackView_->selectObjectAtIndex(index);
    const StackObjectList list = stackObjectList();
    if (mainView_ && index >= 0 && static_cast<std::size_t>(index) < list.size())
        mainView_->setImageSlicerProjection(list[static_cast<std::size_t>(index)]->imageSlicer());
}

void AppController::autoAlign() {
    showAutoAlignPanel();
    const StackObjectList list = stackObjectList();
    if (list.empty()) {
        platform::log("No images for HDR generation");
        hideAutoAlignPanel();
        setEnableMenus(true);
        return;
    }
    const std::size_t count = list.size();
    // A photograph whose cutting failed has nothing to align: say so and leave the set as it is.
    for (const auto& object : list) {
        auto projection = object->imageSlicer();
        if (!projection || !projection->hasDescription()) {
            alignmentRunEnded(localizedFormat("The photograph %@ cannot be read, so the set was not aligned.",
                                              {object->fileName().empty() ? object->directory() : object->fileName()}),
                              false);
            return;
        }
    }
    showStackObjectAtIndex(static_cast<long>(count / 2));

    setProcessingMaxValue(static_cast<double>(AutoAlignRun::progressSteps(count)));
    incrementProcessingValue(-processingValue());   // the bar counts this run from 0
    if (!dynamicAnalyzer_) dynamicAnalyzer_ = DynamicAnalyzer::make();
    AutoAlignRun::Options options;
    options.analyzer = dynamicAnalyzer_;
    options.delegate = this;
    options.cacheFolder = projectPath();
    std::vector<std::string> folders;
    for (const auto& object : list) folders.push_back(object->directory());
    const std::size_t referenceIndex = AutoAlignRun::referenceIndexForCount(count);
    std::string error;
    if (!runs().alignment.start(folders, referenceIndex, options,
                                [this](const Value& result) { alignmentImageReceived(result); }, &error)) {
        alignmentRunEnded(localizedFormat("The reference photograph %@ cannot be rendered, so the set was not aligned.",
                                          {list[referenceIndex]->fileName()}),
                          false);
        return;
    }
    watchRun(false);
}

void AppController::alignProcessProgress(int) {
    // The worker thread: the count is kept under the bar's lock, the bar follows on the main thread.
    if (runs_) runs_->delivered();
    incrementProcessingValue(1);
}

void AppController::alignmentImageReceived(const Value& result) {
    runs().delivered();
    incrementProcessingValue(1);
    const StackObjectList list = stackObjectList();
    const long long index = result["ImageIndex"].toInt(-1);
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
        platform::log("Alignment result for an unknown photograph ignored");
        return;
    }
    const std::string report = PXHDRAutoAlignProcessor::buildReportForLogs(result["Logs"]);
    // A report that cannot be written is not worth stopping the run for.
    platform::writeFileAtomically(WorkFolder::alignmentReport(static_cast<int>(index + 1)), report);
    if (!runs().alignment.isRunning() || !runs().alignment.isComplete()) return;
    completeAlignment();
}

void AppController::completeAlignment() {
    giveUpRuns();
    incrementProcessingValue(processingMaxValue() - processingValue());
    const StackObjectList list = stackObjectList();
    std::vector<std::shared_ptr<ImageSlicerProjection>> projections;
    for (const auto& object : list) projections.push_back(object->imageSlicer());
    const std::vector<AutoAlignRun::Applied> applied = AutoAlignRun::applyResults(projections, runs().alignment.offsetList());
    for (std::size_t i = 0; i < applied.size(); ++i) {
        if (!projections[i]) continue;
        if (applied[i] == AutoAlignRun::Applied::NotAligned)
            platform::log("Photograph " + list[i]->fileName() + " could not be aligned automatically");
        else if (applied[i] == AutoAlignRun::Applied::NotStored)
            platform::log("The alignment of " + list[i]->fileName() + " could not be stored in " +
                          projections[i]->slicesPath());
        list[i]->setImageSlicer(projections[i]);
    }
    performStage([this] { generateHDR(); });
    platform::logf("Auto align execution: %fs.", runs().alignment.seconds());
    hideAutoAlignPanel();
}

void AppController::alignmentRunEnded(const std::string& failure, bool mergeAnyway) {
    giveUpRuns();
    hideAutoAlignPanel();
    platform::log("Automatic alignment stopped: " + failure);
    runAlertPanel(platform::localizedStringForKey("Warning"), failure, platform::localizedStringForKey("OK"));
    // The document stays usable: readable photographs keep the alignment they had and are merged
    // so; otherwise the operation ends here with the menus back.
    if (mergeAnyway) performStage([this] { generateHDR(); });
    else setEnableMenus(true);
}

// ---- the engine managers and the watchdog of both runs

void AppController::giveUpRuns() {
    if (runs_) runs_->cancel();
}

void AppController::watchRun(bool merge) {
    runs().watch(merge, [this] { runStalled(); });
}

void AppController::runStalled() {
    if (runs().watchingMerge())
        mergeRunFailed(platform::localizedStringForKey("The merge stopped before every tile was merged."));
    else
        alignmentRunEnded(platform::localizedStringForKey(
            "The automatic alignment stopped before every photograph was aligned; the photographs keep their alignment."),
            true);
}

} // namespace tonkara
