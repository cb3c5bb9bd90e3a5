#pragma once
// A small operation queue with the contracts the process manager relies on:
// - an operation starts once it is ready and the queue is not suspended; readiness is tested when
//   the operation is queued, whenever it reports a change (readinessChanged) and on resume;
// - a concurrent operation's start() is called on the thread that found it ready and must return
//   soon (it runs its work on a thread of its own); a non-concurrent one is started on a new thread
//   of the queue's;
// - an operation leaves the queue as soon as it is finished; a cancelled operation counts as
//   finished as soon as it says so;
// - suspension and resume; waiting until the queue is empty.
// No width limit: every ready operation starts (the platform default the manager uses).
#include "engine/PXObject.h"
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace plexa {

class PXOperationQueue;

// Runs `fn` on a thread of its own: a thread that runs nothing else until `fn` returns. Threads that
// finished their work wait a few seconds for the next one before they end, so a stream of short
// operations does not pay for a new thread each.
void runOnOwnThread(std::function<void()> fn);

class PXOperation : public PXObject {
    PX_SHARED_FROM_THIS(PXOperation)
public:
    ~PXOperation() override = default;
    // The queue's operation plays the platform's operation class ("NSOperation").
    const PXClass& objectClass() const override { return staticClass(); }
    static const PXClass& staticClass();
    // Asked by the queue on any thread until the operation has been started, with operationLock()
    // held (so that it never runs once the operation has started). Default YES.
    virtual bool isReady() { return true; }
    virtual bool isConcurrent() { return false; }
    // Called once by the queue. Must set the operation finished (setFinished) when its work ends.
    virtual void start() = 0;
    virtual void cancel() { cancelled_ = true; setFinished(); }
    virtual bool isCancelled() { return cancelled_.load(); }
    bool isExecuting() const { return executing_.load(); }
    bool isFinished() const { return finished_.load(); }

protected:
    void setExecuting(bool e) { executing_ = e; }
    // Marks the operation finished and takes it out of its queue (once). Never call it with
    // operationLock() held: the queue takes its own lock and then, in one case, the operation's.
    void setFinished();
    // Tells the queue that isReady may answer differently now.
    void readinessChanged();
    // The lock under which the queue's readiness test runs; subclasses guard their answers with it.
    std::mutex& operationLock() { return lock_; }

private:
    friend class PXOperationQueue;
    std::mutex lock_;
    bool claimed_ = false;            // guarded by lock_
    std::atomic<bool> executing_{false}, finished_{false}, cancelled_{false};
    std::weak_ptr<PXOperationQueue> queue_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

class PXOperationQueue : public std::enable_shared_from_this<PXOperationQueue> {
public:
    static std::shared_ptr<PXOperationQueue> create();

    // Queues `op` (ignored when already queued somewhere or finished) and tests its readiness.
    void addOperation(const std::shared_ptr<PXOperation>& op);
    void setSuspended(bool suspended);
    bool isSuspended() const { return suspended_.load(); }
    // Operations not finished yet, in the order they were added.
    std::vector<std::shared_ptr<PXOperation>> operations() const;
    std::size_t operationCount() const;
    void cancelAllOperations();
    // Blocks until no operation is left. On the main thread it keeps running the main-thread queue
    // meanwhile, so that operations waiting for the main thread can end.
    void waitUntilAllOperationsAreFinished();

    PXOperationQueue() = default;
    PXOperationQueue(const PXOperationQueue&) = delete;
    PXOperationQueue& operator=(const PXOperationQueue&) = delete;

private:
    friend class PXOperation;
    void tryStart(const std::shared_ptr<PXOperation>& op);
    void finished(PXOperation* op);
    mutable std::mutex mutex_;
    std::condition_variable emptied_;
    std::vector<std::shared_ptr<PXOperation>> ops_;
    std::atomic<bool> suspended_{false};
};

} // namespace plexa
