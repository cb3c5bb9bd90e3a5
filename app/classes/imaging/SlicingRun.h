#pragma once
// The slicing run, as the program, the road program and the tests drive it: validated photographs
// cut into one image folder "%02d" each (counted from 1, in the given order) inside one folder, at
// most min(processors, 4) photographs at once (of which at most two hold their decoded photograph
// in memory, while it is cut: see sliceImage). The first photograph that cannot be cut stops the
// run: no further one is started.
//
// Threads: start answers at once; a coordinator on the global queue takes a slot before each
// photograph and waits for them all (run coordinates on the calling thread instead). The progress
// is called on the global queue's worker that cut a photograph, the finish on the coordinator,
// once, after every started photograph ended. The workers share only the run's own state.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tonkara {

class SlicingRun : public std::enable_shared_from_this<SlicingRun> {
public:
    struct Options {
        // The folder that receives the image folders: emptied and made again.
        std::string folder;
        // The photographs' files, in list order.
        std::vector<std::string> sources;
        int tileSide = 256;
        std::size_t mostAtOnce = 4;
        // The photographs' oriented pixel size when the caller has checked they share one; 0 x 0:
        // each photograph's header is read for it. It sizes the inflated-file cache.
        int width = 0, height = 0;
    };
    struct Result {
        std::vector<std::string> folders;   // one per photograph, in the sources' order
        std::string failedPath;              // the first photograph that could not be cut, or the folder
        bool folderUnwritable = false;       // the folder itself (failedPath; empty: none given) is unusable
        bool cancelled = false;
        double seconds = 0;
    };
    // (photographs cut so far, count), from the worker that cut the last one.
    using Progress = std::function<void(int processed, int count)>;
    using Finished = std::function<void(const Result& result)>;

    static std::shared_ptr<SlicingRun> make(Options options);

    // Empties and makes the folder, then cuts the photographs off the calling thread.
    void start(Progress progress, Finished finished);
    // The same, the calling thread coordinating and waiting for the end (never one of the global
    // queue's own workers).
    Result run(Progress progress = {});
    // No further photograph is started; those being cut finish.
    void cancel();

    const Options& options() const { return options_; }
    // The image folder of the photograph at `index`.
    std::string folderAtIndex(std::size_t index) const;

private:
    explicit SlicingRun(Options options) : options_(std::move(options)) {}
    void prepare(Progress progress);
    Result coordinate(std::chrono::steady_clock::time_point begin);
    void cut(std::size_t index);
    Result result(double seconds) const;

    const Options options_;
    Progress progress_;
    mutable std::mutex lock_;   // guards the fields below
    int processed_ = 0;
    std::string failedPath_;
    bool folderUnwritable_ = false;
    bool cancelled_ = false;
};

} // namespace tonkara
