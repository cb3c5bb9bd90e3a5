#pragma once
// PXUnit: a node of the dataflow graph with ordered lists of input, property and output outlets,
// found by name (the first outlet with an equal name). A subclass builds its outlets in its
// constructor and installs them with setInputs/setProperties/setOutputs; units are owned through
// std::shared_ptr. Every unit class is entered in the class registry with a factory, because
// copies (one per processor) and archives make new instances of the unit's own class.
#include "engine/PXException.h"
#include "engine/PXObject.h"
#include "engine/PXOutlet.h"
#include "platform/foundation/KeyedArchive.h"
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plexa {

class PXUnitMacro;

// What a unit sees of the property panel that shows it (engine/ui's PXPropertyAndInputView).
class PXUnitPanel {
public:
    // The outlet of the shown unit behind the row with that tag, or nullptr.
    virtual std::shared_ptr<PXOutlet> outletForTag(int tag) const = 0;
protected:
    ~PXUnitPanel() = default;
};

// Receiver of a unit's log lines; called on the logging thread (often a worker).
class PXUnitLogDelegate {
public:
    virtual ~PXUnitLogDelegate() = default;
    virtual void addLog(const std::string& message) = 0;
};

class PXUnit : public PXObject, public platform::Coding {
    PX_SHARED_FROM_THIS(PXUnit)
public:
    using OutletList = std::vector<std::shared_ptr<PXOutlet>>;

    PXUnit();
    ~PXUnit() override;
    PXUnit(const PXUnit&) = delete;
    PXUnit& operator=(const PXUnit&) = delete;
    template <typename T = PXUnit> static std::shared_ptr<T> unit() { return std::make_shared<T>(); }

    // The unit's class in the registry (see PX_DECLARE_UNIT_CLASS).
    virtual const PXClass& unitClass() const { return staticClass(); }
    static const PXClass& staticClass();
    const PXClass& objectClass() const override { return unitClass(); }
    // One-element list with the class name (read by the unit factory).
    virtual std::vector<std::string> names() const { return {unitClass().name()}; }

    // The unit's name; the class name until one is set.
    std::string name() const { return name_.empty() ? unitClass().name() : name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const OutletList& inputs() const { return inputs_; }
    const OutletList& properties() const { return properties_; }
    const OutletList& outputs() const { return outputs_; }
    // Replace a list. Every item must be an outlet of the list's mode (inputs 1 or 2, properties 3,
    // outputs 4); otherwise a PXException "UnitProcessException" ("Bad input connection", ...,
    // user info "Bad input"/"Bad property"/"Bad output" holding the outlet) is thrown and nothing
    // changes. Pipelines of old inputs/outputs move to the first new outlet with the same name and
    // data type, or are disconnected at both ends.
    virtual void setInputs(OutletList list);
    virtual void setProperties(OutletList list);
    virtual void setOutputs(OutletList list);

    std::shared_ptr<PXOutlet> inputForKey(std::string_view key) const;
    std::shared_ptr<PXOutlet> propertyForKey(std::string_view key) const;
    std::shared_ptr<PXOutlet> outputForKey(std::string_view key) const;

    // The outlet's value (reading an input may take an item out of a pipeline); nullptr when no
    // outlet has the name.
    virtual PXRef inputValueForKey(std::string_view key);
    virtual PXRef propertyValueForKey(std::string_view key);
    template <typename T> std::shared_ptr<const T> inputValueForKey(std::string_view key) {
        return as<T>(inputValueForKey(key));
    }
    template <typename T> std::shared_ptr<const T> propertyValueForKey(std::string_view key) {
        return as<T>(propertyValueForKey(key));
    }
    // Keyed writes. Answer true when the outlet exists and took the value; false for an unknown
    // name or a value the outlet refused. An input write wakes the unit (inputsUpdated); a property
    // write asks propertyShouldChange first and tells propertyDidChanged after a stored value; an
    // output write feeds the pipelines and runs the target on the main thread, waiting.
    virtual bool setInputValueForKey(const PXRef& v, std::string_view key);
    virtual bool setPropertyValueForKey(const PXRef& v, std::string_view key);
    virtual bool setOutputValueForKey(const PXRef& v, std::string_view key);

    // Hooks.
    virtual void inputsUpdated() {}
    virtual bool propertyShouldChange(PXOutlet& outlet, const PXRef& value) { return true; }
    virtual void propertyDidChanged(PXOutlet& outlet) {}
    virtual void unitWillStart() {}
    virtual void unitDidStop() {}

    // The text for `key` in the "Localizable" table of the unit's bundle (a plug-in's own folder for
    // a class loaded from a plug-in), else the key. A unit may answer per name (the unit factory
    // asks each name of a unit that declares several).
    virtual std::string localizedStringForKey(const std::string& key) const;
    static std::string localizedStringForKey(const PXClass& unitClass, const std::string& key);
    std::string localizedCategory() const { return localizedStringForKey("UnitCategory"); }
    std::string localizedTitle() const { return localizedStringForKey("UnitTitle"); }
    std::string localizedSubtitle() const { return localizedStringForKey("UnitSubtitle"); }

    PXUnitMacro* macro() const { return macro_; }
    void setMacro(PXUnitMacro* m) { macro_ = m; }
    PXUnitLogDelegate* logDelegate() const { return logDelegate_; }
    void setLogDelegate(PXUnitLogDelegate* d) { logDelegate_ = d; }
    // To the delegate, else to the process log, as it stands.
    void addLog(const std::string& message);
    std::string description() const override;

    // The property panel that shows the unit (set by the panel, not owned), nullptr when none.
    PXUnitPanel* propertyAndInputView() const { return propertyAndInputView_; }
    void setPropertyAndInputView(PXUnitPanel* panel) { propertyAndInputView_ = panel; }
    // The outlet the showing panel has under `tag`; nullptr when no panel shows the unit.
    std::shared_ptr<PXOutlet> outletWithTag(int tag) const;

    // A new unit of the same class (its constructor builds its outlets, which are then replaced by
    // copies of this unit's outlets), with the same archive number and name.
    virtual std::shared_ptr<PXUnit> copy() const;
    bool isEqualToUnit(PXUnit& other);

    std::string archiveClassName() const override { return unitClass().name(); }
    std::vector<std::string> archiveClassChain() const override { return unitClass().chain(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

    // ---- Engine-internal ----
    void dataOnOutlet(PXOutlet& outlet) { inputsUpdated(); }
    std::uint64_t archiveUUID() const { return archiveUUID_; }
    void setArchiveUUID(std::uint64_t n) { archiveUUID_ = n; }
    virtual bool isMacro() const { return false; }

protected:
    // Cuts the outlets' link to this unit; the first destructor of a chain that can be woken runs it.
    void detachOutlets();
    // Makes a new instance of this unit's class through the registry.
    std::shared_ptr<PXUnit> makeSameClass() const;

private:
    void replaceList(OutletList& current, OutletList list, int kind);

    std::uint64_t archiveUUID_ = 0;
    OutletList inputs_, properties_, outputs_;
    std::string name_;
    PXUnitMacro* macro_ = nullptr;
    PXUnitLogDelegate* logDelegate_ = nullptr;
    PXUnitPanel* propertyAndInputView_ = nullptr;
    std::shared_ptr<PXUnitLink> link_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

// A unit whose keyed accessors store nothing: reads answer nullptr, writes answer true.
class PXUnitGUI : public PXUnit {
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
public:
    ~PXUnitGUI() override;
    const PXClass& unitClass() const override { return staticClass(); }
    static const PXClass& staticClass();
    PXRef inputValueForKey(std::string_view) override { return nullptr; }
    PXRef propertyValueForKey(std::string_view) override { return nullptr; }
    bool setInputValueForKey(const PXRef&, std::string_view) override { return true; }
    bool setPropertyValueForKey(const PXRef&, std::string_view) override { return true; }
    bool setOutputValueForKey(const PXRef&, std::string_view) override { return true; }
};

} // namespace plexa

// Declares a unit class inside its body: its registry entry (with a factory, so that copies and
// archives can make new instances) and the override that answers it. `Base` is the C++ base class.
//   class PXHDRProcessor : public plexa::PXUnitProcess {
//       PX_DECLARE_UNIT_CLASS(PXHDRProcessor, "PXHDRProcessor", plexa::PXUnitProcess, "Tonkara-HDR")
//   ...
#define PX_DECLARE_UNIT_CLASS(Type, Name, Base, BundleName)                                        \
private:                                                                                           \
    [[no_unique_address]] ::plexa::PXMonitorLevel pxMonitorLevel_{this};                           \
                                                                                                   \
public:                                                                                            \
    static const ::plexa::PXClass& staticClass() {                                                 \
        static const ::plexa::PXClass& c = ::plexa::PXClass::registerClass(                        \
            Name, &Base::staticClass(), [] { return std::make_shared<Type>(); }, BundleName);      \
        return c;                                                                                  \
    }                                                                                              \
    const ::plexa::PXClass& unitClass() const override { return staticClass(); }

// The same for a unit class that is never made itself (abstract): no factory.
#define PX_DECLARE_ABSTRACT_UNIT_CLASS(Type, Name, Base, BundleName)                               \
private:                                                                                           \
    [[no_unique_address]] ::plexa::PXMonitorLevel pxMonitorLevel_{this};                           \
                                                                                                   \
public:                                                                                            \
    static const ::plexa::PXClass& staticClass() {                                                 \
        static const ::plexa::PXClass& c =                                                         \
            ::plexa::PXClass::registerClass(Name, &Base::staticClass(), {}, BundleName);           \
        return c;                                                                                  \
    }                                                                                              \
    const ::plexa::PXClass& unitClass() const override { return staticClass(); }

// Enters a class in the registry when the library or program is loaded (place in a .cpp), so that
// archives naming it can be read before any instance was made.
#define PX_REGISTER_CLASS(Type)                                                                    \
    [[maybe_unused]] static const ::plexa::PXClass& px_registered_##Type = Type::staticClass();
