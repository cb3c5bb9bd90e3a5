/*
 * Cuts a list of photographs into numbered tile folders, several at a time on worker threads. Both
 * entry points first call prepare, which stores the progress callback and empties the folder, then
 * coordinate, which hands one index after another to cut as slots come free. Workers record
 * failures and the count under lock_, and coordinate looks at that state before it starts the next
 * photograph. prepare has to come first, because workers read progress_ without the lock.
 */
#include "app/classes/imaging/SlicingRun.h"

#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageSlicerProjection.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/ImageSource.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace tonkara {

namespace fs = std::filesystem;

std::shared_ptr<SlicingRun> SlicingRun::make(Options options) {
    return std::shared_ptr<SlicingRun>(new SlicingRun(std::move(options)));
}

// Index 0 gives "/01" and index 99 gives "/100": two digits are a minimum, not a limit. Sixteen
// bytes hold the slash and any int.
std::string SlicingRun::folderAtIndex(std::size_t index) const {
    char name[16];
    std::snprintf(name, sizeof name, "/%02d", static_cast<int>(index + 1));
    return options_.folder + name;
}

// Sets a flag that coordinate reads between photographs. A cancel that arrives after the last one
// has started still shows as cancelled in the result, though everything was cut.
void SlicingRun::cancel() {
    std::lock_guard lock(lock_);
    cancelled_ = true;
}

SlicingRun::Result SlicingRun::result(double seconds) const {
    Result r;
    // Lists a folder for each source, including photographs that failed or were not started, so an
    // entry does not prove that the folder exists.
    for (std::size_t i = 0; i < options_.sources.size(); ++i) r.folders.push_back(folderAtIndex(i));
    std::lock_guard lock(lock_);
    r.failedPath = failedPath_;
    r.folderUnwritable = folderUnwritable_;
    r.cancelled = cancelled_;
    r.seconds = seconds;
    return r;
}

void SlicingRun::cut(std::size_t index) {
    const std::string& source = options_.sources[index];
    const int side = options_.tileSide;
    auto slicer = ImageSlicerProjection::make();
    slicer->setSliceSize({side, side});
    slicer->setImagePath(source);
    slicer->setSlicesPath(folderAtIndex(index));
    // A store not sliced yet counts no tiles, and a limit of 0 would mean no limit: size the
    // inflated-file cache from the photograph's own tile count (four planes a tile).
    auto tiles = [side](int width, int height) {
        // Rounds up so that a partial tile counts: 1000 x 600 with side 256 gives 4 columns, 3
        // rows and 48 planes.
        const std::size_t cols = (static_cast<std::size_t>(width) + side - 1) / side;
        const std::size_t rows = (static_cast<std::size_t>(height) + side - 1) / side;
        return 4 * cols * rows;
    };
    std::size_t expected = slicer->bestCacheSize();
    if (expected == 0 && options_.width > 0 && options_.height > 0) expected = tiles(options_.width, options_.height);
    if (expected == 0)
        if (auto file = platform::ImageSource::open(source))
            expected = tiles(file->properties().orientedWidth(), file->properties().orientedHeight());
    // The floor of 1 keeps the limit above zero when no size could be found; 48 expected planes
    // give a limit of 96.
    Compress::enableCacheWithSize(2 * std::max<std::size_t>(expected, 1), options_.folder);
    const bool sliced = slicer->sliceImage();
    int processed;
    {
        std::lock_guard lock(lock_);
        // Keeps the first failure to be reported, which with several workers need not be the
        // earliest in list order.
        if (!sliced && failedPath_.empty()) failedPath_ = source;
        processed = ++processed_;
    }
    // Called after the lock is released, so the callback may call cancel(). Failed photographs
    // count too, and two workers may deliver their counts out of order.
    if (progress_) progress_(processed, static_cast<int>(options_.sources.size()));
}

void SlicingRun::prepare(Progress progress) {
    progress_ = std::move(progress);
    const std::string& folder = options_.folder;
    // Makes the filesystem calls report errors instead of throwing. create_directories also
    // answers false for a folder that already exists, hence the is_directory test.
    std::error_code ec;
    fs::remove_all(folder, ec);
    // A folder that cannot be made or written fails every photograph alike: it is the folder's fault.
    if (folder.empty() || (!fs::create_directories(folder, ec) && !fs::is_directory(folder, ec)) ||
        ::access(folder.c_str(), W_OK | X_OK) != 0) {
        platform::log("Unable to create the work folder " + folder);
        std::lock_guard lock(lock_);
        failedPath_ = folder;
        folderUnwritable_ = true;
    }
    Compress::cleanCache();
}

SlicingRun::Result SlicingRun::coordinate(std::chrono::steady_clock::time_point begin) {
    // A slot is taken before each photograph; the group is waited for at the end.
    const std::size_t parallel = std::max<std::size_t>(
        1, std::min(platform::dispatch::Queue::activeProcessorCount(), options_.mostAtOnce));
    platform::dispatch::Semaphore throttle(static_cast<long>(parallel));
    platform::dispatch::Group group;
    auto self = shared_from_this();
    for (std::size_t i = 0; i < options_.sources.size(); ++i) {
        // Waiting before the check matters: cut records a failure before its slot is released, so
        // the check sees it.
        throttle.wait();
        {
            std::lock_guard lock(lock_);
            if (!failedPath_.empty() || folderUnwritable_ || cancelled_) {
                throttle.signal();
                break; // the run stops: no further photograph is cut
            }
        }
        // self keeps the run alive for the worker; throttle can be captured by reference because
        // group.wait() returns before it goes out of scope.
        group.async(platform::dispatch::Queue::global(), [self, i, &throttle] {
            self->cut(i);
            throttle.signal();
        });
    }
    group.wait();
    return result(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
}

void SlicingRun::start(Progress progress, Finished finished) {
    prepare(std::move(progress));
    // Taken after prepare, so the reported seconds leave out emptying the folder, which happens on
    // the calling thread.
    const auto begin = std::chrono::steady_clock::now();
    // The coordinator waits on a worker, so that the calling thread keeps turning.
    platform::dispatch::Queue::global().async([self = shared_from_this(), begin, finished = std::move(finished)] {
        const Result r = self->coordinate(begin);
        if (finished) finished(r);
    });
}

SlicingRun::Result SlicingRun::run(Progress progress) {
    prepare(std::move(progress));
    const auto begin = std::chrono::steady_clock::now();
    return coordinate(begin);
}

} // namespace tonkara
