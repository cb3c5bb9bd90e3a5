/*
 * Checks queues, groups, semaphores and apply under real threads. Tasks report through atomics or
 * under a mutex, and the test thread reads the results after a wait or join. Two helpers carry the
 * timing: Watchdog ends the process when a scope hangs, and rendezvous proves that a number of
 * tasks overlap. The nesting tests block inside tasks on a queue of two threads, where progress
 * depends on the waits running queued work themselves. Timed waits are checked against the steady
 * clock with some slack.
 */
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform::dispatch;
using namespace std::chrono_literals;

namespace {

// A deadlock must fail the run, not hang it: aborts the process when the guarded scope outlives
// its limit.
class Watchdog {
public:
    // The thread sleeps on the condition variable until the destructor sets `done_` or the limit
    // passes. `what` is kept as a bare pointer, so it must outlive the guard; the tests pass
    // string literals.
    explicit Watchdog(const char* what, std::chrono::seconds limit = 20s)
        : thread_([this, what, limit] {
              std::unique_lock lock(mutex_);
              // The predicate sends a spurious wake-up back to sleep, and returns at once if
              // `done_` was set before the thread got here.
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "Watchdog: \"%s\" still running after %lld s: deadlock\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::abort();
              }
          }) {}
    // The inner block frees the mutex before the join: the thread needs it to return from its
    // wait, so joining with it held would never end. Setting the flag under the mutex keeps the
    // thread from missing it between its check and its sleep.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    // Declared last because members are initialized in this order and the thread uses the other
    // three as soon as it starts.
    std::thread thread_;
};

// Spins until `count` threads have arrived or the deadline passes; answers whether all arrived.
bool rendezvous(std::atomic<int>& arrived, int count) {
    // The caller counts as arrived itself. `arrived` must start at 0 for each meeting, since
    // nothing here counts it down again.
    arrived.fetch_add(1);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (arrived.load() < count)
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::yield();
    return true;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A queue under test and its name for failure messages. The pointer does not own the queue, which
// must outlive the case.
struct QueueCase {
    const char* name;
    Queue* queue;
};

std::vector<QueueCase> globalQueues() {
    return {{"default", &Queue::global(Priority::Default)}, {"high", &Queue::global(Priority::High)}};
}

} // namespace

TEST(DispatchApply, RunsEveryIndexExactlyOnce) {
    Watchdog dog("apply sizes");
    for (const auto& q : globalQueues()) {
        for (std::size_t n : {0u, 1u, 2u, 7u, 64u, 1000u}) {
            // One counter per index tells a skipped index (0) from a repeated one (2 or more),
            // which a single total could not.
            std::vector<std::atomic<int>> runs(n);
            q.queue->apply(n, [&](std::size_t i) { runs[i].fetch_add(1); });
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(runs[i].load(), 1) << q.name << " queue, n = " << n << ", index " << i;
        }
    }
}

TEST(DispatchApply, RunsIndicesAtTheSameTime) {
    Watchdog dog("apply rendezvous");
    Queue small = Queue::withThreads(2);
    for (Queue* q : {&small, &Queue::global(Priority::Default), &Queue::global(Priority::High)}) {
        std::atomic<int> arrived{0};
        std::atomic<int> met{0};
        // Run one after the other, the first index would wait out its five seconds and answer
        // false, and the second would find both arrived: `met` would be 1.
        q->apply(2, [&](std::size_t) {
            if (rendezvous(arrived, 2)) met.fetch_add(1);
        });
        EXPECT_EQ(met.load(), 2);
    }
}

TEST(DispatchApply, RunsAllIndicesThenRethrowsTheFirstException) {
    std::atomic<int> ran{0};
    try {
        // Both failing indices throw the same text, so the check below holds whichever of the two
        // is rethrown.
        apply(100, [&](std::size_t i) {
            ran.fetch_add(1);
            if (i == 3 || i == 50) throw std::runtime_error("index failed");
        });
        // Reached only when apply returns normally.
        FAIL() << "apply swallowed the exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "index failed");
    }
    EXPECT_EQ(ran.load(), 100);
}

// Waits nested far deeper than the pool has threads: each waiting task must help run the tasks it
// waits for.
TEST(DispatchNesting, GroupWaitsInsideTasksNeverDeadlock) {
    Watchdog dog("nested group waits");
    Queue small = Queue::withThreads(2);
    std::vector<QueueCase> cases = globalQueues();
    cases.push_back({"two-thread", &small});
    for (const auto& c : cases) {
        std::atomic<int> leaves{0};
        // A std::function so that the lambda can call itself by name. Tasks hold it by reference,
        // and the waits keep it alive until they are done.
        std::function<void(int)> fanOut = [&](int depth) {
            if (depth == 0) {
                leaves.fetch_add(1);
                return;
            }
            Group g;
            for (int i = 0; i < 8; ++i) g.async(*c.queue, [&, depth] { fanOut(depth - 1); });
            g.wait();
        };
        // The first call is a task too, so even the outermost fan-out waits on a worker. Three
        // levels of 8 tasks give 8 * 8 * 8 = 512 leaves.
        Group top;
        top.async(*c.queue, [&] { fanOut(3); });
        top.wait();
        EXPECT_EQ(leaves.load(), 512) << c.name;
    }
}

TEST(DispatchNesting, ApplyInsideApplyWithGroupWaits) {
    Watchdog dog("apply inside apply");
    Queue small = Queue::withThreads(2);
    for (Queue* q : {&small, &Queue::global(Priority::High)}) {
        std::atomic<int> inner{0};
        std::atomic<int> grouped{0};
        // Each of the 8 outer indices runs 8 inner ones, 64 in all, then 4 group tasks of 3
        // indices each, 96 in all.
        q->apply(8, [&](std::size_t) {
            q->apply(8, [&](std::size_t) { inner.fetch_add(1); });
            Group g;
            for (int i = 0; i < 4; ++i)
                g.async(*q, [&] {
                    q->apply(3, [&](std::size_t) { grouped.fetch_add(1); });
                });
            g.wait();
        });
        EXPECT_EQ(inner.load(), 64);
        EXPECT_EQ(grouped.load(), 8 * 4 * 3);
    }
}

// Tasks that throttle their own fan-out with a semaphore on the same queue (slicing does this
// per tile row): with every worker inside such a task, the waits must run the row tasks.
TEST(DispatchNesting, ThrottledFanOutFromInsideTasks) {
    Watchdog dog("throttled fan-out");
    Queue small = Queue::withThreads(2);
    std::atomic<int> rows{0};
    Group outer;
    for (int photo = 0; photo < 4; ++photo)
        outer.async(small, [&] {
            // Two permits: the third row must wait until an earlier one has signalled. Declared
            // before `rowGroup`, so it is destroyed after the group whose tasks use it.
            Semaphore throttle(2);
            Group rowGroup;
            for (int r = 0; r < 16; ++r) {
                // Taken before the row is queued and given back by the row task, so at most two
                // rows of a photo are queued or running.
                throttle.wait();
                rowGroup.async(small, [&] {
                    rows.fetch_add(1);
                    throttle.signal();
                });
            }
            rowGroup.wait();
        });
    outer.wait();
    EXPECT_EQ(rows.load(), 4 * 16);
}

TEST(DispatchGroup, WaitOnTheMainThreadLeavesTheWorkToWorkers) {
    const auto self = std::this_thread::get_id();
    for (const auto& c : globalQueues()) {
        std::mutex m;
        std::set<std::thread::id> threads;
        {
            Group g;
            for (int i = 0; i < 50; ++i)
                g.async(*c.queue, [&] {
                    // The pause tends to leave tasks queued when the main thread reaches its wait,
                    // where a wait that helped out would pick them up.
                    std::this_thread::sleep_for(100us);
                    std::lock_guard lock(m);
                    threads.insert(std::this_thread::get_id());
                });
            g.wait();
        }
        // Without this, the next check would also pass if no task had run.
        EXPECT_FALSE(threads.empty()) << c.name;
        EXPECT_EQ(threads.count(self), 0u) << c.name << " queue ran a task on the waiting thread";
    }
}

// Row bands are split one per processor while the caller blocks in the wait: every band must get a
// worker of its own, or the split takes two rounds.
TEST(DispatchGroup, OneTaskPerProcessorRunsAtOnceWhileTheCallerWaits) {
    Watchdog dog("one task per processor");
    const int n = static_cast<int>(Queue::activeProcessorCount());
    for (const auto& c : globalQueues()) {
        std::atomic<int> arrived{0};
        std::atomic<int> met{0};
        Group g;
        for (int i = 0; i < n; ++i)
            g.async(*c.queue, [&] {
                // The waiting caller is not among the `n`, so all of them must come from the
                // queue's workers.
                if (rendezvous(arrived, n)) met.fetch_add(1);
            });
        g.wait();
        EXPECT_EQ(met.load(), n) << c.name;
    }
}

TEST(DispatchGroup, EnterLeaveAndTimedWaits) {
    Group g;
    // A limit of 0 asks for the state without blocking.
    EXPECT_TRUE(g.waitFor(0)) << "an empty group is done";
    g.enter();
    g.enter();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(g.waitFor(0.05));
    // The bound lies 5 ms under the 50 ms asked for, which leaves room for timer rounding.
    EXPECT_GE(secondsSince(start), 0.045);
    g.leave();
    EXPECT_FALSE(g.waitFor(0.01)) << "one enter is still open";
    std::thread late([&] {
        std::this_thread::sleep_for(50ms);
        g.leave();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(g.waitFor(10));
    // Tells a wake-up by the late leave, after about 50 ms, from a wait that ran into its ten
    // seconds.
    EXPECT_LT(secondsSince(start), 5.0);
    late.join();
    // A leave with no open enter throws and must not change the count, or the wait below would not
    // return.
    EXPECT_THROW(g.leave(), std::logic_error);
    g.wait(); // still balanced after the refused leave
}

TEST(DispatchGroup, TimedWaitOnAWorkerAndDestructorWait) {
    Watchdog dog("timed group waits");
    std::atomic<bool> finished{false};
    std::atomic<bool> timedOut{false};
    {
        Group g;
        g.async(Queue::global(), [&] {
            Group inner;
            inner.enter(); // never left in time
            timedOut = !inner.waitFor(0.05);
            // The destructor of `inner` waits as well, so the enter must be closed first or this
            // task would never end.
            inner.leave();
        });
        g.async(Queue::global(), [&] {
            std::this_thread::sleep_for(50ms);
            finished = true;
        });
    } // the destructor waits
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(timedOut.load());
}

TEST(DispatchGroup, ExceptionsInTasksAreLoggedAndTheQueueGoesOn) {
    // Set up before the tasks are queued, so that their messages are caught.
    platform::LogCapture capture;
    std::atomic<int> ran{0};
    Group g;
    g.async(Queue::global(), [] { throw std::runtime_error("tile went missing"); });
    // An int has no what(), so the log can only call it an unknown exception.
    g.async(Queue::global(Priority::High), [] { throw 42; });
    for (int i = 0; i < 10; ++i) g.async(Queue::global(), [&] { ran.fetch_add(1); });
    // Throwing tasks must still leave the group, or this wait would time out.
    ASSERT_TRUE(g.waitFor(20));
    EXPECT_EQ(ran.load(), 10);
    EXPECT_TRUE(capture.contains("Uncaught exception in a dispatched task: tile went missing"));
    EXPECT_TRUE(capture.contains("Uncaught exception in a dispatched task: unknown exception"));

    // A plain async task is guarded the same way.
    Semaphore done;
    Queue::global().async([] { throw std::runtime_error("plain task"); });
    // No group counts plain tasks, so the signal from a later task shows that the queue still
    // runs.
    Queue::global().async([&] { done.signal(); });
    ASSERT_TRUE(done.waitFor(20));
}

TEST(DispatchSemaphore, CountsAndTimesOut) {
    EXPECT_THROW(Semaphore(-1), std::invalid_argument);
    // Two waits use up the two permits and the third times out. That failed wait must take
    // nothing, so one signal is enough for the last wait.
    Semaphore two(2);
    EXPECT_TRUE(two.waitFor(0));
    EXPECT_TRUE(two.waitFor(0));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(two.waitFor(0.05));
    EXPECT_GE(secondsSince(start), 0.045);
    two.signal();
    EXPECT_TRUE(two.waitFor(0));
}

TEST(DispatchSemaphore, SignalsAcrossThreads) {
    Watchdog dog("semaphore across threads");
    Semaphore ready;
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        ready.wait();
        woke = true;
    });
    std::this_thread::sleep_for(20ms);
    // Holds however slowly the waiter starts, since nothing has signalled yet.
    EXPECT_FALSE(woke.load());
    ready.signal();
    waiter.join();
    EXPECT_TRUE(woke.load());

    // Many signals from tasks of both queues, each consumed once by the main thread.
    Semaphore items;
    for (int i = 0; i < 200; ++i)
        Queue::global(i % 2 ? Priority::High : Priority::Default).async([&] { items.signal(); });
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(items.waitFor(20)) << "signal " << i << " lost";
    // 200 signals met 200 waits, so a permit left over would mean a signal counted twice.
    EXPECT_FALSE(items.waitFor(0));

    // A worker's timed wait gives up too.
    std::atomic<bool> gaveUp{false};
    Semaphore never;
    Group g;
    g.async(Queue::global(), [&] { gaveUp = !never.waitFor(0.05); });
    g.wait();
    EXPECT_TRUE(gaveUp.load());
}

TEST(DispatchQueue, WorkerCountIsTheQueuesOwn) {
    const std::size_t machine = Queue::activeProcessorCount();
    EXPECT_GE(machine, 1u);
    // hardware_concurrency may answer 0 when it does not know, hence the floor of 1.
    EXPECT_LE(machine, std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(Queue::global().workerCount(), machine);
    EXPECT_EQ(Queue::global(Priority::High).workerCount(), machine);
    EXPECT_EQ(Queue::withThreads(3).workerCount(), 3u);
    // A request for no threads is raised to one, as a queue without workers could run nothing.
    EXPECT_EQ(Queue::withThreads(0).workerCount(), 1u);
}
