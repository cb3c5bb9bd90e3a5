/*
 * Runs units under a process manager and checks order, threads, stopping, suspending and error
 * handling for thread modes 0 to 3. A test usually sets up its unit, feeds a pipeline into its
 * input, starts the manager, then keeps the main loop turning with runUntil until the expected
 * results are in. That loop must keep running because a worker waits while its output target runs
 * on the main thread. The process hook and the EchoUnit counters are shared between tests, so the
 * fixture resets them each time.
 */
#include "EngineTestUnits.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <set>

using namespace enginetest;

namespace {

// Holds one manager and one EchoUnit whose output is collected. The unit is not yet added, so a
// test can still set its clone count or properties before calling start.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        hooks().onProcess = nullptr;
        EchoUnit::willStart = 0;
        EchoUnit::didStop = 0;
        manager = PXUnitProcessManager::processManager();
        unit = PXUnit::unit<EchoUnit>();
        results.attach(unit->outputForKey("Out"));
    }
    void TearDown() override {
        // One test lets go of the manager itself, so the pointer can be null here.
        if (manager) {
            manager->stop();
            // A stop may complete later than the call, when busy workers have finished, so the
            // loop is run until the manager no longer executes.
            EXPECT_TRUE(runUntil([&] { return !manager->isExecuting(); })) << "stop did not complete";
        }
        hooks().onProcess = nullptr;
        runUntil([] { return false; }, 20); // let retired timers go
    }
    // Sets the thread mode before the unit is added and the run begins. Whether a test feeds its
    // pipeline before or after this call decides if items are already queued at the first step.
    void start(unsigned threadMode) {
        unit->setThreadMode(threadMode);
        manager->addUnitProcess(unit);
        manager->execute();
    }
    // The numbers 0 to n - 1, which is what the unit puts out for the same inputs while its Factor
    // is left alone.
    std::vector<long long> range(int n) {
        std::vector<long long> v;
        for (int i = 0; i < n; ++i) v.push_back(i);
        return v;
    }

    std::shared_ptr<PXUnitProcessManager> manager;
    std::shared_ptr<EchoUnit> unit;
    Collector results;
};

TEST_F(ManagerTest, FifoOrderIntoAThreadModeOneUnitOnAWorkerThread) {
    std::set<std::thread::id> threads;
    std::mutex m;
    hooks().onProcess = [&](PXUnitProcess&, long long) {
        // The hook runs on worker threads, so the set needs a lock.
        std::lock_guard<std::mutex> g(m);
        threads.insert(std::this_thread::get_id());
    };
    start(1);
    auto pipe = feed(*unit);
    for (int i = 0; i < 100; ++i) pipe->setValue(num(i));
    ASSERT_TRUE(runUntil([&] { return results.size() == 100; }));
    EXPECT_EQ(results.snapshot(), range(100));
    EXPECT_EQ(results.offMain, 0);
    // The test runs on the main thread, so its id must be missing from the set: no item was
    // processed there.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(EchoUnit::willStart, 1);
}

TEST_F(ManagerTest, ThreadModeTwoServesBatchesOfTheCopyCountInInputOrder) {
    std::mutex m;
    std::map<long long, std::pair<const void*, std::size_t>> seen; // item -> (copy, results at start)
    hooks().onProcess = [&](PXUnitProcess& copy, long long item) {
        std::lock_guard<std::mutex> g(m);
        // Records how many results were already out when the item began, which later shows where
        // one batch ended and the next started.
        seen[item] = {&copy, results.size()};
    };
    unit->setCloneCount(4);
    auto pipe = feed(*unit);
    // Queued before the start so that the first batch is full: with four copies the ten items
    // split into 0-3, 4-7 and 8-9.
    for (int i = 0; i < 10; ++i) pipe->setValue(num(i));
    start(2);
    ASSERT_TRUE(runUntil([&] { return results.size() == 10; }));
    EXPECT_EQ(results.snapshot(), range(10));
    std::set<const void*> copies;
    for (long long i = 0; i < 10; ++i) {
        ASSERT_TRUE(seen.count(i));
        copies.insert(seen[i].first);
        EXPECT_NE(seen[i].first, unit.get()) << "the unit itself processes nothing";
        // Each copy keeps its place in the batch: item 6 must go to the copy that served item 2,
        // since 6 % 4 is 2.
        EXPECT_EQ(seen[i].first, seen[i % 4].first) << "item " << i << " went to copy " << i % 4;
        // Integer division gives the batch's first item: for item 6, 6 / 4 * 4 is 4, so the four
        // results of the first batch were out before the second began.
        EXPECT_EQ(seen[i].second, static_cast<std::size_t>(i / 4 * 4)) << "item " << i << " batch";
    }
    EXPECT_EQ(copies.size(), 4u);
    EXPECT_EQ(EchoUnit::willStart, 5); // the unit and its four copies
}

TEST_F(ManagerTest, ThreadModeThreeMakesItsCopiesOnTheLoopThreadWithTheSameOrder) {
    std::atomic<int> onMain{0};
    hooks().onProcess = [&](PXUnitProcess&, long long) {
        if (platform::MainThread::isMainThread()) ++onMain;
    };
    unit->setCloneCount(3);
    auto pipe = feed(*unit);
    // Seven items over three copies make batches of 3, 3 and 1, so the order must also hold across
    // an incomplete last batch.
    for (int i = 0; i < 7; ++i) pipe->setValue(num(i));
    start(3);
    ASSERT_TRUE(runUntil([&] { return results.size() == 7; }));
    EXPECT_EQ(results.snapshot(), range(7));
    EXPECT_EQ(onMain, 0);
    // The unit and its three copies are each told once that they will start.
    EXPECT_EQ(EchoUnit::willStart, 4);
}

TEST_F(ManagerTest, ThreadModeTwoWithFewerItemsThanCopies) {
    unit->setCloneCount(4);
    start(2);
    auto pipe = feed(*unit);
    pipe->setValue(num(1));
    // Two items can never fill four copies, so a batch that waited for a full set would hang here.
    pipe->setValue(num(2));
    ASSERT_TRUE(runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results.snapshot(), (std::vector<long long>{1, 2}));
}

TEST_F(ManagerTest, ACopyThatRaisesDoesNotHangItsBatch) {
    platform::LogCapture log;
    unit->setCloneCount(4);
    auto pipe = feed(*unit);
    // The -1 raises and sits third in the first full batch. Its result is simply missing, and
    // those after it still arrive in order, so nine results are expected from ten items.
    for (int i : {0, 1, -1, 3, 4, 5, 6, 7, 8, 9}) pipe->setValue(num(i));
    start(2);
    ASSERT_TRUE(runUntil([&] { return results.size() == 9; }));
    EXPECT_EQ(results.snapshot(), (std::vector<long long>{0, 1, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(log.contains("PXUnitProcessOperation - UnitProcessException: item -1 raises"));
}

TEST_F(ManagerTest, ARaisingStepLosesItsItemAndTheSuccessorTakesTheNext) {
    platform::LogCapture log;
    start(1);
    auto pipe = feed(*unit);
    // The raising item is placed between two good ones to show that it is lost, not retried, and
    // that the 3 behind it is still served.
    for (int i : {1, -1, 3}) pipe->setValue(num(i));
    ASSERT_TRUE(runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results.snapshot(), (std::vector<long long>{1, 3}));
    EXPECT_TRUE(log.contains("item -1 raises"));
}

TEST_F(ManagerTest, StopDuringABatchWaitsForTheWorkersThenRestoresAndEmpties) {
    Gate gate;
    std::atomic<int> inside{0};
    hooks().onProcess = [&](PXUnitProcess&, long long) {
        // Counted before the wait, so a count of 4 means that all four copies have entered process
        // and none can finish until the gate opens.
        ++inside;
        gate.wait();
    };
    StopWatcher watcher(manager.get());
    std::size_t resultsAtNotification = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, "UnitProcessManagerDidStopNotification", manager.get(),
        [&](const platform::Notification&) { resultsAtNotification = results.size(); });
    unit->setCloneCount(4);
    // Set before the run: this is the value the stop has to bring back.
    unit->setPropertyValueForKey(num(2), "Factor");
    auto pipe = feed(*unit);
    for (int i = 0; i < 10; ++i) pipe->setValue(num(i));
    start(2);
    ASSERT_TRUE(runUntil([&] { return inside == 4; }));
    // The running batch must not see this: its results stay 0, 2, 4, 6, where a Factor of 5 would
    // have given 0, 5, 10, 15.
    unit->setPropertyValueForKey(num(5), "Factor"); // changed during the run
    manager->stop();
    // The workers are inside process: the stop must not complete yet.
    platform::RunLoop::runFor(std::chrono::milliseconds(350));
    EXPECT_EQ(watcher.count, 0);
    EXPECT_TRUE(manager->isExecuting());
    gate.open();
    ASSERT_TRUE(runUntil([&] { return watcher.count > 0; }));
    // Extra time in which a second notification or a late result would show up.
    platform::RunLoop::runFor(std::chrono::milliseconds(300));
    // The observer refers to a local variable, so it is removed before the test returns.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(watcher.count, 1);
    EXPECT_FALSE(manager->isExecuting());
    // The batch's results were still handed out, before the stop completed, and none after.
    EXPECT_EQ(results.snapshot(), (std::vector<long long>{0, 2, 4, 6}));
    EXPECT_EQ(resultsAtNotification, 4u);
    EXPECT_EQ(toInt(unit->propertyValueForKey("Factor")), 2);
    // The six items that never got a copy are thrown away by the stop, not left for a later run.
    EXPECT_EQ(pipe->count(), 0u);
    EXPECT_EQ(inside, 4);
    EXPECT_EQ(unit->processState(), PXUnitProcess::Stopped);
    EXPECT_GE(EchoUnit::didStop, 1);
}

// A unit that checks, after each result, that the target has already run.
class ReportingUnit : public PXUnitProcess {
    PX_DECLARE_UNIT_CLASS(ReportingUnit, "ReportingUnit", PXUnitProcess, "Plexa")
public:
    ReportingUnit() {
        setInputs({PXOutlet::outlet(PXOutlet::ConsumableInput, "In", PXClass::NSObject())});
        setOutputs({PXOutlet::outlet(PXOutlet::Output, "Out", PXClass::NSObject())});
    }
    bool process() override {
        // Lowered before each write. If the write returned before the target had run, the flag
        // would still be false and the item would not be confirmed.
        targetDone = false;
        setOutputValueForKey(inputValueForKey("In"), "Out");
        if (targetDone) ++confirmed;
        return true;
    }
    // Static, so the target can set it without the unit, and atomic because it is written on the
    // main thread and read on a worker.
    static inline std::atomic<bool> targetDone{false};
    static inline std::atomic<int> confirmed{0};
};

TEST_F(ManagerTest, OutputTargetRunsOnTheMainThreadWhileTheWorkerWaits) {
    auto reporter = PXUnit::unit<ReportingUnit>();
    ReportingUnit::confirmed = 0;
    std::atomic<int> onMain{0};
    reporter->outputForKey("Out")->setTarget(this, [&](const PXRef&) {
        // The delay makes sure that a worker which did not wait would find the flag still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (platform::MainThread::isMainThread()) ++onMain;
        ReportingUnit::targetDone = true;
    });
    manager->addUnitProcess(reporter);
    manager->execute();
    auto pipe = feed(*reporter);
    for (int i = 0; i < 3; ++i) pipe->setValue(num(i));
    ASSERT_TRUE(runUntil([&] { return ReportingUnit::confirmed == 3; }));
    EXPECT_EQ(onMain, 3);
}

TEST_F(ManagerTest, StopWithNothingRunningCompletesInsideTheCall) {
    StopWatcher watcher(manager.get());
    start(1);
    manager->stop();
    // Checked without running the loop in between: with no worker busy, the notification arrives
    // before stop returns.
    EXPECT_EQ(watcher.count, 1);
    EXPECT_FALSE(manager->isExecuting());
    EXPECT_EQ(EchoUnit::didStop, 1);
    manager->stop(); // idle: nothing
    EXPECT_EQ(watcher.count, 1);
}

TEST_F(ManagerTest, StopFromAResultCallbackAfterLettingGoOfTheManager) {
    std::weak_ptr<PXUnitProcessManager> weak = manager;
    StopWatcher watcher(manager.get());
    start(1);
    auto pipe = feed(*unit);
    // The extra level of pointer is shared by all copies of the callback, so resetting it inside
    // one of them lets go of the manager for good.
    auto held = std::make_shared<std::shared_ptr<PXUnitProcessManager>>(manager);
    // From here the callback's holder is the test's only strong reference. The manager must still
    // survive until its stop completes, or the watcher would never count it.
    manager.reset();
    unit->outputForKey("Out")->setTarget(this, [held](const PXRef&) {
        if (*held) {
            (*held)->stop(); // returns at once: the worker waits for this callback
            held->reset();
        }
    });
    pipe->setValue(num(1));
    pipe->setValue(num(2));
    ASSERT_TRUE(runUntil([&] { return watcher.count == 1; }));
    EXPECT_TRUE(runUntil([&] { return weak.expired(); }));
    EXPECT_EQ(pipe->count(), 0u);
}

TEST_F(ManagerTest, ExecuteTwiceIsOneRunAndARunCanFollowACompletedStop) {
    start(1);
    // A second execute during a run changes nothing: the unit has still been told only once that
    // it will start.
    manager->execute();
    EXPECT_EQ(EchoUnit::willStart, 1);
    auto pipe = feed(*unit);
    pipe->setValue(num(1));
    ASSERT_TRUE(runUntil([&] { return results.size() == 1; }));
    manager->stop();
    // The next execute comes only after the stop has completed, and it tells the unit again that
    // it will start.
    ASSERT_TRUE(runUntil([&] { return !manager->isExecuting(); }));
    manager->execute();
    EXPECT_EQ(EchoUnit::willStart, 2);
    pipe->setValue(num(2));
    ASSERT_TRUE(runUntil([&] { return results.size() == 2; }));
}

// Differs from EchoUnit only in asking for a single step, after which it should stay in the Done
// state.
class OnceUnit : public EchoUnit {
    PX_DECLARE_UNIT_CLASS(OnceUnit, "OnceUnit", EchoUnit, "Plexa")
public:
    bool runOnce() const override { return true; }
};

TEST_F(ManagerTest, RunOnceProcessesOneItemAndEndsDone) {
    auto once = PXUnit::unit<OnceUnit>();
    Collector out;
    out.attach(once->outputForKey("Out"));
    auto pipe = feed(*once);
    for (int i = 0; i < 3; ++i) pipe->setValue(num(i));
    manager->addUnitProcess(once);
    manager->execute();
    ASSERT_TRUE(runUntil([&] { return once->processState() == PXUnitProcess::Done; }));
    // Leaves time for a wrong second step; the items 1 and 2 must stay unprocessed.
    platform::RunLoop::runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(out.snapshot(), std::vector<long long>{0});
}

TEST_F(ManagerTest, BudgetOfZeroRunsOneStepPerOperationAndRelaunches) {
    // This value is the budget of one operation. With 0 an operation makes a single step and is
    // relaunched for the next, so three items need several operations and must still come out in
    // order.
    unit->setBodyMassIndex(0);
    auto pipe = feed(*unit);
    for (int i = 0; i < 3; ++i) pipe->setValue(num(i));
    start(1);
    ASSERT_TRUE(runUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(results.snapshot(), range(3));
    EXPECT_TRUE(runUntil([&] { return unit->processState() == PXUnitProcess::Relaunched; }));
}

TEST_F(ManagerTest, SuspendHoldsNewStepsUntilResume) {
    start(1);
    manager->suspend();
    auto pipe = feed(*unit);
    // Written while suspended. After resume it must be picked up without a further write to wake
    // the unit.
    pipe->setValue(num(1));
    platform::RunLoop::runFor(std::chrono::milliseconds(150));
    EXPECT_EQ(results.size(), 0u);
    manager->resume();
    EXPECT_TRUE(runUntil([&] { return results.size() == 1; }));
}

TEST_F(ManagerTest, ThreadModeZeroProcessesOnTheMainThread) {
    std::atomic<int> onMain{0};
    hooks().onProcess = [&](PXUnitProcess&, long long) {
        if (platform::MainThread::isMainThread()) ++onMain;
    };
    start(0);
    auto pipe = feed(*unit);
    pipe->setValue(num(1));
    pipe->setValue(num(2));
    ASSERT_TRUE(runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(onMain, 2);
}

TEST_F(ManagerTest, AddedDuringARunStartsAtOnceAndRemovedIsNotToldItStopped) {
    start(1);
    auto late = PXUnit::unit<EchoUnit>();
    Collector out;
    out.attach(late->outputForKey("Out"));
    // The run is already going, so the new unit is told at once that it will start, which brings
    // the count to 2.
    manager->addUnitProcess(late);
    EXPECT_EQ(EchoUnit::willStart, 2);
    feed(*late)->setValue(num(4));
    ASSERT_TRUE(runUntil([&] { return out.size() == 1; }));
    manager->removeUnitProcess(late);
    EXPECT_TRUE(late->isCanceled());
    manager->stop();
    ASSERT_TRUE(runUntil([&] { return !manager->isExecuting(); }));
    // Two units were started, but the late one was removed before the stop, so only one is told.
    EXPECT_EQ(EchoUnit::didStop, 1); // only the unit still listed
}

TEST_F(ManagerTest, TwoInputsStepOnlyWhenBothHaveAValue) {
    class Adder : public PXUnitProcess {
        PX_DECLARE_UNIT_CLASS(Adder, "AdderUnit", PXUnitProcess, "Plexa")
    public:
        Adder() {
            setInputs({PXOutlet::outlet(PXOutlet::ConsumableInput, "A", PXClass::NSNumber()),
                       PXOutlet::outlet(PXOutlet::ConsumableInput, "B", PXClass::NSNumber())});
            setOutputs({PXOutlet::outlet(PXOutlet::Output, "Out", PXClass::NSNumber())});
        }
        bool process() override {
            // A step taken while B was empty would add 1 and -1 and put out 0, which the size
            // check before B is fed would catch.
            setOutputValueForKey(num(toInt(inputValueForKey("A")) + toInt(inputValueForKey("B"))), "Out");
            return true;
        }
    };
    auto adder = PXUnit::unit<Adder>();
    Collector out;
    out.attach(adder->outputForKey("Out"));
    manager->addUnitProcess(adder);
    manager->execute();
    auto a = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSNumber());
    auto b = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSNumber());
    a->setOutput(adder->inputForKey("A"));
    b->setOutput(adder->inputForKey("B"));
    a->setValue(num(1));
    a->setValue(num(2));
    platform::RunLoop::runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(a->count(), 2u); // one waiting in the pipeline, one held by input A
    b->setValue(num(10));
    b->setValue(num(20));
    ASSERT_TRUE(runUntil([&] { return out.size() == 2; }));
    // Values pair up in arrival order: 1 + 10 and 2 + 20.
    EXPECT_EQ(out.snapshot(), (std::vector<long long>{11, 22}));
}

} // namespace

namespace {

// Throws a PXException on start and a standard exception on stop, so both ways of catching and
// logging are exercised.
class FailingStartUnit : public EchoUnit {
    PX_DECLARE_UNIT_CLASS(FailingStartUnit, "FailingStartUnit", EchoUnit, "Plexa")
public:
    void unitWillStart() override { throw PXException("UnitProcessException", "cannot start"); }
    void unitDidStop() override { throw std::runtime_error("cannot stop"); }
};

TEST_F(ManagerTest, HookExceptionsAreLoggedAndNeitherTheRunNorTheStopEnds) {
    platform::LogCapture log;
    auto failing = PXUnit::unit<FailingStartUnit>();
    Collector out;
    out.attach(failing->outputForKey("Out"));
    manager->addUnitProcess(failing);
    manager->execute();
    EXPECT_TRUE(log.contains("PXUnitProcessManager - UnitProcessException: cannot start"));
    // The failed start hook must not take the unit out of the run: it still processes this item.
    feed(*failing)->setValue(num(8));
    ASSERT_TRUE(runUntil([&] { return out.size() == 1; }));
    StopWatcher watcher(manager.get());
    manager->stop();
    ASSERT_TRUE(runUntil([&] { return watcher.count == 1; }));
    // A standard exception has no name of its own, so the log shows only its text after the
    // manager's prefix.
    EXPECT_TRUE(log.contains("PXUnitProcessManager - cannot stop"));
}

} // namespace
