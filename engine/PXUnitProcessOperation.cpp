#include "engine/PXUnitProcessOperation.h"
#include "engine/PXDebug.h"
#include "engine/PXPipeline.h"
#include "engine/PXUnitProcessManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include <cstdio>
#include <thread>

namespace plexa {

namespace {
bool isCloneMode(unsigned mode) { return mode == 2 || mode == 3; }

// Clears with the plain outlet's clearValue, whatever the outlet's class overrides.
void clearAll(const PXUnit::OutletList& snapshot) {
    for (auto& o : snapshot) o->PXOutlet::clearValue();
}

// The guarded part's log line: "<class> - <exception>".
void logException(const std::string& what) { platform::log("PXUnitProcessOperation - " + what); }
} // namespace

std::shared_ptr<PXUnitProcessOperation> PXUnitProcessOperation::create(std::shared_ptr<std::atomic<int>> loopCounter) {
    return std::make_shared<PXUnitProcessOperation>(std::move(loopCounter));
}

PXUnitProcessOperation::PXUnitProcessOperation(std::shared_ptr<std::atomic<int>> loopCounter)
    : loopCounter_(loopCounter ? std::move(loopCounter) : std::make_shared<std::atomic<int>>(0)) {}

const PXClass& PXUnitProcessOperation::staticClass() {
    static const PXClass& c = PXClass::registerClass("PXUnitProcessOperation", &PXOperation::staticClass());
    return c;
}

PXUnitProcessOperation::~PXUnitProcessOperation() {
    processDelegate_.reset();
    unitProcessManager_.reset();
    unitProcess_.reset();
    deallocControl("PXUnitProcessOperation", {{"unitProcess", fieldIsSet(unitProcess_)},
                                              {"unitProcessManager", !unitProcessManager_.expired()},
                                              {"processDelegate", !processDelegate_.expired()}});
}

bool PXUnitProcessOperation::isReady() {
    // The queue holds operationLock() around this call.
    return unitProcess_ && unitProcess_->isReady();
}

bool PXUnitProcessOperation::isCancelled() {
    std::lock_guard<std::mutex> g(operationLock());
    return unitProcess_ && unitProcess_->cancel();
}

bool PXUnitProcessOperation::isConcurrent() {
    std::shared_ptr<PXUnitProcess> u = unitProcess();
    auto m = unitProcessManager();
    // With the manager's test flag every loop runs on the main thread, started from a queue thread.
    return u && u->threadMode() != 0 && !(m && m->test());
}

std::shared_ptr<PXUnitProcess> PXUnitProcessOperation::unitProcess() {
    std::lock_guard<std::mutex> g(operationLock());
    return unitProcess_;
}

void PXUnitProcessOperation::setUnitProcess(const std::shared_ptr<PXUnitProcess>& u) {
    std::lock_guard<std::mutex> g(operationLock());
    unitProcess_ = u;
}

std::shared_ptr<PXUnitProcessManager> PXUnitProcessOperation::unitProcessManager() const {
    return unitProcessManager_.lock();
}

void PXUnitProcessOperation::setUnitProcessManager(const std::weak_ptr<PXUnitProcessManager>& m) {
    unitProcessManager_ = m;
}

void PXUnitProcessOperation::setProcessDelegate(const std::weak_ptr<PXProcessDelegate>& d) {
    std::lock_guard<std::mutex> g(operationLock());
    processDelegate_ = d;
}

void PXUnitProcessOperation::start() {
    auto unit = unitProcess();
    if (!unit || unit->cancel()) {
        setFinished();
        return;
    }
    loopsCount_ = 0;
    numberOfLoopsAllowed_ = unit->bodyMassIndex() ? unit->bodyMassIndex() : 1;
    if (unit->runOnce()) loopsCount_ = numberOfLoopsAllowed_ - 1;
    setExecuting(true);
    threadMode_ = unit->threadMode();
    auto manager = unitProcessManager();
    bool test = manager && manager->test();
    manager.reset();
    ++*loopCounter_; // the manager's stop waits until this loop has left
    auto self = std::static_pointer_cast<PXUnitProcessOperation>(shared_from_this());
    if (!test && (threadMode_ == 1 || isCloneMode(threadMode_))) {
        if (isCloneMode(threadMode_)) unit->setCloneProcessesDelegate(self);
        else unit->setCloneProcessesDelegate({});
        runOnOwnThread([self] { self->runLoop(); });
    } else {
        // Mode 0 (and any other value): the loop runs on the main thread; this queue thread waits.
        unit->setCloneProcessesDelegate({});
        threadMode_ = 0;
        platform::MainThread::performAndWait([self] { self->runLoop(); });
    }
}

void PXUnitProcessOperation::runLoop() {
    auto unit = unitProcess();
    bool cloned = false;
    if (unit && isCloneMode(threadMode_)) {
        unit->setCloneProcessesDelegate(std::static_pointer_cast<PXUnitProcessOperation>(shared_from_this()));
        try {
            if (threadMode_ == 2) platform::MainThread::performAndWait([&] { unit->cloneUnit(); });
            else unit->cloneUnit();
            cloned = unit->cloneManager() != nullptr;
        } catch (const PXException& e) {
            logException(e.description());
        } catch (const std::exception& e) {
            logException(e.what());
        }
    }
    if (unit && (cloned || !isCloneMode(threadMode_))) main();
    finish();
}

void PXUnitProcessOperation::main() {
    auto unit = unitProcess();
    if (!unit) return;
    PXUnit::OutletList snapshot = unit->inputs();
    snapshot.insert(snapshot.end(), unit->properties().begin(), unit->properties().end());
    snapshot.insert(snapshot.end(), unit->outputs().begin(), unit->outputs().end());
    const bool clones = isCloneMode(threadMode_);
    try {
        while (true) {
            if (!unitProcess()) break;
            if (loopsCount_ >= numberOfLoopsAllowed_) break;
            if (unit->cancel()) break;
            if (!unit->isReady()) break;
            if (auto m = unitProcessManager(); !m || m->isSuspended()) break;
            unit->setProcessState(PXUnitProcess::Processing);
            if (!clones) {
                std::weak_ptr<PXProcessDelegate> delegate;
                {
                    std::lock_guard<std::mutex> g(operationLock());
                    delegate = processDelegate_;
                }
                // A step's outlets are cleared before it is reported done, so that the next item
                // handed to a copy cannot be wiped; a step that raises is reported done too, so
                // that a batch waiting for it ends.
                try {
                    unit->process();
                } catch (...) {
                    clearAll(snapshot);
                    if (auto d = delegate.lock()) d->processDone(*unit);
                    throw;
                }
                clearAll(snapshot);
                if (auto d = delegate.lock()) d->processDone(*unit);
                ++loopsCount_;
            } else {
                runBatch(*unit, snapshot);
            }
        }
        if (clones) platform::MainThread::performAndWait([&] { unit->uncloneUnit(); });
        unit->setProcessState(PXUnitProcess::Scheduled);
    } catch (const PXException& e) {
        clearAll(snapshot);
        logException(e.description());
    } catch (const std::exception& e) {
        clearAll(snapshot);
        logException(e.what());
    } catch (...) {
        clearAll(snapshot);
        logException("unknown exception");
    }
    if (clones && unit->cancel() && unit->cloneManager()) {
        // Stopping: the copies must not outlive the run (a later run makes new ones).
        platform::MainThread::performAndWait([&] { unit->uncloneUnit(); });
    }
    if (!unit->cancel()) {
        auto self = std::static_pointer_cast<PXUnitProcessOperation>(shared_from_this());
        std::weak_ptr<PXUnitProcessManager> weakManager = unitProcessManager_;
        // The manager reference is taken and dropped on the main thread, where managers live.
        platform::MainThread::performAndWait([&] {
            if (auto m = weakManager.lock()) m->relaunch(self);
        });
    }
}

bool PXUnitProcessOperation::runBatch(PXUnitProcess& unit, const PXUnit::OutletList& snapshot) {
    auto manager = unit.cloneManager();
    if (!manager) {
        clearAll(snapshot);
        ++loopsCount_;
        return false;
    }
    const auto& copies = manager->unitProcesses();
    std::size_t served = 0;
    {
        std::unique_lock<std::mutex> l(cloneSynchroLock_);
        cloneSynchroCount_ = 0;
        // The first test finds the items the loop's test already took; later ones take the next.
        for (std::size_t i = 0; i < copies.size() && unit.isReady(); ++i) {
            auto& copy = copies[i];
            for (auto& p : unit.properties()) copy->setPropertyValueForKey(p->value(), p->name());
            for (auto& in : unit.inputs()) copy->setInputValueForKey(in->value(), in->name());
            clearAll(snapshot);
            ++loopsCount_;
            ++served;
        }
        // A copy that reports early waits for this lock until the wait below begins.
        cloneSynchroCondition_.wait(l, [&] { return cloneSynchroCount_ >= static_cast<int>(served); });
    }
    // Results in the order the items were taken; per item, output by output.
    for (std::size_t i = 0; i < served; ++i) {
        auto& copy = copies[i];
        for (auto& out : copy->outputs()) {
            for (auto& [name, pipe] : copy->cloneOutputPipelines()) {
                if (name != out->name()) continue;
                while (PXRef v = pipe->value()) unit.setOutputValueForKey(v, name);
                break;
            }
        }
    }
    ++loopsCount_;
    return true;
}

void PXUnitProcessOperation::finish() {
    {
        std::lock_guard<std::mutex> g(operationLock());
        unitProcess_.reset();
    }
    setFinished();
    --*loopCounter_; // last: nothing of the run is touched after this
}

void PXUnitProcessOperation::processDone(PXUnitProcess&) {
    std::lock_guard<std::mutex> l(cloneSynchroLock_);
    ++cloneSynchroCount_;
    cloneSynchroCondition_.notify_all();
}

void PXUnitProcessOperation::cancel() {
    std::shared_ptr<PXUnitProcess> u;
    {
        std::lock_guard<std::mutex> g(operationLock());
        processDelegate_.reset(); // no more processDone reports
        u = unitProcess_;
    }
    if (u) {
        u->setCancel(true);
        u->setProcessState(PXUnitProcess::Stopped);
    }
    setFinished(); // finished for the queue at once, even while the loop still runs
}

std::string PXUnitProcessOperation::description() {
    auto u = unitProcess();
    char head[64];
    std::snprintf(head, sizeof head, "<PXUnitProcessOperation: 0x%02lX> ", reinterpret_cast<unsigned long>(this));
    auto yn = [](bool b) { return b ? "YES" : "NO"; };
    return std::string(head) + "{\n    isCanceled = " + yn(u && u->cancel()) + ";\n    isFinished = " +
           yn(isFinished()) + ";\n    isExecuting = " + yn(isExecuting()) + ";\n    \"Unit Process\" = " +
           (u ? u->description() : std::string("<null>")) + ";\n}";
}

} // namespace plexa
