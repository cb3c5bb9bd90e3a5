/*
 * Holds the model half of a value descriptor: the link to one outlet, the archived subtype, and a
 * locked, process-wide list of descriptor class names. An edit runs from updateOutletWithValue
 * through the outlet to its unit, then out as a notification whose user info unitOfNotification
 * reads back. setOutlet must have accepted an outlet first, or the edit goes nowhere. Copying and
 * type checks go through the virtual descriptorClass and datatype, so a subclass steers them by
 * overriding those.
 */
#include "engine/PXValueDescriptor.h"
#include "engine/PXDebug.h"
#include "engine/PXOutlet.h"
#include "engine/PXUnit.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include <algorithm>
#include <cstdint>
#include <mutex>

namespace plexa {

namespace {
struct DescriptorRegistry {
    std::mutex mutex;
    std::vector<std::string> names;
};
// The function-local static builds the registry on first use, so it exists whichever descriptor's
// static initialiser runs first.
DescriptorRegistry& descriptorRegistry() {
    static DescriptorRegistry* r = new DescriptorRegistry; // never freed: registrations run at load
    return *r;
}
} // namespace

const PXClass& PXValueDescriptor::staticClass() {
    static const PXClass& c =
        PXClass::registerClass("PXValueDescriptor", nullptr, [] { return std::make_shared<PXValueDescriptor>(); });
    return c;
}

PXValueDescriptor::~PXValueDescriptor() {
    life_.reset();
    outlet_ = nullptr;
    subtype_.reset();
    deallocControl("PXValueDescriptor", {{"subtype", subtype_.has_value()}, {"outlet", fieldIsSet(outlet_)}});
}

std::shared_ptr<PXValueDescriptor> PXValueDescriptor::copyDescriptor() const {
    auto c = std::dynamic_pointer_cast<PXValueDescriptor>(descriptorClass().make());
    // The subclass constructor has already set its default subtype by now; the next step
    // overwrites it, even with an unset one.
    if (!c) return nullptr;
    c->setSubtype(subtype_);
    return c;
}

// Not symmetric: an unset subtype here matches any subtype in `other`, but a set one here fails
// against an unset one there.
bool PXValueDescriptor::isEqualToValueDescriptor(const PXValueDescriptor& other) const {
    if (datatype() != other.datatype()) return false;
    return !subtype_ || subtype_ == other.subtype();
}

void PXValueDescriptor::setOutlet(PXOutlet* outlet) {
    const PXClass* mine = datatype();
    const PXClass* theirs = outlet ? outlet->dataType() : nullptr;
    // A descriptor without a data type refuses every outlet. A null `outlet` falls through and
    // clears the link without a log entry.
    if (outlet && mine && theirs && theirs->isSubclassOf(*mine)) {
        outlet_ = outlet;
        return;
    }
    if (outlet)
        platform::log("Outlet datatype with name '" + outlet->name() + "' can not be associated to descriptor '" +
                      descriptorClass().name() + "' with datatype '" + (mine ? mine->name() : "(null)") + "'.");
    outlet_ = nullptr;
}

bool PXValueDescriptor::updateOutletWithValue(const PXRef& value) {
    PXOutlet* o = outlet_;
    PXUnit* unit = o ? o->unitObject() : nullptr;
    if (!unit) return false;
    switch (o->mode()) {
    case PXOutlet::Property: unit->setPropertyValueForKey(value, o->name()); break;
    case PXOutlet::ConsumableInput:
    case PXOutlet::DurableInput: unit->setInputValueForKey(value, o->name()); break;
    default: break; // outputs are not written from the panel
    }
    // Reached for outputs too, so a true result means the notification was posted, not that a
    // value was written.
    platform::Value info = platform::Value::dictionary();
    // The address serves as identity only and keeps no unit alive, so receivers compare it and
    // must not dereference it.
    info.set("Unit", platform::Value(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(unit))));
    platform::NotificationCenter::defaultCenter().post(didUpdateUnitNotification, this, std::move(info));
    return true;
}

const void* PXValueDescriptor::unitOfNotification(const platform::Notification& n) {
    if (n.name != didUpdateUnitNotification) return nullptr;
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(n.userInfo["Unit"].toUInt()));
}

std::string PXValueDescriptor::localizedStringForKey(const std::string& key) const {
    return platform::Bundle::named(descriptorClass().bundleName()).localizedString(key);
}

void PXValueDescriptor::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeValue(subtype_ ? platform::Value(*subtype_) : platform::Value(), "subtype");
}

void PXValueDescriptor::initWithCoder(platform::KeyedUnarchiver& coder) {
    platform::Value s = coder.decodeValue("subtype");
    // Anything but a string reads as unset, which also replaces the default the constructor set.
    subtype_ = s.isString() ? std::optional<std::string>(s.toString()) : std::nullopt;
}

void PXValueDescriptor::registerDescriptor(const PXClass& c) {
    auto& r = descriptorRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    // Duplicates are not checked: a class registered twice is listed twice.
    r.names.push_back(c.name());
}

std::vector<std::string> PXValueDescriptor::descriptorList() {
    auto& r = descriptorRegistry();
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> g(r.mutex);
        names = r.names;
    }
    // Registration order depends on load order; sorting the private copy, outside the lock, gives
    // a stable list.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string>
PXValueDescriptor::localizedDescriptionsForList(const std::vector<std::string>& names) {
    std::map<std::string, std::string> out;
    for (const auto& n : names) out[n] = plexa::localizedStringForKey(n);
    return out;
}

} // namespace plexa
