#pragma once
// PXUnitMacroProcess: a macro that runs. One process manager runs every unit process of the macro
// and of the macro processes nested in it (of its class), however deep; starting, pausing,
// resuming and stopping the macro process are its manager's. Building, copying and comparing run
// on the caller's thread and must not overlap a run; execute/suspend/resume/stop are called on the
// main thread, as the manager expects.
#include "engine/PXUnitMacro.h"
#include "engine/PXUnitProcessManager.h"
#include <memory>

namespace plexa {

class PXUnitMacroProcess : public PXUnitMacro {
    PX_DECLARE_UNIT_CLASS(PXUnitMacroProcess, "PXUnitMacroProcess", PXUnitMacro, "Plexa")
public:
    // A macro process with a new manager of its own.
    PXUnitMacroProcess();
    ~PXUnitMacroProcess() override;

    // Forwarded to the manager; with none they do nothing and answer false.
    void execute();
    bool isExecuting() const;
    void suspend();
    bool isSuspended() const;
    void resume();
    void stop();

    // After the macro has taken the unit: a macro process of this class (or a derived one) is
    // given this macro's manager; a unit process is registered with it.
    bool addUnit(const std::shared_ptr<PXUnit>& unit) override;
    // A unit process is unregistered from the manager; a macro process of this class has its unit
    // processes (at any depth) unregistered and is left without a manager. Then the macro's removal.
    void removeUnit(const std::shared_ptr<PXUnit>& unit) override;

    std::shared_ptr<PXUnitProcessManager> unitProcessManager() const { return unitProcessManager_; }
    // Keeps `manager` (or none) for this macro and every macro process inside it; their unit
    // processes move from the old manager to the new one, each listed once.
    void setUnitProcessManager(std::shared_ptr<PXUnitProcessManager> manager);

    // Equal as macros, both with or both without a manager holding as many unit processes, and
    // nested macro processes equal pairwise.
    bool isEqualToUnitMacroProcess(PXUnitMacroProcess& other);

    // The macro's decoding, then the units are registered with this macro's (new) manager.
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

private:
    // True when `unit` is of this macro's class or a class derived from it.
    bool isOfMyClass(const PXUnit& unit) const { return unit.unitClass().isSubclassOf(unitClass()); }

    std::shared_ptr<PXUnitProcessManager> unitProcessManager_;
};

// Self-check: builds a small nested arrangement of macro processes, writes it to "test.archive" in
// the application's private temporary folder, reads and copies it and logs whether each result
// compares equal ("NSCoding protocol : [Ok]", "NSCopying protocol: [Ok]", or the "[Ko]" lines).
// Without the private folder nothing is written: the archive and reading steps log "[Ko]".
void testUnitMacroProcess();

} // namespace plexa
