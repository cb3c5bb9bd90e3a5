/*
 * Runs a tree of nested macros through one shared process manager. A unit process that is added or
 * decoded is registered with the manager, while a nested macro process is handed the manager
 * itself and passes it on to its own contents through setUnitProcessManager. Run control is
 * forwarded to that manager, so a call on a nested macro sharing it acts on the whole tree.
 * Removal undoes the registration before the base class drops the unit.
 */
#include "engine/PXUnitMacroProcess.h"
#include "engine/PXBoxedValue.h"
#include "engine/PXDebug.h"
#include "engine/PXPipeline.h"
#include "engine/PXUnarchiveManager.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"
#include <algorithm>
#include <cstdio>

namespace plexa {

PX_REGISTER_CLASS(PXUnitMacroProcess)

PXUnitMacroProcess::PXUnitMacroProcess() : unitProcessManager_(PXUnitProcessManager::processManager()) {}

PXUnitMacroProcess::~PXUnitMacroProcess() {
    // Reset first, so that the report below sees the field cleared. The manager may live on:
    // another macro can share it, and an unfinished stop holds it through its timer.
    unitProcessManager_.reset();
    deallocControl("PXUnitMacroProcess", {{"unitProcessManager", fieldIsSet(unitProcessManager_)}});
}

void PXUnitMacroProcess::execute() {
    // Prepares every unit process the manager lists, those of enclosing macros included. The
    // manager can be null because removeUnit leaves a nested macro process without one.
    if (unitProcessManager_) unitProcessManager_->execute();
}
bool PXUnitMacroProcess::isExecuting() const { return unitProcessManager_ && unitProcessManager_->isExecuting(); }
void PXUnitMacroProcess::suspend() {
    if (unitProcessManager_) unitProcessManager_->suspend();
}
bool PXUnitMacroProcess::isSuspended() const { return unitProcessManager_ && unitProcessManager_->isSuspended(); }
void PXUnitMacroProcess::resume() {
    if (unitProcessManager_) unitProcessManager_->resume();
}
void PXUnitMacroProcess::stop() {
    if (unitProcessManager_) unitProcessManager_->stop();
}

bool PXUnitMacroProcess::addUnit(const std::shared_ptr<PXUnit>& unit) {
    if (!PXUnitMacro::addUnit(unit)) return false;
    if (isOfMyClass(*unit)) {
        // Moves the contents out of the nested macro's own manager. In the self-check below, `add`
        // arrives with 2 unit processes and `multiply` already has 1, so the manager of `multiply`
        // then lists 3.
        if (auto mp = std::dynamic_pointer_cast<PXUnitMacroProcess>(unit)) mp->setUnitProcessManager(unitProcessManager_);
    } else if (auto up = std::dynamic_pointer_cast<PXUnitProcess>(unit); up && unitProcessManager_) {
        unitProcessManager_->addUnitProcess(up);
    }
    return true;
}

void PXUnitMacroProcess::removeUnit(const std::shared_ptr<PXUnit>& unit) {
    if (std::find(units().begin(), units().end(), unit) == units().end()) return;
    if (auto up = std::dynamic_pointer_cast<PXUnitProcess>(unit)) {
        if (unitProcessManager_) unitProcessManager_->removeUnitProcess(up);
    } else if (isOfMyClass(*unit)) {
        // Its unit processes leave the shared manager with it: added again later, it must not
        // have them listed (and run) twice.
        if (auto mp = std::dynamic_pointer_cast<PXUnitMacroProcess>(unit)) mp->setUnitProcessManager(nullptr);
    }
    PXUnitMacro::removeUnit(unit);
}

namespace {
// Compares pointers, not contents. addUnitProcess appends without looking for duplicates, and
// execute would prepare a unit listed twice two times.
bool lists(const PXUnitProcessManager& m, const std::shared_ptr<PXUnitProcess>& u) {
    const auto& l = m.unitProcesses();
    return std::find(l.begin(), l.end(), u) != l.end();
}
} // namespace

void PXUnitMacroProcess::setUnitProcessManager(std::shared_ptr<PXUnitProcessManager> manager) {
    // The local keeps the old manager alive through the loop even if this macro held the last
    // reference. The new one must be in place before the recursion passes it on.
    auto old = std::move(unitProcessManager_);
    unitProcessManager_ = std::move(manager);
    for (auto& u : units()) {
        if (auto mp = std::dynamic_pointer_cast<PXUnitMacroProcess>(u)) {
            mp->setUnitProcessManager(unitProcessManager_);
        } else if (auto up = std::dynamic_pointer_cast<PXUnitProcess>(u)) {
            // Setting the manager already in use removes nothing, and the lists test prevents a
            // second entry. With null, the units leave the old manager and join none.
            if (old && old != unitProcessManager_) old->removeUnitProcess(up);
            if (unitProcessManager_ && !lists(*unitProcessManager_, up)) unitProcessManager_->addUnitProcess(up);
        }
    }
}

bool PXUnitMacroProcess::isEqualToUnitMacroProcess(PXUnitMacroProcess& other) {
    if (!isEqualToUnitMacro(other)) return false;
    if (static_cast<bool>(unitProcessManager_) != static_cast<bool>(other.unitProcessManager_)) return false;
    // Counts what the whole manager holds: a nested macro sharing a manager of 3 gives 3, even if
    // only 2 are its own.
    auto count = [](const std::shared_ptr<PXUnitProcessManager>& m) { return m ? m->unitProcessCount() : 0; };
    if (count(unitProcessManager_) != count(other.unitProcessManager_)) return false;
    for (std::size_t i = 0; i < units().size(); ++i) {
        auto mine = std::dynamic_pointer_cast<PXUnitMacroProcess>(units()[i]);
        if (!mine) continue;
        // Nested macros are paired by position. The index is used on the other list unchecked, so
        // both lists must be equally long once this loop runs.
        auto theirs = std::dynamic_pointer_cast<PXUnitMacroProcess>(other.units()[i]);
        if (!theirs || !mine->isEqualToUnitMacroProcess(*theirs)) return false;
    }
    return true;
}

void PXUnitMacroProcess::initWithCoder(platform::KeyedUnarchiver& coder) {
    PXUnitMacro::initWithCoder(coder);
    // The loop below dereferences the manager without a test, so one must exist by now. The base
    // decoding comes first because the loop walks the units it leaves.
    if (!unitProcessManager_) unitProcessManager_ = PXUnitProcessManager::processManager();
    for (auto& u : units()) {
        if (isOfMyClass(*u)) {
            if (auto mp = std::dynamic_pointer_cast<PXUnitMacroProcess>(u)) mp->setUnitProcessManager(unitProcessManager_);
        } else if (auto up = std::dynamic_pointer_cast<PXUnitProcess>(u); up && !lists(*unitProcessManager_, up)) {
            unitProcessManager_->addUnitProcess(up);
        }
    }
}

void testUnitMacroProcess() {
    auto outer = PXUnit::unit<PXUnitMacroProcess>();
    auto multiply = PXUnit::unit<PXUnitMacroProcess>();
    multiply->setName("Macro: multiply c by d");
    auto add = PXUnit::unit<PXUnitMacroProcess>();
    add->setName("Macro: add 10 to input a and input b");

    auto addUnit = PXUnit::unit<PXUnitProcess>();
    addUnit->setName("Unit Add 10 to input a and input b");
    auto a1 = PXOutlet::outlet(PXOutlet::ConsumableInput, "Outlet A", PXClass::NSValue());
    a1->setDefaultValue(PXBoxedValue::valueWithRect(platform::makeRect(0, 0, 100, 100)));
    auto a2 = PXOutlet::outlet(PXOutlet::ConsumableInput, "Outlet A", PXClass::NSNumber());
    auto cst = PXOutlet::outlet(PXOutlet::ConsumableInput, "Outlet Cst", PXClass::NSNumber());
    addUnit->setInputs({a1, a2, cst});
    auto sum = PXOutlet::outlet(PXOutlet::Output, "Outlet A+B", PXClass::NSNumber());
    addUnit->setOutputs({sum});
    add->addUnit(addUnit);

    auto send = PXUnit::unit<PXUnitProcess>();
    send->setName("Unit Send cst");
    auto cstBis = PXOutlet::outlet(PXOutlet::Output, "Outlet Cst Bis", PXClass::NSNumber());
    send->setOutputs({cstBis});
    add->addUnit(send);
    auto pipe = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSNumber());
    pipe->setInput(cstBis);
    pipe->setOutput(cst);

    auto mul = PXUnit::unit<PXUnitProcess>();
    mul->setName("Unit Multiply c by d");
    mul->setInputs({PXOutlet::outlet(PXOutlet::ConsumableInput, "Outlet C", PXClass::NSNumber()),
                    PXOutlet::outlet(PXOutlet::ConsumableInput, "Outlet D", PXClass::NSNumber())});
    mul->setOutputs({PXOutlet::outlet(PXOutlet::Output, "Outlet C*D", PXClass::NSNumber())});
    multiply->addUnit(mul);
    multiply->addUnit(add);
    // Moves the 3 registrations of `multiply`, 2 of them from the deeper `add`, into the manager
    // of `outer`. The checks below work on `multiply`, which by now shares that manager.
    outer->addUnit(multiply);

    outer->exportOutlet(a1);
    outer->exportOutlet(a2);
    outer->exportOutlet(sum);

    // Only the application's private folder: a name in the shared system folder could be taken
    // over by another user. Without the private folder nothing is written.
    std::string folder = platform::applicationTemporaryDirectory();
    std::string path = folder.empty() ? std::string() : folder + "/test.archive";
    if (path.empty() || !multiply->writeToFile(path)) platform::log("NSCoding protocol : archive fail [Ko]");

    // Stays null if there is no folder, if reading throws or if the result is of another class;
    // the comparison below then logs the "[Ko]" line.
    std::shared_ptr<PXUnitMacroProcess> read;
    if (!path.empty()) {
        try {
            read = std::dynamic_pointer_cast<PXUnitMacroProcess>(PXUnitMacro::macroWithContentsOfFile(path));
        } catch (const std::exception&) {
            platform::log("NSCoding protocol : unarchive fail [Ko]");
        }
    }
    platform::log(read && multiply->isEqualToUnitMacroProcess(*read) ? "NSCoding protocol : [Ok]"
                                                                     : "NSCoding protocol: [Ko]");

    std::shared_ptr<PXUnitMacroProcess> copied;
    try {
        copied = std::dynamic_pointer_cast<PXUnitMacroProcess>(multiply->copy());
    } catch (const std::exception&) {
        platform::log("NSCopying protocol: copy fail [Ko]");
    }
    // After an exception `copied` is null, so neither line adds to the failure already logged.
    if (copied && multiply->isEqualToUnitMacroProcess(*copied)) platform::log("NSCopying protocol: [Ok]");
    else if (copied) platform::log("NSCopying protocol: [Ko]");
    copied.reset();

    PXUnarchiveManager::sharedUnarchiveManager().clean();
    if (!path.empty()) std::remove(path.c_str());
}

} // namespace plexa
