// Macro processes: one shared manager for a nested arrangement, runs, copies and the self-check.
#include "MacroTestHelpers.h"
#include "engine/PXUnitMacroProcess.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <set>

using namespace enginetest;

namespace {

// Compares addresses, so the same unit process held twice counts as a repeat, while two equal but
// separate ones do not. An empty manager passes.
bool listedOnce(const PXUnitProcessManager& m) {
    std::set<const PXUnitProcess*> seen;
    for (auto& u : m.unitProcesses())
        if (!seen.insert(u.get()).second) return false;
    return true;
}

// Waits for a manager's stop to complete.
void stopAndWait(PXUnitMacroProcess& m) {
    // stop() need not have ended the run when it returns, hence the polling of isExecuting(). A
    // failed ASSERT_TRUE returns only from this helper: the failure is recorded and the calling
    // test goes on.
    m.stop();
    ASSERT_TRUE(runUntil([&] { return !m.isExecuting(); }));
}

} // namespace

TEST(MacroProcessTest, nestedMacroProcessesShareOneManager) {
    auto outer = PXUnit::unit<PXUnitMacroProcess>();
    EXPECT_FALSE(outer->isExecuting());
    ASSERT_TRUE(outer->unitProcessManager());
    EXPECT_EQ(outer->unitProcessManager()->unitProcessCount(), 0u);

    auto p1 = PXUnit::unit<EchoUnit>(), p2 = PXUnit::unit<EchoUnit>(), inner = PXUnit::unit<EchoUnit>();
    auto nested = PXUnit::unit<PXUnitMacroProcess>();
    nested->addUnit(inner);
    // Held here so that the manager nested began with can still be examined after
    // outer->addUnit(nested) gives nested another one.
    auto own = nested->unitProcessManager();
    outer->addUnit(p1);
    outer->addUnit(p2);
    outer->addUnit(nested);
    auto manager = outer->unitProcessManager();
    // The three are p1, p2 and inner. The nested macro process adds the units it holds to the
    // shared manager, not itself.
    EXPECT_EQ(manager->unitProcessCount(), 3u);
    EXPECT_EQ(nested->unitProcessManager(), manager);
    EXPECT_EQ(own->unitProcessCount(), 0u); // its unit moved to the shared manager

    outer->removeUnit(p2);
    EXPECT_EQ(manager->unitProcessCount(), 2u);

    // Removed, the nested macro process takes its unit processes with it; added again, they are
    // listed (and run) once.
    outer->removeUnit(nested);
    EXPECT_EQ(nested->unitProcessManager(), nullptr);
    // Of the three, p2 went by itself and inner went with nested, which leaves p1.
    EXPECT_EQ(manager->unitProcessCount(), 1u);
    nested->execute(); // no manager: nothing happens
    EXPECT_FALSE(nested->isExecuting());
    ASSERT_TRUE(outer->addUnit(nested));
    EXPECT_EQ(manager->unitProcessCount(), 2u);
    // A count of 2 would also fit one unit process listed twice, so the entries are checked to be
    // distinct as well.
    EXPECT_TRUE(listedOnce(*manager));

    // The counter is static and shared by every EchoUnit in the test program, so it is zeroed just
    // before the run. The two starts expected are those of p1 and inner.
    EchoUnit::willStart = 0;
    outer->execute();
    EXPECT_EQ(EchoUnit::willStart.load(), 2);
    stopAndWait(*outer);
}

TEST(MacroProcessTest, aMacroProcessRunsSuspendsResumesAndStops) {
    auto macro = PXUnit::unit<PXUnitMacroProcess>();
    auto a = PXUnit::unit<EchoUnit>(), b = PXUnit::unit<EchoUnit>();
    macro->addUnit(a);
    macro->addUnit(b);
    join(a->outputForKey("Out"), b->inputForKey("In"));
    // Only b gets a new factor; a passes its numbers on unchanged. An input of 1 therefore leaves
    // the macro as 10, and 2 as 20.
    b->setPropertyValueForKey(num(10), "Factor");
    // The exports give the macro an input "In" and an output "Out" of its own, which the feed and
    // the collector look up by those names below.
    ASSERT_TRUE(macro->exportOutlet(a->inputForKey("In")));
    ASSERT_TRUE(macro->exportOutlet(b->outputForKey("Out")));

    auto feed = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSNumber());
    feed->setOutput(macro->inputForKey("In"));
    Collector results;
    results.attach(macro->outputForKey("Out"));
    StopWatcher stopped(macro->unitProcessManager().get());

    macro->execute();
    EXPECT_TRUE(macro->isExecuting());
    feed->setValue(num(1));
    feed->setValue(num(2));
    ASSERT_TRUE(runUntil([&] { return results.size() == 2; }));
    // The pipelines are Fifo, so the order of the results is checked along with their values.
    EXPECT_EQ(results.snapshot(), (std::vector<long long>{10, 20}));

    macro->suspend();
    EXPECT_TRUE(macro->isSuspended());
    // The value waits in the feed during the suspension and is not lost: after resume() it arrives
    // as 3 * 10 = 30.
    feed->setValue(num(3));
    // The run loop has to turn for a while here, since a unit that wrongly kept running would need
    // that time to deliver its result.
    platform::RunLoop::runFor(std::chrono::milliseconds(150));
    EXPECT_EQ(results.size(), 2u); // nothing runs while suspended
    macro->resume();
    EXPECT_FALSE(macro->isSuspended());
    ASSERT_TRUE(runUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(results.snapshot().back(), 30);

    stopAndWait(*macro);
    EXPECT_EQ(stopped.count.load(), 1);
    EXPECT_EQ(a->processState(), PXUnitProcess::Stopped);
    EXPECT_EQ(toInt(b->propertyValueForKey("Factor")), 10); // the value set before the run is back
    results.attach(macro->outputForKey("Out")); // (keeps the collector alive until here)
}

TEST(MacroProcessTest, copiesAndComparisons) {
    auto macro = PXUnit::unit<PXUnitMacroProcess>(), nested = PXUnit::unit<PXUnitMacroProcess>();
    nested->addUnit(PXUnit::unit<EchoUnit>());
    macro->addUnit(PXUnit::unit<EchoUnit>());
    macro->addUnit(nested);
    auto c = std::dynamic_pointer_cast<PXUnitMacroProcess>(macro->copy());
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->unitProcessManager());
    EXPECT_NE(c->unitProcessManager(), macro->unitProcessManager());
    // One echo unit lies directly in the copy and one in its nested macro process. Both are listed
    // in the copy's manager.
    EXPECT_EQ(c->unitProcessManager()->unitProcessCount(), 2u);
    auto copiedNested = std::dynamic_pointer_cast<PXUnitMacroProcess>(c->units()[1]);
    ASSERT_TRUE(copiedNested);
    // The sharing is rebuilt inside the copy: its nested macro process points to the copy's
    // manager, not to the original's.
    EXPECT_EQ(copiedNested->unitProcessManager(), c->unitProcessManager());
    EXPECT_TRUE(macro->isEqualToUnitMacroProcess(*c));

    auto other = PXUnit::unit<PXUnitMacroProcess>();
    other->addUnit(PXUnit::unit<EchoUnit>());
    // This nested macro process is empty, whereas the one at the same index in macro holds an echo
    // unit.
    other->addUnit(PXUnit::unit<PXUnitMacroProcess>());
    EXPECT_FALSE(macro->isEqualToUnitMacroProcess(*other)); // the nested ones differ
    auto swapped = PXUnit::unit<PXUnitMacroProcess>();
    swapped->addUnit(PXUnit::unit<PXUnitMacroProcess>());
    swapped->addUnit(PXUnit::unit<EchoUnit>());
    EXPECT_FALSE(macro->isEqualToUnitMacroProcess(*swapped)); // classes differ at an index
}

TEST(MacroProcessTest, theSelfCheckReportsWritingReadingAndCopyingAsEqual) {
    platform::LogCapture log;
    testUnitMacroProcess();
    EXPECT_TRUE(log.contains("NSCoding protocol : [Ok]"));
    EXPECT_TRUE(log.contains("NSCopying protocol: [Ok]"));
    EXPECT_FALSE(log.contains("[Ko]"));
    // The registry is process-wide, so objects the check left in it would stay alive and could be
    // found by later tests.
    EXPECT_EQ(PXUnarchiveManager::sharedUnarchiveManager().count(), 0u);
}

TEST(MacroProcessTest, theSelfCheckWritesOnlyInThePrivateTemporaryFolder) {
    namespace fs = std::filesystem;
    const std::string privateFolder = platform::applicationTemporaryDirectory();
    ASSERT_FALSE(privateFolder.empty());
    // Another program may have left a file of this name in the shared folder. The test therefore
    // compares the state before and after and does not demand that the file be absent.
    const bool sharedHadOne = fs::exists("/tmp/test.archive");
    {
        platform::LogCapture log;
        testUnitMacroProcess();
        EXPECT_TRUE(log.contains("NSCoding protocol : [Ok]"));
    }
    EXPECT_FALSE(fs::exists(privateFolder + "/test.archive")); // removed after the check

    // Without a usable private folder nothing is written anywhere, and the check says so.
    const char* oldCache = std::getenv("XDG_CACHE_HOME");
    // Copied into a string because a later setenv() may invalidate the pointer that getenv()
    // returned.
    const std::string saved = oldCache ? oldCache : "";
    // The process id keeps test programs running at the same time out of each other's folder.
    const fs::path cache = fs::temp_directory_path() / ("selfcheck-" + std::to_string(::getpid()));
    fs::create_directories(cache);
    { std::ofstream(cache / "tonkara-hdr-tmp") << "a file where the folder should be"; }
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    {
        platform::LogCapture log;
        testUnitMacroProcess();
        EXPECT_TRUE(log.contains("NSCoding protocol : archive fail [Ko]"));
        EXPECT_TRUE(log.contains("NSCoding protocol: [Ko]"));
        // The copying check needs no file, so it still succeeds when the archive cannot be
        // written.
        EXPECT_TRUE(log.contains("NSCopying protocol: [Ok]"));
    }
    // oldCache is only tested for null here, and the text comes from the saved copy. A variable
    // that was set but empty is put back as empty, and one that was not set is removed again.
    if (oldCache) ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(fs::exists("/tmp/test.archive"), sharedHadOne);
    EXPECT_EQ(PXUnarchiveManager::sharedUnarchiveManager().count(), 0u);
    fs::remove_all(cache);
}
