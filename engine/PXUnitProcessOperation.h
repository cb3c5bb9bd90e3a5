#pragma once
// PXUnitProcessOperation: the queued job that runs one unit process's loop. The queue starts it
// once the unit is ready; the loop then takes the inputs, runs process(), clears the outlets, and
// repeats while the unit stays ready, uncancelled, unsuspended and within its budget. When the
// loop ends, the manager is asked on the main thread to queue a successor. In thread modes 2 and 3
// the loop hands each item to one copy of the unit, waits for the batch and hands the copies'
// results out through the unit's own outputs in the order the items were taken.
#include "engine/PXOperationQueue.h"
#include "engine/PXUnitProcess.h"
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace plexa {

class PXUnitProcessManager;

class PXUnitProcessOperation : public PXOperation, public PXProcessDelegate {
public:
    // `loopCounter` counts the loops running for one manager, so that its stop can wait for them.
    static std::shared_ptr<PXUnitProcessOperation> create(std::shared_ptr<std::atomic<int>> loopCounter);
    explicit PXUnitProcessOperation(std::shared_ptr<std::atomic<int>> loopCounter);
    ~PXUnitProcessOperation() override;
    const PXClass& objectClass() const override { return staticClass(); }
    static const PXClass& staticClass();

    bool isReady() override;        // the unit's readiness (false without a unit)
    bool isCancelled() override;    // the unit's cancel flag
    bool isConcurrent() override;   // thread mode other than 0
    void start() override;
    // Sets the unit's cancel flag and state 0, and finishes the operation at once; a running loop
    // ends at its next test and queues no successor.
    void cancel() override;
    // New input: the queue tests readiness again.
    void inputsUpdated() { readinessChanged(); }
    // A copy's step is done (counts towards the running batch).
    void processDone(PXUnitProcess& unit) override;

    std::shared_ptr<PXUnitProcess> unitProcess();
    void setUnitProcess(const std::shared_ptr<PXUnitProcess>& u);
    std::shared_ptr<PXUnitProcessManager> unitProcessManager() const;
    void setUnitProcessManager(const std::weak_ptr<PXUnitProcessManager>& m);
    void setProcessDelegate(const std::weak_ptr<PXProcessDelegate>& d);
    std::uint64_t numberOfLoopsAllowed() const { return numberOfLoopsAllowed_; }
    std::string description();

private:
    void runLoop();                 // the thread body of every mode
    void main();
    bool runBatch(PXUnitProcess& unit, const PXUnit::OutletList& snapshot);
    void finish();

    std::shared_ptr<PXUnitProcess> unitProcess_;      // guarded by operationLock()
    std::weak_ptr<PXUnitProcessManager> unitProcessManager_;
    std::weak_ptr<PXProcessDelegate> processDelegate_; // guarded by operationLock()
    std::uint64_t numberOfLoopsAllowed_ = 1000;
    std::uint64_t loopsCount_ = 0;
    unsigned threadMode_ = 0;
    std::shared_ptr<std::atomic<int>> loopCounter_;
    std::mutex cloneSynchroLock_;
    std::condition_variable cloneSynchroCondition_;
    int cloneSynchroCount_ = 0;                       // guarded by cloneSynchroLock_
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

} // namespace plexa
