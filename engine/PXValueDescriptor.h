#pragma once
// The base of value descriptors: how an outlet's value is shown and edited in the property panel.
// Outlets keep their own copy of a descriptor and tell it which outlet it describes. The concrete
// descriptors (number, string, path, colour, no display) derive from it and enter a process-wide
// list of descriptor classes when the library is loaded.
//
// The model (subtype, data type, archiving, copying, writing an edit back into the unit) lives in
// the engine core; the editor views are built by the members declared with platform::ui types,
// which are defined in the PlexaUI library (engine/ui/, see its README.md). PlexaUI registers them
// per class when it loads, so the core links no widgets.
#include "engine/PXClass.h"
#include "engine/PXObject.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/LifeToken.h"
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace platform { struct Notification; }
namespace platform::ui { class View; class Font; }

namespace plexa {

class PXOutlet;
class PXUnit;

class PXValueDescriptor : public PXObject, public platform::Coding {
public:
    // The notification posted after each edit written back (object: the descriptor; user info
    // "Unit": the unit's identity, see unitOfNotification).
    static constexpr const char* didUpdateUnitNotification = "PXPropertyAndInputViewDidUpdateUnit";

    PXValueDescriptor() = default;
    ~PXValueDescriptor() override;
    PXValueDescriptor(const PXValueDescriptor&) = delete;
    PXValueDescriptor& operator=(const PXValueDescriptor&) = delete;

    // A new descriptor of the same class (made by its own constructor) with this one's subtype,
    // describing no outlet.
    virtual std::shared_ptr<PXValueDescriptor> copyDescriptor() const;
    // Same data type, and this descriptor's subtype is unset or equals the other's.
    virtual bool isEqualToValueDescriptor(const PXValueDescriptor& other) const;

    // The class of the values edited; nullptr in the base (and for the no-display descriptor).
    virtual const PXClass* datatype() const { return nullptr; }
    // The descriptor's own class in the registry (archives and copies).
    virtual const PXClass& descriptorClass() const { return staticClass(); }
    static const PXClass& staticClass();
    const PXClass& objectClass() const override { return descriptorClass(); }

    // The editor for a width in points, owned by the caller (it becomes a subview of the panel);
    // nullptr when the descriptor builds none (the base, or no editor registered for its class).
    virtual platform::ui::View* viewWithWidth(int width);
    // Shows `value` in an editor this descriptor built; nothing without a registered editor.
    virtual void updateViewWithValue(platform::ui::View* view, const PXRef& value);
    // The editor of one concrete descriptor class, as PlexaUI registers it.
    struct Editor {
        platform::ui::View* (*viewWithWidth)(PXValueDescriptor& descriptor, int width) = nullptr;
        void (*updateViewWithValue)(PXValueDescriptor& descriptor, platform::ui::View* view, const PXRef& value) = nullptr;
    };
    // Registers (or replaces) the editor of descriptors whose dynamic type is `descriptorClass`.
    static void registerEditor(const std::type_info& descriptorClass, Editor editor);
    // The value itself: no descriptor filters values.
    virtual PXRef allowsValue(const PXRef& value) const { return value; }

    // The outlet described (not owned). setOutlet accepts an outlet whose data type is this
    // descriptor's data type or derives from it; otherwise it logs the refusal and clears the link.
    PXOutlet* outlet() const { return outlet_; }
    void setOutlet(PXOutlet* outlet);
    // The editor variant; unset in the base, each concrete class sets its default.
    const std::optional<std::string>& subtype() const { return subtype_; }
    void setSubtype(std::optional<std::string> s) { subtype_ = std::move(s); }

    // Writes an edited value into the outlet's unit (properties through setPropertyValueForKey,
    // inputs through setInputValueForKey, outputs not at all) and posts didUpdateUnitNotification.
    // Without an outlet or a unit nothing is written and nothing is posted; answers whether the
    // notification was posted.
    bool updateOutletWithValue(const PXRef& value);

    // The font of the editors' text fields ("Lucida Grande" 11 pt, or the system font).
    static platform::ui::Font textFont();
    // The text for `key` in the "Localizable" table of the bundle of this descriptor's class, else the key.
    std::string localizedStringForKey(const std::string& key) const;

    // The unit identity carried by a didUpdateUnitNotification (compare with the unit's address);
    // nullptr for another notification.
    static const void* unitOfNotification(const platform::Notification& n);

    // Keyed coding: "subtype". Reading replaces every archived field (an absent subtype reads unset).
    std::string archiveClassName() const override { return descriptorClass().name(); }
    std::vector<std::string> archiveClassChain() const override { return descriptorClass().chain(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

    // ---- Registry of descriptor classes (names), filled when the library is loaded ----
    // Appends `c`'s name.
    static void registerDescriptor(const PXClass& c);
    // The registered names, sorted.
    static std::vector<std::string> descriptorList();
    // Each name with its text in the engine's "Localizable" table (the name itself when none).
    static std::map<std::string, std::string> localizedDescriptionsForList(const std::vector<std::string>& names);
    static std::map<std::string, std::string> typeList() { return localizedDescriptionsForList(descriptorList()); }

    // Ends when the descriptor is destroyed; editors test it before calling their actions.
    platform::LifeToken::Watcher lifeToken() const { return life_.watcher(); }

private:
    std::optional<std::string> subtype_;
    PXOutlet* outlet_ = nullptr;
    platform::LifeToken life_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

} // namespace plexa

// Declares a descriptor class inside its body: its registry entry with a factory (archives and
// copies make new instances) and the override that answers it.
#define PX_DECLARE_DESCRIPTOR_CLASS(Type, Name, Base)                                             \
private:                                                                                           \
    [[no_unique_address]] ::plexa::PXMonitorLevel pxMonitorLevel_{this};                           \
                                                                                                   \
public:                                                                                            \
    static const ::plexa::PXClass& staticClass() {                                                 \
        static const ::plexa::PXClass& c = ::plexa::PXClass::registerClass(                        \
            Name, &Base::staticClass(), [] { return std::make_shared<Type>(); });                  \
        return c;                                                                                  \
    }                                                                                              \
    const ::plexa::PXClass& descriptorClass() const override { return staticClass(); }

// Enters a descriptor class in the class registry and in the list of descriptor classes when the
// library is loaded (place in the class's .cpp).
#define PX_REGISTER_DESCRIPTOR(Type)                                                               \
    [[maybe_unused]] static const bool px_descriptor_registered_##Type =                           \
        (::plexa::PXValueDescriptor::registerDescriptor(Type::staticClass()), true);
