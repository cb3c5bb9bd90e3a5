#include "engine/PXUnitProcessManager.h"
#include "engine/PXDebug.h"
#include "engine/PXPipeline.h"
#include "engine/PXUnitProcessOperation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include <algorithm>
#include <cstdio>

namespace plexa {

namespace {
// Hooks and outlet backups never stop a run or a stop: their exceptions are logged.
template <typename F> void guarded(F&& f) {
    try {
        f();
    } catch (const PXException& e) {
        platform::log("PXUnitProcessManager - " + e.description());
    } catch (const std::exception& e) {
        platform::log(std::string("PXUnitProcessManager - ") + e.what());
    }
}
} // namespace

const PXClass& PXUnitProcessManager::staticClass() {
    static const PXClass& c = PXClass::registerClass("PXUnitProcessManager");
    return c;
}

std::shared_ptr<PXUnitProcessManager> PXUnitProcessManager::processManager() {
    return std::make_shared<PXUnitProcessManager>();
}

PXUnitProcessManager::PXUnitProcessManager()
    : operationQueue_(PXOperationQueue::create()), loopCounter_(std::make_shared<std::atomic<int>>(0)) {}

PXUnitProcessManager::~PXUnitProcessManager() {
    if (stopTimer_) stopTimer_->invalidate();
    stopTimer_.reset();
    // Operations still queued only name this manager weakly; they stay with their own threads.
    if (auto q = queue()) q->cancelAllOperations();
    monitorReleaseAll(unitProcesses_);
    unitProcesses_.clear();
    checkList_.clear();
    operationQueue_.reset();
    processDelegate_.reset();
    deallocControl("PXUnitProcessManager", {{"stopTimer", fieldIsSet(stopTimer_)},
                                            {"operationQueue", fieldIsSet(operationQueue_)},
                                            {"processDelegate", !processDelegate_.expired()}});
}

std::shared_ptr<PXOperationQueue> PXUnitProcessManager::queue() const {
    std::lock_guard<std::mutex> g(queueLock_);
    return operationQueue_;
}

std::weak_ptr<PXProcessDelegate> PXUnitProcessManager::processDelegate() const {
    std::lock_guard<std::mutex> g(delegateLock_);
    return processDelegate_;
}

void PXUnitProcessManager::setProcessDelegate(std::weak_ptr<PXProcessDelegate> d) {
    std::lock_guard<std::mutex> g(delegateLock_);
    processDelegate_ = std::move(d);
}

void PXUnitProcessManager::backupOutlets(PXUnitProcess& u) {
    for (auto& o : u.inputs()) o->backupValue();
    for (auto& o : u.properties()) o->backupValue();
}

void PXUnitProcessManager::restoreOutlets(PXUnitProcess& u) {
    for (auto& o : u.inputs()) o->restoreValue();
    for (auto& o : u.properties()) o->restoreValue();
}

void PXUnitProcessManager::prepare(const std::shared_ptr<PXUnitProcess>& u, bool withDelegate) {
    auto op = PXUnitProcessOperation::create(loopCounter_);
    u->setProcessState(PXUnitProcess::Scheduled);
    u->setCancel(false);
    guarded([&] {
        backupOutlets(*u);
        u->unitWillStart();
    });
    op->setUnitProcess(u);
    op->setUnitProcessManager(weak_from_this());
    if (withDelegate) op->setProcessDelegate(processDelegate());
    u->setUnitProcessOperation(op);
    queue()->addOperation(op); // tests readiness at once
}

void PXUnitProcessManager::addUnitProcess(const std::shared_ptr<PXUnitProcess>& u) {
    if (!u) return;
    if (executing_ && !stopTimer_) prepare(u, false);
    unitProcesses_.push_back(u);
    monitorRetain(u.get());
}

void PXUnitProcessManager::removeUnitProcess(const std::shared_ptr<PXUnitProcess>& u) {
    auto it = std::find(unitProcesses_.begin(), unitProcesses_.end(), u);
    if (it == unitProcesses_.end()) return;
    u->setCancel(true);
    unitProcesses_.erase(it);
    monitorRelease(u.get());
}

void PXUnitProcessManager::removeAllUnitProcesses() {
    stop();
    monitorReleaseAll(unitProcesses_);
    unitProcesses_.clear();
}

void PXUnitProcessManager::execute() {
    if (executing_ || stopTimer_) return;
    auto q = queue();
    q->setSuspended(true);
    q->waitUntilAllOperationsAreFinished();
    executing_ = true;
    cancel_ = false;
    for (auto& u : unitProcesses_) prepare(u, true);
    q->setSuspended(false); // no operation starts before every unit is prepared
}

void PXUnitProcessManager::stop() {
    if (!executing_ || stopTimer_) return;
    auto q = queue();
    q->setSuspended(true);
    for (auto& u : unitProcesses_) {
        u->setUnitProcessOperation(nullptr);
        u->setProcessState(PXUnitProcess::Stopped);
    }
    // Cancelled while suspended, so that none of them starts in between.
    q->cancelAllOperations();
    q->setSuspended(false);
    cancel_ = true;
    std::weak_ptr<PXUnitProcessManager> weak = weak_from_this();
    std::shared_ptr<PXUnitProcessManager> self = weak.lock();
    // The timer keeps the manager alive until the stop has completed: the caller may let go of it
    // right after stop() (from the callback of a result, say).
    stopTimer_ = platform::Timer::scheduled(std::chrono::milliseconds(100), true,
                                            [self](platform::Timer&) { self->operationQueueDidStop(); });
    auto timer = stopTimer_;
    timer->fire(); // with nothing running the stop completes inside this call
}

bool PXUnitProcessManager::operationQueueDidStop() {
    if (!stopTimer_) return true;
    auto q = queue();
    // Complete only once no operation is queued and no loop thread is inside a step or handing out
    // results: resets, unitDidStop and the notification never overlap a worker.
    if (q->operationCount() > 0 || loopCounter_->load() > 0) return false;
    auto self = shared_from_this();
    auto timer = std::move(stopTimer_);
    timer->invalidate();
    // Released later: we may be inside the timer's own callback.
    platform::MainThread::async([timer] {});
    for (auto& u : unitProcesses_) {
        for (auto& in : u->inputs()) {
            in->reset();
            for (auto& p : in->pipelines()) p->reset();
        }
        for (auto& out : u->outputs()) out->reset();
        guarded([&] { u->unitDidStop(); });
        guarded([&] { restoreOutlets(*u); }); // a throwing hook does not keep the run's values
        u->setProcessState(PXUnitProcess::Stopped);
    }
    q->setSuspended(false);
    executing_ = false;
    guarded([&] {
        for (auto& op : checkList_) {
            if (auto u = op->unitProcess()) {
                u->setProcessState(PXUnitProcess::Stopped);
                u->setUnitProcessOperation(nullptr);
            }
            op->setUnitProcess(nullptr);
            op->setUnitProcessManager({});
            op->setProcessDelegate({});
        }
    });
    checkList_.clear();
    {
        std::lock_guard<std::mutex> g(queueLock_);
        operationQueue_ = PXOperationQueue::create();
    }
    platform::NotificationCenter::defaultCenter().post("UnitProcessManagerDidStopNotification", this);
    return true;
}

void PXUnitProcessManager::relaunch(const std::shared_ptr<PXUnitProcessOperation>& op) {
    if (cancel_ || !executing_) return;
    auto u = op->unitProcess();
    if (!u) return;
    if (u->runOnce()) {
        u->setProcessState(PXUnitProcess::Done);
        return;
    }
    u->setProcessState(PXUnitProcess::Relaunched);
    auto next = PXUnitProcessOperation::create(loopCounter_);
    next->setUnitProcess(u);
    next->setUnitProcessManager(weak_from_this());
    next->setProcessDelegate(processDelegate());
    u->setUnitProcessOperation(next);
    auto it = std::find(checkList_.begin(), checkList_.end(), op);
    if (it != checkList_.end()) checkList_.erase(it);
    checkList_.push_back(next);
    queue()->addOperation(next); // starts at once when work is waiting
}

void PXUnitProcessManager::suspend() { queue()->setSuspended(true); }
void PXUnitProcessManager::resume() { queue()->setSuspended(false); }
bool PXUnitProcessManager::isSuspended() const { return queue()->isSuspended(); }

std::string PXUnitProcessManager::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "<PXUnitProcessManager: 0x%lx>", reinterpret_cast<unsigned long>(this));
    return buf;
}

} // namespace plexa
