/*
 * Keeps one process-wide table of class records and answers questions of kinship and lookup from
 * it. registerClass fills the table under one lock, and each record points to its base, so
 * isSubclassOf and chain walk those pointers up to the root without locking. Outlets and archives
 * build on this: acceptsClass compares two records by kinship, and resolveArchiveClass turns
 * archived names into a record whose factory makes the object.
 */
#include "engine/PXClass.h"
#include "platform/foundation/KeyedArchive.h"
#include <map>
#include <mutex>

namespace plexa {

namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<PXClass>, std::less<>> classes;
    std::vector<const PXClass*> order; // entry order
};
Registry& registry() {
    static Registry* r = new Registry; // never destroyed: classes outlive every static object
    return *r;
}
} // namespace

PXClass::PXClass(std::string name, const PXClass* base, Factory factory, std::string bundleName)
    : name_(std::move(name)), base_(base), factory_(std::move(factory)), bundleName_(std::move(bundleName)) {}

// Compares addresses, not names, which works because the table holds a single record per name. A
// class counts as a subclass of itself.
bool PXClass::isSubclassOf(const PXClass& other) const {
    for (const PXClass* c = this; c; c = c->base_)
        if (c == &other) return true;
    return false;
}

std::vector<std::string> PXClass::chain() const {
    std::vector<std::string> names;
    for (const PXClass* c = this; c; c = c->base_) names.push_back(c->name_);
    return names;
}

const PXClass& PXClass::registerClass(const std::string& name, const PXClass* base, Factory factory,
                                      const std::string& bundleName) {
    // NSObject is the root; every other class without a base hangs below it.
    const PXClass* parent = base;
    // Must come before the lock is taken: NSObject() itself calls registerClass on first use, and
    // the mutex is not recursive. The name test keeps the root from asking for itself.
    if (!parent && name != "NSObject") parent = &NSObject();
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.classes.find(name);
    // For a repeated name the first record stands; the new base, factory and bundle name are
    // dropped.
    if (it != r.classes.end()) return *it->second;
    auto c = std::make_unique<PXClass>(name, parent, std::move(factory), bundleName);
    const PXClass& ref = *c;
    r.classes.emplace(name, std::move(c));
    r.order.push_back(&ref);
    return ref;
}

std::vector<const PXClass*> PXClass::allClasses() {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    return r.order;
}

void PXClass::addOperation(std::string name, Operation operation) const {
    std::lock_guard<std::mutex> g(operationsLock_);
    operations_.emplace_back(std::move(name), std::move(operation));
}

std::vector<std::pair<std::string, PXClass::Operation>> PXClass::operations() const {
    std::lock_guard<std::mutex> g(operationsLock_);
    // Returns a copy, so an operation run from the list can call addOperation without meeting a
    // held lock.
    return operations_;
}

const PXClass* PXClass::named(const std::string& name) {
    // The built-in value classes exist before the first lookup: a macro file names them (a
    // pipeline's data type) before anything made them.
    static const bool builtIns =
        (NSObject(), NSValue(), NSNumber(), NSString(), NSDictionary(), NSArray(), NSData(), NSDate(), NSColor(), true);
    (void)builtIns;
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : it->second.get();
}

const PXClass* PXClass::firstKnown(const std::vector<std::string>& chain) {
    for (auto& n : chain)
        if (auto c = named(n)) return c;
    return nullptr;
}

const PXClass& PXClass::NSObject() { static const PXClass& c = registerClass("NSObject"); return c; }
const PXClass& PXClass::NSValue() { static const PXClass& c = registerClass("NSValue"); return c; }
const PXClass& PXClass::NSNumber() { static const PXClass& c = registerClass("NSNumber", &NSValue()); return c; }
const PXClass& PXClass::NSString() { static const PXClass& c = registerClass("NSString"); return c; }
const PXClass& PXClass::NSDictionary() { static const PXClass& c = registerClass("NSDictionary"); return c; }
const PXClass& PXClass::NSArray() { static const PXClass& c = registerClass("NSArray"); return c; }
const PXClass& PXClass::NSData() { static const PXClass& c = registerClass("NSData"); return c; }
const PXClass& PXClass::NSDate() { static const PXClass& c = registerClass("NSDate"); return c; }

bool acceptsClass(const PXClass* dataType, const PXClass& valueClass) {
    if (!dataType) return false;
    // With data type NSValue an NSNumber passes by the first test; with data type NSNumber an
    // NSValue passes by the second. NSString and NSNumber share only the root, so neither accepts
    // the other.
    return valueClass.isSubclassOf(*dataType) || dataType->isSubclassOf(valueClass);
}

std::shared_ptr<platform::Coding> resolveArchiveClass(const std::string& className,
                                                      const std::vector<std::string>& chain) {
    const PXClass* c = PXClass::named(className);
    // A class without a factory is treated like an unknown one. For an unknown name with the chain
    // {that name, "NSColor", "NSObject"} the result is an empty colour.
    if (!c || !c->hasFactory()) c = PXClass::firstKnown(chain);
    return c ? c->make() : nullptr;
}

} // namespace plexa
