/*
 * Takes the sets of a batch one at a time through loading, optional alignment, merging and
 * writing, and collects a report for each set that was written or failed. Every stage starts work
 * that reports back through callbacks; these hold the run weakly, and the handlers compare stage_
 * with their own stage, so a report that arrives late is dropped. A set that fails is recorded and
 * the next one begins. An abort sets cancelled_, which is checked between the stages. Every way
 * out leads to finish(), which tells the listener once.
 */
#include "app/classes/application/BatchRun.h"

#include "app/classes/alignment/AutoAlignRun.h"
#include "app/classes/alignment/DynamicAnalyzer.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/brushes/MergedPictureExport.h"
#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/MergeRun.h"
#include "app/classes/imaging/SlicingRun.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace tonkara {

namespace fs = std::filesystem;
using platform::localizedStringForKey;

// The run has to be owned by a shared_ptr, because its callbacks are built on weak_from_this() and
// shared_from_this(). Plain new is used here so that the constructor can stay out of public reach.
std::shared_ptr<BatchRun> BatchRun::make(Config config, Listener listener) {
    return std::shared_ptr<BatchRun>(new BatchRun(std::move(config), std::move(listener)));
}

BatchRun::BatchRun(Config config, Listener listener) : config_(std::move(config)), listener_(std::move(listener)) {}

// Callbacks still on their way hold only weak pointers and fall away by themselves. This cannot
// run while a set is being written, as the writing thread holds the run.
BatchRun::~BatchRun() {
    if (slicing_) slicing_->cancel();
}

// Fractions are cut off and negative times count as zero. Leading units are left out when they are
// zero: 3725 seconds give "01h 02m 05s", 65.9 give "01m 05s" and 7 give "07s".
std::string BatchRun::elapsedText(double seconds) {
    const long total = std::max(0L, static_cast<long>(seconds));
    const long h = total / 3600, m = (total % 3600) / 60, s = total % 60;
    char text[48];
    if (h >= 1) std::snprintf(text, sizeof text, "%02ldh %02ldm %02lds", h, m, s);
    else if (m >= 1) std::snprintf(text, sizeof text, "%02ldm %02lds", m, s);
    else std::snprintf(text, sizeof text, "%02lds", s);
    return text;
}

void BatchRun::log(const std::string& line) {
    if (listener_.log) listener_.log(line);
}

void BatchRun::show() {
    if (listener_.progress) listener_.progress(progress_);
}

void BatchRun::setStep(const std::string& step) {
    progress_.step = step;
    show();
}

// Runs the step in a later turn of the main thread, so that an engine's callback can return before
// the step uses, cancels or replaces that engine. If the run is gone by then, nothing happens.
void BatchRun::afterReturning(void (BatchRun::*step)()) {
    std::weak_ptr<BatchRun> weak = weak_from_this();
    platform::MainThread::async([weak, step] {
        if (auto self = weak.lock()) (self.get()->*step)();
    });
}

// A run can be started once: stage_ leaves Idle here and ends in Ended, so a second call returns
// at the check.
void BatchRun::start() {
    if (running_.load() || stage_ != Stage::Idle) return;
    running_ = true;
    cancelled_ = false;
    start_ = std::chrono::steady_clock::now();
    // The photographs of all sets are collected before the first one is written, so that an early
    // set's output cannot take the path of a photograph that a later set still needs. The one
    // names object lasts for the whole run and so also knows what earlier sets wrote.
    std::vector<std::string> inputs;
    for (const BatchSet& set : config_.sets)
        for (const BatchFileEntry& e : set) inputs.push_back(e.filePath);
    names_ = std::make_unique<BatchOutputNames>(config_.options.overwrite, inputs);
    progress_ = {};
    progress_.title = localizedStringForKey("BatchProcessing");
    progress_.setsCount = static_cast<int>(config_.sets.size());
    show();
    log(localizedStringForKey("Starting"));
    current_ = 0;
    // beginSet() reads the current set and its first photograph, so an empty batch must end before
    // it.
    if (config_.sets.empty()) return finish();
    beginSet();
}

// Needs a current set with at least one photograph. Everything of the previous set is released
// here rather than at its end, so written() can still name that set by its photographs.
void BatchRun::beginSet() {
    stage_ = Stage::Loading;
    Compress::cleanCache();
    const BatchSet& set = currentSet();
    const int count = static_cast<int>(set.size());
    progress_.setsDone = current_;
    progress_.setIndeterminate = false;
    progress_.setMaximum = count;
    progress_.setValue = 1;
    progress_.step = localizedFormat("PreparingImages", {0, count});
    show();
    log(std::string(51, '_'));
    log(localizedFormat("BatchFileName", {BatchGrouping::setName(set), count}));
    log(localizedStringForKey("BatchPreparingImages"));

    // The previous set lets go of everything before this one is cut.
    merged_.reset();
    photographs_.clear();
    alignment_.reset();
    mergeRun_.reset();

    SlicingRun::Options options;
    options.folder = config_.photographsFolder;
    for (const BatchFileEntry& e : set) options.sources.push_back(e.filePath);
    // The first photograph's size is passed on for the whole set.
    options.width = set.front().width;
    options.height = set.front().height;
    slicing_ = SlicingRun::make(std::move(options));
    std::weak_ptr<BatchRun> weak = weak_from_this();
    auto progress = [weak](int processed, int total) {
        platform::MainThread::async([weak, processed, total] {
            auto self = weak.lock();
            // After an abort the step text has been cleared and the bar made indeterminate; a late
            // count must not write over that.
            if (!self || self->stage_ != Stage::Loading || self->cancelled_.load()) return;
            // Counts the photograph being worked on as well: with 5 in the set, 2 processed show
            // as 3, and the minimum keeps 5 processed at 5.
            self->progress_.setValue = std::min<double>(total, processed + 1);
            self->setStep(localizedFormat("PreparingImages", {processed, total}));
        });
    };
    // The result is only lent for the duration of the call, so the block for the main thread
    // captures a copy.
    auto finished = [weak](const SlicingRun::Result& result) {
        platform::MainThread::async([weak, result] {
            if (auto self = weak.lock())
                self->loaded(result.folders, result.failedPath, result.folderUnwritable, result.seconds);
        });
    };
    slicing_->start(std::move(progress), std::move(finished));
}

// The order of the checks matters: an abort comes first, so a set cut short by it ends the batch
// without being reported as failed. An unwritable folder comes before a failed path, because
// failedPath can then name a folder rather than a photograph.
void BatchRun::loaded(const std::vector<std::string>& folders, const std::string& failedPath, bool folderUnwritable,
                      double seconds) {
    if (stage_ != Stage::Loading) return;
    slicing_.reset();
    if (cancelled_.load()) return finish();
    platform::logf("Load images: %fs", seconds);
    if (folderUnwritable)
        return setFailed(localizedFormat("BatchWorkFolderFailed", {failedPath.empty() ? config_.photographsFolder : failedPath}));
    if (!failedPath.empty())
        return setFailed(localizedFormat("BatchSliceFailed", {fs::path(failedPath).filename().string()}));

    const BatchSet& set = currentSet();
    // folders[i] belongs to set[i], so both lists must keep the same order. If a photograph fails
    // half way, photographs_ stays partly filled until the next beginSet() clears it.
    for (std::size_t i = 0; i < set.size() && i < folders.size(); ++i) {
        auto object = StackObject::make();
        const std::string name = fs::path(set[i].filePath).filename().string();
        object->setTitle(name);
        object->setFileName(name);
        object->setEv(set[i].ev);
        object->setExposure(set[i].exposure);
        object->setAperture(set[i].aperture);
        object->setIso(set[i].iso);
        object->setDirectory(folders[i]);
        object->setImageSlicer(ImageSlicerProjection::imageSlicerAtPath(folders[i]));
        if (!object->imageSlicer() || !object->imageSlicer()->hasDescription())
            return setFailed(localizedFormat("BatchSliceFailed", {name}));
        photographs_.push_back(std::move(object));
    }
    progress_.setValue = progress_.setMaximum;
    // Without alignment the merge follows directly, which is why merge() accepts the Loading stage
    // as well as BetweenStages.
    if (config_.options.autoAlign) align();
    else merge();
}

void BatchRun::align() {
    stage_ = Stage::Aligning;
    const std::string step = localizedStringForKey("BatchAutomaticAlignment");
    const std::size_t n = photographs_.size();
    alignSteps_ = 0;
    progress_.setMaximum = AutoAlignRun::progressSteps(n);
    progress_.setValue = 0;
    setStep(step);
    log(step);

    // Made for the first set that is aligned and kept for the following ones.
    if (!analyzer_) analyzer_ = DynamicAnalyzer::make();
    AutoAlignRun::Options options;
    // Two photographs aligned at once where there are processors for it.
    options.units = platform::dispatch::Queue::activeProcessorCount() > 1 ? 2 : 1;
    options.analyzer = analyzer_;
    options.delegate = this;
    options.cacheFolder = config_.photographsFolder;
    std::vector<std::string> folders;
    for (const auto& object : photographs_) folders.push_back(object->directory());
    alignment_ = std::make_unique<AutoAlignRun>();
    std::weak_ptr<BatchRun> weak = weak_from_this();
    std::string error;
    const std::size_t reference = AutoAlignRun::referenceIndexForCount(n);
    if (!alignment_->start(folders, reference, options,
                           [weak](const platform::Value&) {
                               if (auto self = weak.lock()) self->alignmentResult();
                           },
                           &error))
        setFailed(localizedFormat("BatchAlignmentFailed", {photographs_[reference]->fileName()}));
}

// Each step is counted before its block is posted, and the block takes the whole count and leaves
// zero. If three steps are counted before the first block runs, that block adds 3 and the other
// two add 0, so nothing is lost or counted twice.
void BatchRun::alignProcessProgress(int) {
    // The unit's worker: the count is kept here and shown on the main thread.
    alignSteps_.fetch_add(1);
    std::weak_ptr<BatchRun> weak = weak_from_this();
    platform::MainThread::async([weak] {
        auto self = weak.lock();
        if (!self || self->stage_ != Stage::Aligning) return;
        self->progress_.setValue += self->alignSteps_.exchange(0);
        self->show();
    });
}

// Called for each result; only the one that completes the run gets past the check. Since this
// still runs inside the engine's callback, the next step is put off with afterReturning().
void BatchRun::alignmentResult() {
    if (stage_ != Stage::Aligning || !alignment_) return;
    progress_.setValue += 1;
    show();
    if (!alignment_->isRunning() || !alignment_->isComplete()) return;
    alignment_->cancel();
    afterReturning(&BatchRun::alignmentComplete);
}

void BatchRun::alignmentComplete() {
    if (stage_ != Stage::Aligning || !alignment_) return;
    progress_.setValue = progress_.setMaximum;
    std::vector<std::shared_ptr<ImageSlicerProjection>> projections;
    for (const auto& object : photographs_) projections.push_back(object->imageSlicer());
    // A photograph that could not be aligned is logged but stays in photographs_, so the merge
    // goes on with it and the set does not fail.
    const auto applied = AutoAlignRun::applyResults(projections, alignment_->offsetList());
    for (std::size_t i = 0; i < applied.size() && i < photographs_.size(); ++i)
        if (applied[i] == AutoAlignRun::Applied::NotAligned)
            log(localizedFormat("BatchNotAligned", {photographs_[i]->fileName()}));
    platform::logf("Auto align execution: %fs.", alignment_->seconds());
    if (cancelled_.load()) return finish();
    // No engine is working during the delay. If an abort ends the batch meanwhile, stage_ is Ended
    // when the delay runs out and merge() returns at its first check.
    stage_ = Stage::BetweenStages;
    std::weak_ptr<BatchRun> weak = weak_from_this();
    platform::performAfterDelay(config_.stageDelay, [weak] {
        if (auto self = weak.lock()) self->merge();
    });
}

void BatchRun::merge() {
    if (stage_ != Stage::Loading && stage_ != Stage::BetweenStages) return;
    // An abort between two stages ends the batch here: no run was executing to be stopped.
    if (cancelled_.load()) return finish();
    stage_ = Stage::Merging;
    const std::string step = localizedStringForKey("BuildingHDR");
    setStep(step);
    log(step);

    MergeRun::Options options;
    options.photographs = photographs_;
    options.outputFolder = config_.mergedFolder;
    options.cacheFolder = config_.photographsFolder;
    mergeRun_ = std::make_unique<MergeRun>();
    std::weak_ptr<BatchRun> weak = weak_from_this();
    MergeRun::Receiver receiver;
    receiver.tile = [weak](const platform::Value&) {
        if (auto self = weak.lock()) self->mergedTile();
    };
    if (const auto refused = mergeRun_->start(options, std::move(receiver))) {
        // The refusal's index is limited to the last photograph, so the message below can look up
        // a name whatever the index is.
        const std::size_t i = std::min(refused->photograph, photographs_.size() - 1);
        return setFailed(refused->kind == MergeRun::Refusal::NoOutputFolder
                             ? localizedFormat("BatchWorkFolderFailed", {config_.mergedFolder})
                             : localizedFormat("BatchSliceFailed", {photographs_[i]->fileName()}));
    }
    // One step for each title, matched by mergedTile() adding one for each tile. Set only after
    // start() has accepted the work, as the titles are read from the started run.
    progress_.setMaximum = static_cast<double>(mergeRun_->titles().size());
    progress_.setValue = 0;
    show();
}

// Follows the pattern of alignmentResult(): count, wait for the last tile, then leave the engine's
// callback before going on.
void BatchRun::mergedTile() {
    if (stage_ != Stage::Merging || !mergeRun_) return;
    progress_.setValue += 1;
    show();
    if (!mergeRun_->isRunning() || !mergeRun_->isComplete()) return;
    mergeRun_->cancel();
    afterReturning(&BatchRun::mergeComplete);
}

// The description is written before the merged folder is opened, and the automatic levels are
// applied to the opened picture, so the outputs are made with them. The abort check comes last,
// just before writing would begin.
void BatchRun::mergeComplete() {
    if (stage_ != Stage::Merging || !mergeRun_) return;
    const MergeRun::Description description = mergeRun_->writeDescription();
    if (!description.read || !description.written)
        return setFailed(localizedFormat("BatchMergeFailed", {description.error}));
    merged_ = MergedPictureExport::openMerged(mergeRun_->outputFolder());
    if (!merged_) return setFailed(localizedFormat("BatchMergeFailed", {mergeRun_->outputFolder()}));
    if (config_.options.autoStretchHistogram) MergeRun::applyAutomaticLevels(*merged_, mergeRun_->histogram8());
    platform::logf("HDR execution: %fs.", mergeRun_->seconds());
    if (cancelled_.load()) return finish();
    write();
}

// The set handed to the writer shares the merged picture and the photographs, so they stay alive
// on its thread. The run must not alter them or use names_ until written() arrives.
void BatchRun::write() {
    stage_ = Stage::Writing;
    progress_.setIndeterminate = true;
    setStep(localizedStringForKey("Exporting"));

    BatchMergedSet set;
    set.merged = merged_;
    set.boundingBox = mergeRun_->boundingBox();
    const std::size_t reference = MergeRun::referenceIndexForCount(photographs_.size());
    set.metadataSource = photographs_[reference]->imageSlicer()->thumbnailPath();
    set.photographs = photographs_;
    set.photographsFolder = config_.photographsFolder;
    set.workFile = config_.exportWorkFile;

    // The writing thread keeps the run alive; its lines and its end go to the main thread.
    auto self = shared_from_this();
    // The thread is detached and nobody joins it; written() is its only sign of having ended. It
    // reads cancelled_ while abort() may set it from elsewhere, which is how an abort reaches the
    // writer between two outputs.
    std::thread([self, set = std::move(set)] {
        std::weak_ptr<BatchRun> weak = self;
        auto logLine = [weak](const std::string& line) {
            platform::MainThread::async([weak, line] {
                if (auto s = weak.lock()) s->log(line);
            });
        };
        BatchOutputs::Outcome outcome =
            BatchOutputs::write(set, self->config_.options, self->config_.outputFolder, *self->names_,
                                self->config_.project, logLine, [&self] { return self->cancelled_.load(); });
        platform::MainThread::async([self, outcome = std::move(outcome)]() mutable { self->written(std::move(outcome)); });
    }).detach();
}

// A set counts as failed once, however many of its outputs failed, and what was written is still
// reported. Whether the batch goes on is decided by the run's own cancelled_ in nextSetOrEnd().
void BatchRun::written(BatchOutputs::Outcome outcome) {
    if (stage_ != Stage::Writing) return;
    SetReport report;
    report.name = BatchOutputs::setName(photographs_);
    report.written = std::move(outcome.written);
    report.failures = std::move(outcome.failures);
    if (!report.failures.empty()) ++summary_.failedSets;
    summary_.sets.push_back(std::move(report));
    progress_.setIndeterminate = false;
    nextSetOrEnd();
}

// Ends the current set only. The name comes from the set's file entries rather than from
// photographs_, which may be empty or incomplete when loading fails.
void BatchRun::setFailed(const std::string& why) {
    if (alignment_) alignment_->cancel();
    if (mergeRun_) mergeRun_->cancel();
    SetReport report;
    report.name = BatchGrouping::setName(currentSet());
    report.failures.push_back(localizedFormat("BatchSetFailed", {report.name, why}));
    log(report.failures.back());
    ++summary_.failedSets;
    summary_.sets.push_back(std::move(report));
    if (cancelled_.load()) return finish();
    nextSetOrEnd();
}

// current_ counts from 0: with 3 sets, current_ at 1 goes on to 2, and at 2 the batch ends.
void BatchRun::nextSetOrEnd() {
    if (!cancelled_.load() && current_ + 1 < static_cast<int>(config_.sets.size())) {
        ++current_;
        return beginSet();
    }
    finish();
}

// Can be reached twice, for example from an abort's posted call and from a step that noticed
// cancelled_ itself; the first check keeps the summary and the ended call to one. stage_ is set
// before the engines are cancelled, so whatever they still report is ignored.
void BatchRun::finish() {
    if (stage_ == Stage::Ended) return;
    stage_ = Stage::Ended;
    if (slicing_) slicing_->cancel();
    if (alignment_) alignment_->cancel();
    if (mergeRun_) mergeRun_->cancel();
    Compress::cleanCache();
    summary_.aborted = cancelled_.load();
    summary_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    log(stringWithFormat("%@ (%@)", {localizedStringForKey(summary_.aborted ? "BatchAborted" : "Finished"),
                                      elapsedText(summary_.seconds)}));
    // Both bars are filled after an abort too; whether the batch was aborted is told by the
    // summary and the last log line.
    progress_.setsDone = progress_.setsCount;
    progress_.setIndeterminate = false;
    progress_.setValue = progress_.setMaximum;
    progress_.step = localizedStringForKey("BatchFinished");
    show();
    running_ = false;
    // running_ is cleared first, so the listener finds the run ended. The function is copied to a
    // local so that it outlives the call even if the listener lets go of the run.
    if (auto ended = listener_.ended) ended(summary_);
}

// Only asks for the end; finish() follows later in each stage. Loading and writing still deliver
// their end report, which leads there, while a cancelled alignment or merge is not waited for, so
// finish() is posted here. A second abort does nothing.
void BatchRun::abort() {
    if (!running_.load() || cancelled_.load()) return;
    cancelled_ = true;
    progress_.title = localizedStringForKey("AbortingBatchProcessing");
    progress_.setIndeterminate = true;
    progress_.step.clear();
    show();
    switch (stage_) {
    case Stage::Loading:
        // The photographs being cut finish; no further one starts. The run's end finishes the abort.
        if (slicing_) slicing_->cancel();
        break;
    case Stage::Aligning:
    case Stage::Merging:
    case Stage::BetweenStages: {
        // The engine's stop completes by itself; nothing more will be asked of the run.
        if (alignment_) alignment_->cancel();
        if (mergeRun_) mergeRun_->cancel();
        afterReturning(&BatchRun::finish);
        break;
    }
    case Stage::Writing:   // the writer checks before each output; its end finishes the abort
    case Stage::Idle:
    case Stage::Ended:
        break;
    }
}

// For use once the run has ended, since the stages read and write in these folders. The objects
// opened on them are released before the deletion. Both folders go with everything in them, so the
// configuration must name folders that belong to the batch alone. With the error code, a folder
// that is missing or cannot be removed raises no exception.
void BatchRun::removeWorkFiles() {
    merged_.reset();
    photographs_.clear();
    alignment_.reset();
    mergeRun_.reset();
    std::error_code ec;
    fs::remove_all(config_.mergedFolder, ec);
    fs::remove_all(config_.photographsFolder, ec);
}

} // namespace tonkara
