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
//
// Splitting work: the number of workers is a parameter, never a global. A split reads it from the
// queue it runs on (Queue::workerCount) or takes an explicit count; tests bound it with
// Queue::withThreads. Row splits are lists of bands made by one of the named rules below, run by
// forEachBand; each band is one group task, so the waits above hold for bands too.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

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
    // The workers of this queue's pool (at least 1): what a split over this queue divides by.
    std::size_t workerCount() const;
    // The machine's processor count, the worker count of the global queues.
    static std::size_t activeProcessorCount();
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

// Rows [begin, end) of a split; a split's bands are in order, none empty, and cover every row once.
struct Band {
    std::size_t begin = 0, end = 0;
    std::size_t size() const { return end - begin; }
    bool operator==(const Band&) const = default;
};
using Bands = std::vector<Band>;

// Consecutive bands of `height` rows (at least 1), the last one ending at `rows`. Empty for 0 rows.
Bands bandsOfHeight(std::size_t rows, std::size_t height);
// Bands of ceil(rows / count) rows: at most `count` bands (a count of 0 counts as 1), fewer when
// rows do not fill them (5 rows over 8 give five one-row bands).
Bands ceilBands(std::size_t rows, std::size_t count);
// Bands of floor(rows / count) rows (all rows in one band when that is 0), the rest in one more,
// shorter band: 11 rows over 4 give five bands of 2 and one of 1.
Bands floorBands(std::size_t rows, std::size_t count);
// Exactly min(count, rows) bands (at least 1) of floor(rows / bands) rows, the last one taking the
// remainder: 11 rows over 4 give 2, 2, 2 and 5.
Bands remainderLastBands(std::size_t rows, std::size_t count);

using BandFn = std::function<void(std::size_t begin, std::size_t end)>;

// Queues fn(begin, end) for every band as a task of `group` on `queue` and returns at once; the
// tasks keep a copy of fn (what it refers to must live until the group's wait). With `stop`, no
// further band is queued once stop() answers true (it is asked before each band).
void asyncBands(Group& group, Queue& queue, const Bands& bands, BandFn fn, const std::function<bool()>& stop = {});
// Runs fn(begin, end) for every band, each as a task on `queue`, and waits for all of them; a
// single band runs on the calling thread. `stop` as in asyncBands. As apply, it rethrows the first
// exception of a band once every queued band has run.
void forEachBand(Queue& queue, const Bands& bands, const BandFn& fn, const std::function<bool()>& stop = {});
// Runs fn(begin, end) for every band through queue.apply and returns when all have run (apply's
// waits and exceptions): for short bands that need no group.
void applyBands(Queue& queue, const Bands& bands, const BandFn& fn);
// forEachBand over ceilBands(rows, bands).
inline void forEachBand(Queue& queue, std::size_t rows, std::size_t bands, const BandFn& fn) {
    forEachBand(queue, ceilBands(rows, bands), fn);
}

} // namespace platform::dispatch
