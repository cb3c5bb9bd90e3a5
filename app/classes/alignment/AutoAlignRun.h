#pragma once
// An automatic alignment run without a window, as the application drives it: the reference's
// working render and the exposure analyser loaded with it, one alignment unit on a thread of its
// own under a process manager, a first-in first-out pipeline fed one job per photograph (the
// reference's own job last), and the results collected on the main thread. Used by the benchmark
// road program and the tests; the application's controller has its own twin with progress bar.
#include "app/classes/alignment/DynamicAnalyzer.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/alignment/PXAutoAlignProcessor.h"

#include "platform/foundation/Value.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonkara {

class AutoAlignRun {
public:
    struct Options {
        // The analyser to load with the reference; a new one when not given.
        std::shared_ptr<DynamicAnalyzer> analyzer;
        // Told after each phase of each job, on the unit's worker thread (not owned).
        PXAutoAlignProcessorDelegate* delegate = nullptr;
        // The run waits this long for every result before it gives up.
        std::chrono::milliseconds timeout = std::chrono::hours(24);
    };

    // The middle photograph of a list of `count` sorted by exposure: (count - 1) / 2.
    static std::size_t referenceIndexForCount(std::size_t count) { return count ? (count - 1) / 2 : 0; }

    // Aligns every image folder of `folders` to folders[referenceIndex]. Answers one result per
    // folder in the folders' order (the dictionaries of PXHDRAutoAlignProcessor.h, "ImageIndex" the
    // folder's position), or nullopt with `error` set when the list is empty, the index is outside
    // it, the reference cannot be rendered or the run timed out. Call on the main thread: it runs
    // the main run loop while it waits (the unit hands each result out there).
    static std::optional<std::vector<platform::Value>> alignFolders(const std::vector<std::string>& folders,
                                                                    std::size_t referenceIndex,
                                                                    const Options& options, std::string* error);

    // Applies a result as the application does: the offsets truncated toward zero, the rotation
    // and each corner that is present, then writes the alignment into the folder's "info.plist".
    // False when the write failed.
    static bool applyResult(ImageSlicerProjection& projection, const platform::Value& result);

    // Applies every result to its photograph's projection (`results[i]` to `projections[i]`) and
    // stores it, then writes `plistPath` (XML): an array with one dictionary per photograph in the
    // given order, "FileName" (`fileNames[i]`), the stored "XOffset", "YOffset", "Rotation" and
    // corner keys, and "Aligned". False with `error` set when a count differs or a write failed.
    static bool applyAndRecord(const std::vector<std::shared_ptr<ImageSlicerProjection>>& projections,
                               const std::vector<std::string>& fileNames, const std::vector<platform::Value>& results,
                               const std::string& plistPath, std::string* error);
    // The whole alignment stage of a headless road: alignFolders over the projections' image
    // folders, then applyAndRecord. `notAligned` (when given) receives the file names of the
    // photographs whose alignment was not found; they keep their unaligned state.
    static bool alignAndRecord(const std::vector<std::shared_ptr<ImageSlicerProjection>>& projections,
                               const std::vector<std::string>& fileNames, std::size_t referenceIndex,
                               const std::string& plistPath, std::string* error,
                               std::vector<std::string>* notAligned = nullptr);

    // The alignment of an image folder as stored in its "info.plist": "XOffset", "YOffset",
    // "Rotation" and the four corner keys (absent entries stay absent); Null when unreadable.
    static platform::Value storedAlignment(const std::string& folder);
};

} // namespace tonkara
