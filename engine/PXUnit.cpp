/*
 * Implements the graph node: three outlet lists, keyed access to their values, copying, comparison
 * and archiving. Every list change runs through replaceList, which checks the outlets, moves the
 * pipelines and hands the outlets the unit's link. That link holds a plain back pointer, so an
 * outlet can wake the unit without owning it, and destruction has to clear it first. Copies and
 * decoded units are filled through the same setters as new ones, so the same checks apply to them.
 */
#include "engine/PXUnit.h"
#include "engine/PXDebug.h"
#include "engine/PXPipeline.h"
#include "engine/PXUnarchiveManager.h"
#include "engine/PXUnitFactory.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"

namespace plexa {

const PXClass& PXUnit::staticClass() {
    static const PXClass& c = PXClass::registerClass("PXUnit", nullptr, [] { return std::make_shared<PXUnit>(); });
    return c;
}
const PXClass& PXUnitGUI::staticClass() {
    // Passing PXUnit::staticClass() as the parent registers the base first, whichever of the two
    // classes is asked for earlier.
    static const PXClass& c =
        PXClass::registerClass("PXUnitGUI", &PXUnit::staticClass(), [] { return std::make_shared<PXUnitGUI>(); });
    return c;
}
[[maybe_unused]] static const PXClass& registeredUnit = PXUnit::staticClass();
[[maybe_unused]] static const PXClass& registeredUnitGUI = PXUnitGUI::staticClass();

PXUnit::PXUnit() : link_(std::make_shared<PXUnitLink>()) {
    link_->unit = this;
}

// A derived class that can be woken must call this in its own destructor: by the time ~PXUnit
// runs, the derived members and overrides are gone. The second call from ~PXUnit then merely
// stores null again.
void PXUnit::detachOutlets() {
    if (!link_) return;
    std::unique_lock<std::shared_mutex> g(link_->mutex); // waits for a wake-up in progress
    link_->unit = nullptr;
}

PXUnit::~PXUnit() {
    detachOutlets();
    macro_ = nullptr;
    logDelegate_ = nullptr;
    propertyAndInputView_ = nullptr;
    // Comes before the lists are cleared, because it needs the outlets still in them; it balances
    // the monitorRetainAll in replaceList.
    monitorReleaseAll(inputs_);
    monitorReleaseAll(properties_);
    monitorReleaseAll(outputs_);
    inputs_.clear();
    properties_.clear();
    outputs_.clear();
    deallocControl("PXUnit", {{"macro", macro_ != nullptr}, {"logDelegate", logDelegate_ != nullptr},
                              {"propertyAndInputView", propertyAndInputView_ != nullptr}});
}

PXUnitGUI::~PXUnitGUI() { deallocControl("PXUnitGUI", {}); }

namespace {
struct ListKind {
    const char* reason;
    const char* userInfoKey;
};
// Indexed by the `kind` that the setters pass to replaceList: 0 inputs, 1 properties, 2 outputs.
constexpr ListKind kinds[] = {{"Bad input connection", "Bad input"},
                              {"Bad property connection", "Bad property"},
                              {"Bad output connection", "Bad output"}};
bool modeFits(int kind, unsigned mode) {
    if (kind == 0) return mode == PXOutlet::ConsumableInput || mode == PXOutlet::DurableInput;
    if (kind == 1) return mode == PXOutlet::Property;
    return mode == PXOutlet::Output;
}
} // namespace

// Works in two phases: the whole list is checked before anything is touched, so a throw leaves the
// old outlets and their pipelines as they were. Only then are pipelines moved and the list
// replaced. A null item is refused like one of the wrong mode, which is how a decoded object that
// is no outlet gets caught.
void PXUnit::replaceList(OutletList& current, OutletList list, int kind) {
    for (auto& o : list) {
        if (!o || !modeFits(kind, o->mode()))
            throw PXException("UnitProcessException", kinds[kind].reason,
                              {{kinds[kind].userInfoKey, std::static_pointer_cast<const void>(o)}});
    }
    // Properties skip this step, since a pipeline's ends are output and input outlets only.
    if (kind != 1) {
        // Every pipeline of the old list moves to the first new outlet with the same name and
        // data type, or is disconnected at both ends.
        for (auto& old : current) {
            for (auto& p : old->pipelines()) {
                // A macro's exported outlet lists its inner outlet's pipelines: only those attached
                // through the exported outlet itself move; the inner connections stay as they are.
                if (isMacro() && (kind == 2 ? p->input() : p->output()).get() != old.get()) continue;
                std::shared_ptr<PXOutlet> match;
                for (auto& n : list)
                    if (n->name() == old->name() && n->dataType() == old->dataType()) { match = n; break; }
                if (match) {
                    // Ends are named from the pipeline's side: an output outlet (kind 2) feeds the
                    // pipeline's input end, and an input outlet sits at its output end.
                    if (kind == 2) p->setInput(match);
                    else p->setOutput(match);
                } else {
                    // Both ends are cleared, not just this unit's, so the outlet on the far side
                    // does not stay attached to a pipeline with nobody at the other end.
                    p->setInput(nullptr);
                    p->setOutput(nullptr);
                }
            }
        }
    }
    monitorRetainAll(list);
    monitorReleaseAll(current);
    current = std::move(list);
    if (kind == 0 && isMacro()) return; // a macro's inputs keep the owner they have
    for (auto& o : current) o->setUnitObject(link_);
}

std::shared_ptr<PXOutlet> PXUnit::outletWithTag(int tag) const {
    return propertyAndInputView_ ? propertyAndInputView_->outletForTag(tag) : nullptr;
}

void PXUnit::setInputs(OutletList list) { replaceList(inputs_, std::move(list), 0); }
void PXUnit::setProperties(OutletList list) { replaceList(properties_, std::move(list), 1); }
void PXUnit::setOutputs(OutletList list) { replaceList(outputs_, std::move(list), 2); }

namespace {
std::shared_ptr<PXOutlet> find(const PXUnit::OutletList& list, std::string_view key) {
    for (auto& o : list)
        if (o->name() == key) return o;
    return nullptr;
}
} // namespace

std::shared_ptr<PXOutlet> PXUnit::inputForKey(std::string_view key) const { return find(inputs_, key); }
std::shared_ptr<PXOutlet> PXUnit::propertyForKey(std::string_view key) const { return find(properties_, key); }
std::shared_ptr<PXOutlet> PXUnit::outputForKey(std::string_view key) const { return find(outputs_, key); }

PXRef PXUnit::inputValueForKey(std::string_view key) {
    auto o = inputForKey(key);
    return o ? o->value() : nullptr;
}

PXRef PXUnit::propertyValueForKey(std::string_view key) {
    auto o = propertyForKey(key);
    return o ? o->value() : nullptr;
}

bool PXUnit::setInputValueForKey(const PXRef& v, std::string_view key) {
    auto o = inputForKey(key);
    if (!o) return false;
    bool stored = o->setValue(v);
    // Runs even when the outlet refused the value; only an unknown name returns before the
    // wake-up. The answer still tells whether the value was stored.
    inputsUpdated();
    return stored;
}

bool PXUnit::setPropertyValueForKey(const PXRef& v, std::string_view key) {
    auto o = propertyForKey(key);
    if (!o) return false;
    // The order is the contract for the hooks: the veto comes before the write, and
    // propertyDidChanged runs only once the outlet has accepted the value. A veto and a refusal by
    // the outlet both answer false.
    if (!propertyShouldChange(*o, v)) return false;
    if (!o->setValue(v)) return false;
    propertyDidChanged(*o);
    return true;
}

bool PXUnit::setOutputValueForKey(const PXRef& v, std::string_view key) {
    auto o = outputForKey(key);
    return o ? o->setValue(v) : false;
}

std::string PXUnit::localizedStringForKey(const PXClass& unitClass, const std::string& key) {
    // The plug-in's own bundle goes first; a class that did not come from a plug-in has none and
    // falls through to the bundle named in its registry entry.
    if (auto plugin = PXUnitFactory::bundleForClass(unitClass)) return plugin->localizedString(key);
    return platform::Bundle::named(unitClass.bundleName()).localizedString(key);
}

std::string PXUnit::localizedStringForKey(const std::string& key) const {
    return localizedStringForKey(unitClass(), key);
}

void PXUnit::addLog(const std::string& message) {
    if (logDelegate_) logDelegate_->addLog(message);
    else platform::log(message);
}

std::string PXUnit::description() const {
    auto list = [](const OutletList& l) {
        std::string s = "(";
        // The first item is preceded by a line break and later ones by a comma and a line break,
        // so an empty list prints as "()".
        for (std::size_t i = 0; i < l.size(); ++i) s += (i ? ",\n" : "\n") + l[i]->description();
        return s + ")";
    };
    return "{\n    name = \"" + name() + "\";\n    inputOutlets = " + list(inputs_) +
           ";\n    propertyOutlets = " + list(properties_) + ";\n    outputOutlets = " + list(outputs_) + ";\n}";
}

std::shared_ptr<PXUnit> PXUnit::makeSameClass() const {
    auto u = std::dynamic_pointer_cast<PXUnit>(unitClass().make());
    // Null means that the class has no factory or that its factory made something other than a
    // unit. Throwing here lets copy() use the result unchecked.
    if (!u)
        throw PXException("UnitProcessException",
                          "Unit class '" + unitClass().name() + "' has no factory; declare it with PX_DECLARE_UNIT_CLASS");
    return u;
}

// The macro, log delegate and panel are not carried over. Since name() falls back to the class
// name, the copy of an unnamed unit ends up with that name set explicitly.
std::shared_ptr<PXUnit> PXUnit::copy() const {
    auto c = makeSameClass();
    c->setArchiveUUID(archiveUUID_);
    OutletList ins, outs, props;
    for (auto& o : inputs_) ins.push_back(o->copy());
    for (auto& o : outputs_) outs.push_back(o->copy());
    for (auto& o : properties_) props.push_back(o->copy());
    c->setInputs(std::move(ins));
    c->setOutputs(std::move(outs));
    c->setProperties(std::move(props));
    c->setName(name());
    return c;
}

bool PXUnit::isEqualToUnit(PXUnit& other) {
    // Because name() falls back to the class name, two unnamed units of different classes already
    // differ here. The class itself is not compared, so units of different classes can be equal if
    // names and outlets match.
    if (!name().empty() && name() != other.name()) return false;
    // Must precede the loops, which index the other unit's lists with this unit's sizes. Outlets
    // are compared position by position, not by name.
    if (inputs_.size() != other.inputs_.size() || properties_.size() != other.properties_.size() ||
        outputs_.size() != other.outputs_.size())
        return false;
    for (std::size_t i = 0; i < inputs_.size(); ++i)
        if (!inputs_[i]->isEqualToOutlet(*other.inputs_[i])) return false;
    for (std::size_t i = 0; i < properties_.size(); ++i)
        if (!properties_[i]->isEqualToOutlet(*other.properties_[i])) return false;
    for (std::size_t i = 0; i < outputs_.size(); ++i)
        if (!outputs_[i]->isEqualToOutlet(*other.outputs_[i])) return false;
    return true;
}

namespace {
// The pointers are borrowed and stay valid only while the unit keeps its outlets.
std::vector<const platform::Coding*> codings(const PXUnit::OutletList& l) {
    std::vector<const platform::Coding*> out;
    for (auto& o : l) out.push_back(o.get());
    return out;
}
PXUnit::OutletList outlets(std::vector<std::shared_ptr<platform::Coding>> objs) {
    PXUnit::OutletList out;
    for (auto& o : objs) out.push_back(std::dynamic_pointer_cast<PXOutlet>(o)); // a foreign item is refused below
    return out;
}
} // namespace

void PXUnit::encodeWithCoder(platform::KeyedArchiver& coder) const {
    // The cast to signed and back in initWithCoder keeps all 64 bits: 2^64-1 is stored as -1 and
    // read back as 2^64-1.
    coder.encodeInt64(static_cast<std::int64_t>(archiveUUID_), "archiveUUID");
    coder.encodeObjects(codings(inputs_), "inputs");
    coder.encodeObjects(codings(outputs_), "outputs");
    coder.encodeObjects(codings(properties_), "properties");
    coder.encodeString(name(), "name");
}

void PXUnit::initWithCoder(platform::KeyedUnarchiver& coder) {
    archiveUUID_ = static_cast<std::uint64_t>(coder.decodeInt64("archiveUUID"));
    // Each setter throws for an item that is no outlet or has the wrong mode; decoding then stops
    // before the unit is registered.
    setInputs(outlets(coder.decodeObjects("inputs")));
    setOutputs(outlets(coder.decodeObjects("outputs")));
    setProperties(outlets(coder.decodeObjects("properties")));
    setName(coder.decodeString("name"));
    // When isMacro() is true, setInputs left the inputs' owner alone, so they are tied to this
    // unit here. For other units this repeats what replaceList did.
    for (auto& o : inputs_) o->setUnitObject(link_);
    // Last, so the registry receives only a fully rebuilt unit. shared_from_this() requires that a
    // shared_ptr already owns the unit.
    PXUnarchiveManager::sharedUnarchiveManager().setUnarchivedObjectForKey(
        shared_from_this(), PXUnarchiveManager::keyForNumber(archiveUUID_));
}

} // namespace plexa
