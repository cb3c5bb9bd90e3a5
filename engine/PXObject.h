#pragma once
// PXObject: a value carried by outlets and pipelines. Values are immutable once made and shared
// (std::shared_ptr<const PXObject>), so a property value can be read by every copy of a unit on
// every processor without being copied, and "a copy of the value" is the same shared object.
#include "engine/PXClass.h"
#include <memory>
#include <string>

namespace plexa {

class PXObject;
using PXRef = std::shared_ptr<const PXObject>;

class PXObject : public std::enable_shared_from_this<PXObject> {
public:
    virtual ~PXObject() = default;
    // The value's class in the engine's registry (acceptance rule, archives, descriptions).
    virtual const PXClass& objectClass() const = 0;
    // General object equality; the default is identity.
    virtual bool isEqual(const PXObject& other) const { return this == &other; }
    // Debugging text.
    virtual std::string description() const;
};

// Equality of two possibly-null values (null equals null only).
bool isEqualObject(const PXRef& a, const PXRef& b);
// Class name of a value, "nil" for null.
std::string className(const PXRef& v);
// Description of a value, "<null>" for null.
std::string describe(const PXRef& v);

// Downcast of a shared value; nullptr when the value is null or of another C++ type.
template <typename T> std::shared_ptr<const T> as(const PXRef& v) {
    return std::dynamic_pointer_cast<const T>(v);
}

} // namespace plexa

// Declares the class of a PXObject (or unit) subclass: a static entry in the registry and the
// override that answers it. Use inside the class body, e.g.
//   PX_DECLARE_VALUE_CLASS(StackObject, "StackObject", &plexa::PXClass::NSObject())
#define PX_DECLARE_VALUE_CLASS(Type, Name, BasePtr)                                                 \
public:                                                                                            \
    static const ::plexa::PXClass& staticClass() {                                                 \
        static const ::plexa::PXClass& c = ::plexa::PXClass::registerClass(Name, BasePtr);         \
        return c;                                                                                  \
    }                                                                                              \
    const ::plexa::PXClass& objectClass() const override { return staticClass(); }
