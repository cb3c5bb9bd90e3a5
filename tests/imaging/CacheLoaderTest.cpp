// The background pre-renderer with a hand-stepped clock: queueing, the 0.2 s gathering of requests,
// pause and restart around a render in progress, withdrawal, and runs that end while stores arrive.
#include "app/classes/imaging/ImageSlicerCacheLoader.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "ImagingTestSupport.h"

#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tonkara {
namespace {

using namespace std::chrono_literals;

// Delayed calls that run only when the test steps time; always on the main (test) thread.
class ManualClock final : public CacheLoaderClock {
public:
    // Cancelling just sets a flag. The entry stays in the clock's list until the next advance
    // drops it, and pendingCount passes over it meanwhile.
    struct Call final : Scheduled {
        std::chrono::milliseconds due;
        std::function<void()> fn;
        std::atomic<bool> cancelled{false};
        void cancel() override { cancelled.store(true); }
    };
    std::shared_ptr<Scheduled> schedule(std::chrono::milliseconds delay, std::function<void()> fn) override {
        auto call = std::make_shared<Call>();
        call->due = now_ + delay;
        call->fn = std::move(fn);
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        return call;
    }
    // Due calls are moved out of the list under the lock and run after it is released, because a
    // call may schedule another one and the mutex is not recursive. A call scheduled that way
    // waits for a later advance, even with no delay.
    void advance(std::chrono::milliseconds step) {
        now_ += step;
        std::vector<std::shared_ptr<Call>> due;
        {
            std::lock_guard lock(mutex_);
            for (auto it = calls_.begin(); it != calls_.end();) {
                if ((*it)->cancelled.load()) it = calls_.erase(it);
                else if ((*it)->due <= now_) due.push_back(*it), it = calls_.erase(it);
                else ++it;
            }
        }
        // The flag is tested again here since one call of the batch may have cancelled a later
        // one.
        for (auto& call : due)
            if (!call->cancelled.load()) call->fn();
    }
    int pendingCount() {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (auto& call : calls_) n += call->cancelled.load() ? 0 : 1;
        return n;
    }
private:
    std::mutex mutex_;
    std::chrono::milliseconds now_{0};
    std::vector<std::shared_ptr<Call>> calls_;
};

// A store whose display render records its calls and, when held, waits until released or aborted.
class FakeStore : public ImageSlicer {
public:
    // The size is recorded before the wait, so a test can see that a render has begun while it is
    // still held. The abort flag is not guarded by this mutex, and setting it does not wake the
    // wait; poke does that.
    std::shared_ptr<platform::BitmapImageRep> fullImageRepForSize(platform::Size size) override {
        std::unique_lock lock(mutex_);
        sizes_.push_back(size);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_ || abortImageRepCalculation(); });
        return platform::BitmapImageRep::make(static_cast<int>(size.width), static_cast<int>(size.height), 3, 8);
    }
    // Takes effect for a render that has not yet passed its wait, so tests call it before the
    // store is queued.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Wakes a held render so that it sees the abort flag.
    void poke() {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    bool entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    std::vector<platform::Size> sizes() {
        std::lock_guard lock(mutex_);
        return sizes_;
    }
    bool cached() const { return objectForKey("Cached").toBool(false); }
    // Tells a key that was never written from one written as false, which cached() reports alike.
    bool hasCachedKey() const { return !objectForKey("Cached").isNull(); }
private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false, entered_ = false;
    std::vector<platform::Size> sizes_;
};

// The counters are plain integers because the callbacks are expected on the main thread, where the
// tests read them. The flag is only ever or-ed, so a single call from another thread stays on
// record until the fixture's destructor checks it.
struct Recorder final : ImageSlicerCacheLoaderDelegate {
    int started = 0, finished = 0;
    bool offMainThread = false;
    std::function<void()> onFinish;
    void loaderWillStart() override {
        offMainThread |= !platform::MainThread::isMainThread();
        ++started;
    }
    void loaderDidFinish() override {
        offMainThread |= !platform::MainThread::isMainThread();
        ++finished;
        // Runs after the count has gone up, so the hook can tell by `finished` which run is
        // ending.
        if (onFinish) onFinish();
    }
};

class CacheLoaderTest : public ::testing::Test {
protected:
    CacheLoaderTest() : clock(std::make_shared<ManualClock>()), loader(std::make_unique<ImageSlicerCacheLoader>(clock)) {
        loader->setCacheLoaderDelegate(&recorder);
        loader->setAdjustedImageSize({320, 200});
    }
    ~CacheLoaderTest() override {
        // The loader goes first, while the recorder it points to still exists, and the thread
        // check then covers the whole life of the loader.
        loader.reset();
        EXPECT_FALSE(recorder.offMainThread);
    }
    static std::shared_ptr<FakeStore> store() { return ImageSlicer::make<FakeStore>(); }
    // Keeps the main run loop turning while it waits, so that work posted to the main thread can
    // arrive. The 5 seconds are real time, independent of the manual clock.
    bool runUntil(const std::function<bool()>& done) { return platform::RunLoop::runUntil(done, 5000ms); }
    // Queues `held` (whose render waits until released) and `next`, and starts the run: true once
    // the held render is in progress.
    bool runHeldOn(const std::shared_ptr<FakeStore>& held, const std::shared_ptr<FakeStore>& next) {
        held->hold();
        loader->addImageSlicer(held);
        loader->addImageSlicer(next);
        clock->advance(ImageSlicerCacheLoader::launchDelay);
        return runUntil([&] { return held->entered(); });
    }
    // Both conditions are needed, since loaderDidFinish arrives while the run is still winding up.
    // The number is a total since the loader was made, so a second wait passes 2.
    bool finishedRuns(int n) {
        return runUntil([&] { return recorder.finished >= n && !loader->loaderIsRunning(); });
    }

    std::shared_ptr<ManualClock> clock;
    Recorder recorder;
    std::unique_ptr<ImageSlicerCacheLoader> loader;
};

TEST_F(CacheLoaderTest, RequestsWithinTheDelayGatherIntoOneRun) {
    auto a = store(), b = store();
    loader->addImageSlicer(a);
    // The same store a second time must not lengthen the queue.
    loader->addImageSlicer(a);
    EXPECT_EQ(loader->queuedImageSlicers().size(), 1u);
    // The loader already counts as running while its launch is merely scheduled.
    EXPECT_TRUE(loader->loaderIsRunning());

    clock->advance(100ms);
    loader->addImageSlicer(b);
    EXPECT_EQ(clock->pendingCount(), 1);
    // This makes 199 ms since the first request, one short of the launch. Had the second store
    // restarted the delay, the launch would be due at 300 ms and the final step to 200 would start
    // nothing.
    clock->advance(99ms);
    // Real time passes here so that a run started too early would have a chance to show itself.
    platform::RunLoop::runFor(20ms);
    EXPECT_EQ(recorder.started, 0);
    EXPECT_FALSE(a->entered());

    clock->advance(1ms);
    ASSERT_TRUE(finishedRuns(1));
    EXPECT_EQ(recorder.started, 1);
    EXPECT_EQ(recorder.finished, 1);
    ASSERT_EQ(a->sizes().size(), 1u);
    EXPECT_EQ(a->sizes()[0], (platform::Size{320, 200}));
    EXPECT_EQ(b->sizes().size(), 1u);
    EXPECT_TRUE(a->cached() && b->cached());
    EXPECT_TRUE(loader->queuedImageSlicers().empty());
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(CacheLoaderTest, NothingRunsWhilePausedUntilRestart) {
    auto a = store();
    loader->pause();
    loader->addImageSlicer(a);
    EXPECT_EQ(loader->queuedImageSlicers().size(), 1u);
    EXPECT_FALSE(loader->loaderIsRunning());
    // Far beyond the launch delay, so a launch scheduled in spite of the pause would come due
    // here.
    clock->advance(1000ms);
    platform::RunLoop::runFor(20ms);
    EXPECT_EQ(recorder.started, 0);

    loader->restart();
    EXPECT_FALSE(loader->isPaused());
    // A restart schedules a launch with the usual delay instead of rendering at once, hence this
    // step.
    clock->advance(200ms);
    ASSERT_TRUE(finishedRuns(1));
    EXPECT_TRUE(a->cached());
}

TEST_F(CacheLoaderTest, PauseDuringARenderLetsItFinishAndKeepsTheRest) {
    auto a = store(), b = store();
    ASSERT_TRUE(runHeldOn(a, b));

    // A restart of a loader that is not paused changes nothing.
    loader->restart();
    // The first launch call was used up when the run began, so a count above 0 would mean that the
    // restart had scheduled a second one.
    EXPECT_EQ(clock->pendingCount(), 0);

    // The pause has to come before the release; the other way round, the run could take the second
    // store first.
    loader->pause();
    a->release();
    ASSERT_TRUE(finishedRuns(1));
    EXPECT_TRUE(a->cached());
    EXPECT_TRUE(b->sizes().empty());
    EXPECT_FALSE(b->cached());
    auto queued = loader->queuedImageSlicers();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], b);
    EXPECT_EQ(recorder.started, 1);

    loader->restart();
    clock->advance(200ms);
    ASSERT_TRUE(finishedRuns(2));
    EXPECT_TRUE(b->cached());
    // The finished store had left the queue, so the second run does not render it again.
    EXPECT_EQ(a->sizes().size(), 1u);
}

TEST_F(CacheLoaderTest, RestartWhilePausedRunIsEndingGoesOn) {
    auto a = store(), b = store();
    ASSERT_TRUE(runHeldOn(a, b));
    loader->pause();
    loader->restart();  // before the run has seen the pause
    a->release();
    ASSERT_TRUE(finishedRuns(1));
    EXPECT_TRUE(a->cached() && b->cached());
    // One start shows that the same run carried on to the second store, with no launch in between.
    EXPECT_EQ(recorder.started, 1);
}

TEST_F(CacheLoaderTest, AWithdrawnStoreIsNotMarkedCached) {
    auto a = store(), b = store(), c = store();
    a->hold();
    loader->addImageSlicer(a);
    loader->addImageSlicer(b);
    loader->addImageSlicer(c);
    loader->removeSlicer(b);  // queued only: it simply leaves the queue
    // Withdrawal raises the abort flag just for a store being rendered. Raising it here would
    // spoil a later render of the same store.
    EXPECT_FALSE(b->abortImageRepCalculation());
    clock->advance(200ms);
    ASSERT_TRUE(runUntil([&] { return a->entered(); }));

    loader->removeSlicer(a);
    EXPECT_TRUE(a->abortImageRepCalculation());
    // The held render sleeps on its condition variable and would not notice the flag by itself.
    a->poke();
    ASSERT_TRUE(finishedRuns(1));
    // The run writes the key even for an aborted render, with false as its value.
    EXPECT_TRUE(a->hasCachedKey());
    EXPECT_FALSE(a->cached());
    EXPECT_TRUE(b->sizes().empty());
    EXPECT_TRUE(c->cached());
}

TEST_F(CacheLoaderTest, StoresQueuedWhileARunEndsAreRendered) {
    auto a = store(), late = store();
    // Queued from inside loaderDidFinish: the run has found the queue empty but not yet ended.
    recorder.onFinish = [&] {
        // The test for the first run stops the second one from queueing the store again and so
        // going on without end.
        if (recorder.finished == 1) loader->addImageSlicer(late);
    };
    loader->addImageSlicer(a);
    clock->advance(200ms);
    // The clock is not stepped again, so the second run has to follow without a new launch delay.
    ASSERT_TRUE(finishedRuns(2));
    EXPECT_TRUE(late->cached());
    EXPECT_EQ(recorder.started, 2);
    EXPECT_FALSE(loader->loaderIsRunning());
}

TEST_F(CacheLoaderTest, DestroyingTheLoaderNeverWaitsForItsRun) {
    auto a = store(), b = store();
    ASSERT_TRUE(runHeldOn(a, b));
    const int started = recorder.started;

    const auto before = std::chrono::steady_clock::now();
    loader.reset();
    // The first store is still held at this point, so a destructor that joined the run would block
    // here for good.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    a->release();
    // The run ends without telling anyone and without taking the next store.
    platform::RunLoop::runFor(100ms);
    EXPECT_EQ(recorder.started, started);
    EXPECT_EQ(recorder.finished, 0);
    EXPECT_TRUE(b->sizes().empty());
    // The count falls to the test's own reference once the run has let go of the store, which
    // shows that the abandoned run really ended.
    EXPECT_TRUE(runUntil([&] { return a.use_count() == 1; }));
}

TEST_F(CacheLoaderTest, RendersARealProjectionIntoSlotZero) {
    test::TempFolder tmp;
    auto picture = test::makePicture(300, 200, [](int x, int y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(20 + x % 200), static_cast<std::uint8_t>(30 + y),
                                           90};
    });
    const std::string folder = tmp.sub("01");
    test::writeImageFolder(*picture, folder);
    auto projection = ImageSlicerProjection::imageSlicerAtPath(folder);
    ASSERT_TRUE(projection->hasDescription());
    loader->setAdjustedImageSize({150, 150});
    loader->addImageSlicer(projection);
    clock->advance(200ms);
    ASSERT_TRUE(finishedRuns(1));
    EXPECT_TRUE(projection->objectForKey("Cached").toBool());
    EXPECT_FALSE(projection->needsRefreshForType(0));
    // The slot answers the same bitmap without rendering again.
    projection->lock();
    auto first = projection->fullImageRepForSizeWithType({150, 150}, 0);
    auto second = projection->fullImageRepForSizeWithType({150, 150}, 0);
    projection->unlock();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    // The requested square is a bound, not the result: 300 by 200 is halved to fit 150 wide, which
    // leaves 100 high.
    EXPECT_EQ(first->pixelsWide(), 150);
    EXPECT_EQ(first->pixelsHigh(), 100);
}

} // namespace
} // namespace tonkara
