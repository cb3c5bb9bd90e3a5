#pragma once
// Pre-renders, in the background, the image stores the user is about to look at: a first-in
// first-out queue of stores rendered one after another into their output slot 0 at the display
// size, each marked "Cached" in its user dictionary, with start and end of every run told to a
// delegate on the main thread. Requests that arrive close together are gathered for 0.2 s first.
#include "app/classes/imaging/ImageSlicer.h"

#include "platform/graphics/Geometry.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tonkara {

// Receiver of the loader's runs. Both calls come on the main thread while the run waits for them,
// so they must not wait for the loader.
class ImageSlicerCacheLoaderDelegate {
public:
    virtual ~ImageSlicerCacheLoaderDelegate() = default;
    virtual void loaderWillStart() = 0;   // once per run, before the first store is taken
    virtual void loaderDidFinish() = 0;   // once per run, after its last store
};

// Where the loader's delayed launches come from: the main run loop's timers in the program, a clock
// the test steps by hand in the tests.
class CacheLoaderClock {
public:
    // A pending call; cancel() is idempotent and may come from any thread.
    class Scheduled {
    public:
        virtual ~Scheduled() = default;
        virtual void cancel() = 0;
    };
    virtual ~CacheLoaderClock() = default;
    // Calls `fn` once on the main thread after `delay`, unless cancelled first.
    virtual std::shared_ptr<Scheduled> schedule(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // The main run loop's timers.
    static std::shared_ptr<CacheLoaderClock> mainRunLoop();
};

class ImageSlicerCacheLoader {
public:
    // The delay that gathers requests into one run.
    static constexpr std::chrono::milliseconds launchDelay{200};

    // Not paused, not running, empty queue; delayed launches come from `clock` (the main run loop's
    // timers when null).
    explicit ImageSlicerCacheLoader(std::shared_ptr<CacheLoaderClock> clock = nullptr);
    // Never waits for a run in progress: the run keeps what it needs alive, stops before its next
    // store and tells no delegate any more.
    ~ImageSlicerCacheLoader();
    ImageSlicerCacheLoader(const ImageSlicerCacheLoader&) = delete;
    ImageSlicerCacheLoader& operator=(const ImageSlicerCacheLoader&) = delete;

    // The size (points) the stores are rendered at: the main view's fitted image size.
    void setAdjustedImageSize(platform::Size size);
    platform::Size adjustedImageSize() const;

    // Queues the store (once: a queued store is not queued again; the queue holds a reference) and,
    // when nothing is scheduled or running and the loader is not paused, schedules a run 0.2 s on.
    void addImageSlicer(const std::shared_ptr<ImageSlicer>& store);
    // Withdraws the store: a render of it in progress is asked to stop early (without waiting) and
    // the store is not marked "Cached"; it leaves the queue.
    void removeSlicer(const std::shared_ptr<ImageSlicer>& store);
    // Empties the queue.
    void clean();
    // A run in progress stops before its next store; nothing new starts until restart().
    void pause();
    // Clears the pause. A run still in progress goes on with the queue; otherwise a run is scheduled
    // 0.2 s on (also with an empty queue, as a run that finds nothing ends at once).
    void restart();
    // Starts a run on the high-priority queue now; nothing when a run is already in progress.
    void launch();
    // Removes and answers the oldest queued store (nullptr when the queue is empty) and writes the
    // render size through `size` when given.
    std::shared_ptr<ImageSlicer> nextImageSlicerWithSize(platform::Size* size);

    bool isPaused() const;
    // A run is scheduled or in progress.
    bool loaderIsRunning() const;
    // The queued stores, oldest first.
    std::vector<std::shared_ptr<ImageSlicer>> queuedImageSlicers() const;

    // Not owned; cleared by the destructor.
    void setCacheLoaderDelegate(ImageSlicerCacheLoaderDelegate* delegate);
    ImageSlicerCacheLoaderDelegate* cacheLoaderDelegate() const;
    void setDisplayLogs(bool on);
    bool displayLogs() const;

private:
    struct State;
    void scheduleLaunchLocked();
    std::shared_ptr<State> state_;
};

} // namespace tonkara
