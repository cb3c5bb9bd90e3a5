// The unit factory: registration from code, and plug-in bundles built by the tests, found in the
// program's plug-in folders, loaded, listed and run. Plug-in scans run once per process, so each
// scan runs in a fresh copy of this test program (a death test of the thread-safe style).
#include "EngineTestUnits.h"
#include "engine/PXUnitFactory.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// A unit of three names; its texts depend on the name, and "Quiet" has none.
class ThreeNamesUnit : public PXUnit {
    PX_DECLARE_UNIT_CLASS(ThreeNamesUnit, "ThreeNamesUnit", PXUnit, "Plexa")
public:
    // Each name gets an entry of its own, keyed by class and name, such as "ThreeNamesUnit@Scale";
    // the bare class name is then no key.
    std::vector<std::string> names() const override { return {"Add", "Scale", "Quiet"}; }
    std::string localizedStringForKey(const std::string& key) const override {
        // Empty for both texts, so the entry falls back to the name "Quiet" as its title and to
        // the localized "None" as its category.
        if (name() == "Quiet") return "";
        return key == "UnitTitle" ? name() + " numbers" : "Arithmetic";
    }
};

// Looks an entry up by its full key and answers a copy, so the result stays usable when a later
// registration changes the list.
std::optional<PXUnitFactoryEntry> entry(const std::string& key) {
    for (auto& e : PXUnitFactory::sharedUnitFactory().unitProcessList())
        if (e.classKey == key) return e;
    return std::nullopt;
}

} // namespace

TEST(UnitFactoryTest, registeringListsEachNameAndRefusesWhatIsNoUnit) {
    auto& factory = PXUnitFactory::sharedUnitFactory();
    EXPECT_EQ(&factory, &PXUnitFactory::sharedPXUnitFactory());
    // The factory is shared by the whole process and may already hold units, so the checks count
    // from here and not from zero.
    std::size_t before = factory.unitProcessList().size();

    EXPECT_FALSE(factory.registerUnitProcess(PXClass::NSString()));
    EXPECT_EQ(factory.unitProcessList().size(), before);

    ASSERT_TRUE(PXUnitProcess::registerUnitProcess(EchoUnit::staticClass()));
    auto echo = entry("EchoUnit");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->title, "EchoUnit");
    EXPECT_EQ(echo->localizedTitle, "UnitTitle"); // no text in the table: the lookup answers the key
    EXPECT_EQ(echo->plugin, nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<EchoUnit>(echo->makeUnit()));
    // Units are made from their entries, never looked up by name.
    EXPECT_EQ(factory.unitProcessWithName("EchoUnit"), nullptr);
    EXPECT_EQ(factory.unitProcessWithName(""), nullptr);

    ASSERT_TRUE(factory.registerUnitProcess(ThreeNamesUnit::staticClass()));
    ASSERT_TRUE(factory.registerUnitProcess(ThreeNamesUnit::staticClass())); // replaces its entries
    // One entry for EchoUnit and three for ThreeNamesUnit make 4. Had the second registration
    // added entries instead of replacing them, it would be 7.
    EXPECT_EQ(PXUnitProcess::unitProcessList().size(), before + 4);
    auto scale = entry("ThreeNamesUnit@Scale"), quiet = entry("ThreeNamesUnit@Quiet");
    ASSERT_TRUE(scale);
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(entry("ThreeNamesUnit"));
    EXPECT_EQ(scale->title, "Scale");
    EXPECT_EQ(scale->localizedTitle, "Scale numbers");
    EXPECT_EQ(scale->localizedCategory, "Arithmetic");
    EXPECT_EQ(quiet->localizedTitle, "Quiet");
    EXPECT_EQ(quiet->localizedCategory, plexa::localizedStringForKey("None"));
    // The entry passes its own name to the unit it makes; one class thus serves all three entries.
    EXPECT_EQ(scale->makeUnit()->name(), "Scale");
}

namespace {

// Builds "<root>/Tonkara-HDR/..." with the test plug-in bundle in `place` (relative to root).
class PluginFolders : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "unit-factory-XXXXXX").string();
        // mkdtemp writes the chosen letters over the X's in place, which is why it gets the
        // string's own buffer.
        ASSERT_TRUE(::mkdtemp(tmpl.data()));
        root_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The mode is set by a separate chmod because folder creation is subject to the umask. Only
    // the last folder of the path gets it.
    static void folder(const fs::path& p, mode_t mode = 0755) {
        fs::create_directories(p);
        ::chmod(p.c_str(), mode);
    }

    fs::path bundle(const std::string& place, mode_t bundleMode = 0755) {
        fs::path b = root_ / place / "TestUnit.unitprocess";
        // The parent comes first and is set to 0755 again on every call, so a test that wants it
        // open to others must change it afterwards.
        folder(b.parent_path());
        folder(b, bundleMode);
        folder(b / "Contents");
        folder(b / "Contents" / "Frameworks");
        fs::copy_file(TEST_PLUGIN_PATH, b / "libtest_unitprocess_plugin.so");
        fs::copy_file(TEST_PLUGIN_HELPER_PATH, b / "Contents" / "Frameworks" / "libtest_unitprocess_helper.so");
        // A private library named like one of the program's: never loaded in its place.
        fs::copy_file(TEST_PLUGIN_HELPER_PATH, b / "Contents" / "Frameworks" / "libPlexa.so");
        // The executable's name is relative to the bundle, and the principal class is the key
        // under which the unit is later looked up.
        platform::Value info{{"CFBundleExecutable", "libtest_unitprocess_plugin.so"},
                             {"NSPrincipalClass", "TestPluginUnit"},
                             {"CFBundleName", "TestUnit"}};
        EXPECT_TRUE(platform::writePlistFile(info, (b / "Info.plist").string()));
        std::ofstream(b / "Localizable.strings") << "\"UnitTitle\" = \"Squares plus one\";\n"
                                                    "\"UnitCategory\" = \"Test units\";\n";
        // Copied files bring the permissions of the build folder and new ones follow the umask; a
        // fixed 0644 leaves the folders' modes as the thing under test.
        for (auto& f : fs::recursive_directory_iterator(b))
            if (f.is_regular_file()) ::chmod(f.path().c_str(), 0644);
        return b;
    }

    // In the fresh process: the program's resources are under root; answers 0 when every check held.
    int scan(bool expectListed) {
        // Must come before the first use of the factory in this process, as the plug-in folders
        // are derived from it.
        setenv("TONKARA_RESOURCE_DIR", root_.c_str(), 1);
        auto folders = PXUnitFactory::pluginFolders();
        if (folders.size() != 3 || folders[0] != (root_ / "Tonkara-HDR/PlugIns").string() ||
            folders[1] != (root_ / "UserUnits").string() || folders[2] != (root_ / "PXUnits").string())
            return fail("plug-in folders not where the program's resources are: " +
                        (folders.empty() ? std::string("none") : folders[0]));
        auto e = entry("TestPluginUnit");
        // For a refused plug-in the absence of the entry is the whole check, and nothing is run.
        if (!expectListed) return e ? fail("a refused plug-in was listed") : 0;
        if (!e) return fail("plug-in not listed");
        if (e->title != "TestPluginUnit" || e->localizedTitle != "Squares plus one" ||
            e->localizedCategory != "Test units")
            return fail("texts: " + e->title + " / " + e->localizedTitle + " / " + e->localizedCategory);
        if (!e->plugin || e->plugin->path().find("TestUnit.unitprocess") == std::string::npos)
            return fail("the entry does not name its bundle");

        // Run it in a pipeline under a process manager.
        auto unit = std::dynamic_pointer_cast<PXUnitProcess>(e->makeUnit());
        if (!unit) return fail("the plug-in's unit is no unit process");
        auto manager = PXUnitProcessManager::processManager();
        manager->addUnitProcess(unit);
        auto in = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSNumber());
        in->setOutput(unit->inputForKey("In"));
        Collector out;
        out.attach(unit->outputForKey("Out"));
        manager->execute();
        in->setValue(num(10));
        // Remembers whether a result arrived, so that the snapshot below is not indexed while it
        // is empty.
        bool ran = runUntil([&] { return out.size() == 1; });
        manager->stop();
        // Stopping is not taken as finished: the loop runs on until the manager reports no
        // execution, before the collector and the pipeline go out of scope.
        runUntil([&] { return !manager->isExecuting(); });
        // 10 * 10 is the unit's own work and the 1 comes from testPluginOffset(), so 101 also
        // shows that the private library was found in the bundle.
        if (!ran || out.snapshot()[0] != 101) return fail("the plug-in's unit did not answer 10 * 10 + 1");
        // Goes to stderr because a death test matches its pattern against what the child writes
        // there.
        std::fprintf(stderr, "plug-in unit ran: %lld\n", out.snapshot()[0]);
        return 0;
    }
    static int fail(const std::string& why) {
        std::fprintf(stderr, "FAILED: %s\n", why.c_str());
        return 1;
    }
    // std::exit does not return to the test framework, so the child's scratch folder has to be
    // removed by hand first.
    void finish(int rc) {
        TearDown();
        std::exit(rc);
    }

    fs::path root_;
};

} // namespace

TEST_F(PluginFolders, aBundleInTheProgramsPlugInFolderIsLoadedListedAndRun) {
    // In this style the child starts the program anew and runs this test from its top, so it makes
    // its own root and bundle before it reaches the scan.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    bundle("Tonkara-HDR/PlugIns");
    folder(root_ / "Tonkara-HDR" / "PlugIns" / "Ignored.UNITPROCESS"); // the extension is case-sensitive
    // Exit code 0 alone is not enough: the pattern also wants the message about the private
    // libPlexa.so, followed by the line with the result.
    EXPECT_EXIT(finish(scan(true)), ::testing::ExitedWithCode(0),
                "private library 'libPlexa.so' not loaded.*plug-in unit ran: 101");
}

TEST_F(PluginFolders, bundlesInFoldersWritableByOthersAreRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Two separate reasons for refusal: here the bundle is fine and its folder is opened up after
    // bundle() has set it to 0755; under UserUnits the folder is fine and the bundle itself is
    // 0777.
    bundle("Tonkara-HDR/PlugIns");
    ::chmod((root_ / "Tonkara-HDR" / "PlugIns").c_str(), 0777);
    bundle("UserUnits", 0777);
    // The pattern expects the PlugIns message before the UserUnits one, the same order in which
    // pluginFolders() lists them.
    EXPECT_EXIT(finish(scan(false)), ::testing::ExitedWithCode(0),
                "PlugIns' refused: writable by others.*UserUnits/TestUnit.unitprocess' refused: the bundle is "
                "writable by others");
}
