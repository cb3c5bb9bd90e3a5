// The object monitor (which objects are alive since a mark, their event histories) and the test
// runner over the operations a class registers with its entry.
#include "EngineTestUnits.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <new>

using namespace enginetest;

namespace {

// A value of its own class, so that surveying it sees nothing else the engine makes.
class WatchedValue final : public PXObject {
    PX_DECLARE_VALUE_CLASS(WatchedValue, "WatchedValue", &PXClass::NSObject())
};

// The monitor is process-wide: every test starts from empty tables and leaves it off.
class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override { PXObject::resetMonitoring(); }
    void TearDown() override {
        // Recording is stopped before the tables are emptied, and history tracking, a separate
        // switch, is turned off as well.
        PXObject::stopMonitoring();
        PXObject::trackMonitoredObjectHistory(false);
        PXObject::resetMonitoring();
        // Needed a second time because resetMonitoring() switches recording on again. Without it,
        // later tests in this program would run monitored.
        PXObject::stopMonitoring();
    }
    static std::string key(const PXObject* o) { return PXObject::addressKey(o); }
    // The event names of an object's history, oldest first.
    static std::vector<std::string> events(const PXObject* o) {
        // Each history entry is a list of strings whose first is the event's name. The call stack
        // after it varies from run to run, so only the names are compared.
        std::vector<std::string> names;
        for (auto& e : PXObject::objectMemoryHistoryAtAdress(key(o), "")) names.push_back(e.front());
        return names;
    }
};

const std::string Init = "__________Init__________";
const std::string Dealloc = "__________Dealloc__________";
const std::string Retain = "__________Retain__________";
const std::string Release = "__________Release__________";

TEST_F(MonitorTest, ADumpListsTheSurveyedObjectsMadeSinceTheMarkThatAreStillAlive) {
    PXObject::monitorObjects({"EchoUnit"});
    auto before = PXUnit::unit<EchoUnit>();
    PXObject::markMonitoredObjects();
    auto survivor = PXUnit::unit<EchoUnit>();
    auto destroyed = PXUnit::unit<EchoUnit>();
    // The key is made from the address, so it has to be taken while the object can still be
    // reached.
    const std::string destroyedKey = key(destroyed.get());
    auto pipeline = PXPipeline::pipeline(); // not surveyed
    EXPECT_TRUE(PXObject::monitoredObjectAlive(destroyedKey));
    destroyed.reset();

    // Four objects were made, but before was set aside by the mark, destroyed is gone and pipeline
    // is of a class not surveyed. That leaves survivor.
    EXPECT_EQ(PXObject::dumpMonitoredObjects(), std::vector<std::string>{key(survivor.get())});
    EXPECT_TRUE(PXObject::monitoredObjectAlive(key(survivor.get())));
    EXPECT_FALSE(PXObject::monitoredObjectAlive(destroyedKey));
    EXPECT_FALSE(PXObject::monitoredObjectAlive(key(pipeline.get())));
    EXPECT_FALSE(PXObject::monitoredObjectAlive(key(before.get()))); // set aside by the mark

    auto history = PXObject::objectMemoryHistoryAtAdress(destroyedKey, "");
    // The history outlives its object: both events can still be read under the old key.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].front(), Init);
    EXPECT_EQ(history[1].front(), Dealloc);
    EXPECT_GT(history[0].size(), 1u); // the call stack follows the event's name
    EXPECT_TRUE(PXObject::objectMemoryHistoryAtAdress(key(pipeline.get()), "").empty());
}

TEST_F(MonitorTest, AnObjectIsRecordedOnceWhicheverLevelsOfItsClassAreSurveyed) {
    // EchoUnit derives from PXUnitProcess, which derives from PXUnit: three levels match.
    PXObject::monitorObjects({"PXUnit", "PXUnitProcess", "EchoUnit"});
    auto unit = PXUnit::unit<EchoUnit>();
    EXPECT_EQ(events(unit.get()), std::vector<std::string>{Init});
    const std::string k = key(unit.get());
    unit.reset();
    // One Init and one Dealloc. Recording at each of the three matching levels would give 6
    // events.
    EXPECT_EQ(PXObject::objectMemoryHistoryAtAdress(k, "").size(), 2u);

    // A class that only derives from a surveyed one is monitored; a base of it is not.
    PXObject::resetMonitoring();
    // This list replaces the earlier one, which named PXUnit. Otherwise the plain unit below would
    // be monitored too.
    PXObject::monitorObjects({"PXUnitProcess"});
    auto derived = PXUnit::unit<EchoUnit>();
    auto plain = PXUnit::unit<PXUnit>();
    EXPECT_TRUE(PXObject::monitoredObjectAlive(key(derived.get())));
    EXPECT_FALSE(PXObject::monitoredObjectAlive(key(plain.get())));
}

TEST_F(MonitorTest, StoppingKeepsTheTablesAndRecordsNothingNew) {
    PXObject::monitorObjects({"WatchedValue"});
    auto kept = std::make_shared<WatchedValue>();
    PXObject::stopMonitoring();
    auto unseen = std::make_shared<WatchedValue>();
    // An object recorded before the stop still counts as alive, while one made after it is unknown
    // to the monitor.
    EXPECT_TRUE(PXObject::monitoredObjectAlive(key(kept.get())));
    EXPECT_FALSE(PXObject::monitoredObjectAlive(key(unseen.get())));
    EXPECT_EQ(PXObject::dumpMonitoredObjects(), std::vector<std::string>{key(kept.get())});

    PXObject::resetMonitoring(); // on again, tables empty
    EXPECT_TRUE(PXObject::dumpMonitoredObjects().empty());
    // Recorded without another call of monitorObjects(): the reset emptied the tables but kept the
    // names of the surveyed classes.
    auto seen = std::make_shared<WatchedValue>();
    EXPECT_TRUE(PXObject::monitoredObjectAlive(key(seen.get())));
}

TEST_F(MonitorTest, ANewObjectAtTheAddressOfAMarkedDestroyedOneIsDumped) {
    PXObject::monitorObjects({"WatchedValue"});
    // Building both objects in the same aligned storage guarantees that they share an address, and
    // so a key. Two heap allocations might or might not do so.
    alignas(WatchedValue) unsigned char place[sizeof(WatchedValue)];
    auto* first = new (place) WatchedValue;
    PXObject::markMonitoredObjects();
    // Objects built by placement new need an explicit destructor call. The storage itself is an
    // ordinary local array and is not freed.
    first->~WatchedValue();
    auto* second = new (place) WatchedValue;
    // The mark set this address aside for the first object. Its destruction has to lift that, or
    // the second object would be taken for the marked one and be missing from the dump.
    EXPECT_EQ(PXObject::dumpMonitoredObjects(), std::vector<std::string>{key(second)});
    second->~WatchedValue();
    EXPECT_TRUE(PXObject::dumpMonitoredObjects().empty());
}

TEST_F(MonitorTest, TrackedHistoriesShowTheEnginesRetainsAndReleases) {
    PXObject::monitorObjects({"WatchedValue"});
    PXObject::trackMonitoredObjectHistory(true);
    auto value = std::make_shared<const WatchedValue>();
    auto a = PXOutlet::outlet(PXOutlet::Property, "A", PXClass::NSObject());
    auto b = PXOutlet::outlet(PXOutlet::Property, "B", PXClass::NSObject());
    ASSERT_TRUE(a->setValue(value));
    ASSERT_TRUE(b->setValue(value));
    // Two outlets hold the value, which gives two Retains. The test's own shared pointer adds
    // none, so the history shows what the engine's holders do and not each change of the reference
    // count.
    EXPECT_EQ(events(value.get()), (std::vector<std::string>{Init, Retain, Retain}));
    // An outlet lets go of a value in two ways, by taking another one and by being reset. Each
    // must record one Release.
    a->setValue(num(1));
    b->reset();
    EXPECT_EQ(events(value.get()), (std::vector<std::string>{Init, Retain, Retain, Release, Release}));

    // A pipeline holds what it queues until the consumer takes it.
    auto pipe = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSObject());
    pipe->setValue(value);
    pipe->value();
    auto h = events(value.get());
    // Queuing recorded the Retain and taking the value recorded the Release, so these are the last
    // two events, after the five from the outlets.
    EXPECT_EQ(std::vector<std::string>(h.end() - 2, h.end()), (std::vector<std::string>{Retain, Release}));

    PXObject::trackMonitoredObjectHistory(false);
    // The outlet takes the value again, but with tracking off the history keeps its length.
    a->setValue(value);
    EXPECT_EQ(events(value.get()).size(), h.size());
}

TEST_F(MonitorTest, HistoryLinesCanBeFilteredAndABundleNamesItsClasses) {
    // Registered under a bundle name that this test alone uses, so the expected list holds exactly
    // one class.
    PXClass::registerClass("WatchedInBundle", nullptr, {}, "MonitorTestBundle");
    EXPECT_EQ(PXObject::classListForBundle("MonitorTestBundle"), std::vector<std::string>{"WatchedInBundle"});
    EXPECT_TRUE(PXObject::classListForBundle("NoSuchBundle").empty());
    auto plexa = PXObject::classListForBundle("Plexa");
    EXPECT_NE(std::find(plexa.begin(), plexa.end(), "PXOutlet"), plexa.end());

    PXObject::monitorObjectsInBundleWithName("Plexa");
    auto outlet = PXOutlet::outlet();
    EXPECT_TRUE(PXObject::monitoredObjectAlive(key(outlet.get())));
    // The filter applies to the stack lines and not to the event's name. With a text that no frame
    // contains, the entry shrinks to its name.
    auto filtered = PXObject::objectMemoryHistoryAtAdress(key(outlet.get()), "no frame has this text");
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0], std::vector<std::string>{Init});
}

// ---- callTestMethods

struct Ran {
    std::vector<std::string> names;
};
// The record is created on the first call and shared by all the classes below, so each test clears
// it before a run it wants to check.
Ran& ran() { static Ran r; return r; }

class Checked : public PXObject {
    PX_DECLARE_VALUE_CLASS(Checked, "Checked", &PXClass::NSObject())
public:
    void testFirst() { ran().names.push_back("testFirst"); }
    // Registered like the other two, but its name does not begin with "test", so callTestMethods()
    // has to pass over it.
    void helper() { ran().names.push_back("helper"); }
    void testSecond() { ran().names.push_back("testSecond"); }
    static void declare() {
        // The initialiser of a local static runs once, so calling declare() again does not
        // register the operations a second time.
        static const bool once = [] {
            staticClass().addOperation("testFirst", &Checked::testFirst);
            staticClass().addOperation("helper", &Checked::helper);
            staticClass().addOperation("testSecond", &Checked::testSecond);
            return true;
        }();
        (void)once;
    }
};

// Inherits Checked's operations but declares none of its own.
class CheckedChild final : public Checked {
    PX_DECLARE_VALUE_CLASS(CheckedChild, "CheckedChild", &Checked::staticClass())
};

class Throwing final : public PXObject {
    PX_DECLARE_VALUE_CLASS(Throwing, "Throwing", &PXClass::NSObject())
public:
    void testFine() { ran().names.push_back("testFine"); }
    // Registered between the other two, so one operation has finished before the exception and one
    // is still waiting.
    void testRaises() { throw PXException("TestException", "it raised"); }
    void testAfter() { ran().names.push_back("testAfter"); }
};

TEST(CallTestMethodsTest, RunsTheClasssOwnTestOperationsAndCountsThem) {
    Checked::declare();
    ran().names.clear();
    Checked object;
    // Three operations are registered, and the two named as tests are run and counted, in the
    // order they were registered.
    EXPECT_EQ(object.callTestMethods(), 2);
    EXPECT_EQ(ran().names, (std::vector<std::string>{"testFirst", "testSecond"}));

    ran().names.clear();
    CheckedChild child;
    // Operations are looked up in the object's own class entry only. The two tests inherited from
    // Checked do not run, and the count is 0.
    EXPECT_EQ(child.callTestMethods(), 0);
    EXPECT_TRUE(ran().names.empty());
}

TEST(CallTestMethodsTest, AnExceptionStopsTheRunWithALogLineAndTheCountSoFar) {
    Throwing::staticClass().addOperation("testFine", &Throwing::testFine);
    Throwing::staticClass().addOperation("testRaises", &Throwing::testRaises);
    Throwing::staticClass().addOperation("testAfter", &Throwing::testAfter);
    ran().names.clear();
    platform::LogCapture log;
    Throwing object;
    // The exception does not reach the caller. testFine has been counted, testRaises is not, and
    // testAfter is not run, so the answer is 1.
    EXPECT_EQ(object.callTestMethods(), 1);
    EXPECT_EQ(ran().names, std::vector<std::string>{"testFine"});
    EXPECT_TRUE(log.contains("exception: "));
    EXPECT_TRUE(log.contains("it raised"));
}

} // namespace
