#pragma once
// Global concurrent queues, groups, semaphores and apply, over oneTBB. A task may wait for a group
// of tasks on the same queue without deadlock, however deeply such waits nest: a waiting worker
// helps run queued tasks instead of blocking its thread.
#include <cstddef>
#include <functional>
#include <memory>

namespace platform::dispatch {

enum class Priority { Default, High };

class Queue {
public:
    static Queue& global(Priority p = Priority::Default);
    void async(std::function<void()> fn);
    // Runs fn(0..n-1) in parallel on this queue and returns when all have run.
    void apply(std::size_t n, const std::function<void(std::size_t)>& fn);
    // The worker count used to split work ("active processors"); a parameter, not a global, so tests
    // can inject it; 0 means the machine's.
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
    void leave();
    void wait();                              // no time-out
    bool waitFor(double seconds);             // answers false on time-out
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

class Semaphore {
public:
    explicit Semaphore(long value = 0);
    void signal();
    void wait();
    bool waitFor(double seconds);
private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// apply on the default-priority global queue.
inline void apply(std::size_t n, const std::function<void(std::size_t)>& fn) {
    Queue::global().apply(n, fn);
}

} // namespace platform::dispatch
