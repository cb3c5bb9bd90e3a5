#include "platform/dispatch/Dispatch.h"

#include "platform/foundation/Log.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// How it fits together. Every queued task is a Job on two intrusive lists: its queue's pending
// list (in submission order) and, for group tasks, its group's pending list. A TBB task enqueued
// in the queue's arena runs the job unless a waiting worker has already taken it ("claimed" it:
// unlinked it under the lock). So a waiter can pull exactly the work it needs out of the pool
// instead of sleeping on a thread the pool counts as busy. All bookkeeping shares one mutex; the
// tasks are coarse (rows, bands, photographs), and apply, the fine-grained path, does not touch it.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace platform::dispatch {

namespace {

// libtbb is not built for ThreadSanitizer, so the ordering its task handoffs give is invisible to
// it. These mark the handoffs our own data crosses; no-ops in other builds.
inline void tsanRelease([[maybe_unused]] void* sync) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(sync);
#endif
}
inline void tsanAcquire([[maybe_unused]] void* sync) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(sync);
#endif
}

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

struct GroupState;
struct QueueJobs;

struct Job {
    std::function<void()> fn;
    std::shared_ptr<QueueJobs> queue;
    std::shared_ptr<GroupState> group; // null for a plain async task
    Job* qprev = nullptr;
    Job* qnext = nullptr;
    Job* gprev = nullptr;
    Job* gnext = nullptr;
    bool pending = false;
};

template <Job* Job::*Prev, Job* Job::*Next>
struct JobList {
    Job* head = nullptr;
    Job* tail = nullptr;
    void push(Job* j) {
        j->*Prev = tail;
        j->*Next = nullptr;
        if (tail) tail->*Next = j;
        else head = j;
        tail = j;
    }
    void erase(Job* j) {
        if (j->*Prev) (j->*Prev)->*Next = j->*Next;
        else head = j->*Next;
        if (j->*Next) (j->*Next)->*Prev = j->*Prev;
        else tail = j->*Prev;
        j->*Prev = j->*Next = nullptr;
    }
};

// Process-wide bookkeeping, deliberately never destroyed: workers may still touch it while
// static destructors run at exit.
struct State {
    std::mutex mutex;
    std::condition_variable workerWake; // workers blocked in a semaphore wait
    int blockedWorkers = 0;
    std::vector<QueueJobs*> queues;     // high priority first
};

State& state() {
    static State* s = new State;
    return *s;
}

struct QueueJobs {
    explicit QueueJobs(Priority p) : priority(p) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        auto at = p == Priority::High
                      ? std::find_if(s.queues.begin(), s.queues.end(),
                                     [](QueueJobs* q) { return q->priority != Priority::High; })
                      : s.queues.end();
        s.queues.insert(at, this);
    }
    ~QueueJobs() {
        State& s = state();
        std::lock_guard lock(s.mutex);
        std::erase(s.queues, this);
    }
    Priority priority;
    JobList<&Job::qprev, &Job::qnext> pending;
};

struct GroupState {
    // Entered + queued + running tasks. Raised under the lock; a finishing task lowers it without
    // the lock and takes the lock only to wake waiters when it reaches 0.
    std::atomic<long> outstanding{0};
    long entered = 0;
    JobList<&Job::gprev, &Job::gnext> pending;
    std::condition_variable cv;
    int helpers = 0;      // workers sleeping in wait that would help with new tasks
};

struct SemaphoreState {
    explicit SemaphoreState(long v) : value(v) {}
    long value;
    std::condition_variable cv; // threads that only block
    int blocked = 0;
    int blockedWorkers = 0;     // workers sleep on State::workerWake, woken by new work too
};

// >0 on threads of our pools (set by the arena observers) and while a thread runs apply: such a
// thread occupies a slot of a pool, so it must help rather than sleep.
thread_local int tlWorker = 0;
thread_local int tlApplyDepth = 0;

bool helpsWhileWaiting() {
    return tlWorker > 0 || tlApplyDepth > 0;
}

std::size_t machineProcessors() {
    static const std::size_t n = static_cast<std::size_t>(std::max(1, tbb::info::default_concurrency()));
    return n;
}

// TBB keeps one worker fewer than processors by default, counting on the calling thread to work.
// Our callers mostly block in a wait instead, so ask for one worker per processor.
void ensureWorkerCount() {
    static tbb::global_control* control =
        new tbb::global_control(tbb::global_control::max_allowed_parallelism, machineProcessors() + 1);
    (void)control;
}

Deadline deadlineAfter(double seconds) {
    if (!(seconds > 0)) return Clock::now();
    auto span = std::chrono::duration<double>(std::min(seconds, 1e9));
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(span);
}

void runGuarded(const std::function<void()>& fn) noexcept {
    try {
        fn();
    } catch (const std::exception& e) {
        platform::log(std::string("Uncaught exception in a dispatched task: ") + e.what());
    } catch (...) {
        platform::log("Uncaught exception in a dispatched task: unknown exception");
    }
}

// A job taken off its lists, ready to run without the lock. Its shared pointers die outside the
// lock too (a queue's list unregisters itself under it).
struct Claimed {
    std::function<void()> fn;
    std::shared_ptr<QueueJobs> queue;
    std::shared_ptr<GroupState> group;
};

Claimed claimLocked(Job& j) {
    j.pending = false;
    j.queue->pending.erase(&j);
    if (j.group) j.group->pending.erase(&j);
    return {std::move(j.fn), std::move(j.queue), std::move(j.group)};
}

void finish(Claimed c) noexcept {
    runGuarded(c.fn);
    c.fn = nullptr; // captured state goes before a waiter hears the task has ended
    if (c.group && c.group->outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard lock(state().mutex);
        c.group->cv.notify_all();
    }
}

void runIfPending(Job& j) {
    Claimed c;
    {
        std::lock_guard lock(state().mutex);
        if (!j.pending) return;
        c = claimLocked(j);
    }
    finish(std::move(c));
}

Job* firstPendingLocked() {
    for (QueueJobs* q : state().queues)
        if (q->pending.head) return q->pending.head;
    return nullptr;
}

// A waiting thread runs a pending job itself, with the lock released meanwhile.
void helpWith(Job& j, std::unique_lock<std::mutex>& lock) {
    Claimed c = claimLocked(j);
    lock.unlock();
    finish(std::move(c));
    lock.lock();
}

// The only reads our code makes of memory TBB owns (the copies of our functors inside its task
// objects, recycled by its own allocator). Kept out of line under names of their own so that
// tools/tsan.supp can name exactly these leaves; no task code ever runs beneath them.
struct ApplyContext;
[[gnu::noipa]] Job* tbbHandoffJob(Job* const& captured) {
    return captured;
}
[[gnu::noipa]] ApplyContext* tbbHandoffApply(ApplyContext* const& captured) {
    return captured;
}

struct WorkerObserver : tbb::task_scheduler_observer {
    explicit WorkerObserver(tbb::task_arena& a) : tbb::task_scheduler_observer(a) { observe(true); }
    ~WorkerObserver() override { observe(false); }
    void on_scheduler_entry(bool isWorker) override {
        if (isWorker) ++tlWorker;
    }
    void on_scheduler_exit(bool isWorker) override {
        if (isWorker) --tlWorker;
    }
};

bool waitGroup(GroupState& g, Deadline deadline) {
    const bool helping = helpsWhileWaiting();
    State& s = state();
    std::unique_lock lock(s.mutex);
    while (g.outstanding > 0) {
        if (deadline && Clock::now() >= *deadline) return false;
        if (helping && g.pending.head) {
            helpWith(*g.pending.head, lock);
            continue;
        }
        if (helping) ++g.helpers;
        if (deadline) g.cv.wait_until(lock, *deadline);
        else g.cv.wait(lock);
        if (helping) --g.helpers;
    }
    return true;
}

bool waitSemaphore(SemaphoreState& sem, Deadline deadline) {
    const bool helping = helpsWhileWaiting();
    State& s = state();
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (sem.value > 0) {
            --sem.value;
            return true;
        }
        if (deadline && Clock::now() >= *deadline) return false;
        if (helping) {
            if (Job* j = firstPendingLocked()) {
                helpWith(*j, lock);
                continue;
            }
            ++sem.blockedWorkers;
            ++s.blockedWorkers;
            if (deadline) s.workerWake.wait_until(lock, *deadline);
            else s.workerWake.wait(lock);
            --s.blockedWorkers;
            --sem.blockedWorkers;
        } else {
            ++sem.blocked;
            if (deadline) sem.cv.wait_until(lock, *deadline);
            else sem.cv.wait(lock);
            --sem.blocked;
        }
    }
}

class FirstError {
public:
    void keep(std::exception_ptr e) {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::move(e);
    }
    void rethrowIfAny() {
        if (error_) std::rethrow_exception(error_);
    }
private:
    std::mutex mutex_;
    std::exception_ptr error_;
};

// One apply call: its function, the first exception, and the addresses that mark its handoffs.
struct ApplyContext {
    const std::function<void(std::size_t)>& fn;
    FirstError error;
    char started = 0;
    char ended = 0;
    void run(std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i != end; ++i) {
            try {
                fn(i);
            } catch (...) {
                error.keep(std::current_exception());
            }
        }
    }
};

struct ApplyScope {
    ApplyScope() { ++tlApplyDepth; }
    ~ApplyScope() { --tlApplyDepth; }
};

} // namespace

struct Queue::Impl {
    Impl(std::size_t threads, Priority p)
        : workers(std::max<std::size_t>(threads, 1)),
          jobs(std::make_shared<QueueJobs>(p)),
          arena((ensureWorkerCount(), static_cast<int>(std::max<std::size_t>(threads, 1) + 1)), 1,
                p == Priority::High ? tbb::task_arena::priority::high : tbb::task_arena::priority::normal),
          observer((arena.initialize(), arena)) {}

    std::size_t workers;
    std::shared_ptr<QueueJobs> jobs;
    tbb::task_arena arena; // worker slots + one slot kept for a thread calling apply
    WorkerObserver observer;

    void submit(std::function<void()> fn, std::shared_ptr<GroupState> group) {
        Job* job = new Job; // owned by its TBB task, which deletes it after running or skipping it
        job->fn = std::move(fn);
        job->queue = jobs;
        {
            State& s = state();
            std::lock_guard lock(s.mutex);
            job->pending = true;
            jobs->pending.push(job);
            if (group) {
                ++group->outstanding;
                group->pending.push(job);
                if (group->helpers) group->cv.notify_all();
                job->group = std::move(group);
            }
            if (s.blockedWorkers) s.workerWake.notify_all();
        }
        arena.enqueue([job] {
            Job* j = tbbHandoffJob(job);
            runIfPending(*j);
            delete j;
        });
    }
};

Queue::Queue(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Queue& Queue::global(Priority p) {
    // Never destroyed, as the bookkeeping: tasks may still run while the process exits.
    static Queue* defaultQueue = new Queue(std::make_shared<Impl>(machineProcessors(), Priority::Default));
    static Queue* highQueue = new Queue(std::make_shared<Impl>(machineProcessors(), Priority::High));
    return p == Priority::High ? *highQueue : *defaultQueue;
}

Queue Queue::withThreads(std::size_t threads, Priority p) {
    return Queue(std::make_shared<Impl>(threads, p));
}

void Queue::async(std::function<void()> fn) {
    impl_->submit(std::move(fn), nullptr);
}

void Queue::apply(std::size_t n, const std::function<void(std::size_t)>& fn) {
    if (n == 0) return;
    ApplyScope scope;
    ApplyContext context{fn, {}, 0, 0};
    if (n == 1) {
        context.run(0, 1);
    } else {
        tsanRelease(&context.started);
        impl_->arena.execute([&context, n] {
            // Isolated, so that while this thread waits for stolen chunks it runs only chunks of this
            // apply, never an unrelated queued task (which might take a lock the caller holds).
            tbb::this_task_arena::isolate([&context, n] {
                ApplyContext* c = &context;
                tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [c](const tbb::blocked_range<std::size_t>& r) {
                    ApplyContext* self = tbbHandoffApply(c);
                    tsanAcquire(&self->started);
                    self->run(r.begin(), r.end());
                    tsanRelease(&self->ended);
                });
            });
        });
        tsanAcquire(&context.ended);
    }
    context.error.rethrowIfAny();
}

std::size_t Queue::workerCount() const {
    return impl_->workers;
}

std::size_t Queue::activeProcessorCount() {
    return machineProcessors();
}

struct Group::Impl : GroupState {};

Group::Group() : impl_(std::make_shared<Impl>()) {}

Group::~Group() {
    wait();
}

void Group::async(Queue& q, std::function<void()> fn) {
    q.impl_->submit(std::move(fn), impl_);
}

void Group::enter() {
    std::lock_guard lock(state().mutex);
    ++impl_->entered;
    ++impl_->outstanding;
}

void Group::leave() {
    std::lock_guard lock(state().mutex);
    if (impl_->entered == 0) throw std::logic_error("dispatch group left more often than entered");
    --impl_->entered;
    if (impl_->outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) impl_->cv.notify_all();
}

void Group::wait() {
    waitGroup(*impl_, std::nullopt);
}

bool Group::waitFor(double seconds) {
    return waitGroup(*impl_, deadlineAfter(seconds));
}

struct Semaphore::Impl : SemaphoreState {
    using SemaphoreState::SemaphoreState;
};

Semaphore::Semaphore(long value) {
    if (value < 0) throw std::invalid_argument("semaphore created with a negative count");
    impl_ = std::make_shared<Impl>(value);
}

void Semaphore::signal() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    ++impl_->value;
    if (impl_->blocked) impl_->cv.notify_one();
    if (impl_->blockedWorkers) s.workerWake.notify_all();
}

void Semaphore::wait() {
    waitSemaphore(*impl_, std::nullopt);
}

bool Semaphore::waitFor(double seconds) {
    return waitSemaphore(*impl_, deadlineAfter(seconds));
}

Bands bandsOfHeight(std::size_t rows, std::size_t height) {
    Bands bands;
    height = std::max<std::size_t>(height, 1);
    for (std::size_t begin = 0; begin < rows; begin += height) bands.push_back({begin, std::min(begin + height, rows)});
    return bands;
}

Bands ceilBands(std::size_t rows, std::size_t count) {
    count = std::max<std::size_t>(count, 1);
    return bandsOfHeight(rows, (rows + count - 1) / count);
}

Bands floorBands(std::size_t rows, std::size_t count) {
    const std::size_t height = rows / std::max<std::size_t>(count, 1);
    return bandsOfHeight(rows, height ? height : rows);
}

Bands remainderLastBands(std::size_t rows, std::size_t count) {
    Bands bands;
    if (rows == 0) return bands;
    const std::size_t n = std::clamp<std::size_t>(count, 1, rows);
    const std::size_t height = rows / n;
    for (std::size_t k = 0; k < n; ++k) bands.push_back({k * height, k + 1 == n ? rows : (k + 1) * height});
    return bands;
}

void asyncBands(Group& group, Queue& queue, const Bands& bands, BandFn fn, const std::function<bool()>& stop) {
    // The tasks outlive this call: they share one copy of fn.
    auto shared = std::make_shared<const BandFn>(std::move(fn));
    for (const Band& band : bands) {
        if (stop && stop()) break;
        group.async(queue, [shared, band] { (*shared)(band.begin, band.end); });
    }
}

void applyBands(Queue& queue, const Bands& bands, const BandFn& fn) {
    queue.apply(bands.size(), [&](std::size_t k) { fn(bands[k].begin, bands[k].end); });
}

void forEachBand(Queue& queue, const Bands& bands, const BandFn& fn, const std::function<bool()>& stop) {
    if (bands.size() == 1) {
        if (!(stop && stop())) fn(bands[0].begin, bands[0].end);
        return;
    }
    FirstError error;
    const BandFn guarded = [&fn, &error](std::size_t begin, std::size_t end) {
        try {
            fn(begin, end);
        } catch (...) {
            error.keep(std::current_exception());
        }
    };
    {
        Group group;
        asyncBands(group, queue, bands, guarded, stop);
        group.wait();
    }
    error.rethrowIfAny();
}

} // namespace platform::dispatch
