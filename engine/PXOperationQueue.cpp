/*
 * Starts operations once they are ready and drops them from the queue's list when they finish.
 * Adding an operation, a readiness change and a resume all lead to tryStart, which claims the
 * operation under its own lock, checks the list and the suspension flag under the queue's lock,
 * then calls start with neither held. The end comes back through setFinished to finished, which
 * wakes waiters when the list is empty. Where both locks are needed at once, the queue's is taken
 * first.
 */
#include "engine/PXOperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include <algorithm>
#include <thread>

namespace plexa {

const PXClass& PXOperation::staticClass() {
    static const PXClass& c = PXClass::registerClass("NSOperation");
    return c;
}

namespace {
// idle_ counts waiting threads not yet promised a job, so a run that finds it above zero can queue
// its work and leave. With one idle thread, two quick calls take the count from 1 to 0 for a
// hand-off, then make a new thread. mutex_ guards both idle_ and work_.
class ThreadCache {
public:
    void run(std::function<void()> fn) {
        std::unique_lock<std::mutex> g(mutex_);
        if (idle_ > 0) {
            --idle_;
            work_.push_back(std::move(fn));
            cv_.notify_one();
            return;
        }
        g.unlock();
        std::thread([this, first = std::move(fn)]() mutable { loop(std::move(first)); }).detach();
    }

private:
    void loop(std::function<void()> fn) {
        for (;;) {
            fn();
            // Drops what the job captured, such as its operation, before the thread goes idle;
            // otherwise it would stay alive during the wait.
            fn = nullptr;
            std::unique_lock<std::mutex> g(mutex_);
            ++idle_;
            // Each idle thread was counted once; a hand-off takes the count back before queueing.
            if (!cv_.wait_for(g, std::chrono::seconds(5), [&] { return !work_.empty(); })) {
                --idle_;
                return;
            }
            fn = std::move(work_.front());
            work_.erase(work_.begin());
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::function<void()>> work_;
    int idle_ = 0;
};
} // namespace

void runOnOwnThread(std::function<void()> fn) {
    static ThreadCache* cache = new ThreadCache; // never destroyed: idle threads may still wait on it
    cache->run(std::move(fn));
}

void PXOperation::setFinished() {
    bool was = finished_.exchange(true);
    executing_ = false;
    // A second call, such as the normal end after a cancel, stops here, so the queue is told once.
    if (was) return;
    if (auto q = queue_.lock()) q->finished(this);
}

// Must not be called with operationLock() held: tryStart locks the same non-recursive mutex on
// this thread.
void PXOperation::readinessChanged() {
    if (auto q = queue_.lock()) q->tryStart(shared_from_this());
}

std::shared_ptr<PXOperationQueue> PXOperationQueue::create() {
    return std::make_shared<PXOperationQueue>();
}

void PXOperationQueue::addOperation(const std::shared_ptr<PXOperation>& op) {
    if (!op || op->isFinished()) return;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // An operation still tied to a living queue is ignored, so ops_ never lists one twice.
        if (!op->queue_.expired()) return;
        op->queue_ = weak_from_this();
        ops_.push_back(op);
    }
    tryStart(op);
}

void PXOperationQueue::tryStart(const std::shared_ptr<PXOperation>& op) {
    if (suspended_) return;
    {
        // Test and claim in one step under the operation's lock, so that no readiness test (which
        // takes items out of the unit's pipelines) runs once the operation's loop has begun. The
        // queue's own lock is not held: the test takes the outlets' locks.
        std::lock_guard<std::mutex> g(op->lock_);
        if (op->claimed_ || op->finished_) return;
        if (!op->isReady()) return;
        op->claimed_ = true;
    }
    {
        std::lock_guard<std::mutex> g(mutex_);
        bool listed = std::find(ops_.begin(), ops_.end(), op) != ops_.end();
        if (suspended_ || !listed) {
            // Resume re-tests every operation after it has cleared the flag under this lock.
            std::lock_guard<std::mutex> og(op->lock_);
            op->claimed_ = false;
            return;
        }
    }
    op->executing_ = true;
    if (op->isConcurrent()) {
        op->start();
    } else {
        runOnOwnThread([op] { op->start(); });
    }
}

void PXOperationQueue::finished(PXOperation* op) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = std::find_if(ops_.begin(), ops_.end(), [op](auto& p) { return p.get() == op; });
    if (it != ops_.end()) ops_.erase(it);
    if (ops_.empty()) emptied_.notify_all();
}

void PXOperationQueue::setSuspended(bool suspended) {
    std::vector<std::shared_ptr<PXOperation>> pending;
    {
        std::lock_guard<std::mutex> g(mutex_);
        bool was = suspended_.exchange(suspended);
        if (suspended || !was) return;
        pending = ops_;
    }
    // Works on a copy without the lock, because tryStart takes mutex_ itself and started
    // operations may leave ops_ meanwhile.
    for (auto& op : pending) tryStart(op);
}

std::vector<std::shared_ptr<PXOperation>> PXOperationQueue::operations() const {
    std::lock_guard<std::mutex> g(mutex_);
    return ops_;
}

std::size_t PXOperationQueue::operationCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return ops_.size();
}

void PXOperationQueue::cancelAllOperations() {
    for (auto& op : operations()) op->cancel();
}

void PXOperationQueue::waitUntilAllOperationsAreFinished() {
    if (platform::MainThread::isMainThread()) {
        while (operationCount() > 0) {
            // An operation may be blocked in performAndWait, so the main thread has to serve its
            // queue here instead of sleeping on emptied_.
            if (platform::RunLoop::runOnce() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return;
    }
    std::unique_lock<std::mutex> g(mutex_);
    emptied_.wait(g, [this] { return ops_.empty(); });
}

} // namespace plexa
