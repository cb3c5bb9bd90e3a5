/*
 * Checks a pipeline on its own: the order in which each mode gives values back, which values and
 * outlets it refuses, and how a Single-mode writer blocks until its value is read or the pipeline
 * is reset. Most tests write and read directly on one thread. The blocking tests put the writer on
 * its own thread, because a write from the test's thread would never get to the read that frees
 * it.
 */
#include "EngineTestUnits.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// Makes exactly the given number of reads, even past the end. An empty read becomes -1, so three
// values read four times from a Fifo give 1, 2, 3, -1.
std::vector<long long> drain(PXPipeline& p, int reads) {
    std::vector<long long> out;
    for (int i = 0; i < reads; ++i) out.push_back(toInt(p.value()));
    return out;
}

TEST(PXPipelineTest, ReadOrderByMode) {
    struct Case { unsigned mode; std::vector<long long> reads; };
    // After writing 1, 2 and 3, LastOnly gives the 3 once, KeepLast repeats it on each read, and
    // the unlisted mode 7 gives nothing.
    for (Case c : {Case{PXPipeline::Fifo, {1, 2, 3, -1}}, Case{PXPipeline::LastOnly, {3, -1, -1, -1}},
                   Case{PXPipeline::KeepLast, {3, 3, 3, 3}}, Case{7, {-1, -1, -1, -1}}}) {
        auto p = PXPipeline::pipeline(c.mode, PXClass::NSObject());
        for (int i = 1; i <= 3; ++i) p->setValue(num(i));
        EXPECT_EQ(drain(*p, 4), c.reads) << "mode " << c.mode;
    }
}

TEST(PXPipelineTest, FifoGrowsAndRestoreGoesToTheFront) {
    auto p = PXPipeline::pipeline();
    for (int i = 0; i < 100; ++i) p->setValue(num(i));
    EXPECT_EQ(toInt(p->value()), 0);
    p->restoreValue(num(-5));
    EXPECT_EQ(toInt(p->value()), -5);
    // Starts at 1 because 0 was read before the restore; the restored -5 came out ahead of the
    // rest without disturbing their order.
    for (int i = 1; i < 100; ++i) ASSERT_EQ(toInt(p->value()), i);
    EXPECT_EQ(p->value(), nullptr);
}

TEST(PXPipelineTest, RefusesValuesOfAnotherTypeWithoutWakingTheConsumer) {
    auto p = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSDictionary());
    platform::LogCapture log;
    EXPECT_FALSE(p->setValue(PXValue::string("no")));
    EXPECT_TRUE(log.contains("bad data type"));
    EXPECT_EQ(p->count(), 0u);
    EXPECT_TRUE(p->setValue(PXDictionary::make()));
}

TEST(PXPipelineTest, EndsRefuseOutletsOfTheWrongMode) {
    auto p = PXPipeline::pipeline();
    auto in = PXOutlet::outlet(PXOutlet::ConsumableInput, "In", PXClass::NSObject());
    p->setOutput(in);
    platform::LogCapture log;
    // A refused outlet must not displace the input already connected, which is why a valid one is
    // attached first.
    p->setOutput(PXOutlet::outlet(PXOutlet::Property, "P", PXClass::NSObject()));
    EXPECT_TRUE(log.contains("You must connect an input connection on pipeline output."));
    EXPECT_EQ(p->output(), in);
    p->setInput(in);
    EXPECT_TRUE(log.contains("You must connect an output connection on pipeline input."));
    EXPECT_EQ(p->input(), nullptr);
    p->setOutput(nullptr);
    EXPECT_FALSE(in->connected());
    // Only the two refusals are logged; detaching with null adds no line.
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(PXPipelineTest, SingleWriterWaitsForTheReaderAndResetReleasesIt) {
    auto p = PXPipeline::pipeline(PXPipeline::Single, PXClass::NSObject());
    platform::LogCapture log;
    std::atomic<bool> returned{false};
    std::thread writer([&] { p->setValue(num(1)); returned = true; });
    // Gives the writer time to enter its wait, so that finding it not returned means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    EXPECT_NE(p->description().find("Locked due to data in pipe"), std::string::npos);
    EXPECT_EQ(toInt(p->value()), 1);
    writer.join();
    EXPECT_TRUE(returned);

    returned = false;
    std::thread second([&] { p->setValue(num(2)); returned = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    // Here nobody reads the value. The reset alone must wake the blocked writer, and it discards
    // the 2 as well, so the last read finds nothing.
    std::thread resetter([&] { p->reset(); });
    resetter.join();
    second.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(p->value(), nullptr);
}

// The consumer of a Single-mode pipeline is told while the writer waits (otherwise a unit that
// reads only when woken never ends the wait).
TEST(PXPipelineTest, SingleModeWakesTheConsumerBeforeTheWriterWaits) {
    auto manager = PXUnitProcessManager::processManager();
    auto unit = PXUnit::unit<EchoUnit>();
    Collector results;
    results.attach(unit->outputForKey("Out"));
    manager->addUnitProcess(unit);
    manager->execute();
    auto p = PXPipeline::pipeline(PXPipeline::Single, PXClass::NSObject());
    p->setOutput(unit->inputForKey("In"));
    platform::LogCapture log;
    std::atomic<bool> written{false};
    // The write blocks until the unit has read the value, so it gets its own thread and leaves the
    // main thread free to serve the unit's output.
    std::thread writer([&] { p->setValue(num(6)); written = true; });
    EXPECT_TRUE(runUntil([&] { return written && results.size() == 1; }));
    writer.join();
    EXPECT_EQ(results.snapshot(), std::vector<long long>{6});
    manager->stop();
    EXPECT_TRUE(runUntil([&] { return !manager->isExecuting(); }));
}

} // namespace
