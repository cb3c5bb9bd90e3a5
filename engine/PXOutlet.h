#pragma once
// PXOutlet: a named, typed, locked value slot of a unit. Modes: 1 consumable input, 2 durable
// input, 3 property, 4 output. Inputs take their values out of the pipelines attached to them;
// outputs push each value into their pipelines and then run their target's action on the main
// thread, waiting for it. Outlets are owned through std::shared_ptr (by their unit's lists); the
// unit and the target are never owned.
#include "engine/PXObject.h"
#include "platform/foundation/KeyedArchive.h"
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace plexa {

class PXUnit;
class PXPipeline;
class PXValueDescriptor;
class PXUniversalArchiver;

// The link from outlets to the unit that lists them, shared by the unit and its outlets. The unit
// clears it when it is destroyed (waiting for a wake-up in progress), so an outlet that outlives
// its unit, or a pipeline writing into it meanwhile, never reaches a destroyed unit.
struct PXUnitLink {
    std::shared_mutex mutex;
    PXUnit* unit = nullptr;
};

class PXOutlet : public PXObject, public platform::Coding {
    PX_SHARED_FROM_THIS(PXOutlet)
public:
    enum Mode : unsigned { NoMode = 0, ConsumableInput = 1, DurableInput = 2, Property = 3, Output = 4 };
    // The action bound to an output's target: called on the main thread with each new value.
    using Action = std::function<void(const PXRef& value)>;

    static std::shared_ptr<PXOutlet> outlet() { return std::make_shared<PXOutlet>(); }
    // A configured outlet in one call.
    static std::shared_ptr<PXOutlet> outlet(Mode mode, std::string name, const PXClass& dataType);
    PXOutlet();
    ~PXOutlet() override;
    PXOutlet(const PXOutlet&) = delete;
    PXOutlet& operator=(const PXOutlet&) = delete;

    // Configuration, before a run (not locked).
    virtual std::string name() const { return name_; }
    virtual void setName(std::string name) { name_ = std::move(name); }
    const std::string& category() const { return category_; }
    void setCategory(std::string c) { category_ = std::move(c); }
    virtual unsigned mode() const { return mode_; }
    virtual void setMode(unsigned m) { mode_ = m; }
    // Class of the accepted values; NSObject after creation (accepts any value); nullptr after
    // reading an archive that names an unknown class (accepts nothing).
    virtual const PXClass* dataType() const { return dataType_; }
    virtual void setDataType(const PXClass* c) { dataType_ = c; }
    void setDataType(const PXClass& c) { setDataType(&c); }

    // The output's receiver: `action` runs on the main thread with each value written, while the
    // writer waits. `target` is its identity (not owned); nullptr or an empty action tells nobody.
    virtual void setTarget(const void* target, Action action);
    const void* target() const;

    std::shared_ptr<PXValueDescriptor> valueDescriptor() const;
    // Keeps a copy of `d` that describes this outlet (nullptr removes the descriptor).
    void setValueDescriptor(const std::shared_ptr<const PXValueDescriptor>& d);

    // The value by mode: inputs answer the held value, else take the first acceptable value out of
    // their pipelines (then held), else the default; properties the held value or the default;
    // outputs the held value. nullptr when none (or mode 0).
    virtual PXRef value();
    // Stores `v` (inputs, properties), or pushes it into every pipeline, stores it and runs the
    // target's action on the main thread (outputs). Answers false when nothing was stored: a null
    // value, a value refused by the data type (logged) or mode 0.
    virtual bool setValue(const PXRef& v);
    PXRef defaultValue() const;
    // Keeps `v` as the default when it passes the data type; otherwise clears the default (and logs
    // the refusal of a non-null value).
    virtual void setDefaultValue(const PXRef& v);
    bool connected() const;

    // A new outlet of the same class: archive number, mode, data type, default, name, descriptor
    // and, for durable inputs and properties, the held value (shared: values are immutable).
    virtual std::shared_ptr<PXOutlet> copy() const;
    // One-sided equality: each of name, descriptor, value and default is compared only when this
    // outlet has it; data type and mode always.
    bool isEqualToOutlet(PXOutlet& other);
    std::string description() const override;

    // Keyed coding (engine archives).
    std::string archiveClassName() const override;
    std::vector<std::string> archiveClassChain() const override;
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;
    virtual const PXClass& outletClass() const { return staticClass(); }
    static const PXClass& staticClass();
    const PXClass& objectClass() const override { return outletClass(); }

    // ---- Engine-internal operations (pipelines, units, manager, operation) ----
    // Attaches `p` when its data type is this outlet's or derives from it; logs "Pipeline refused. --".
    virtual bool addPipeline(const std::shared_ptr<PXPipeline>& p);
    // Detaches `p`; when the held value came from `p` it is given back to `p`.
    virtual void removePipeline(const std::shared_ptr<PXPipeline>& p);
    // The attached pipelines, in attachment order (a snapshot).
    virtual std::vector<std::shared_ptr<PXPipeline>> pipelines() const;
    // A pipeline wrote a value: wakes the owning unit.
    virtual void dataOnPipeline(PXPipeline& p);
    PXUnit* unitObject() const;
    void setUnitObject(const std::shared_ptr<PXUnitLink>& link);
    std::uint64_t archiveUUID() const { return archiveUUID_; }
    void setArchiveUUID(std::uint64_t n) { archiveUUID_ = n; }
    // The pipeline the held value came from (identity only), or nullptr when none or nothing held.
    virtual const PXPipeline* valueIsStored() const;
    // Backup of the held value at run start, restored (and cleared) after a stop.
    void backupValue();
    void restoreValue();
    // Drops the held value, whatever the mode.
    virtual void reset();
    // After each processing step: consumable inputs fall back to their default, outputs drop the value.
    virtual void clearValue();
    std::string localizedName() const;
    std::string localizedCategory() const;

protected:
    // Copy of the plain outlet fields into a new instance (used by copy()).
    void copyFieldsInto(PXOutlet& c) const;
    // Stores without the type test (archives, backups).
    void storeValue(const PXRef& v, const PXPipeline* sender = nullptr);

private:
    bool accepts(const PXRef& v) const;
    std::string localizedText(const std::string& key) const; // the owner's text for key
    void logRefusal(const char* what, const PXRef& v) const;
    // Replaces the held value (outletLock_ held); the monitor sees the exchange.
    void holdValue(PXRef v);

    std::string name_;
    std::string category_;
    std::uint64_t archiveUUID_ = 0;
    unsigned mode_ = NoMode;
    PXRef value_;                                   // guarded by outletLock_
    std::atomic<const PXPipeline*> pipelineSender_{nullptr};
    PXRef defaultValue_;                            // guarded
    PXRef backupValue_;
    const PXClass* dataType_;
    std::shared_ptr<PXUnitLink> unitLink_;          // guarded by linkLock_
    mutable std::mutex outletLock_;
    mutable std::mutex linkLock_;                   // guards unitLink_, target_, action_
    const void* target_ = nullptr;
    std::shared_ptr<const Action> action_;
    std::vector<std::shared_ptr<PXPipeline>> pipelines_; // guarded
    std::shared_ptr<PXValueDescriptor> valueDescriptor_;  // guarded
    mutable std::shared_ptr<PXUniversalArchiver> archiveWrappers_[2]; // kept while being archived
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

} // namespace plexa
