/*
 * Implements the object monitor, which records where surveyed objects are made, retained, released
 * and destroyed, and the runner for a class's test operations. monitorObjects chooses the classes
 * and switches recording on; monitorInit and monitorDealloc then add and remove address keys in
 * the alive tables and append call stacks to a history. markMonitoredObjects sets the objects
 * alive so far aside, so that dumpMonitoredObjects lists only those made later and still alive.
 * The tables are shared by all threads, each group under its own mutex.
 */
#include "engine/PXObject.h"
#include "engine/PXDebug.h"
#include "platform/foundation/Log.h"
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace plexa {

namespace detail {
// Turned on by monitorObjects and resetMonitoring, off by stopMonitoring. Atomic because it may
// change while other threads are making objects.
std::atomic<bool> analyzeInitDealloc{false};
std::atomic<bool> traceRetainRelease{false};
} // namespace detail

namespace {

struct EventRecord {
    // Points at a string literal, so the record neither owns nor frees it.
    const char* event; // "Init", "Retain", "Release", "Dealloc"
    std::vector<std::uintptr_t> stack;
};

// The monitor's tables. The alive list keeps its order (a dump lists oldest first) beside a
// set for the membership test; each alive key remembers the class it was surveyed as, so that a
// destruction is selected by class as its construction was. Lock order: alive, then marked.
struct Monitor {
    std::mutex surveyLock; // guards objectsToSurvey (replaced while objects are being made)
    std::vector<std::string> objectsToSurvey;

    std::mutex objectsLeavingLock;
    // Holds the same keys as aliveClass, in order of construction; the two must change together
    // under objectsLeavingLock.
    std::vector<std::string> objectsLeaving;
    std::unordered_map<std::string, const PXClass*> aliveClass;
    // Entries outlive their objects, and a later object at the same address continues the same
    // list, so one key can show several Init and Dealloc pairs.
    std::map<std::string, std::vector<EventRecord>> objectsMemoryHistory;

    std::mutex objectsMarkedLock;
    // Holds the same keys as markedSet, in the order they were marked.
    std::vector<std::string> objectsMarked;
    std::unordered_set<std::string> markedSet;
};

Monitor& monitor() {
    static Monitor* m = new Monitor; // never destroyed: objects die after static teardown too
    return *m;
}

bool derivesFromName(const PXClass& cls, const std::string& name) {
    // Compares names rather than records, so a survey list may name a class that has not been
    // registered yet.
    for (const PXClass* c = &cls; c; c = c->base())
        if (c->name() == name) return true;
    return false;
}

// Whether `cls` is (or derives from) one of the surveyed classes.
bool surveyed(Monitor& m, const PXClass& cls) {
    std::lock_guard<std::mutex> g(m.surveyLock);
    for (auto& name : m.objectsToSurvey)
        if (derivesFromName(cls, name)) return true;
    return false;
}

void eraseKey(std::vector<std::string>& list, const std::string& key) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == key) { list.erase(it); return; }
}

} // namespace

std::string PXObject::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, " 0x%lX>", reinterpret_cast<unsigned long>(this));
    // Gives for example "<PXImage 0x1F40>"; the space and the closing bracket come from buf.
    return "<" + objectClass().name() + buf;
}

std::string PXObject::addressKey(const PXObject* object) {
    // The key is the address in decimal, so 0x1F40 becomes "8000". Callers of the lookup methods
    // must pass this form, not the hexadecimal one from description().
    return std::to_string(static_cast<long>(reinterpret_cast<std::intptr_t>(object)));
}

void PXObject::monitorObjects(const std::vector<std::string>& classNames) {
    auto& m = monitor();
    {
        // The new list replaces the old one and is stored before the flag goes up, so that
        // recording does not start against an outdated list.
        std::lock_guard<std::mutex> g(m.surveyLock);
        m.objectsToSurvey = classNames;
    }
    detail::analyzeInitDealloc = true;
}

void PXObject::monitorObjectsInBundleWithName(const std::string& bundleName) {
    // The list is fixed at this moment, so classes registered later are not added to it. Matching
    // follows base classes, however, so a later class is still surveyed when it derives from a
    // listed one.
    monitorObjects(classListForBundle(bundleName));
}

std::vector<std::string> PXObject::classListForBundle(const std::string& bundleName) {
    std::vector<std::string> names;
    for (const PXClass* c : PXClass::allClasses())
        if (c->bundleName() == bundleName) names.push_back(c->name());
    return names;
}

// Only the flag changes; the tables stay and can still be dumped or searched.
void PXObject::stopMonitoring() { detail::analyzeInitDealloc = false; }

void PXObject::trackMonitoredObjectHistory(bool on) { detail::traceRetainRelease = on; }

void PXObject::resetMonitoring() {
    auto& m = monitor();
    // Resetting also switches monitoring on. The survey list is kept, and only the recorded
    // objects are forgotten.
    detail::analyzeInitDealloc = true;
    {
        std::lock_guard<std::mutex> g(m.objectsLeavingLock);
        m.objectsLeaving.clear();
        m.aliveClass.clear();
        m.objectsMemoryHistory.clear();
    }
    std::lock_guard<std::mutex> g(m.objectsMarkedLock);
    m.objectsMarked.clear();
    m.markedSet.clear();
}

bool PXObject::monitoredObjectAlive(const std::string& addressKey) {
    auto& m = monitor();
    std::lock_guard<std::mutex> g(m.objectsLeavingLock);
    return m.aliveClass.count(addressKey) != 0;
}

void PXObject::markMonitoredObjects() {
    auto& m = monitor();
    std::lock_guard<std::mutex> alive(m.objectsLeavingLock);
    std::lock_guard<std::mutex> marked(m.objectsMarkedLock);
    for (auto& key : m.objectsLeaving)
        if (m.markedSet.insert(key).second) m.objectsMarked.push_back(key);
    // Marked keys leave the alive tables, so monitoredObjectAlive answers false for them and
    // monitorDealloc ignores their destruction. Their history stays.
    m.objectsLeaving.clear();
    m.aliveClass.clear();
}

std::vector<std::string> PXObject::dumpMonitoredObjects() {
    auto& m = monitor();
    std::lock_guard<std::mutex> alive(m.objectsLeavingLock);
    std::lock_guard<std::mutex> marked(m.objectsMarkedLock);
    std::vector<std::string> keys;
    // If A and B are made, then marked, and C is made afterwards, the result holds only C's key.
    for (auto& key : m.objectsLeaving)
        if (!m.markedSet.count(key)) keys.push_back(key);
    return keys;
}

std::vector<std::vector<std::string>> PXObject::objectMemoryHistoryAtAdress(const std::string& addressKey,
                                                                            const std::string& filter) {
    auto& m = monitor();
    std::lock_guard<std::mutex> g(m.objectsLeavingLock);
    std::vector<std::vector<std::string>> out;
    auto it = m.objectsMemoryHistory.find(addressKey);
    if (it == m.objectsMemoryHistory.end()) return out;
    for (auto& record : it->second) {
        std::vector<std::string> lines{std::string("__________") + record.event + "__________"};
        // Skips the two innermost entries, which belong to the monitor's own recording. Symbols
        // are looked up here rather than at recording time, which keeps recording cheap.
        for (auto& line : readableStackList(2, record.stack))
            if (filter.empty() || line.find(filter) != std::string::npos) lines.push_back(std::move(line));
        // Added even when the filter removed each stack line, so the sequence of events stays
        // complete.
        out.push_back(std::move(lines));
    }
    return out;
}

void PXObject::monitorInit(const PXObject* object) {
    auto& m = monitor();
    // While constructors run, a virtual call resolves to the level under construction. A base
    // level may therefore fail the survey and a derived level pass it later.
    const PXClass& cls = object->objectClass();
    if (!surveyed(m, cls)) return;
    std::string key = addressKey(object);
    // Captured before locking, so that other threads do not wait for the stack walk.
    auto stack = stackList();
    std::lock_guard<std::mutex> g(m.objectsLeavingLock);
    // A lower level of the same object may have been surveyed already.
    if (!m.aliveClass.emplace(key, &cls).second) return;
    m.objectsLeaving.push_back(key);
    m.objectsMemoryHistory[key].push_back({"Init", std::move(stack)});
    // A marked object that lived at this address is gone; without this a new object there would
    // never be dumped.
    std::lock_guard<std::mutex> marked(m.objectsMarkedLock);
    if (m.markedSet.erase(key)) eraseKey(m.objectsMarked, key);
}

void PXObject::monitorDealloc(const PXObject* object) {
    auto& m = monitor();
    std::string key = addressKey(object);
    std::unique_lock<std::mutex> g(m.objectsLeavingLock);
    auto it = m.aliveClass.find(key);
    if (it == m.aliveClass.end()) return;
    const PXClass* cls = it->second;
    // Released so that surveyLock is not taken inside this lock. cls stays valid, as class records
    // live until the process ends.
    g.unlock();
    if (!surveyed(m, *cls)) return;
    auto stack = stackList();
    g.lock();
    // The tables may have been marked or reset while the lock was released, so the key is checked
    // again; erase returns 0 if it has gone.
    if (!m.aliveClass.erase(key)) return;
    eraseKey(m.objectsLeaving, key);
    m.objectsMemoryHistory[key].push_back({"Dealloc", std::move(stack)});
}

void PXObject::recordRetainRelease(const PXObject* object, bool retain) {
    auto& m = monitor();
    if (!surveyed(m, object->objectClass())) return;
    std::string key = addressKey(object);
    auto stack = stackList();
    std::lock_guard<std::mutex> g(m.objectsLeavingLock);
    // Does not ask whether the key is alive, so these events can also appear for an object whose
    // construction was not recorded.
    m.objectsMemoryHistory[key].push_back({retain ? "Retain" : "Release", std::move(stack)});
}

std::int32_t PXObject::callTestMethods() {
    std::int32_t count = 0;
    const PXClass& cls = objectClass();
    try {
        for (auto& [name, operation] : cls.operations()) {
            // The name must start with "test": "testDraw" runs, "runTest" does not.
            if (name.rfind("test", 0) != 0) continue;
            operation(*this);
            ++count;
        }
    } catch (const std::exception& e) {
        alertSound();
        platform::log(std::string("exception: ") + e.what());
    } catch (...) {
        alertSound();
        platform::log("exception: unknown");
    }
    // Counts completed operations only. An exception ends the whole run, so if the second of three
    // tests throws, the third is not started and the result is 1.
    return count;
}

} // namespace plexa
