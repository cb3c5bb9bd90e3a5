#pragma once
// PXUnitProcess: a unit that works. A subclass overrides process() (one step: read inputs and
// properties, write outputs) and may override isReady, runOnce, unitWillStart and unitDidStop. A
// process manager runs the unit's loop through an operation, on the thread its thread mode picks:
//   0 the main thread; 1 a thread of its own (default); 2 a thread of its own that hands the items
//   to one copy of the unit per active processor, copies made on the main thread, results handed
//   out in input order; 3 as 2 with the copies made on the loop's thread; other values as 0.
#include "engine/PXUnit.h"
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace plexa {

class PXUnitProcess;
class PXUnitProcessOperation;
class PXUnitProcessManager;
class PXPipeline;
struct PXUnitFactoryEntry;

// Told of every change of a unit's process state, on the thread that changed it.
class PXStateListener {
public:
    virtual ~PXStateListener() = default;
    virtual void stateChanged(PXUnitProcess& unit) = 0;
};

// Told after each processing step of a unit, on the loop's thread.
class PXProcessDelegate {
public:
    virtual ~PXProcessDelegate() = default;
    virtual void processDone(PXUnitProcess& unit) = 0;
};

class PXUnitProcess : public PXUnit {
    PX_DECLARE_UNIT_CLASS(PXUnitProcess, "PXUnitProcess", PXUnit, "Plexa")
public:
    enum ProcessState : unsigned { Stopped = 0, Processing = 1, Scheduled = 2, Relaunched = 3, Done = 4 };
    using ClonePipelines = std::vector<std::pair<std::string, std::shared_ptr<PXPipeline>>>;

    PXUnitProcess();
    ~PXUnitProcess() override;

    // One processing step; the answer is ignored. Runs on the loop's thread. An exception is caught
    // by the loop: the step's inputs are cleared and logged, and the unit goes on with the next item.
    virtual bool process() { return true; }
    // True when the unit has inputs and every input answers a value (reading takes the next items
    // out of the pipelines and holds them for the step).
    virtual bool isReady();
    // True: one step per run, never relaunched.
    virtual bool runOnce() const { return false; }
    // Polled by long steps: true once the run is being stopped.
    bool isCanceled() const { return cancel_.load(); }

    unsigned threadMode() const { return threadMode_.load(); }
    void setThreadMode(unsigned m) { threadMode_ = m; }
    // Loop budget: steps one operation may run before it ends and is relaunched (0 counts as 1).
    std::uint64_t bodyMassIndex() const { return bodyMassIndex_.load(); }
    void setBodyMassIndex(std::uint64_t n) { bodyMassIndex_ = n; }
    // Copies made in thread modes 2 and 3; 0 (default) means the active processor count.
    unsigned cloneCount() const { return cloneCount_.load(); }
    void setCloneCount(unsigned n) { cloneCount_ = n; }

    void inputsUpdated() override;
    std::string description() const override { return PXUnit::description(); }
    // The unit's copy, with the same thread mode, loop budget and copy count.
    std::shared_ptr<PXUnit> copy() const override;
    bool isEqualToUnitProcess(PXUnitProcess& other);
    // The shared unit factory's list and registration (see PXUnitFactory).
    static std::vector<PXUnitFactoryEntry> unitProcessList();
    static bool registerUnitProcess(const PXClass& unitClass);

    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

    // ---- Engine-internal (manager, operation) ----
    unsigned processState() const { return processState_.load(); }
    void setProcessState(unsigned s);
    PXStateListener* stateListener() const { return stateListener_.load(); }
    void setStateListener(PXStateListener* l) { stateListener_ = l; }
    bool cancel() const { return cancel_.load(); }
    void setCancel(bool c) { cancel_ = c; }
    std::shared_ptr<PXUnitProcessOperation> unitProcessOperation() const;
    void setUnitProcessOperation(const std::shared_ptr<PXUnitProcessOperation>& op);

    // Copies (thread modes 2 and 3).
    void cloneUnit();
    void uncloneUnit();
    std::shared_ptr<PXUnitProcessManager> cloneManager() const;
    const ClonePipelines& cloneOutputPipelines() const { return cloneOutputPipelines_; }
    void setCloneOutputPipelines(ClonePipelines p) { cloneOutputPipelines_ = std::move(p); }
    std::weak_ptr<PXProcessDelegate> cloneProcessesDelegate() const;
    void setCloneProcessesDelegate(std::weak_ptr<PXProcessDelegate> d);

private:
    std::atomic<bool> cancel_{false};
    std::weak_ptr<PXUnitProcessOperation> unitProcessOperation_; // guarded by the lock below
    mutable std::mutex unitProcessOperationLock_;
    std::atomic<std::uint64_t> bodyMassIndex_{10000};
    std::atomic<unsigned> processState_{Stopped};
    std::atomic<PXStateListener*> stateListener_{nullptr};
    std::atomic<unsigned> threadMode_{1};
    std::atomic<unsigned> cloneCount_{0};
    mutable std::mutex cloneLock_;                       // guards the two fields below
    std::shared_ptr<PXUnitProcessManager> cloneManager_;
    std::weak_ptr<PXProcessDelegate> cloneProcessesDelegate_;
    ClonePipelines cloneOutputPipelines_;                // set on a copy before its run
};

} // namespace plexa
