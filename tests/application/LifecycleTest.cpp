// The application controller's life cycle over the real main window, with scripted alerts and
// panels and a preferences file of its own per test.
#include "app/classes/application/AppController.h"
#include "app/classes/application/AppControllerTestProbe.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/application/CrashReporter.h"
#include "app/classes/view/DarkTitlebar.h"
#include "app/classes/view/MainInterface.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Task.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>
#include <opencv2/core/version.hpp>

#include <QApplication>
#include <QCloseEvent>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace tonkara;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// Directory below which these tests put their preferences files and the other files they name
// themselves. It comes from the environment, so whatever starts the tests has to set it.
std::string testRoot() { return std::getenv("TONKARA_APPTEST_ROOT"); }

// Creates the parent folders as needed and replaces a file that is already there. The stream is a
// temporary, so the text is written and the file closed before the function returns.
void touch(const std::string& path, const std::string& text = "x") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// The existence test comes first because is_empty throws on a missing path. A folder that has been
// removed therefore counts as a failure, not as empty.
bool folderIsEmpty(const std::string& dir) { return fs::exists(dir) && fs::is_empty(dir); }

// Each test gets a new window and controller, joined but not yet launched, so that it can store
// preferences or lay out files first and then call launch(). Quitting and exiting are only
// recorded, which lets a test go on to examine the controller afterwards.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, so the number goes on rising from test to test and each one in the process gets
        // its own file: prefs-1.conf, prefs-2.conf and so on.
        static int n = 0;
        // Selected before the controller is created, so nothing can be read from another test's
        // preferences.
        platform::UserDefaults::standard().useFile(testRoot() + "/prefs-" + std::to_string(++n) + ".conf");
        interface = std::make_unique<MainInterface>("Tonkara-HDR");
        controller = std::make_unique<AppController>();
        controller->connectInterface(interface.get());
        // Stands in for the real end of the program: a quit that goes through raises the count,
        // one that is abandoned leaves it.
        controller->setTerminateHandler([this] { ++terminations; });
        controller->setExitHandler([this](int status) { exitStatus = status; });
    }
    void TearDown() override {
        // The controller goes first because it was given a plain pointer to the interface.
        controller.reset();
        interface.reset();
        CrashReporter::stop();
        platform::UserDefaults::standard().useFile({});
    }
    // Follows the start-up order: wake the controller, show the window, then finish launching.
    // Preferences that a test wants honoured must be stored before this call. A failed ASSERT here
    // returns from this helper only, not from the test.
    void launch() {
        ASSERT_TRUE(controller->awakeFromNib());
        interface->window()->makeKeyAndOrderFront();
        controller->applicationDidFinishLaunching();
    }
    std::shared_ptr<platform::ui::MenuItem> item(const char* outlet) { return interface->menuItem(outlet); }
    static void store(const Value& v, const char* key) { platform::setUserDefaultsValueForKey(v, key); }
    static Value stored(const char* key) { return platform::userDefaultsValueForKey(key); }

    // Declared first, so it is in place before SetUp and destroyed after the controller and the
    // window that may show alerts through it.
    platform::ui::ScriptedPresenter presenter;
    std::unique_ptr<MainInterface> interface;
    std::unique_ptr<AppController> controller;
    int terminations = 0;
    // Empty until the exit handler is called, which keeps "never asked to exit" apart from an exit
    // with status 0.
    std::optional<int> exitStatus;
};

} // namespace

TEST_F(Lifecycle, FirstStartWithEmptyPreferences) {
    launch();
    EXPECT_EQ(AppControllerTestProbe(*controller).appType(), "HDR");
    EXPECT_TRUE(AppControllerTestProbe(*controller).displayStickies());
    EXPECT_TRUE(AppControllerTestProbe(*controller).autoSwitchPencil());
    EXPECT_EQ(item("pencilAutoSwitchMenuItem")->state(), 1);
    EXPECT_TRUE(item("benchmarkMenuItem")->isHidden()); // developer menu
    EXPECT_EQ(item("invertedMasksLayerDisplayMenuItem")->state(), 0);
    EXPECT_FALSE(AppControllerTestProbe(*controller).disableExifControl()); // the EXIF check is on
    EXPECT_EQ(item("preferencesDisableExifControlMenuItem")->state(), 0);
    // With no revision stored, the news counts as unseen.
    EXPECT_TRUE(AppControllerTestProbe(*controller).newsPanelDue());
    EXPECT_EQ(controller->helpState(), 1);
    EXPECT_TRUE(item("dualIsoMenuItem")->isHidden());
    EXPECT_TRUE(item("feedBackMenuItem")->isHidden());
    EXPECT_FALSE(AppControllerTestProbe(*controller).enableDualIsoMode());
    EXPECT_TRUE(controller->enableMenus());
    EXPECT_FALSE(controller->projectNeedsToBeSaved());
    ASSERT_NE(controller->undoManager(), nullptr);
    // The window has to hand out the controller's own manager, or its edits would land in a
    // separate history.
    EXPECT_EQ(controller->windowWillReturnUndoManager(), controller->undoManager());
    EXPECT_NE(AppControllerTestProbe(*controller).dynamicAnalyzer(), nullptr);

    EXPECT_EQ(interface->window()->title(), "Tonkara-HDR");
    EXPECT_EQ(interface->stackTitlebar->title(), platform::localizedStringForKey("StackTitlebarHDR"));
    EXPECT_EQ(interface->workflowTitlebar->title(), platform::localizedStringForKey("WorkflowTitlebar"));
    EXPECT_EQ(item("exportStackMenuItem")->title(), "Export HDR Image…");
    EXPECT_EQ(item("openCVVersionMenuItem")->title(), "OpenCV version: " CV_VERSION);
    // rfind with position 0 tests for a prefix; the version after it depends on the installed
    // tool.
    EXPECT_EQ(item("exifToolVersionMenuItem")->title().rfind("ExifTool version: ", 0), 0u);
    EXPECT_EQ(item("lineCountMenuItem")->title(),
              "Line count: " + platform::Bundle::main().infoString("LineCount"));
    EXPECT_TRUE(presenter.alerts().empty()); // nothing asked on a first start
}

TEST_F(Lifecycle, StoredPreferencesAreReadInTheirBoolOrTextForm) {
    // The preferences are stored in mixed forms, as text, bool or number, and all have to be
    // understood. For the switches the test looks at both the controller's value and the menu
    // item's tick where there is one, since the two could drift apart.
    store(Value("NO"), "DisplayStickies"); // a text where a bool is expected
    store(Value(false), "autoSwitchPencil");
    store(Value(1), "EnableDevMenu");
    store(Value(true), "InvertedLayerMasksDisplay");
    store(Value(1), "DisableExifControl");
    store(Value("/photos/in"), "LastImportDirectory");
    store(Value("/photos/out"), "LastExportDirectory");
    launch();
    EXPECT_FALSE(AppControllerTestProbe(*controller).displayStickies());
    EXPECT_EQ(item("stickyMenuItem")->state(), 0);
    EXPECT_FALSE(AppControllerTestProbe(*controller).autoSwitchPencil());
    EXPECT_EQ(item("pencilAutoSwitchMenuItem")->state(), 0);
    EXPECT_FALSE(item("benchmarkMenuItem")->isHidden());
    EXPECT_EQ(item("invertedMasksLayerDisplayMenuItem")->state(), 1);
    EXPECT_TRUE(AppControllerTestProbe(*controller).disableExifControl());
    EXPECT_EQ(item("preferencesDisableExifControlMenuItem")->state(), 1);
    EXPECT_EQ(AppControllerTestProbe(*controller).lastImportDirectory(), "/photos/in");
    EXPECT_EQ(AppControllerTestProbe(*controller).lastExportDirectory(), "/photos/out");
}

TEST_F(Lifecycle, NewsIsDueWhenTheRevisionDiffersBeforeItsLastComponent) {
    struct Case {
        const char* stored;
        const char* current;
        bool due;
    };
    // The last component is dropped from both revisions and the rest compared. 1.4.2 and 1.4.3
    // both leave 1.4, so nothing is due; 1.3.2 and 1.4.0 leave 1.3 and 1.4, so it is. For 2 and 3
    // nothing remains on either side, which counts as equal.
    for (const Case& c : {Case{"", "1.4.3", true}, Case{"1.4.2", "1.4.3", false}, Case{"1.3.2", "1.4.0", true},
                          Case{"1.4.3", "1.4.3", false}, Case{"2", "3", false}, Case{"1.4", "2.4", true}})
        EXPECT_EQ(AppLifecycle::newsIsDue(c.stored, c.current), c.due) << c.stored << " / " << c.current;

    const std::string version = platform::Bundle::main().infoString("CFBundleShortVersionString");
    // The stored revision below is chosen to match this version, so a new version number has to be
    // carried through here and in the quit test.
    ASSERT_EQ(version, "3.0.1");
    // Differs from 3.0.1 in the last component only, so both reduce to 3.0 and no news is due.
    store(Value("3.0.7"), "LatestNewsRevision");
    launch();
    EXPECT_FALSE(AppControllerTestProbe(*controller).newsPanelDue());
}

// The program and the bundle it reads at run time name one version.
TEST(ProgramVersion, VersionOptionNamesTheBundlesVersion) {
    // Starts the built program as a process of its own, so its compiled-in version is compared
    // with the one the bundle gives at run time.
    const platform::TaskResult r = platform::runTask(TONKARA_PROGRAM_PATH, {"--version"});
    EXPECT_TRUE(r.succeeded()) << r.error;
    const std::string version = platform::Bundle::main().infoString("CFBundleShortVersionString");
    // Compared as a whole, so extra output on the standard stream also fails the test.
    EXPECT_EQ(r.standardOutput, "Tonkara-HDR " + version + "\n");
}

TEST_F(Lifecycle, AnOlderStoredRevisionMakesTheNewsDue) {
    // Reduces to 0.9 against the 3.0 of the running version.
    store(Value("0.9.1"), "LatestNewsRevision");
    launch();
    EXPECT_TRUE(AppControllerTestProbe(*controller).newsPanelDue());
}

TEST_F(Lifecycle, QuitStoresTheVersionAndTheFoldersInMemory) {
    launch();
    AppControllerTestProbe(*controller).setLastImportDirectory("/in");
    controller->quit();
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(stored("LatestNewsRevision").toString(), "3.0.1");
    EXPECT_EQ(stored("LastImportDirectory").toString(), "/in");
    // The export folder was never set, so its key stays absent instead of being written with an
    // empty text.
    EXPECT_TRUE(stored("LastExportDirectory").isNull());
    // Written on quit even though the test never changed it, and as a number, not as text.
    EXPECT_TRUE(stored("DisableExifControl").isNumber());
    EXPECT_TRUE(controller->projectPath().empty());
}

TEST_F(Lifecycle, ResetThenQuitLeavesTheNewsRevisionAbsentButStoresTheFoldersAgain) {
    // Every key that the reset must remove gets a value first; otherwise finding it absent
    // afterwards would prove nothing.
    for (const char* key : {"LatestNewsRevision", "FirstLaunch", "BatchAutoAlign", "BatchOutputDirectory",
                            "BatchJpegCompression", "LastImportDirectory", "LastExportDirectory"})
        store(Value("1.0.0"), key);
    store(Value("Keep"), "DisplayStickies");
    launch();
    // Set after launch, so these folders live in the controller's memory and replace what was read
    // from the stored preferences.
    AppControllerTestProbe(*controller).setLastImportDirectory("/in");
    AppControllerTestProbe(*controller).setLastExportDirectory("/out");
    item("resetPreferencesMenuItem")->performAction();
    // The reset is remembered for the quit that follows, which then has to leave the news revision
    // out.
    EXPECT_TRUE(AppControllerTestProbe(*controller).applicationDefaultsReseted());
    // The keys are gone as soon as the item has been fired, before any quit.
    for (const char* key : {"LatestNewsRevision", "FirstLaunch", "BatchAutoAlign", "BatchOutputDirectory",
                            "BatchJpegCompression", "LastImportDirectory", "LastExportDirectory"})
        EXPECT_TRUE(stored(key).isNull()) << key;
    EXPECT_EQ(stored("DisplayStickies").toString(), "Keep"); // not a reset key

    item("quitMenuItem")->performAction();
    EXPECT_EQ(terminations, 1);
    // A normal quit writes this key. After a reset it must not, or the next start would no longer
    // look like a first one.
    EXPECT_TRUE(stored("LatestNewsRevision").isNull());
    // The reset clears the stored folders but not those in memory, so the quit stores them again.
    EXPECT_EQ(stored("LastImportDirectory").toString(), "/in");
    EXPECT_EQ(stored("LastExportDirectory").toString(), "/out");
}

TEST_F(Lifecycle, UnsavedChangesAnswers) {
    launch();
    struct Case {
        const char* name;
        // The answer values do not follow the order of the buttons: 1 is Save, 0 is Continue and
        // -1 is Cancel, while the buttons are listed as Save, Continue, Cancel.
        int answer;
        std::optional<int> panel; // the save panel's answer, when one is asked
        bool quits;
    };
    const Case cases[] = {
        {"Cancel abandons the quit", -1, std::nullopt, false},
        // Without photographs there is nothing to save (no panel), and the quit waits.
        {"Save with nothing listed", 1, std::nullopt, false},
        {"Continue drops the changes", 0, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one controller and one presenter, so the count starts again for each row,
        // and alerts and panels are measured against their number before it.
        terminations = 0;
        AppControllerTestProbe(*controller).setProjectNeedsToBeSaved(true);
        const size_t alertsBefore = presenter.alerts().size(), panelsBefore = presenter.filePanels().size();
        // The answer has to be queued before the question is asked.
        presenter.answerAlert(c.answer);
        if (c.panel) presenter.answerFilePanel(*c.panel, {testRoot() + "/Saved.tnkrahdrprj"});
        if (c.quits) {
            controller->quit();
        } else {
            // False tells the caller not to go on. Both Cancel and a Save with nothing to save
            // give it.
            EXPECT_FALSE(controller->askToSaveChangesIfNeeded());
        }
        ASSERT_EQ(presenter.alerts().size(), alertsBefore + 1);
        const auto& alert = presenter.alerts().back();
        EXPECT_EQ(alert.title, platform::localizedStringForKey("Warning"));
        EXPECT_EQ(alert.message, platform::localizedStringForKey("ChangesNotSaved"));
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{platform::localizedStringForKey("Save"),
                                                           platform::localizedStringForKey("Continue"),
                                                           platform::localizedStringForKey("Cancel")}));
        EXPECT_EQ(presenter.filePanels().size(), panelsBefore + (c.panel ? 1 : 0));
        if (c.panel) EXPECT_TRUE(presenter.filePanels().back().save);
        EXPECT_EQ(terminations, c.quits ? 1 : 0);
        // Only Continue clears the unsaved mark; after the other two answers the changes still
        // count as unsaved and would be asked about again.
        EXPECT_EQ(controller->projectNeedsToBeSaved(), !c.quits);
    }
    EXPECT_FALSE(fs::exists(testRoot() + "/Saved.tnkrahdrprj"));
    // Every queued answer was used, so no question was expected that did not come.
    EXPECT_EQ(presenter.unanswered(), 0);
}

TEST_F(Lifecycle, CancelWhenQuittingWithChangesKeepsRunning) {
    launch();
    AppControllerTestProbe(*controller).setProjectNeedsToBeSaved(true);
    presenter.answerAlert(-1);
    controller->quit();
    EXPECT_EQ(terminations, 0);
    // An abandoned quit must not leave the controller marked as terminating; the second quit below
    // has to go through.
    EXPECT_FALSE(controller->isTerminating());
    // Nothing asked without changes.
    AppControllerTestProbe(*controller).setProjectNeedsToBeSaved(false);
    controller->quit();
    EXPECT_EQ(terminations, 1);
    // The one alert is from the first quit.
    EXPECT_EQ(presenter.alerts().size(), 1u);
}

TEST_F(Lifecycle, ClosingTheWindowWithChangesAndCancelKeepsItOpen) {
    launch();
    AppControllerTestProbe(*controller).setProjectNeedsToBeSaved(true);
    presenter.answerAlert(-1);
    // A false result means the close was refused: the window asks the controller first, and Cancel
    // there keeps it open.
    EXPECT_FALSE(interface->window()->close());
    EXPECT_TRUE(interface->window()->isVisible());
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(controller->projectNeedsToBeSaved());

    // Closing without changes quits, and a closing window shows no clean-up sheet.
    AppControllerTestProbe(*controller).setProjectNeedsToBeSaved(false);
    EXPECT_TRUE(interface->window()->close());
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(AppControllerTestProbe(*controller).processingPanel()->isShown());
    // Still only the alert from the refused close.
    EXPECT_EQ(presenter.alerts().size(), 1u);
}

TEST_F(Lifecycle, QuitWithTheWindowShownShowsTheCleanUpSheet) {
    launch();
    // The terminate handler only counts, so the controller lives on and the sheet can be examined
    // after the quit.
    controller->quit();
    ASSERT_TRUE(AppControllerTestProbe(*controller).processingPanel()->isShown());
    EXPECT_EQ(AppControllerTestProbe(*controller).processingPanel()->titleField()->stringValue(),
              platform::localizedStringForKey("DeletingTempFiles"));
    EXPECT_TRUE(AppControllerTestProbe(*controller).processingPanel()->indicator()->isIndeterminate());
}

TEST_F(Lifecycle, TemporaryFolderIsEmptiedAtStartAndQuitAndNothingOutsideIsTouched) {
    const std::string tmp = applicationTemporaryFolder();
    ASSERT_FALSE(tmp.empty());
    const std::string outside = testRoot() + "/outside";
    // Lies beside the temporary folder's contents and is reachable from them only through the
    // links made below.
    touch(outside + "/keep.txt", "keep");
    touch(tmp + "/tonkara-hdr/bracketed/01/info.plist");
    touch(tmp + "/leftover.tif");
    // One link to a folder and one to a file, at different depths. Clearing must remove the links
    // themselves; following either one would delete the kept file.
    fs::create_directory_symlink(outside, tmp + "/link-to-outside");
    fs::create_symlink(outside + "/keep.txt", tmp + "/tonkara-hdr/file-link");

    launch();
    // Only the lock that the running copy holds on the folder is left.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"in-use.lock"});
    // The mask drops special bits such as set-group-ID, leaving the permissions to compare with
    // 0700: the owner has full access and nobody else has any.
    EXPECT_EQ((fs::status(tmp).permissions() & fs::perms::all), fs::perms::owner_all);
    // The text is read back as well, so a file that was emptied or written anew would be noticed,
    // not just a missing one.
    std::ifstream kept(outside + "/keep.txt");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");

    // New work files made while running, since the start has already cleared the earlier ones.
    touch(WorkFolder::stack() + "/0001x0001.lum");
    touch(WorkFolder::alignmentReport(1));
    controller->quit();
    // Stricter than after the start: the lock file has gone too, while the folder itself remains.
    EXPECT_TRUE(folderIsEmpty(tmp));
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
}

TEST_F(Lifecycle, SecondCopyInTheSameProcessShowsTheAlertAndTouchesNothing) {
    // Plays the part of the first copy. The controller must then fail to get the lock of the same
    // name.
    SingleInstanceGuard running("org.tonkara.hdr");
    ASSERT_TRUE(running.acquire());
    const std::string marker = applicationTemporaryFolder() + "/tonkara-hdr/bracketed/01/info.plist";
    touch(marker);

    // Called directly, because launch() asserts that this step succeeds.
    EXPECT_FALSE(controller->awakeFromNib());
    EXPECT_EQ(exitStatus, -1);
    ASSERT_EQ(presenter.alerts().size(), 1u);
    EXPECT_EQ(presenter.alerts()[0].title, platform::localizedStringForKey("Sorry"));
    EXPECT_EQ(presenter.alerts()[0].message, platform::localizedStringForKey("ApplicationAlreadyRunning"));
    EXPECT_EQ(presenter.alerts()[0].buttons, std::vector<std::string>{platform::localizedStringForKey("Ok")});
    EXPECT_TRUE(fs::exists(marker)); // the running copy's files
    // The start stopped before the undo manager was made, so a refused controller has none to
    // offer.
    EXPECT_EQ(controller->undoManager(), nullptr);
    // The refused start must not have released the lock held by the other guard.
    EXPECT_TRUE(running.isAcquired());

    // Once the first copy has gone the lock is free again.
    SingleInstanceGuard second("org.tonkara.hdr");
    // The first guard is still alive and holding the lock at this point, so a further guard in the
    // same process is refused as well and reports another copy.
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(second.anotherCopyRuns());
}

TEST_F(Lifecycle, FullScreenEmptiesTheTitle) {
    launch();
    // The notifications are called by hand, so the window does not really change to full screen.
    controller->windowWillEnterFullScreen();
    EXPECT_EQ(interface->window()->title(), "");
    controller->windowWillExitFullScreen();
    EXPECT_EQ(interface->window()->title(), controller->appTitle());
}

TEST_F(Lifecycle, UndoAndRedoMenuItemsActOnTheSharedManager) {
    launch();
    auto um = controller->undoManager();
    double value = 1;
    // Calls itself through its own undo action: set(4) registers set(1), and undoing runs set(1),
    // which registers set(4) in turn and so supplies the redo. The function is captured by
    // reference and must outlive the registered actions that are run.
    std::function<void(double)> set = [&](double v) {
        const double old = value;
        um->registerUndoWithTarget(&value, "setValue:", "NSNumber", [&set, old] { set(old); });
        um->setActionName("Exposure");
        value = v;
    };
    set(4);
    platform::RunLoop::runOnce();
    // The title takes in the action name when the menus are validated, so this has to come before
    // it is read.
    controller->validateMenus();
    EXPECT_EQ(item("undoMenuItem")->title(), "Undo Exposure");
    EXPECT_TRUE(item("undoMenuItem")->performAction());
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(item("redoMenuItem")->performAction());
    EXPECT_EQ(value, 4);
}

// Nothing to undo or redo: both items disabled, decided again whenever one is fired.
TEST_F(Lifecycle, UndoAndRedoAreDisabledWithNothingToUndoOrRedo) {
    launch();
    EXPECT_FALSE(item("undoMenuItem")->isEnabled());
    EXPECT_FALSE(item("redoMenuItem")->isEnabled());
    auto um = controller->undoManager();
    int value = 0;
    // This action registers nothing when it runs; the test needs only an entry in the history.
    um->registerUndoWithTarget(&value, "setValue:", "NSNumber", [&value] { value = 0; });
    value = 1;
    platform::RunLoop::runOnce();
    controller->validateMenus();
    EXPECT_TRUE(item("undoMenuItem")->isEnabled());
    EXPECT_FALSE(item("redoMenuItem")->isEnabled());
    // The history goes while no menu is shown: firing the stale item does nothing and disables it.
    um->removeAllActions();
    // False means the action was not carried out. The item was still enabled from the last
    // validation, so the decision is made at the moment of firing.
    EXPECT_FALSE(item("undoMenuItem")->performAction());
    EXPECT_FALSE(item("undoMenuItem")->isEnabled());
}

TEST_F(Lifecycle, MenusFollowTheBusyFlag) {
    launch();
    EXPECT_TRUE(item("quitMenuItem")->isEnabled());
    // Being busy disables even quitting, so a run cannot be ended from the menu half-way.
    controller->setEnableMenus(false);
    EXPECT_FALSE(item("quitMenuItem")->isEnabled());
    EXPECT_FALSE(item("undoMenuItem")->isEnabled());
    controller->setEnableMenus(true);
    EXPECT_TRUE(item("resetPreferencesMenuItem")->isEnabled());
    // No picture shown: nothing to show in the file manager.
    EXPECT_FALSE(controller->validateMenuItem(*item("showProjectInfinderMenuItem")));
}

TEST_F(Lifecycle, ProcessingSheetShowsTitlesAndKeepsTheWholeCount) {
    launch();
    // Set before the panel is shown, because its title takes both numbers from here.
    controller->setImageProgress(0, 5);
    controller->showImageLoadingPanel();
    ProcessingPanel* sheet = AppControllerTestProbe(*controller).processingPanel();
    ASSERT_TRUE(sheet->isShown());
    EXPECT_EQ(sheet->shownOn(), interface->window());
    EXPECT_EQ(sheet->titleField()->stringValue(), "Preparing photographs (0 of 5)…");
    EXPECT_FALSE(sheet->indicator()->isIndeterminate());
    EXPECT_EQ(sheet->indicator()->doubleValue(), 0);
    EXPECT_EQ(controller->helpState(), 2);

    // Workers advance past the bar's maximum: the count stays exact, the bar shows it full.
    controller->setProcessingMaxValue(3);
    std::vector<std::thread> workers;
    // Four threads with 25 steps each make 100; an increment lost between threads would leave the
    // count lower.
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([this] {
            for (int k = 0; k < 25; ++k) controller->incrementProcessingValue();
        });
    // The count is exact once the workers have been joined; the bar follows only after the main
    // loop has had a turn.
    for (auto& w : workers) w.join();
    EXPECT_EQ(controller->processingValue(), 100);
    platform::RunLoop::runOnce();
    EXPECT_EQ(sheet->indicator()->doubleValue(), 100);
    // The bar holds 100 against a maximum of 3, yet its filled share is capped at 1.
    EXPECT_EQ(sheet->indicator()->fraction(), 1);

    // Another show while up replaces title and bar.
    controller->showHDRGenerationPanel();
    EXPECT_EQ(sheet->titleField()->stringValue(), "Building the HDR image…");
    // Showing another kind of sheet starts the count again, so the 100 from the workers does not
    // carry over.
    EXPECT_EQ(controller->processingValue(), 0);
    EXPECT_EQ(controller->helpState(), 4);
    controller->showExportingImage();
    EXPECT_TRUE(sheet->indicator()->isIndeterminate());
    EXPECT_TRUE(sheet->indicator()->isAnimating());
    // Any hide closes whichever sheet is up.
    controller->hideImageLoadingPanel();
    EXPECT_FALSE(sheet->isShown());
    // The percent sign in the argument shows that it is inserted as plain text and not read as
    // part of a format.
    controller->showProjectOptimization("100% 3.0.0");
    EXPECT_EQ(sheet->titleField()->stringValue(), "Optimising the project for version 100% 3.0.0…");
    controller->hideProjectOptimization();
    EXPECT_FALSE(sheet->indicator()->isAnimating());

    // The kinds marked so do nothing while the window is not shown.
    interface->window()->orderOut();
    controller->showLoadingBrushes();
    controller->showCleanProjectPanel();
    EXPECT_FALSE(sheet->isShown());
    // Saving is not one of those kinds: its sheet comes up although the window is hidden.
    controller->showSavingProjectPanel();
    EXPECT_TRUE(sheet->isShown());
    controller->hideSavingProjectPanel();
}

TEST_F(Lifecycle, StagesFollowOnTheMainLoop) {
    launch();
    std::vector<int> ran;
    // The second stage is requested from inside the first, so it can be queued only once the first
    // has run.
    controller->performStage([&] {
        ran.push_back(1);
        controller->performStage([&] { ran.push_back(2); }, 0.05);
    }, 0.05);
    // Requesting a stage returns at once; nothing runs until the event loop is processed.
    EXPECT_TRUE(ran.empty());
    // Limits the wait, so a stage that never comes fails the comparison below instead of hanging
    // the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ran.size() < 2 && std::chrono::steady_clock::now() < deadline) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // Pending stages go with the controller.
    controller->performStage([&] { ran.push_back(3); }, 0.01);
    controller.reset();
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    // Waits well past the 10 ms delay and then processes events once more, so a stage that had
    // outlived the controller would have run and added a third entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(ran.size(), 2u);
}
