#pragma once
// The HDR merge run, as the program, the road program and the tests drive it: the crop box common
// to every aligned photograph, one merge unit (two on two processors; on more, one that clones
// itself per processor) under an engine manager, one job per tile of the reference photograph
// (the middle one, count / 2), the tiles' histograms summed as they come; after the last tile,
// the merged folder's description. Also the automatic levels taken from the summed histogram.
//
// Threads: start, cancel, writeDescription and the receivers are main-thread; the units merge on
// their own workers and hand every tile and histogram out on the main thread, where the run
// records it and then calls the receiver.
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plexa {
class PXPipeline;
class PXUnitProcessManager;
}

namespace tonkara {

class ImageSlicer;
class PXHDRProcessor;
class StackObject;

class MergeRun {
public:
    struct Options {
        // The photographs in list order, darkest first; each with its opened image folder.
        std::vector<std::shared_ptr<StackObject>> photographs;
        // The merged image folder: emptied and made again.
        std::string outputFolder;
        // When not empty, the inflated-tile cache is sized for the reference (three times its best
        // size) under this folder.
        std::string cacheFolder;
        // The processor count the units are chosen by; 0: the active processor count (and the
        // cloning unit makes one copy per active processor).
        std::size_t processors = 0;
    };
    struct Receiver {
        // A merged tile ({"Title", "SliceWidth", "SliceHeight"}; zero sizes: not merged), after the
        // run recorded it.
        std::function<void(const platform::Value& tile)> tile;
        // A tile's histogram (65535 unsigned 64-bit counts), after the run added it; it comes
        // before its tile.
        std::function<void(const platform::Bytes& counts)> histogram;
    };
    // Why a run did not start.
    struct Refusal {
        enum Kind { NoPhotographs, UnreadablePhotograph, NoTiles, NoOutputFolder } kind;
        std::size_t photograph = 0;   // the photograph concerned (UnreadablePhotograph, NoTiles)
    };
    // The merged folder's description as writeDescription left it.
    struct Description {
        bool read = false;      // the reference's description could be read
        bool written = false;   // and the merged one was written
        std::string error;      // why the write failed
        int notMerged = 0;      // tiles left out: not merged, or unknown to the reference
    };

    MergeRun() = default;
    ~MergeRun();
    MergeRun(const MergeRun&) = delete;
    MergeRun& operator=(const MergeRun&) = delete;

    // Checks the photographs, computes the crop box, empties the output folder, starts the units
    // and feeds them every job; answers at once (nullopt) or why nothing was started. Main thread.
    std::optional<Refusal> start(const Options& options, Receiver receiver = {});
    // Stops the engine manager (its stop completes by itself once the delivering worker has
    // returned). Main thread; harmless when not running; safe from a receiver.
    void cancel();
    bool isRunning() const { return manager_ != nullptr; }
    // Every job's tile is in.
    bool isComplete() const { return !titles_.empty() && tiles_.size() >= titles_.size(); }
    // The blocking end of a run: turns the main run loop until every tile is in or `timeout`, then
    // stops the manager and waits for it. True when complete. Main thread.
    bool waitUntilComplete(std::chrono::milliseconds timeout);
    // After the last tile: the merged folder's "info.plist", the reference's with the tiles as
    // merged (the others left out) and no alignment. Main thread.
    Description writeDescription() const;

    // The reference's tile titles, sorted: one job each.
    const std::vector<std::string>& titles() const { return titles_; }
    // The tiles received so far ({"SliceWidth", "SliceHeight", "Title"}).
    const std::vector<platform::Value>& tiles() const { return tiles_; }
    // The crop box common to every aligned photograph (full-resolution pixels).
    platform::Rect boundingBox() const { return boundingBox_; }
    // The reference's whole pixel size.
    platform::Size imageSize() const { return imageSize_; }
    // Pixels per 16-bit luminance level and per 8-bit level, summed over the tiles so far.
    const std::vector<std::uint64_t>& histogram() const { return histogram_; }
    const std::array<std::uint64_t, 256>& histogram8() const { return histogram8_; }
    const std::string& outputFolder() const { return options_.outputFolder; }
    const std::vector<std::shared_ptr<StackObject>>& photographs() const { return options_.photographs; }
    // Seconds since start.
    double seconds() const;
    // Test probe: drops the units from the manager, as lost units would; nothing comes after it.
    void loseUnitsForTest();

    // The reference of a list of `count` photographs: count / 2.
    static std::size_t referenceIndexForCount(std::size_t count) { return count / 2; }
    // Adds one tile's counts (65535 unsigned 64-bit, native order; a shorter buffer adds what it
    // holds) to a 16-bit (65536 levels) and an 8-bit (256 levels) histogram.
    static void addHistogram(const platform::Bytes& counts, std::vector<std::uint64_t>& histogram,
                             std::array<std::uint64_t, 256>& histogram8);
    // The image's black and white levels set to the automatic levels (x 256, see automaticLevels in
    // ToneSettings.h), nothing else.
    static void applyAutomaticLevels(ImageSlicer& image, const std::array<std::uint64_t, 256>& histogram8);

private:
    void tileReceived(platform::Value tile);
    void histogramReceived(const platform::Bytes& counts);

    Options options_;
    Receiver receiver_;
    std::shared_ptr<plexa::PXUnitProcessManager> manager_;
    std::vector<std::shared_ptr<PXHDRProcessor>> units_;
    std::vector<std::shared_ptr<plexa::PXPipeline>> pipelines_;
    std::vector<std::string> titles_;
    std::vector<platform::Value> tiles_;
    platform::Rect boundingBox_;
    platform::Size imageSize_;
    std::vector<std::uint64_t> histogram_ = std::vector<std::uint64_t>(65536, 0);
    std::array<std::uint64_t, 256> histogram8_{};
    std::chrono::steady_clock::time_point start_;
};

} // namespace tonkara
