#pragma once
// PXUnitProcessManager: runs a set of unit processes on an operation queue of its own, replaces
// every operation that ends by a new one (on the main thread) and stops the whole run on request.
// Its operations are made, relaunched and stopped on the main thread; it is owned through
// std::shared_ptr. A stop returns at once and completes at a later tick of a 0.1 s timer, once no
// operation is queued and no loop thread is still inside a step or handing out results; it then
// resets the inputs, outputs and input pipelines, tells each unit unitDidStop, restores the values
// saved at start and posts "UnitProcessManagerDidStopNotification" (object: the manager).
#include "engine/PXOperationQueue.h"
#include "engine/PXUnitProcess.h"
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace platform { class Timer; }

namespace plexa {

class PXUnitProcessOperation;

class PXUnitProcessManager : public PXObject {
    PX_SHARED_FROM_THIS(PXUnitProcessManager)
public:
    static std::shared_ptr<PXUnitProcessManager> processManager();
    PXUnitProcessManager();
    ~PXUnitProcessManager() override;
    const PXClass& objectClass() const override { return staticClass(); }
    static const PXClass& staticClass();
    PXUnitProcessManager(const PXUnitProcessManager&) = delete;
    PXUnitProcessManager& operator=(const PXUnitProcessManager&) = delete;

    std::size_t unitProcessCount() const { return unitProcesses_.size(); }
    bool isExecuting() const { return executing_; }
    // Lists the unit; during a run it is prepared (backup, unitWillStart, operation queued) first.
    void addUnitProcess(const std::shared_ptr<PXUnitProcess>& u);
    // Cancels the unit and unlists it; it is neither reset nor told unitDidStop.
    void removeUnitProcess(const std::shared_ptr<PXUnitProcess>& u);
    void removeAllUnitProcesses();
    // Starts a run (ignored while one is on or a stop is pending). Main thread.
    void execute();
    // Stops the run (ignored when idle or stopping). Never waits for a worker, so it may be called
    // from an output's target. Main thread (its timer completes the stop).
    void stop();
    // The stop's completion step; true when the stop completed.
    bool operationQueueDidStop();
    // Queues the successor of an ended operation (main thread).
    void relaunch(const std::shared_ptr<PXUnitProcessOperation>& op);
    void suspend();
    void resume();
    bool isSuspended() const;
    void backupOutlets(PXUnitProcess& u);
    void restoreOutlets(PXUnitProcess& u);
    std::string description() const override;

    // ---- Engine-internal ----
    bool test() const { return test_.load(); }
    void setTest(bool t) { test_ = t; }
    const std::vector<std::shared_ptr<PXUnitProcess>>& unitProcesses() const { return unitProcesses_; }
    std::weak_ptr<PXProcessDelegate> processDelegate() const;
    void setProcessDelegate(std::weak_ptr<PXProcessDelegate> d);
    // Loop threads of this manager's operations still running.
    int runningLoops() const { return loopCounter_->load(); }

private:
    void prepare(const std::shared_ptr<PXUnitProcess>& u, bool withDelegate);
    std::shared_ptr<PXOperationQueue> queue() const;

    bool executing_ = false;
    std::vector<std::shared_ptr<PXUnitProcess>> unitProcesses_;
    mutable std::mutex queueLock_;                         // guards operationQueue_
    std::shared_ptr<PXOperationQueue> operationQueue_;
    std::vector<std::shared_ptr<PXUnitProcessOperation>> checkList_;
    std::shared_ptr<platform::Timer> stopTimer_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> test_{false};
    mutable std::mutex delegateLock_;
    std::weak_ptr<PXProcessDelegate> processDelegate_;
    std::shared_ptr<std::atomic<int>> loopCounter_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

} // namespace plexa
