/*
 * Exercises the main-thread run loop from both sides: worker threads hand calls over with
 * performAndWait or async, and the test body, which is itself on the main thread, serves them by
 * pumping the loop. A call from a worker does not run until the body pumps, so a thread that waits
 * for its call may be joined only after pumping. Queue and timers outlive a single test, which is
 * why the tests invalidate their repeating timers and run the queue empty. The last test leaves
 * the pumping to Qt's event loop.
 */
#include "platform/foundation/Log.h"
#include "platform/foundation/QtRunLoop.h"
#include "platform/foundation/RunLoop.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::RunLoop::runUntil;
namespace MainThread = platform::MainThread;

namespace {
// Leaves no work or timers behind for the next test.
void drainLoop() {
    // A zero duration still serves what is queued by now; the exceptions test needs this to have
    // its async call run before it looks at the log.
    platform::RunLoop::runFor(0ms);
}
} // namespace

TEST(RunLoop, WorkerWaitsUntilTheMainThreadHasRunItsCall) {
    ASSERT_TRUE(MainThread::isMainThread());
    std::atomic<bool> ranOnMain{false}, workerDone{false};
    // A plain int is enough: the worker reads it only after performAndWait has returned, when the
    // main thread has finished writing it.
    int value = 0;
    std::thread worker([&] {
        EXPECT_FALSE(MainThread::isMainThread());
        MainThread::performAndWait([&] {
            ranOnMain = MainThread::isMainThread();
            value = 42;
        });
        EXPECT_EQ(value, 42); // the wait covers the call
        workerDone = true;
    });
    // Pumping has to come before the join, because the worker is blocked until this thread serves
    // its call.
    EXPECT_TRUE(runUntil([&] { return workerDone.load(); }, 5s));
    worker.join();
    EXPECT_TRUE(ranOnMain);

    // On the main thread the call runs at once, nothing is queued.
    bool inline_ = false;
    MainThread::performAndWait([&] { inline_ = true; });
    EXPECT_TRUE(inline_);
    EXPECT_EQ(platform::RunLoop::runOnce(), 0);
}

TEST(RunLoop, ExceptionsAreLoggedAndReleaseTheWaiter) {
    platform::LogCapture capture;
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        // workerDone is set only if performAndWait returns normally. Passing the exception on to
        // the worker would end the process, as nothing catches it in the thread function.
        MainThread::performAndWait([] { throw std::runtime_error("broken callback"); });
        workerDone = true;
    });
    EXPECT_TRUE(runUntil([&] { return workerDone.load(); }, 5s));
    worker.join();
    // An int has no what() text, so the log can show just the generic wording checked below.
    MainThread::async([] { throw 3; });
    drainLoop();
    EXPECT_TRUE(capture.contains("broken callback"));
    EXPECT_TRUE(capture.contains("Unknown exception"));
}

TEST(RunLoop, NestedRunsFromAPerformedCallDoNotDeadlock) {
    // A main-thread call that itself runs the loop until a second worker's call has been served,
    // while the first worker still waits: the pattern of a callback that waits for more results.
    std::atomic<bool> firstDone{false}, secondServed{false};
    // Needs no lock: 1 and 3 are pushed by the outer call and 2 by the call served while the outer
    // one pumps, all on the main thread.
    std::vector<int> order;
    std::thread first([&] {
        MainThread::performAndWait([&] {
            order.push_back(1);
            std::thread second([&] { MainThread::performAndWait([&] { order.push_back(2); secondServed = true; }); });
            EXPECT_TRUE(runUntil([&] { return secondServed.load(); }, 5s));
            second.join();
            order.push_back(3);
        });
        firstDone = true;
    });
    EXPECT_TRUE(runUntil([&] { return firstDone.load(); }, 10s));
    first.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoop, QueuedWorkRunsInOrder) {
    std::vector<int> order;
    std::thread worker([&] {
        // i is copied into each call because the loop has moved on by the time the main thread
        // runs it.
        for (int i = 0; i < 100; ++i) MainThread::async([&order, i] { order.push_back(i); });
    });
    // Joining first works here, as async does not wait for the main thread.
    worker.join();
    EXPECT_TRUE(runUntil([&] { return order.size() == 100; }, 5s));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(order[size_t(i)], i);
}

TEST(RunLoop, RepeatingTimerFiredAtOnceAndInvalidatedInsideItsCallback) {
    // The stop pattern: a repeating 0.1 s timer, fired once at once, whose callback finally
    // invalidates it and drops the only other reference to it.
    int ticks = 0;
    std::shared_ptr<platform::Timer> held = platform::Timer::scheduled(100ms, true, [&](platform::Timer& t) {
        if (++ticks == 3) {
            t.invalidate();
            EXPECT_FALSE(t.isValid());
            // From here the run loop must keep the timer alive by itself until this callback
            // returns.
            held.reset();
        }
    });
    std::weak_ptr<platform::Timer> watch = held;
    held->fire();
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(watch.lock()->isValid()); // fire keeps the schedule

    EXPECT_TRUE(runUntil([&] { return ticks >= 3; }, 5s));
    // Leaves room for three more periods, so a timer that went on after invalidate would push
    // ticks past 3.
    platform::RunLoop::runFor(350ms);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(watch.expired());
    // A negative time means that no timer is pending, so a timer left behind by an earlier test
    // would fail this too.
    EXPECT_LT(platform::RunLoop::timeUntilNextTimer().count(), 0);
}

TEST(RunLoop, OneShotTimersAndDelayedCallsFireOnceInDeadlineOrder) {
    std::vector<std::string> fired;
    platform::performAfterDelay(60ms, [&] { fired.push_back("late"); });
    platform::performAfterDelay(10ms, [&] { fired.push_back("early"); });
    auto t = platform::Timer::scheduled(30ms, false, [&](platform::Timer&) { fired.push_back("timer"); });
    auto cancelled = platform::Timer::scheduled(20ms, false, [&](platform::Timer&) { fired.push_back("cancelled"); });
    cancelled->invalidate();
    // The 10 ms call is the nearest deadline although the 60 ms one was created first.
    auto next = platform::RunLoop::timeUntilNextTimer();
    EXPECT_GE(next.count(), 0);
    EXPECT_LE(next.count(), 10);
    platform::RunLoop::runFor(150ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"early", "timer", "late"}));
    EXPECT_FALSE(t->isValid());
}

TEST(RunLoop, WakeHandlerHearsWorkAndTimersFromOtherThreads) {
    std::atomic<int> wakes{0};
    platform::RunLoop::setWakeHandler([&] { ++wakes; });
    std::thread([] { MainThread::async([] {}); }).join();
    EXPECT_EQ(wakes, 1);
    auto t = platform::Timer::scheduled(1h, false, [](platform::Timer&) {});
    EXPECT_EQ(wakes, 2);
    // The handler captures the local counter by reference, so it has to go before wakes does.
    platform::RunLoop::setWakeHandler(nullptr);
    t->invalidate();
    drainLoop();
}

TEST(RunLoop, QtEventLoopDrivesQueuedWorkAndTimers) {
    int argc = 1;
    char name[] = "tests_platform";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    platform::installQtRunLoopAdapter();

    std::atomic<bool> served{false};
    int ticks = 0;
    std::thread worker;
    // Work from a worker, and a repeating timer scheduled from within the event loop.
    QTimer::singleShot(0, [&] {
        worker = std::thread([&] { MainThread::performAndWait([&] { served = MainThread::isMainThread(); }); });
        platform::Timer::scheduled(20ms, true, [&](platform::Timer& t) {
            // Asking for served as well keeps three quick ticks from quitting the loop while the
            // worker still waits; the join below would then never return.
            if (++ticks >= 3 && served) {
                t.invalidate();
                QCoreApplication::quit();
            }
        });
    });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); }); // a stuck loop fails, not hangs
    int rc = app.exec();
    worker.join();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(served);
    EXPECT_GE(ticks, 3);
}
