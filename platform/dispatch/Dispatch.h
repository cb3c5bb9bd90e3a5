#pragma once
// Global concurrent queues, groups, semaphores and apply, over oneTBB. A task may wait for a group
// of tasks on the same queue without deadlock, however deeply such waits nest: a waiting worker
// helps run queued tasks instead of blocking its thread.
//
// Waiting, in detail:
// - Group::wait on a worker thread runs the group's own queued tasks on the waiting thread and
//   blocks only while all of them are already running elsewhere. It never runs unrelated tasks,
//   so a lock held across the wait is only a hazard for tasks of that very group.
// - Semaphore::wait on a worker thread runs any queued task of any queue while the count is zero
//   (a throttled fan-out from inside a task needs that: the tasks that will signal may sit behind
//   the waiting one). So do not hold a lock across a worker's semaphore wait that a queued task
//   may also take. A semaphore signalled only by something that is not a queued task (another
//   thread's plain code) can still starve the pool if every worker waits on it.
// - On any other thread (the main thread, the engine's unit threads) waits simply block.
//   An external thread inside apply occupies a slot of the pool, so while it runs one of apply's
//   indices it waits as a worker does.
//
// Exceptions: one escaping an async or group task is logged ("Uncaught exception in a dispatched
// task: <what>") and the task counts as finished, so waits never hang on it. apply runs every
// index even when some throw, then rethrows the first exception to its caller.
#include <cstddef>
#include <functional>
#include <memory>

namespace platform::dispatch {

enum class Priority { Default, High };

class Queue {
public:
    // The process-wide queue of that priority; its pool has one worker per processor of the
    // machine. High-priority work is taken before default-priority work.
    static Queue& global(Priority p = Priority::Default);
    // A queue with a pool of its own of at most `threads` workers (at least 1), plus a slot for a
    // thread calling apply. Tests use it to bound the pool; the queue may be copied (shared).
    static Queue withThreads(std::size_t threads, Priority p = Priority::Default);
    // Queues fn to run once on a worker; returns at once.
    void async(std::function<void()> fn);
    // Runs fn(0..n-1) in parallel on this queue and returns when all have run. The calling thread
    // takes part. Indices are grouped into chunks as the pool sees fit, so overhead per index is low.
    void apply(std::size_t n, const std::function<void(std::size_t)>& fn);
    // The worker count used to split work ("active processors"); a parameter, not a global, so tests
    // can inject it; 0 means the machine's.
    static std::size_t activeProcessorCount();
    // Overrides what activeProcessorCount() answers (tests); 0 restores the machine's count. It does
    // not resize any pool.
    static void setActiveProcessorCount(std::size_t n);
    struct Impl;
    explicit Queue(std::shared_ptr<Impl> impl);
private:
    std::shared_ptr<Impl> impl_;
    friend class Group;
};

class Group {
public:
    Group();
    ~Group();                                 // waits for tasks still running
    void async(Queue& q, std::function<void()> fn);
    void enter();
    // Balances one enter(); throws std::logic_error when nothing is entered.
    void leave();
    void wait();                              // no time-out
    // Answers false on time-out. On a worker a task being helped runs to its end, so the call may
    // return somewhat after the time-out.
    bool waitFor(double seconds);
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// A counting semaphore; throws std::invalid_argument for a negative initial value.
class Semaphore {
public:
    explicit Semaphore(long value = 0);
    void signal();
    void wait();
    bool waitFor(double seconds);             // answers false on time-out
private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// apply on the default-priority global queue.
inline void apply(std::size_t n, const std::function<void(std::size_t)>& fn) {
    Queue::global().apply(n, fn);
}

} // namespace platform::dispatch
