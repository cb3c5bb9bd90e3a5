/*
 * Gives a working unit its readiness test, its link to the operation that runs its loop, its state
 * reports and its parallel copies. New input reaches inputsUpdated, which wakes the operation if
 * it is idle. For parallel work, cloneUnit fills a private manager with copies whose results
 * collect in one pipeline per output, and uncloneUnit stops it. One mutex guards the operation
 * link, another the clone manager and its delegate.
 */
#include "engine/PXUnitProcess.h"
#include "engine/PXDebug.h"
#include "engine/PXPipeline.h"
#include "engine/PXUnitProcessManager.h"
#include "engine/PXUnitProcessOperation.h"
#include "platform/dispatch/Dispatch.h"
#include <algorithm>

namespace plexa {

// Calls staticClass() during static initialisation instead of at first use; nothing reads the
// reference itself.
[[maybe_unused]] static const PXClass& registeredUnitProcess = PXUnitProcess::staticClass();

PXUnitProcess::PXUnitProcess() = default;

PXUnitProcess::~PXUnitProcess() {
    detachOutlets(); // no wake-up reaches a half-destroyed unit
    // Moved out under the lock but released after it, so the manager's destructor never runs while
    // cloneLock_ is held.
    std::shared_ptr<PXUnitProcessManager> clones;
    {
        std::lock_guard<std::mutex> g(cloneLock_);
        clones = std::move(cloneManager_);
        cloneProcessesDelegate_.reset();
    }
    cloneOutputPipelines_.clear();
    clones.reset();
    {
        std::lock_guard<std::mutex> g(unitProcessOperationLock_);
        unitProcessOperation_.reset();
    }
    stateListener_ = nullptr;
    deallocControl("PXUnitProcess", {{"unitProcessOperation", !unitProcessOperation_.expired()},
                                     {"stateListener", stateListener_.load() != nullptr},
                                     {"cloneManager", fieldIsSet(cloneManager_)},
                                     {"cloneOutputPipelines", !cloneOutputPipelines_.empty()},
                                     {"cloneProcessesDelegate", !cloneProcessesDelegate_.expired()}});
}

bool PXUnitProcess::isReady() {
    const auto& ins = inputs();
    // A unit without inputs is never ready by this test, so a pure source has to override it. The
    // loop below stops at the first input with no value and leaves later ones unread.
    if (ins.empty()) return false;
    for (auto& in : ins)
        if (!in->value()) return false;
    return true;
}

void PXUnitProcess::inputsUpdated() {
    std::shared_ptr<PXUnitProcessOperation> op;
    {
        // Held only to copy the link; a producer never waits for a unit's work.
        std::lock_guard<std::mutex> g(unitProcessOperationLock_);
        op = unitProcessOperation_.lock();
    }
    if (!op || cancel_ || op->isExecuting()) return; // a running loop tests readiness after each step
    op->inputsUpdated();
}

std::shared_ptr<PXUnit> PXUnitProcess::copy() const {
    auto c = PXUnit::copy();
    if (auto p = std::dynamic_pointer_cast<PXUnitProcess>(c)) {
        p->setThreadMode(threadMode());
        p->setBodyMassIndex(bodyMassIndex());
        p->setCloneCount(cloneCount());
    }
    return c;
}

bool PXUnitProcess::isEqualToUnitProcess(PXUnitProcess& other) {
    return isEqualToUnit(other) && bodyMassIndex() == other.bodyMassIndex() && threadMode() == other.threadMode();
}

void PXUnitProcess::encodeWithCoder(platform::KeyedArchiver& coder) const {
    // The budget travels as 32 bits. 3000000000 is stored as -1294967296, and the unsigned cast in
    // initWithCoder turns it back into 3000000000. Thread mode and copy count are not written
    // here.
    coder.encodeInt32(static_cast<std::int32_t>(bodyMassIndex()), "bodyMassIndex");
    PXUnit::encodeWithCoder(coder);
}

void PXUnitProcess::initWithCoder(platform::KeyedUnarchiver& coder) {
    PXUnit::initWithCoder(coder);
    threadMode_ = 1;
    // Written directly, not through setProcessState, so no listener hears of it.
    processState_ = Stopped;
    cancel_ = false;
    // An archive without the key gives 0, which an operation counts as 1.
    bodyMassIndex_ = static_cast<std::uint64_t>(static_cast<std::uint32_t>(coder.decodeInt32("bodyMassIndex")));
}

void PXUnitProcess::setProcessState(unsigned s) {
    // The exchange yields the previous state atomically: if two threads set the same new state at
    // once, only the one that really changed it calls the listener.
    unsigned old = processState_.exchange(s);
    if (old == s) return;
    if (auto l = stateListener_.load()) l->stateChanged(*this);
}

std::shared_ptr<PXUnitProcessOperation> PXUnitProcess::unitProcessOperation() const {
    std::lock_guard<std::mutex> g(unitProcessOperationLock_);
    return unitProcessOperation_.lock();
}

void PXUnitProcess::setUnitProcessOperation(const std::shared_ptr<PXUnitProcessOperation>& op) {
    std::lock_guard<std::mutex> g(unitProcessOperationLock_);
    unitProcessOperation_ = op;
}

std::shared_ptr<PXUnitProcessManager> PXUnitProcess::cloneManager() const {
    std::lock_guard<std::mutex> g(cloneLock_);
    return cloneManager_;
}

std::weak_ptr<PXProcessDelegate> PXUnitProcess::cloneProcessesDelegate() const {
    std::lock_guard<std::mutex> g(cloneLock_);
    return cloneProcessesDelegate_;
}

void PXUnitProcess::setCloneProcessesDelegate(std::weak_ptr<PXProcessDelegate> d) {
    std::lock_guard<std::mutex> g(cloneLock_);
    cloneProcessesDelegate_ = std::move(d);
}

void PXUnitProcess::cloneUnit() {
    std::weak_ptr<PXProcessDelegate> delegate;
    {
        std::lock_guard<std::mutex> g(cloneLock_);
        delegate = cloneProcessesDelegate_;
        // The copies are kept as they are, so a copy count or budget changed since then has no
        // effect on them.
        if (cloneManager_) { // left by an interrupted run: reuse it
            cloneManager_->setProcessDelegate(delegate);
            return;
        }
    }
    auto manager = PXUnitProcessManager::processManager();
    // Must precede execute(), which hands the delegate to the operation of each copy.
    manager->setProcessDelegate(delegate);
    std::size_t n = cloneCount();
    if (n == 0) n = platform::dispatch::Queue::activeProcessorCount();
    if (n == 0) n = 1;
    // Splits the loop budget: 10000 over 8 copies gives 1250 each, while 3 over 8 would give 0 and
    // is raised to 1.
    std::uint64_t share = std::max<std::uint64_t>(1, bodyMassIndex() / n);
    for (std::size_t i = 0; i < n; ++i) {
        auto c = std::dynamic_pointer_cast<PXUnitProcess>(copy());
        // copy() carries over the thread mode, and a copy left in mode 2 or 3 would be set to make
        // copies of its own.
        c->setThreadMode(1);
        ClonePipelines collect;
        for (auto& out : c->outputs()) {
            auto p = PXPipeline::pipeline(PXPipeline::Fifo, out->dataType() ? *out->dataType() : PXClass::NSObject());
            p->setInput(out);
            collect.emplace_back(out->name(), p);
        }
        c->setCloneOutputPipelines(std::move(collect));
        c->setBodyMassIndex(share);
        manager->addUnitProcess(c);
    }
    manager->execute();
    // Published only after execute(), so cloneManager() answers null while the copies are still
    // being built.
    std::lock_guard<std::mutex> g(cloneLock_);
    cloneManager_ = std::move(manager);
}

void PXUnitProcess::uncloneUnit() {
    std::shared_ptr<PXUnitProcessManager> manager;
    {
        std::lock_guard<std::mutex> g(cloneLock_);
        // Taking the manager out makes a second call return early, and lets stop() run without the
        // lock, since it may complete and call unit hooks right there.
        manager = std::move(cloneManager_);
    }
    if (!manager) return;
    manager->setProcessDelegate({});
    manager->stop(); // completes at a tick of its own timer, which keeps it alive until then
}

} // namespace plexa
