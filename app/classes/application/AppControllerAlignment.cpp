// The automatic alignment run: one alignment unit on a thread of its own under an engine manager,
// fed one job per photograph (the reference's last); the results come back one by one on the main
// thread and, once all are in, are applied to the photographs and stored in their folders. Also
// the run watchdog shared with the merge: a run that delivers nothing for too long ends with an
// alert rather than leaving the sheet up for ever.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/alignment/AutoAlignRun.h"
#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/alignment/ImageSlicerProjectionValue.h"
#include "app/classes/alignment/PXHDRAutoAlignProcessor.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/view/StackView.h"
#include "app/classes/application/base/StringFormat.h"

#include "engine/PXPipeline.h"
#include "engine/PXUnitProcessManager.h"
#include "engine/PXValue.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Timer.h"

#include <algorithm>
#include <cstdio>

namespace tonkara {

using platform::Value;

namespace {

std::string resultKey(long long index) {
    char key[24];
    std::snprintf(key, sizeof key, "%03lld", index + 1);
    return key;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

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
    offsetList_ = Value::dictionary();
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
    Compress::enableCacheWithSize(3 * list[count / 2]->imageSlicer()->bestCacheSize(), projectPath());

    methodStart_ = std::chrono::steady_clock::now();
    unitProcessManager_ = plexa::PXUnitProcessManager::processManager();
    autoAlignPipeline1_.reset();
    autoAlignPipeline2_.reset();

    // The reference, unaligned, rendered once at the working size; every trial is compared with it.
    const std::size_t referenceIndex = AutoAlignRun::referenceIndexForCount(count);
    const std::string referenceFolder = list[referenceIndex]->directory();
    alignReference_ = ImageSlicerProjection::imageSlicerAtPath(referenceFolder);
    alignReference_->clearAlignment();
    auto rep = alignReference_->fullImageRepForSize(PXHDRAutoAlignProcessor::workingImgRepSize());
    if (!rep || rep->bitsPerSample() != 8 || rep->samplesPerPixel() != 3) {
        alignmentRunEnded(localizedFormat("The reference photograph %@ cannot be rendered, so the set was not aligned.",
                                          {list[referenceIndex]->fileName()}),
                          false);
        return;
    }
    const std::size_t row = static_cast<std::size_t>(rep->pixelsWide()) * 3;
    platform::Bytes referenceBytes(row * static_cast<std::size_t>(rep->pixelsHigh()));
    for (int y = 0; y < rep->pixelsHigh(); ++y) std::copy_n(rep->row(y), row, referenceBytes.data() + y * row);
    if (!dynamicAnalyzer_) dynamicAnalyzer_ = DynamicAnalyzer::make();
    dynamicAnalyzer_->loadReferenceImageSlicer(*alignReference_);

    auto unit = plexa::PXUnit::unit<PXHDRAutoAlignProcessor>();
    unit->setAlignProcessorDelegate(this);
    unit->setThreadMode(1);
    unit->setPropertyValueForKey(ImageSlicerProjectionValue::make(alignReference_), "ImageSlicerRef");
    unit->setPropertyValueForKey(dynamicAnalyzer_, "DynamicAnalyzer");
    unit->setPropertyValueForKey(plexa::PXValue::data(std::move(referenceBytes)), "ImageSlicerRefRepData");
    unitProcessManager_->addUnitProcess(unit);
    unitProcessManager_->execute();

    autoAlignPipeline1_ = plexa::PXPipeline::pipeline(plexa::PXPipeline::Fifo, plexa::PXClass::NSDictionary());
    autoAlignPipeline1_->setOutput(unit->inputForKey("DataInfo"));
    unit->outputForKey("Return")->setTarget(this, [this](const plexa::PXRef& value) {
        alignmentImageReceived(plexa::toValue(value));
    });

    setProcessingMaxValue(static_cast<double>((PXHDRAutoAlignProcessor::numberOfSteps() + 1) * static_cast<int>(count - 1)));
    incrementProcessingValue(-processingValue());   // the bar counts this run from 0
    auto job = [&](std::size_t index) {
        Value d = Value::dictionary();
        d.set("Path", list[index]->directory());
        d.set("ImageIndex", static_cast<long long>(index));
        autoAlignPipeline1_->setValue(plexa::PXDictionary::fromValue(d));
    };
    for (std::size_t i = 0; i < count; ++i)
        if (list[i]->directory() != referenceFolder) job(i);
    job(referenceIndex);
    watchRun(false);
}

void AppController::alignProcessProgress(int) {
    // The worker thread: the count is kept under the bar's lock, the bar follows on the main thread.
    runDelivered();
    incrementProcessingValue(1);
}

void AppController::alignmentImageReceived(const Value& result) {
    runDelivered();
    incrementProcessingValue(1);
    const StackObjectList list = stackObjectList();
    const long long index = result["ImageIndex"].toInt(-1);
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
        platform::log("Alignment result for an unknown photograph ignored");
        return;
    }
    offsetList_.set(resultKey(index), result);
    const std::string report = PXHDRAutoAlignProcessor::buildReportForLogs(result["Logs"]);
    // A report that cannot be written is not worth stopping the run for.
    platform::writeFileAtomically(WorkFolder::alignmentReport(static_cast<int>(index + 1)), report);
    if (!unitProcessManager_ || offsetList_.asDictionary().size() < list.size()) return;
    completeAlignment();
}

void AppController::completeAlignment() {
    giveUpUnitProcessManager();
    incrementProcessingValue(processingMaxValue() - processingValue());
    const StackObjectList list = stackObjectList();
    const std::vector<std::string> keys = offsetList_.asDictionary().sortedKeys();
    for (std::size_t i = 0; i < list.size() && i < keys.size(); ++i) {
        const Value& result = offsetList_[keys[i]];
        auto projection = list[i]->imageSlicer();
        if (!projection) continue;
        // A photograph the unit could not align keeps its alignment: its values are no alignment.
        if (!PXHDRAutoAlignProcessor::isAlignedResult(result)) {
            platform::log("Photograph " + list[i]->fileName() + " could not be aligned automatically");
        } else if (!AutoAlignRun::applyResult(*projection, result)) {
            platform::log("The alignment of " + list[i]->fileName() + " could not be stored in " + projection->slicesPath());
        }
        list[i]->setImageSlicer(projection);
    }
    alignReference_.reset();
    performStage([this] { generateHDR(); });
    platform::logf("Auto align execution: %fs.", secondsSince(methodStart_));
    hideAutoAlignPanel();
}

void AppController::alignmentRunEnded(const std::string& failure, bool mergeAnyway) {
    giveUpUnitProcessManager();
    alignReference_.reset();
    hideAutoAlignPanel();
    platform::log("Automatic alignment stopped: " + failure);
    runAlertPanel(platform::localizedStringForKey("Warning"), failure, platform::localizedStringForKey("OK"));
    // The document stays usable: readable photographs keep the alignment they had and are merged
    // so; otherwise the operation ends here with the menus back.
    if (mergeAnyway) performStage([this] { generateHDR(); });
    else setEnableMenus(true);
}

// ---- the engine manager and the watchdog of both runs

void AppController::giveUpUnitProcessManager() {
    endRunWatch();
    if (!unitProcessManager_) return;
    // The stop completes by itself after the delivering worker has returned.
    std::shared_ptr<plexa::PXUnitProcessManager> manager = std::move(unitProcessManager_);
    unitProcessManager_.reset();
    manager->stop();
}

void AppController::watchRun(bool merge) {
    endRunWatch();
    watchingMerge_ = merge;
    runDelivered();
    // The timer is kept by the clock: it must not call a controller that has gone.
    const auto alive = alive_.watcher();
    runWatchdog_ = platform::ui::Timer::scheduled(1.0, true, [this, alive](platform::ui::Timer& timer) {
        if (!alive.alive()) return timer.invalidate();
        runStalled();
    });
}

void AppController::endRunWatch() {
    if (runWatchdog_) runWatchdog_->invalidate();
    runWatchdog_.reset();
}

void AppController::runStalled() {
    if (!unitProcessManager_) return endRunWatch();
    // Every job shows a sign of life well within the limit (a progress step, a tile); a run that
    // shows none has lost a job or its unit.
    const auto last = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastRunDelivery_.load()));
    if (std::chrono::steady_clock::now() - last < runStallTimeout_) return;
    if (watchingMerge_)
        mergeRunFailed(platform::localizedStringForKey("The merge stopped before every tile was merged."));
    else
        alignmentRunEnded(platform::localizedStringForKey(
            "The automatic alignment stopped before every photograph was aligned; the photographs keep their alignment."),
            true);
}

} // namespace tonkara
