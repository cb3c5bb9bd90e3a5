#include "engine/PXUnitMacro.h"
#include "engine/PXDebug.h"
#include "engine/PXPipeline.h"
#include "engine/PXUnarchiveManager.h"
#include "engine/PXUnitProcess.h"
#include "platform/foundation/Log.h"
#include <algorithm>

namespace plexa {

PX_REGISTER_CLASS(PXUnitMacro)

PXUnitMacro::~PXUnitMacro() {
    // Inner connections are cut at both ends, so no pipeline keeps pointing into a destroyed tree;
    // pipelines reaching the macro from outside are the caller's to detach.
    for (auto& u : units_)
        for (auto& out : u->outputs())
            for (auto& p : out->pipelines()) {
                p->setInput(nullptr);
                p->setOutput(nullptr);
            }
    // Units that outlive the macro (held elsewhere) must not name it.
    for (auto& u : units_)
        if (u->macro() == this) u->setMacro(nullptr);
    monitorReleaseAll(units_);
    units_.clear();
    deallocControl("PXUnitMacro", {{"units", !units_.empty()}});
}

bool PXUnitMacro::encloses(const PXUnit& unit) const {
    for (const PXUnitMacro* m = this; m; m = m->macro())
        if (m == &unit) return true;
    return false;
}

bool PXUnitMacro::addUnit(const std::shared_ptr<PXUnit>& unit) {
    // A macro inside itself would make every walk over the tree endless.
    if (!unit || unit->macro() || encloses(*unit)) return false;
    unit->setMacro(this);
    units_.push_back(unit);
    monitorRetain(unit.get());
    return true;
}

void PXUnitMacro::removeUnit(const std::shared_ptr<PXUnit>& unit) {
    auto it = std::find(units_.begin(), units_.end(), unit);
    if (it == units_.end()) return;
    if (unit->macro() != this)
        platform::log("[PXUnitMacro removeUnit:] warning: Unit should be associated with current macro and is not.");
    OutletList outlets = unit->inputs();
    outlets.insert(outlets.end(), unit->properties().begin(), unit->properties().end());
    outlets.insert(outlets.end(), unit->outputs().begin(), unit->outputs().end());
    for (PXUnitMacro* m = this; m; m = m->macro())
        for (auto& o : outlets) m->removeExportedOutlet(o);
    unit->setMacro(nullptr);
    units_.erase(std::find(units_.begin(), units_.end(), unit)); // the caller still holds `unit`
    monitorRelease(unit.get());
}

bool PXUnitMacro::containsOutlet(const PXOutlet& outlet) const {
    PXUnit* owner = outlet.unitObject();
    if (!owner) return false;
    for (auto& u : units_)
        if (u.get() == owner) return true;
    for (auto& u : units_)
        if (auto m = std::dynamic_pointer_cast<PXUnitMacro>(u); m && m->containsOutlet(outlet)) return true;
    return false;
}

namespace {
// 0 inputs, 1 properties, 2 outputs; -1 for a mode no list holds.
int listIndex(unsigned mode) {
    switch (mode) {
    case PXOutlet::ConsumableInput:
    case PXOutlet::DurableInput: return 0;
    case PXOutlet::Property: return 1;
    case PXOutlet::Output: return 2;
    default: return -1;
    }
}
} // namespace

bool PXUnitMacro::exportOutlet(const std::shared_ptr<PXOutlet>& outlet) {
    if (!outlet || !containsOutlet(*outlet)) return false;
    int list = listIndex(outlet->mode());
    if (list < 0) return false;
    auto e = PXOutletExported::outlet();
    e->setMacro(std::static_pointer_cast<PXUnitMacro>(shared_from_this()));
    if (!e->setInternalOutlet(outlet)) return false;
    OutletList l = list == 0 ? inputs() : list == 1 ? properties() : outputs();
    l.push_back(e);
    if (list == 0) setInputs(std::move(l));
    else if (list == 1) setProperties(std::move(l));
    else setOutputs(std::move(l));
    return true;
}

void PXUnitMacro::removeExportedOutlet(const std::shared_ptr<PXOutlet>& outlet) {
    if (!outlet || !containsOutlet(*outlet)) return;
    int list = listIndex(outlet->mode());
    if (list < 0) return;
    OutletList l = list == 0 ? inputs() : list == 1 ? properties() : outputs();
    std::erase_if(l, [&](const std::shared_ptr<PXOutlet>& entry) {
        auto e = std::dynamic_pointer_cast<PXOutletExported>(entry);
        return e && (e->internalOutlet() == outlet || entry == outlet);
    });
    if (list == 0) setInputs(std::move(l));
    else if (list == 1) setProperties(std::move(l));
    else setOutputs(std::move(l));
}

namespace {
// Every pipeline leaving an output of an inner unit: units, outputs and pipelines in list order.
std::vector<std::shared_ptr<PXPipeline>> innerPipelines(const PXUnitMacro::UnitList& units) {
    std::vector<std::shared_ptr<PXPipeline>> all;
    for (auto& u : units)
        for (auto& out : u->outputs())
            for (auto& p : out->pipelines()) all.push_back(p);
    return all;
}
} // namespace

bool PXUnitMacro::isEqualToUnitMacro(PXUnitMacro& other) {
    if (units_.size() != other.units_.size()) return false;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        PXUnit& a = *units_[i];
        PXUnit& b = *other.units_[i];
        if (a.unitClass().name() != b.unitClass().name()) return false;
        if (auto pa = dynamic_cast<PXUnitProcess*>(&a)) {
            auto pb = dynamic_cast<PXUnitProcess*>(&b);
            if (!pb || !pa->isEqualToUnitProcess(*pb)) return false;
        } else if (auto ma = dynamic_cast<PXUnitMacro*>(&a)) {
            auto mb = dynamic_cast<PXUnitMacro*>(&b);
            if (!mb || !ma->isEqualToUnitMacro(*mb)) return false;
        } else if (!a.isEqualToUnit(b)) {
            return false;
        }
    }
    auto mine = innerPipelines(units_), theirs = innerPipelines(other.units_);
    if (mine.size() != theirs.size()) return false;
    for (std::size_t i = 0; i < mine.size(); ++i)
        if (!mine[i]->isEqualToPipeline(*theirs[i])) return false;
    return true;
}

namespace {
// Where an outlet sits below a macro: the unit indexes down to its owner, the list (0 inputs,
// 1 properties, 2 outputs) and the index in it.
struct OutletPlace {
    std::vector<std::size_t> units;
    int list = 0;
    std::size_t index = 0;
};

bool locate(const PXUnitMacro& m, const PXOutlet* o, OutletPlace& place) {
    for (std::size_t i = 0; i < m.units().size(); ++i) {
        const PXUnit& u = *m.units()[i];
        place.units.push_back(i);
        const PXUnit::OutletList* lists[] = {&u.inputs(), &u.properties(), &u.outputs()};
        for (int l = 0; l < 3; ++l)
            for (std::size_t k = 0; k < lists[l]->size(); ++k)
                if ((*lists[l])[k].get() == o) {
                    place.list = l;
                    place.index = k;
                    return true;
                }
        if (auto nested = dynamic_cast<const PXUnitMacro*>(&u); nested && locate(*nested, o, place)) return true;
        place.units.pop_back();
    }
    return false;
}

std::shared_ptr<PXOutlet> outletAt(const PXUnitMacro& m, const OutletPlace& place) {
    const PXUnitMacro* macro = &m;
    std::shared_ptr<PXUnit> u;
    for (std::size_t i : place.units) {
        if (!macro || i >= macro->units().size()) return nullptr;
        u = macro->units()[i];
        macro = dynamic_cast<const PXUnitMacro*>(u.get());
    }
    if (!u) return nullptr;
    const PXUnit::OutletList& l = place.list == 0 ? u->inputs() : place.list == 1 ? u->properties() : u->outputs();
    return place.index < l.size() ? l[place.index] : nullptr;
}
} // namespace

std::shared_ptr<PXUnit> PXUnitMacro::copy() const {
    auto c = std::dynamic_pointer_cast<PXUnitMacro>(PXUnit::copy());
    if (!c) return nullptr;
    for (auto& u : units_) {
        // An inner macro that is not closed in itself has no copy: this copy then comes out short
        // and answers nothing below. Only a copy that refuses to join raises.
        auto unitCopy = u->copy();
        if (unitCopy && !c->addUnit(unitCopy)) {
            PXException e("UnitMacroException", "Unit already assigned to a macro.");
            platform::log(e.description());
            throw e;
        }
    }
    if (c->units_.size() != units_.size()) return nullptr;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        const auto& outs = units_[i]->outputs();
        for (std::size_t m = 0; m < outs.size(); ++m) {
            for (auto& p : outs[m]->pipelines()) {
                // Connections inside a nested macro hang on its inner outputs and are copied by
                // that macro; only pipelines attached to this output itself are this macro's.
                if (p->input() != outs[m]) continue;
                auto [j, k] = innerInputOf(p->output());
                if (j < 0) return nullptr;
                auto pc = p->copy();
                pc->setInput(c->units_[i]->outputs()[m]);
                pc->setOutput(c->units_[static_cast<std::size_t>(j)]->inputs()[static_cast<std::size_t>(k)]);
            }
        }
    }
    // The copy's exported outlets stand for the matching outlets of its own units, so that the copy
    // runs, and is written, on its own.
    for (const OutletList* l : {&c->inputs(), &c->properties(), &c->outputs()})
        for (auto& o : *l) {
            auto e = std::dynamic_pointer_cast<PXOutletExported>(o);
            auto inner = e ? e->internalOutlet() : nullptr;
            OutletPlace place;
            if (!inner || !locate(*this, inner.get(), place)) continue;
            e->setInternalOutlet(outletAt(*c, place));
            e->setMacro(c);
        }
    return c;
}

std::pair<int, int> PXUnitMacro::innerInputOf(const std::shared_ptr<PXOutlet>& input) const {
    // Found by identity in the inner units' input lists: a nested macro's exported inputs have no
    // owner unit when built in memory, yet they are inputs of that inner unit.
    if (!input) return {-1, -1};
    for (std::size_t j = 0; j < units_.size(); ++j) {
        const auto& ins = units_[j]->inputs();
        for (std::size_t k = 0; k < ins.size(); ++k)
            if (ins[k] == input) return {static_cast<int>(j), static_cast<int>(k)};
    }
    return {-1, -1};
}

std::string PXUnitMacro::description() const {
    std::string unitText = PXUnit::description();
    std::erase(unitText, '\n');
    std::string s = "{\n    PXUnit = \"" + unitText + "\";\n    units = (";
    for (std::size_t i = 0; i < units_.size(); ++i) s += (i ? ",\n" : "\n") + units_[i]->description();
    return s + "\n    );\n}";
}

namespace {
template <typename T> void number(T& object, std::uint64_t& counter, bool archive) {
    if (archive)
        PXUnarchiveManager::sharedUnarchiveManager().setUnarchivedObjectForKey(
            object.shared_from_this(), PXUnarchiveManager::keyForNumber(counter));
    object.setArchiveUUID(counter);
    ++counter;
}
} // namespace

void PXUnitMacro::generateUUIDsForUnit(PXUnit& unit, std::uint64_t& counter, bool archive) {
    number(unit, counter, archive);
    for (auto& o : unit.properties()) number(*o, counter, archive);
    for (auto& o : unit.inputs()) number(*o, counter, archive);
    for (auto& o : unit.outputs()) {
        number(*o, counter, archive);
        for (auto& p : o->pipelines()) number(*p, counter, archive);
    }
    if (auto m = dynamic_cast<PXUnitMacro*>(&unit))
        for (auto& u : m->units_) generateUUIDsForUnit(*u, counter, archive);
}

void PXUnitMacro::clearUUIDsForUnit(PXUnit& unit) {
    unit.setArchiveUUID(0);
    for (auto& o : unit.properties()) o->setArchiveUUID(0);
    for (auto& o : unit.inputs()) o->setArchiveUUID(0);
    for (auto& o : unit.outputs()) {
        o->setArchiveUUID(0);
        for (auto& p : o->pipelines()) p->setArchiveUUID(0);
    }
    if (auto m = dynamic_cast<PXUnitMacro*>(&unit))
        for (auto& u : m->units_) clearUUIDsForUnit(*u);
}

} // namespace plexa
