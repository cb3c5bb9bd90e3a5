#pragma once
// PXObject: the root of every engine object (units, outlets, pipelines, descriptors, process
// managers and operations, archivers) and of the values outlets and pipelines carry. Values are
// immutable once made and shared (std::shared_ptr<const PXObject>), so a property value can be read
// by every copy of a unit on every processor without being copied, and "a copy of the value" is
// the same shared object.
//
// The root also carries two debugging aids that act on process-wide state, whatever object they
// are called on (they are static members, callable on any object):
// - the object monitor: records when objects of chosen classes are made and destroyed (and, where
//   the engine takes or drops an owning reference, retained and released), with the call stack of
//   each event, and tells which of them are still alive. Construction is recorded by each class
//   level that has a class entry (PXMonitorLevel, placed by the class macros), since only there is
//   the object's class known in C++; destruction by ~PXObject. With the monitor off each of these
//   costs one test of a flag.
// - callTestMethods: runs the "test..." operations a class registered with its class entry.
// An address key is the address of an object's PXObject part written as a signed decimal ("%ld").
#include "engine/PXClass.h"
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plexa {

class PXObject;
using PXRef = std::shared_ptr<const PXObject>;

namespace detail {
// The monitor's switches: construction and destruction, and retain and release recording.
// Plain flags read without a lock (relaxed), as the hooks' one test.
extern std::atomic<bool> analyzeInitDealloc;
extern std::atomic<bool> traceRetainRelease;
} // namespace detail

class PXObject : public std::enable_shared_from_this<PXObject> {
public:
    PXObject() = default;
    PXObject(const PXObject&) = default;
    PXObject& operator=(const PXObject&) = default;
    virtual ~PXObject() {
        if (detail::analyzeInitDealloc.load(std::memory_order_relaxed)) monitorDealloc(this);
    }
    // The object's class in the engine's registry (acceptance rule, archives, descriptions).
    virtual const PXClass& objectClass() const = 0;
    // General object equality; the default is identity.
    virtual bool isEqual(const PXObject& other) const { return this == &other; }
    // Debugging text.
    virtual std::string description() const;

    // ---- Object monitor (process-wide; thread-safe) ----
    // Surveys objects whose class is one of `classNames` or derives from one (replacing the list),
    // switches construction and destruction recording on; existing tables stay.
    static void monitorObjects(const std::vector<std::string>& classNames);
    // monitorObjects with every class whose texts live in the bundle `bundleName`.
    static void monitorObjectsInBundleWithName(const std::string& bundleName);
    // The names of the registered classes of the bundle, in registration order; empty when none.
    static std::vector<std::string> classListForBundle(const std::string& bundleName);
    // Switches construction and destruction recording off; the tables stay.
    static void stopMonitoring();
    // Switches retain and release recording on or off.
    static void trackMonitoredObjectHistory(bool on);
    // Switches construction and destruction recording on with empty tables.
    static void resetMonitoring();
    // Whether a monitored object with that address key was made and not yet destroyed (since the
    // last mark).
    static bool monitoredObjectAlive(const std::string& addressKey);
    // Sets the alive objects aside: a later dump lists only objects made after the mark.
    static void markMonitoredObjects();
    // The address keys of monitored objects made since the last mark and still alive, oldest first.
    static std::vector<std::string> dumpMonitoredObjects();
    // The object's events, oldest first: each a list whose first line is "__________<Event>__________"
    // followed by its symbolised call stack (the two innermost frames skipped), keeping only the
    // lines that contain `filter` when it is not empty. Empty for an address never monitored.
    // Symbolising runs under the monitor's lock: every monitored construction waits for it.
    static std::vector<std::vector<std::string>> objectMemoryHistoryAtAdress(const std::string& addressKey,
                                                                             const std::string& filter);
    // The address key of an object ("%ld" of the address of its PXObject part).
    static std::string addressKey(const PXObject* object);

    // Recording hooks of the engine's owning references: a container of the engine (an outlet's
    // value, a pipeline's queue, a unit's outlet lists, a macro's units, a manager's unit
    // processes) took or dropped a reference to `object`. One flag test when recording is off.
    static void monitorRetain(const PXObject* object) {
        if (object && detail::traceRetainRelease.load(std::memory_order_relaxed)) recordRetainRelease(object, true);
    }
    static void monitorRelease(const PXObject* object) {
        if (object && detail::traceRetainRelease.load(std::memory_order_relaxed)) recordRetainRelease(object, false);
    }

    // The same for every item of a list of owned references.
    template <typename List> static void monitorRetainAll(const List& list) {
        if (detail::traceRetainRelease.load(std::memory_order_relaxed))
            for (auto& o : list) monitorRetain(o.get());
    }
    template <typename List> static void monitorReleaseAll(const List& list) {
        if (detail::traceRetainRelease.load(std::memory_order_relaxed))
            for (auto& o : list) monitorRelease(o.get());
    }

    // ---- Test runner ----
    // Runs each operation the object's class itself registered (PXClass::addOperation; inherited
    // ones are not run) whose name begins with "test", in registration order, and answers how many
    // ran. An exception stops the run: the alert sound, the log line "exception: <what>", and the
    // count so far.
    std::int32_t callTestMethods();

    // Construction of one class level (run by PXMonitorLevel); `object` answers that level's class.
    static void monitorInit(const PXObject* object);

private:
    static void monitorDealloc(const PXObject* object);
    static void recordRetainRelease(const PXObject* object, bool retain);
};

// Records the construction of its object at one class level: place it as the last member of a
// class that answers its own class entry (the class macros do). Empty; one flag test when the
// monitor is off. An engine object is never copied as a C++ object (copying makes new objects
// through their class), so the level cannot be copied.
class PXMonitorLevel {
public:
    explicit PXMonitorLevel(const PXObject* object) {
        if (detail::analyzeInitDealloc.load(std::memory_order_relaxed)) PXObject::monitorInit(object);
    }
    PXMonitorLevel(const PXMonitorLevel&) = delete;
    PXMonitorLevel& operator=(const PXMonitorLevel&) { return *this; }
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
private:                                                                                           \
    [[no_unique_address]] ::plexa::PXMonitorLevel pxMonitorLevel_{this};                           \
                                                                                                   \
public:                                                                                            \
    static const ::plexa::PXClass& staticClass() {                                                 \
        static const ::plexa::PXClass& c = ::plexa::PXClass::registerClass(Name, BasePtr);         \
        return c;                                                                                  \
    }                                                                                              \
    const ::plexa::PXClass& objectClass() const override { return staticClass(); }

// Hides std::enable_shared_from_this<PXObject>'s answers behind ones of the class's own type.
#define PX_SHARED_FROM_THIS(Type)                                                                  \
public:                                                                                            \
    std::shared_ptr<Type> shared_from_this() {                                                     \
        return std::static_pointer_cast<Type>(::plexa::PXObject::shared_from_this());              \
    }                                                                                              \
    std::shared_ptr<const Type> shared_from_this() const {                                         \
        return std::static_pointer_cast<const Type>(::plexa::PXObject::shared_from_this());        \
    }                                                                                              \
    std::weak_ptr<Type> weak_from_this() {                                                         \
        return std::static_pointer_cast<Type>(::plexa::PXObject::weak_from_this().lock());         \
    }
