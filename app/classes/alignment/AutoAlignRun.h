#pragma once
// The automatic alignment run, as the program, the road program and the tests drive it: the
// reference's working render and the exposure analyser loaded with it, one alignment unit on a
// thread of its own under a process manager, a first-in first-out pipeline fed one job per
// photograph (the reference's own job last), and the results collected on the main thread, keyed
// "%03d" by list position + 1. Once all are in, they are applied by sorted key.
//
// Threads: start, cancel and the receiver are main-thread; the unit's worker tells the options'
// delegate after each phase of each job (progress); the unit hands each result out on the main
// thread, where the run records it and calls the receiver.
#include "app/classes/alignment/DynamicAnalyzer.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/alignment/PXAutoAlignProcessor.h"

#include "platform/foundation/Value.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plexa {
class PXPipeline;
class PXUnitProcessManager;
}

namespace tonkara {

class PXHDRAutoAlignProcessor;

class AutoAlignRun {
public:
    struct Options {
        // The analyser to load with the reference; a new one when not given.
        std::shared_ptr<DynamicAnalyzer> analyzer;
        // Told after each phase of each job, on the unit's worker thread (not owned): the progress.
        PXAutoAlignProcessorDelegate* delegate = nullptr;
        // The blocking alignFolders waits this long for every result before it gives up.
        std::chrono::milliseconds timeout = std::chrono::hours(24);
        // When not empty, the inflated-tile cache is sized for the reference (three times its best
        // size) under this folder before the run.
        std::string cacheFolder;
        // Alignment units side by side, each on a thread of its own with its own job pipeline; the
        // jobs are dealt out in turn. 1 or 2 (the batch's choice on machines of several processors).
        int units = 1;
    };
    // Told of every result the unit hands out (main thread), after the run recorded it.
    using Receiver = std::function<void(const platform::Value& result)>;

    AutoAlignRun() = default;
    ~AutoAlignRun();
    AutoAlignRun(const AutoAlignRun&) = delete;
    AutoAlignRun& operator=(const AutoAlignRun&) = delete;

    // The middle photograph of a list of `count` sorted by exposure: (count - 1) / 2.
    static std::size_t referenceIndexForCount(std::size_t count) { return count ? (count - 1) / 2 : 0; }
    // Progress steps of a run over `count` photographs: one per phase and one per result of every
    // photograph other than the reference.
    static int progressSteps(std::size_t count);

    // Starts aligning every image folder of `folders` to folders[referenceIndex] and answers at
    // once; the results come to the receiver. False with `error` set (nothing started) when the
    // list is empty, the index is outside it or the reference cannot be rendered. Main thread.
    bool start(const std::vector<std::string>& folders, std::size_t referenceIndex, const Options& options,
               Receiver receiver, std::string* error);
    // Stops the engine manager (its stop completes by itself once the delivering worker has
    // returned); the results so far stay. Main thread; harmless when not running.
    void cancel();
    // The engine manager is there: started and neither cancelled nor given up.
    bool isRunning() const { return manager_ != nullptr; }
    // Every folder has its result.
    bool isComplete() const { return folderCount_ && offsetList_.asDictionary().size() >= folderCount_; }
    // The results so far, keyed "%03d" by list position + 1.
    const platform::Value& offsetList() const { return offsetList_; }
    // Seconds since start.
    double seconds() const;
    // Test probe: drops the unit from the manager, as a lost unit would; no result comes after it.
    void loseUnitForTest();

    // How applying one result went.
    enum class Applied { Stored, NotAligned, NotStored };
    // Applies the results by sorted key to the projections in list order: a result the unit could
    // not align leaves its photograph as it was; the others are applied and stored (applyResult).
    // One answer per projection given a result; a null projection counts as NotStored.
    static std::vector<Applied> applyResults(const std::vector<std::shared_ptr<ImageSlicerProjection>>& projections,
                                             const platform::Value& offsetList);

    // The blocking run: start, the main run loop turned until every result is in, then the manager
    // stopped. One result per folder in the folders' order (the dictionaries of
    // PXHDRAutoAlignProcessor.h, "ImageIndex" the folder's position), or nullopt with `error` set
    // when start refused or the run timed out. Main thread.
    static std::optional<std::vector<platform::Value>> alignFolders(const std::vector<std::string>& folders,
                                                                    std::size_t referenceIndex,
                                                                    const Options& options, std::string* error);

    // Applies a result: the offsets truncated toward zero, the rotation and each corner that is
    // present, then writes the alignment into the folder's "info.plist". False when the write failed.
    static bool applyResult(ImageSlicerProjection& projection, const platform::Value& result);

    // Applies every result to its photograph's projection (`results[i]` to `projections[i]`) and
    // stores it, then writes `plistPath` (XML): an array with one dictionary per photograph in the
    // given order, "FileName" (`fileNames[i]`), the stored "XOffset", "YOffset", "Rotation" and
    // corner keys, and "Aligned". False with `error` set when a count differs or a write failed.
    static bool applyAndRecord(const std::vector<std::shared_ptr<ImageSlicerProjection>>& projections,
                               const std::vector<std::string>& fileNames, const std::vector<platform::Value>& results,
                               const std::string& plistPath, std::string* error);
    // The alignment stage of the road program: alignFolders over the projections' image folders,
    // the results applied as the program applies them (applyResults), then the record of
    // applyAndRecord written to `plistPath`. `notAligned` (when given) receives the file names of
    // the photographs whose alignment was not found; they keep the alignment they had.
    static bool alignAndRecord(const std::vector<std::shared_ptr<ImageSlicerProjection>>& projections,
                               const std::vector<std::string>& fileNames, std::size_t referenceIndex,
                               const Options& options, const std::string& plistPath, std::string* error,
                               std::vector<std::string>* notAligned = nullptr);

    // The alignment of an image folder as stored in its "info.plist": "XOffset", "YOffset",
    // "Rotation" and the four corner keys (absent entries stay absent); Null when unreadable.
    static platform::Value storedAlignment(const std::string& folder);

private:
    void received(const platform::Value& result);

    std::shared_ptr<plexa::PXUnitProcessManager> manager_;
    // One job pipeline per unit.
    std::vector<std::shared_ptr<plexa::PXPipeline>> pipelines_;
    std::vector<std::shared_ptr<PXHDRAutoAlignProcessor>> units_;
    std::shared_ptr<ImageSlicerProjection> reference_;
    Receiver receiver_;
    std::size_t folderCount_ = 0;
    platform::Value offsetList_ = platform::Value::dictionary();
    std::chrono::steady_clock::time_point start_;
};

} // namespace tonkara
