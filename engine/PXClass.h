#pragma once
// The engine's class registry. Outlet and pipeline data types are classes, archives name classes,
// and a value passes an outlet when its class is (or is related to) the outlet's data type. C++ has
// no such runtime, so every class the engine must know by name is entered here once: its name, its
// base class, the bundle that holds its texts and, for classes that can be read from an archive, a
// factory that makes an empty instance.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform { class Coding; }

namespace plexa {

class PXObject;

class PXClass {
public:
    using Factory = std::function<std::shared_ptr<platform::Coding>()>;
    // An operation run on an object of the class without arguments (PXObject::callTestMethods).
    using Operation = std::function<void(PXObject&)>;

    const std::string& name() const { return name_; }
    const PXClass* base() const { return base_; }     // nullptr for the root class "NSObject"
    const std::string& bundleName() const { return bundleName_; }
    // Makes an empty instance for an archive reader; nullptr when the class has no factory.
    std::shared_ptr<platform::Coding> make() const { return factory_ ? factory_() : nullptr; }
    bool hasFactory() const { return static_cast<bool>(factory_); }

    // Declares an operation of this class itself (not inherited by derived classes), kept in
    // declaration order. Thread-safe.
    void addOperation(std::string name, Operation operation) const;
    template <typename T> void addOperation(std::string name, void (T::*member)()) const {
        addOperation(std::move(name), [member](PXObject& o) { (dynamic_cast<T&>(o).*member)(); });
    }
    // The operations declared so far, in declaration order.
    std::vector<std::pair<std::string, Operation>> operations() const;

    // True when this class is `other` or derives from it.
    bool isSubclassOf(const PXClass& other) const;
    // The names from this class up to the root ("$classes" of an archive).
    std::vector<std::string> chain() const;

    // Enters a class (or answers the one already entered under `name`, keeping its first base).
    // `base` nullptr means NSObject. Thread-safe; entries live until the process ends.
    static const PXClass& registerClass(const std::string& name, const PXClass* base = nullptr,
                                        Factory factory = {}, const std::string& bundleName = "Plexa");
    // The class entered under `name`, or nullptr.
    static const PXClass* named(const std::string& name);
    // Every class entered so far, in the order they were entered.
    static std::vector<const PXClass*> allClasses();
    // The first class of an archive's "$classes" chain that is known here, or nullptr.
    static const PXClass* firstKnown(const std::vector<std::string>& chain);

    // Value classes the engine knows from the start.
    static const PXClass& NSObject();
    static const PXClass& NSValue();      // boxed rect, point, size, range
    static const PXClass& NSNumber();     // derives from NSValue, as on the original platform
    static const PXClass& NSString();
    static const PXClass& NSDictionary();
    static const PXClass& NSArray();
    static const PXClass& NSData();
    static const PXClass& NSDate();
    static const PXClass& NSColor();

    PXClass(std::string name, const PXClass* base, Factory factory, std::string bundleName);
    PXClass(const PXClass&) = delete;
    PXClass& operator=(const PXClass&) = delete;

private:
    std::string name_;
    const PXClass* base_;
    Factory factory_;
    std::string bundleName_;
    mutable std::mutex operationsLock_;
    mutable std::vector<std::pair<std::string, Operation>> operations_;
};

// The value-acceptance rule of outlets and pipelines: a value of class `valueClass` passes a data
// type when it is the data type or derives from it, or when the data type derives from the value's
// class (an exact ancestor, not a sibling). A null data type accepts nothing.
bool acceptsClass(const PXClass* dataType, const PXClass& valueClass);

// Makes an empty instance of any registered class from an archive's class chain; the resolver
// handed to platform::KeyedUnarchiver by the engine's readers.
std::shared_ptr<platform::Coding> resolveArchiveClass(const std::string& className,
                                                      const std::vector<std::string>& chain);

} // namespace plexa
