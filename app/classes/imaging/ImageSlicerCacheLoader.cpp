// The background pre-renderer. Everything a run needs lives in a shared state that the run keeps
// alive, so that destroying the loader (on the main thread) never waits for a run that may itself be
// waiting for the main thread. The running flag is set and cleared only under the queue lock, and
// a run looks at the queue once more after its end has been told, so a store queued while a run is
// ending is never left behind.
#include "app/classes/imaging/ImageSlicerCacheLoader.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>

namespace tonkara {

namespace {

class TimerCall final : public CacheLoaderClock::Scheduled {
public:
    explicit TimerCall(std::shared_ptr<platform::Timer> timer) : timer_(std::move(timer)) {}
    void cancel() override { timer_->invalidate(); }
private:
    std::shared_ptr<platform::Timer> timer_;
};

class MainRunLoopClock final : public CacheLoaderClock {
public:
    std::shared_ptr<Scheduled> schedule(std::chrono::milliseconds delay, std::function<void()> fn) override {
        return std::make_shared<TimerCall>(
            platform::Timer::scheduled(delay, false, [fn = std::move(fn)](platform::Timer&) { fn(); }));
    }
};

// The store's image lock, released however the render ends.
class ImageLock {
public:
    explicit ImageLock(ImageSlicer& store) : store_(store) { store_.lock(); }
    ~ImageLock() { store_.unlock(); }
    ImageLock(const ImageLock&) = delete;
    ImageLock& operator=(const ImageLock&) = delete;
private:
    ImageSlicer& store_;
};

std::string folderName(const ImageSlicer& store) {
    return std::filesystem::path(store.slicesPath()).filename().string();
}

} // namespace

std::shared_ptr<CacheLoaderClock> CacheLoaderClock::mainRunLoop() { return std::make_shared<MainRunLoopClock>(); }

struct ImageSlicerCacheLoader::State {
    mutable std::mutex fifoLock;   // guards everything below but displayLogs
    std::deque<std::shared_ptr<ImageSlicer>> fifo;
    bool loaderIsRunning = false;  // a run is scheduled or in progress
    bool runActive = false;        // a run is in progress
    bool isPaused = false;
    bool closed = false;           // the loader is gone: runs end, nothing is told
    ImageSlicerCacheLoaderDelegate* delegate = nullptr;
    platform::Size adjustedImageSize{};
    std::shared_ptr<CacheLoaderClock> clock;
    std::shared_ptr<CacheLoaderClock::Scheduled> pending;
    const ImageSlicer* current = nullptr;  // the store being rendered
    bool currentWithdrawn = false;
    std::atomic<bool> displayLogs{false};

    void log(const std::string& line) const {
        if (displayLogs.load()) platform::log(line);
    }

    // The next store of a run: nullptr when paused, emptied or closed. Under the lock with the
    // bookkeeping of the render that follows.
    std::shared_ptr<ImageSlicer> takeForRun(platform::Size& size) {
        log("CacheLoader: nextImageSlicerWithSize");
        std::lock_guard lock(fifoLock);
        if (closed || isPaused || fifo.empty()) return nullptr;
        auto store = std::move(fifo.front());
        fifo.pop_front();
        current = store.get();
        currentWithdrawn = false;
        size = adjustedImageSize;
        return store;
    }

    // Performs one delegate call on the main thread and waits for it; the delegate is read there,
    // where it is also set and cleared.
    static void tell(const std::shared_ptr<State>& s, void (ImageSlicerCacheLoaderDelegate::*call)()) {
        {
            std::lock_guard lock(s->fifoLock);
            if (!s->delegate) return;
        }
        platform::MainThread::perform(
            [s, call] {
                ImageSlicerCacheLoaderDelegate* delegate;
                {
                    std::lock_guard lock(s->fifoLock);
                    delegate = s->delegate;
                }
                if (delegate) (delegate->*call)();
            },
            true);
    }

    static void render(State& s, const std::shared_ptr<ImageSlicer>& store, platform::Size size) {
        s.log("Loading cache: " + folderName(*store));
        bool rendered = false;
        try {
            ImageLock imageLock(*store);
            rendered = store->fullImageRepForSizeWithType(size, 0) != nullptr;
        } catch (const std::exception& e) {
            platform::log("Cache loader: the render of " + folderName(*store) + " failed: " + e.what());
        }
        bool withdrawn;
        {
            std::lock_guard lock(s.fifoLock);
            withdrawn = s.currentWithdrawn;
            s.current = nullptr;
        }
        // A render stopped by a withdrawal left a partial slot: it does not count as cached.
        const bool cached = rendered && !withdrawn && !store->abortImageRepCalculation();
        store->setObjectForKey(cached, "Cached");
    }

    static void run(const std::shared_ptr<State>& s) {
        for (;;) {
            s->log("______loaderThread start______");
            tell(s, &ImageSlicerCacheLoaderDelegate::loaderWillStart);
            int count = 0;
            platform::Size size;
            while (auto store = s->takeForRun(size)) {
                render(*s, store, size);
                ++count;
            }
            s->log("______loaderThread end (" + std::to_string(count) + ")______");
            tell(s, &ImageSlicerCacheLoaderDelegate::loaderDidFinish);
            std::lock_guard lock(s->fifoLock);
            // Stores queued while the end was being told found the flag still set: take them now.
            if (s->closed || s->isPaused || s->fifo.empty()) {
                s->loaderIsRunning = false;
                s->runActive = false;
                return;
            }
        }
    }

    static void launch(const std::shared_ptr<State>& s) {
        s->log("CacheLoader: launch");
        {
            std::lock_guard lock(s->fifoLock);
            if (s->pending) s->pending->cancel();
            s->pending.reset();
            if (s->closed || s->runActive) return;
            s->runActive = true;
            s->loaderIsRunning = true;
        }
        platform::dispatch::Queue::global(platform::dispatch::Priority::High).async([s] { run(s); });
    }
};

ImageSlicerCacheLoader::ImageSlicerCacheLoader(std::shared_ptr<CacheLoaderClock> clock)
    : state_(std::make_shared<State>()) {
    state_->clock = clock ? std::move(clock) : CacheLoaderClock::mainRunLoop();
}

ImageSlicerCacheLoader::~ImageSlicerCacheLoader() {
    std::shared_ptr<CacheLoaderClock::Scheduled> pending;
    std::deque<std::shared_ptr<ImageSlicer>> queued;
    {
        std::lock_guard lock(state_->fifoLock);
        state_->closed = true;
        state_->delegate = nullptr;
        pending = std::move(state_->pending);
        queued.swap(state_->fifo);
    }
    // Released outside the lock: the last reference to a store may go with them.
    if (pending) pending->cancel();
}

void ImageSlicerCacheLoader::scheduleLaunchLocked() {
    if (state_->pending) state_->pending->cancel();
    std::weak_ptr<State> weak = state_;
    state_->pending = state_->clock->schedule(launchDelay, [weak] {
        if (auto s = weak.lock()) State::launch(s);
    });
}

void ImageSlicerCacheLoader::setAdjustedImageSize(platform::Size size) {
    std::lock_guard lock(state_->fifoLock);
    state_->adjustedImageSize = size;
}

platform::Size ImageSlicerCacheLoader::adjustedImageSize() const {
    std::lock_guard lock(state_->fifoLock);
    return state_->adjustedImageSize;
}

void ImageSlicerCacheLoader::addImageSlicer(const std::shared_ptr<ImageSlicer>& store) {
    if (!store) return;
    state_->log("CacheLoader: addImageSlicer");
    std::lock_guard lock(state_->fifoLock);
    auto& fifo = state_->fifo;
    if (std::find(fifo.begin(), fifo.end(), store) == fifo.end()) fifo.push_back(store);
    if (!state_->loaderIsRunning && !state_->isPaused) {
        state_->loaderIsRunning = true;
        scheduleLaunchLocked();
    }
}

void ImageSlicerCacheLoader::removeSlicer(const std::shared_ptr<ImageSlicer>& store) {
    if (!store) return;
    state_->log("CacheLoader: removeSlicer");
    std::shared_ptr<ImageSlicer> dropped;  // released after the lock
    std::lock_guard lock(state_->fifoLock);
    // Only the loader's own render is stopped: another client may be rendering the same store.
    if (state_->current == store.get()) {
        state_->currentWithdrawn = true;
        store->setAbortImageRepCalculation(true);
    }
    auto& fifo = state_->fifo;
    auto it = std::find(fifo.begin(), fifo.end(), store);
    if (it != fifo.end()) {
        dropped = std::move(*it);
        fifo.erase(it);
    }
}

void ImageSlicerCacheLoader::clean() {
    state_->log("CacheLoader: clean");
    std::deque<std::shared_ptr<ImageSlicer>> queued;
    std::lock_guard lock(state_->fifoLock);
    queued.swap(state_->fifo);
}

void ImageSlicerCacheLoader::pause() {
    state_->log("CacheLoader: pause");
    std::lock_guard lock(state_->fifoLock);
    state_->isPaused = true;
}

void ImageSlicerCacheLoader::restart() {
    state_->log("CacheLoader: restart");
    std::lock_guard lock(state_->fifoLock);
    if (!state_->isPaused) return;
    state_->isPaused = false;
    // A run still finishing its last render sees the cleared flag and goes on with the queue.
    if (state_->loaderIsRunning) return;
    state_->loaderIsRunning = true;
    scheduleLaunchLocked();
}

void ImageSlicerCacheLoader::launch() { State::launch(state_); }

std::shared_ptr<ImageSlicer> ImageSlicerCacheLoader::nextImageSlicerWithSize(platform::Size* size) {
    state_->log("CacheLoader: nextImageSlicerWithSize");
    std::lock_guard lock(state_->fifoLock);
    if (size) *size = state_->adjustedImageSize;
    if (state_->fifo.empty()) return nullptr;
    auto store = std::move(state_->fifo.front());
    state_->fifo.pop_front();
    return store;
}

bool ImageSlicerCacheLoader::isPaused() const {
    std::lock_guard lock(state_->fifoLock);
    return state_->isPaused;
}

bool ImageSlicerCacheLoader::loaderIsRunning() const {
    std::lock_guard lock(state_->fifoLock);
    return state_->loaderIsRunning;
}

std::vector<std::shared_ptr<ImageSlicer>> ImageSlicerCacheLoader::queuedImageSlicers() const {
    std::lock_guard lock(state_->fifoLock);
    return {state_->fifo.begin(), state_->fifo.end()};
}

void ImageSlicerCacheLoader::setCacheLoaderDelegate(ImageSlicerCacheLoaderDelegate* delegate) {
    std::lock_guard lock(state_->fifoLock);
    state_->delegate = delegate;
}

ImageSlicerCacheLoaderDelegate* ImageSlicerCacheLoader::cacheLoaderDelegate() const {
    std::lock_guard lock(state_->fifoLock);
    return state_->delegate;
}

void ImageSlicerCacheLoader::setDisplayLogs(bool on) { state_->displayLogs.store(on); }

bool ImageSlicerCacheLoader::displayLogs() const { return state_->displayLogs.load(); }

} // namespace tonkara
