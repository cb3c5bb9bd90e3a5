#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Log.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

using Clock = std::chrono::steady_clock;

struct Timer::Impl {
    std::chrono::milliseconds interval{0};
    bool repeats = false;
    std::atomic<bool> valid{true};
    // Guarded by the loop's lock. `scheduled` tells whether `slot` is in the schedule.
    bool scheduled = false;
    std::multimap<Clock::time_point, std::shared_ptr<Timer>>::iterator slot;
    // Shared so that a call in progress keeps its captures alive while the timer is invalidated
    // (and released) from inside the callback. Guarded by the loop's lock.
    std::shared_ptr<const std::function<void(Timer&)>> fn;
};

namespace {

struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
};

struct Item {
    std::uint64_t seq;
    std::function<void()> fn;
    std::shared_ptr<Waiter> waiter; // set when the caller waits
};

// One loop per process: the main thread's. Its lock is never held while user code runs, so
// callables may queue work, schedule timers or run the loop themselves.
struct Loop {
    std::mutex mutex;
    std::condition_variable wake; // for runUntil sleeping on this thread
    std::deque<Item> queue;
    std::uint64_t nextSeq = 1;
    std::multimap<Clock::time_point, std::shared_ptr<Timer>> timers;
    std::shared_ptr<const std::function<void()>> wakeHandler;
};

Loop& loop() {
    static Loop* l = new Loop; // never destroyed: workers may still post while the process exits
    return *l;
}

std::atomic<std::thread::id> mainThreadId{};

void callWakeHandler() {
    std::shared_ptr<const std::function<void()>> handler;
    {
        std::lock_guard lock(loop().mutex);
        handler = loop().wakeHandler;
    }
    if (handler) (*handler)();
}

void runGuarded(const std::function<void()>& fn, const char* what) {
    try {
        fn();
    } catch (const std::exception& e) {
        logf("Exception in %s on the main thread: %s", what, e.what());
    } catch (...) {
        logf("Unknown exception in %s on the main thread", what);
    }
}

} // namespace

// Gives the loop's functions access to a timer's internals.
struct TimerAccess {
    using Impl = Timer::Impl;
    static Impl& impl(Timer& t) { return *t.impl_; }
    // Puts `timer` into the schedule at `due`. Caller holds the loop's lock.
    static void schedule(const std::shared_ptr<Timer>& timer, Impl& impl, Clock::time_point due) {
        if (impl.scheduled) loop().timers.erase(impl.slot);
        impl.slot = loop().timers.emplace(due, timer);
        impl.scheduled = true;
    }
    static std::shared_ptr<Timer> make() {
        std::shared_ptr<Timer> t(new Timer);
        t->impl_ = std::make_shared<Timer::Impl>();
        return t;
    }
    // Runs the callback of `timer`, which has been taken due by the loop (or fire()).
    static void call(Timer& timer) {
        std::shared_ptr<const std::function<void(Timer&)>> fn;
        {
            std::lock_guard lock(loop().mutex);
            fn = timer.impl_->fn;
        }
        if (!fn) return;
        try {
            (*fn)(timer);
        } catch (const std::exception& e) {
            logf("Exception in a timer on the main thread: %s", e.what());
        } catch (...) {
            log("Unknown exception in a timer on the main thread");
        }
    }
};

namespace MainThread {

void markCurrentThread() {
    std::thread::id none{};
    mainThreadId.compare_exchange_strong(none, std::this_thread::get_id());
}

bool isMainThread() { return mainThreadId.load() == std::this_thread::get_id(); }

void perform(std::function<void()> fn, bool wait) {
    if (!fn) return;
    if (wait && isMainThread()) {
        runGuarded(fn, "a performed call");
        return;
    }
    std::shared_ptr<Waiter> waiter = wait ? std::make_shared<Waiter>() : nullptr;
    {
        std::lock_guard lock(loop().mutex);
        loop().queue.push_back(Item{loop().nextSeq++, std::move(fn), waiter});
    }
    loop().wake.notify_all();
    callWakeHandler();
    if (waiter) {
        std::unique_lock lock(waiter->mutex);
        waiter->cv.wait(lock, [&] { return waiter->done; });
    }
}

} // namespace MainThread

namespace RunLoop {

int runOnce() {
    int ran = 0;
    std::uint64_t last;
    {
        std::lock_guard lock(loop().mutex);
        last = loop().nextSeq - 1;
    }
    // Queued work, one item at a time: a nested runOnce inside an item takes the next ones, so
    // the order of the queue is kept; items queued meanwhile wait for the next round.
    for (;;) {
        Item item;
        {
            std::lock_guard lock(loop().mutex);
            if (loop().queue.empty() || loop().queue.front().seq > last) break;
            item = std::move(loop().queue.front());
            loop().queue.pop_front();
        }
        runGuarded(item.fn, "a performed call");
        item.fn = nullptr; // captures go before the waiter is released
        if (item.waiter) {
            std::lock_guard lock(item.waiter->mutex);
            item.waiter->done = true;
            item.waiter->cv.notify_all();
        }
        ++ran;
    }

    // Timers due now, earliest first; each is looked up again since an earlier callback may have
    // invalidated or rescheduled it.
    const auto now = Clock::now();
    std::vector<std::shared_ptr<Timer>> due;
    {
        std::lock_guard lock(loop().mutex);
        for (auto it = loop().timers.begin(); it != loop().timers.end() && it->first <= now; ++it)
            due.push_back(it->second);
    }
    for (auto& timer : due) {
        auto& impl = TimerAccess::impl(*timer);
        {
            std::lock_guard lock(loop().mutex);
            if (!impl.scheduled || impl.slot->first > now) continue;
            if (impl.repeats) {
                // Missed ticks are skipped, not caught up.
                auto next = impl.slot->first + impl.interval;
                if (next <= now) {
                    auto missed = (now - impl.slot->first) / impl.interval;
                    next = impl.slot->first + impl.interval * (missed + 1);
                }
                TimerAccess::schedule(timer, impl, next);
            } else {
                loop().timers.erase(impl.slot);
                impl.scheduled = false;
            }
        }
        TimerAccess::call(*timer);
        if (!impl.repeats) timer->invalidate();
        ++ran;
    }
    return ran;
}

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The condition may change on another thread without anything being queued: look again at
    // least this often.
    constexpr auto poll = std::chrono::milliseconds(5);
    for (;;) {
        if (done()) return true;
        int ran = runOnce();
        if (done()) return true;
        auto now = Clock::now();
        if (now >= deadline) return false;
        if (ran > 0) continue;
        std::unique_lock lock(loop().mutex);
        auto until = std::min(deadline, now + poll);
        if (!loop().timers.empty()) until = std::min(until, loop().timers.begin()->first);
        loop().wake.wait_until(lock, until, [&] {
            return !loop().queue.empty() || (!loop().timers.empty() && loop().timers.begin()->first < until);
        });
    }
}

void runFor(std::chrono::milliseconds duration) {
    runUntil([] { return false; }, duration);
}

std::chrono::milliseconds timeUntilNextTimer() {
    std::lock_guard lock(loop().mutex);
    if (loop().timers.empty()) return std::chrono::milliseconds(-1);
    auto left = loop().timers.begin()->first - Clock::now();
    if (left <= Clock::duration::zero()) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

void setWakeHandler(std::function<void()> handler) {
    std::shared_ptr<const std::function<void()>> old;
    {
        std::lock_guard lock(loop().mutex);
        old = std::move(loop().wakeHandler);
        if (handler) loop().wakeHandler = std::make_shared<const std::function<void()>>(std::move(handler));
    }
}

} // namespace RunLoop

std::shared_ptr<Timer> Timer::scheduled(std::chrono::milliseconds interval, bool repeats,
                                        std::function<void(Timer&)> fn) {
    auto timer = TimerAccess::make();
    Impl& impl = *timer->impl_;
    if (interval < std::chrono::milliseconds(0)) interval = std::chrono::milliseconds(0);
    // A repeating timer of no interval would spin the loop.
    if (repeats && interval < std::chrono::milliseconds(1)) interval = std::chrono::milliseconds(1);
    impl.interval = interval;
    impl.repeats = repeats;
    impl.fn = std::make_shared<const std::function<void(Timer&)>>(std::move(fn));
    {
        std::lock_guard lock(loop().mutex);
        TimerAccess::schedule(timer, impl, Clock::now() + interval);
    }
    loop().wake.notify_all();
    callWakeHandler();
    return timer;
}

void Timer::invalidate() {
    // The schedule's reference and the callback are released outside the lock: either may be
    // the last owner of objects whose destructors use the loop.
    std::shared_ptr<Timer> scheduleRef;
    std::shared_ptr<const std::function<void(Timer&)>> fn;
    {
        std::lock_guard lock(loop().mutex);
        impl_->valid = false;
        if (impl_->scheduled) {
            scheduleRef = std::move(impl_->slot->second);
            loop().timers.erase(impl_->slot);
            impl_->scheduled = false;
        }
        fn = std::move(impl_->fn);
    }
}

bool Timer::isValid() const { return impl_->valid.load(); }

void Timer::fire() {
    if (!isValid()) return;
    auto self = shared_from_this(); // the callback may drop the last other owner
    TimerAccess::call(*this);
    if (!impl_->repeats) invalidate();
}

// Only reached once the schedule has let go (it holds a reference while scheduled).
Timer::~Timer() = default;

void performAfterDelay(std::chrono::milliseconds delay, std::function<void()> fn) {
    Timer::scheduled(delay, false, [fn = std::move(fn)](Timer&) { fn(); });
}

} // namespace platform
