#pragma once
// The main thread's queue and run loop. The program's main thread is the thread that first calls
// MainThread::markCurrentThread() (program start does it before anything else; a test fixture
// does it too). Work performed "on the main thread" is queued here and run by whoever drives the
// loop: the Qt event loop through its adapter in the program, RunLoop::runUntil in headless tests.
#include <chrono>
#include <functional>
#include <memory>

namespace platform {

namespace MainThread {
void markCurrentThread();
bool isMainThread();
// Queues `fn` for the main thread. When `wait` is true the caller blocks until it has run; called
// on the main thread with `wait`, it runs at once. Exceptions escaping `fn` are logged, not passed on.
void perform(std::function<void()> fn, bool wait);
inline void performAndWait(std::function<void()> fn) { perform(std::move(fn), true); }
inline void async(std::function<void()> fn) { perform(std::move(fn), false); }
}

class Timer;

namespace RunLoop {
// Runs queued work and due timers on the calling (main) thread.
// runOnce: everything queued now and every timer due now; answers how many items ran.
int runOnce();
// Runs until `done()` answers true or `timeout` passes (answers done()). Sleeps between items.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Runs for the given duration.
void runFor(std::chrono::milliseconds duration);
// Time until the next timer is due (nullopt-like: a negative value when no timer is scheduled).
std::chrono::milliseconds timeUntilNextTimer();
// Called (from any thread) whenever work is queued or a timer is scheduled, so that an outer
// event loop (Qt) can wake up and call runOnce(). One handler at a time; nullptr removes it.
void setWakeHandler(std::function<void()> handler);
}

// A timer on the main run loop. Fires `fn` after `interval` and, when repeating, every `interval`
// after that until invalidated. Safe to invalidate from inside its own callback.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    static std::shared_ptr<Timer> scheduled(std::chrono::milliseconds interval, bool repeats,
                                            std::function<void(Timer&)> fn);
    void invalidate();
    bool isValid() const;
    void fire(); // runs the callback now (as NSTimer's fire), keeping the schedule
    ~Timer();
private:
    Timer() = default;
    struct Impl;
    std::shared_ptr<Impl> impl_;
    friend struct TimerAccess;
};

// "Perform after a delay" on the main loop (the 0.5 s chaining of long operations).
void performAfterDelay(std::chrono::milliseconds delay, std::function<void()> fn);

} // namespace platform
