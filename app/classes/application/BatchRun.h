#pragma once
// A batch: bracketed sets processed one after another through the road's own runs, each set in
// four stages: loading (SlicingRun cuts the photographs into image folders off the main thread),
// automatic alignment (AutoAlignRun, optional), merge (MergeRun) and writing (BatchOutputs, on a
// thread of its own). Progress, log lines and the end are told to the listener. An abort is seen
// by the stage under way at its next check (before each photograph, when a run's result comes,
// between the alignment and the merge, before each output); a run executing in the engine is
// stopped at once. Every way out (end, abort, a set that fails) turns the batch to its next set or
// to its end exactly once.
//
// Threads: start, abort, every listener call and every stage's set-up and results are on the main
// thread; the slicing workers and the writing thread hand their news to the main thread. The
// running and cancelled flags are atomic and read from any thread.
#include "app/classes/application/BatchGrouping.h"
#include "app/classes/application/BatchOptions.h"
#include "app/classes/application/BatchOutputs.h"
#include "app/classes/alignment/PXAutoAlignProcessor.h"

#include "platform/graphics/Geometry.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tonkara {

class AutoAlignRun;
class DynamicAnalyzer;
class ImageSlicerProjectionBrushLayer;
class MergeRun;
class SlicingRun;
class StackObject;

class BatchRun : public std::enable_shared_from_this<BatchRun>, public PXAutoAlignProcessorDelegate {
public:
    struct Config {
        std::vector<BatchSet> sets;         // two photographs or more each, in run order
        BatchOptions options;
        std::string outputFolder;
        std::string photographsFolder;      // the set's image folders ("tmp_tnkara"), emptied per set
        std::string mergedFolder;           // the merged picture ("stack"), emptied per set
        std::string exportWorkFile;         // the exports' work file ("tonkaraexport")
        BatchOutputs::ProjectWriter project;   // writes a set's bundle (options.buildProject)
        std::chrono::milliseconds stageDelay{500};   // between the alignment and the merge
    };
    // What the panel shows.
    struct Progress {
        std::string title;            // "BatchProcessing" or "AbortingBatchProcessing", localised
        std::string step;             // the current step of the current set
        int setsDone = 0, setsCount = 0;
        double setValue = 0, setMaximum = 0;
        bool setIndeterminate = false;
    };
    struct SetReport {
        std::string name;
        std::vector<std::string> written;
        std::vector<std::string> failures;   // log lines; not empty: the set failed
    };
    struct Summary {
        bool aborted = false;
        std::vector<SetReport> sets;   // the sets that ended (written or failed), in order
        int failedSets = 0;
        double seconds = 0;
    };
    struct Listener {
        std::function<void(const std::string& line)> log;
        std::function<void(const Progress& progress)> progress;
        std::function<void(const Summary& summary)> ended;   // once
    };

    static std::shared_ptr<BatchRun> make(Config config, Listener listener);
    ~BatchRun() override;

    // Starts the first set. Main thread.
    void start();
    // Asks the batch to stop: nothing when it is not running or an abort is under way. Main thread.
    void abort();
    bool isRunning() const { return running_.load(); }
    bool isCancelled() const { return cancelled_.load(); }
    const Progress& progress() const { return progress_; }
    // The last set's merged picture, kept until removeWorkFiles.
    const std::shared_ptr<ImageSlicerProjectionBrushLayer>& mergedPicture() const { return merged_; }
    // Releases the photographs and the merged picture and removes both work folders (after the end).
    void removeWorkFiles();

    // "%02dh %02dm %02ds", "%02dm %02ds" or "%02ds" of whole seconds.
    static std::string elapsedText(double seconds);

    // The alignment unit's worker after each phase: the set bar advances.
    void alignProcessProgress(int step) override;

private:
    enum class Stage { Idle, Loading, Aligning, BetweenStages, Merging, Writing, Ended };
    BatchRun(Config config, Listener listener);

    // Runs `step` on the main thread once the caller (a run's own callback) has returned, so that
    // the step may release the run.
    void afterReturning(void (BatchRun::*step)());
    void beginSet();
    void loaded(const std::vector<std::string>& folders, const std::string& failedPath, bool folderUnwritable,
                double seconds);
    void align();
    void alignmentResult();
    void alignmentComplete();
    void merge();
    void mergedTile();
    void mergeComplete();
    void write();
    void written(BatchOutputs::Outcome outcome);
    void setFailed(const std::string& why);
    void nextSetOrEnd();
    void finish();
    void log(const std::string& line);
    void show();
    void setStep(const std::string& step);
    const BatchSet& currentSet() const { return config_.sets[static_cast<std::size_t>(current_)]; }

    const Config config_;
    Listener listener_;
    std::atomic<bool> running_{false}, cancelled_{false};
    Stage stage_ = Stage::Idle;
    int current_ = 0;
    Progress progress_;
    Summary summary_;
    std::chrono::steady_clock::time_point start_;
    std::shared_ptr<SlicingRun> slicing_;
    std::unique_ptr<AutoAlignRun> alignment_;
    std::unique_ptr<MergeRun> mergeRun_;
    std::shared_ptr<DynamicAnalyzer> analyzer_;
    std::vector<std::shared_ptr<StackObject>> photographs_;
    std::shared_ptr<ImageSlicerProjectionBrushLayer> merged_;
    std::unique_ptr<BatchOutputNames> names_;
    std::atomic<int> alignSteps_{0};   // progress steps of the alignment's workers, not yet shown
};

} // namespace tonkara
