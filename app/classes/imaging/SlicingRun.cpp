#include "SlicingRun.h"

#include "Compress.h"
#include "ImageSlicerProjection.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/ImageSource.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>

namespace tonkara {

namespace fs = std::filesystem;

std::shared_ptr<SlicingRun> SlicingRun::make(Options options) {
    return std::shared_ptr<SlicingRun>(new SlicingRun(std::move(options)));
}

std::string SlicingRun::folderAtIndex(std::size_t index) const {
    char name[16];
    std::snprintf(name, sizeof name, "/%02d", static_cast<int>(index + 1));
    return options_.folder + name;
}

void SlicingRun::cancel() {
    std::lock_guard lock(lock_);
    cancelled_ = true;
}

SlicingRun::Result SlicingRun::result(double seconds) const {
    Result r;
    for (std::size_t i = 0; i < options_.sources.size(); ++i) r.folders.push_back(folderAtIndex(i));
    std::lock_guard lock(lock_);
    r.failedPath = failedPath_;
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
    std::size_t expected = slicer->bestCacheSize();
    if (expected == 0)
        if (auto file = platform::ImageSource::open(source)) {
            const auto& p = file->properties();
            const std::size_t cols = (static_cast<std::size_t>(p.orientedWidth()) + side - 1) / side;
            const std::size_t rows = (static_cast<std::size_t>(p.orientedHeight()) + side - 1) / side;
            expected = 4 * cols * rows;
        }
    Compress::enableCacheWithSize(2 * std::max<std::size_t>(expected, 1), options_.folder);
    const bool sliced = slicer->sliceImage();
    int processed;
    {
        std::lock_guard lock(lock_);
        if (!sliced && failedPath_.empty()) failedPath_ = source;
        processed = ++processed_;
    }
    if (progress_) progress_(processed, static_cast<int>(options_.sources.size()));
}

void SlicingRun::start(Progress progress, Finished finished) {
    progress_ = std::move(progress);
    const std::string& folder = options_.folder;
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (folder.empty() || (!fs::create_directories(folder, ec) && !fs::is_directory(folder, ec))) {
        platform::log("Unable to create the work folder " + folder);
        std::lock_guard lock(lock_);
        failedPath_ = options_.sources.empty() ? folder : options_.sources.front();
    }
    const auto begin = std::chrono::steady_clock::now();
    Compress::cleanCache();
    const std::size_t parallel = std::max<std::size_t>(
        1, std::min(platform::dispatch::Queue::activeProcessorCount(), options_.mostAtOnce));

    // The coordinator takes the semaphore before each photograph and waits for the group, as a
    // waiting caller would, but on a worker; it finishes there.
    auto self = shared_from_this();
    platform::dispatch::Queue::global().async([self, parallel, begin, finished = std::move(finished)] {
        platform::dispatch::Semaphore throttle(static_cast<long>(parallel));
        platform::dispatch::Group group;
        for (std::size_t i = 0; i < self->options_.sources.size(); ++i) {
            throttle.wait();
            {
                std::lock_guard lock(self->lock_);
                if (!self->failedPath_.empty() || self->cancelled_) {
                    throttle.signal();
                    break; // the run stops: no further photograph is cut
                }
            }
            group.async(platform::dispatch::Queue::global(), [self, i, &throttle] {
                self->cut(i);
                throttle.signal();
            });
        }
        group.wait();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (finished) finished(self->result(seconds));
    });
}

SlicingRun::Result SlicingRun::run(Progress progress) {
    std::mutex m;
    std::condition_variable ended;
    bool done = false;
    Result out;
    start(std::move(progress), [&](const Result& r) {
        std::lock_guard lock(m);
        out = r;
        done = true;
        ended.notify_one();
    });
    std::unique_lock lock(m);
    ended.wait(lock, [&] { return done; });
    return out;
}

} // namespace tonkara
