// The help notes, the welcome and news panels and the small Help-menu actions of the real window,
// driven through the controller as the program starts it; the developer menu's benchmarks and
// alignment test over a merged image.
#include "app/classes/application/AppController.h"
#include "app/classes/application/AppControllerTestProbe.h"
#include "app/classes/application/AppLifecycle.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/application/DeveloperMenu.h"
#include "app/classes/application/HelpPanels.h"
#include "app/classes/application/base/StringFormat.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/view/RecentDocuments.h"
#include "ControllerTestSupport.h"
#include "MergedImageSupport.h"
#include "PhotoTestSupport.h"
#include "RecordingWorkspace.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace tonkara;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// Expected texts come from the same key lookup each time instead of being spelled out here, so
// rewording a string does not break the comparisons.
std::string localized(const char* key) { return platform::localizedStringForKey(key); }
std::string version() { return platform::Bundle::main().infoString("CFBundleShortVersionString"); }

// Searches the recorded alerts from index `from` onwards, so a caller can leave out alerts raised
// earlier; a `from` at or past the end finds nothing and gives false.
bool asked(const platform::ui::ScriptedPresenter& p, std::size_t from, const std::string& message) {
    for (std::size_t i = from; i < p.alerts().size(); ++i)
        if (p.alerts()[i].message == message) return true;
    return false;
}

// A window and controller started as the program starts them, over settings the test chose.
class StartedWindow : public ::testing::Test {
protected:
    // Only the settings are prepared here. The window is not started, so a test can still store
    // values that the start itself has to read.
    void SetUp() override { controllertest::useFreshDefaults("help"); }
    // Window and controller go first, while the test's settings file is still in use; only then is
    // the file released. Stopping twice does no harm, since resetting an empty pointer does
    // nothing.
    void TearDown() override {
        stop();
        platform::UserDefaults::standard().useFile({});
    }

    // The window must exist before the controller is connected to it, and awakeFromNib comes
    // before applicationDidFinishLaunching. A failed ASSERT in here leaves only this helper, not
    // the calling test, which then carries on with a half-started controller.
    void start() {
        interface = std::make_unique<MainInterface>("Tonkara-HDR");
        controller = controllertest::connectedController(*interface);
        ASSERT_TRUE(controller->awakeFromNib());
        controller->applicationDidFinishLaunching();
    }
    // The reverse of start: the controller was connected to the window by reference, so it has to
    // go before the window does.
    void stop() {
        controller.reset();
        interface.reset();
    }
    // A start where the news of this version has been seen.
    void startWithoutNews() {
        // Storing the running version as the last one seen makes the news not due, so the start
        // goes on to the welcome panel. It has to be stored before start, which reads it.
        platform::setUserDefaultsValueForKey(Value(version()), "LatestNewsRevision");
        start();
    }

    std::shared_ptr<platform::ui::MenuItem> item(const char* outlet) { return interface->menuItem(outlet); }
    // Chooses a menu item as the user does: its menu opened (validated), then the item.
    void choose(const char* outlet) {
        auto i = item(outlet);
        ASSERT_TRUE(i && i->menu());
        // Qt emits aboutToShow when a menu opens, and the items are validated on it. Without this
        // the enabled state checked next could date from an earlier situation.
        emit i->menu()->qmenu()->aboutToShow();
        ASSERT_TRUE(i->isEnabled()) << outlet;
        i->qaction()->trigger();
    }
    // A missing view counts as not shown, so a null outlet makes an EXPECT_TRUE fail instead of
    // crashing the test.
    bool shown(platform::ui::View* v) const { return v && !v->isHidden(); }
    platform::Size content() const { return interface->window()->contentView()->bounds().size; }

    // Declared before the window and controller, so it is built before them and destroyed after
    // them: alerts raised at any time in their life find the presenter in place.
    platform::ui::ScriptedPresenter presenter;
    std::unique_ptr<MainInterface> interface;
    std::unique_ptr<AppController> controller;
};

// ---- help notes

TEST_F(StartedWindow, EveryStageShowsItsNoteWithItsText) {
    startWithoutNews();
    // The values double as indexes into the notes array below, where slot 0 is null for None.
    // Reordering either one means reordering the other.
    enum Note { None, List, Adjustment, Manual };
    struct Row {
        std::int64_t stage;
        bool brushBoxShown;
        Note note;
        std::string text;
    };
    // With the brush box shown, stages 5 and 6 lose their note while stage 7 keeps its own. Stages
    // 0 and 65535 show none. The text of stage 4 is a format that takes the word HDR.
    const std::vector<Row> rows = {
        {1, false, List, localized("StackListStickyText1")},
        {2, false, List, localized("StackListStickyText2")},
        {3, false, List, localized("StackListStickyText3")},
        {4, false, List, localizedFormat("StackListStickyText4", {std::string("HDR")})},
        {5, false, Adjustment, localized("AdjustmentStickyText1")},
        {5, true, None, ""},
        {6, false, Adjustment, localized("AdjustmentStickyText2")},
        {6, true, None, ""},
        {7, false, Manual, localized("ManualAlignmentStickyText1")},
        {7, true, Manual, localized("ManualAlignmentStickyText1")},
        {65535, false, None, ""},
        {0, false, None, ""},
    };
    StickyView* notes[] = {nullptr, interface->stackListStickyView, interface->adjustmentStickyView,
                           interface->manualAlignementStickyView};
    // All rows run on one window in turn, so each one also checks that the note of the row before
    // has gone: moving from stage 4 to stage 5 must hide the list note as well as show the
    // adjustment note.
    for (const Row& row : rows) {
        SCOPED_TRACE("stage " + std::to_string(row.stage) + (row.brushBoxShown ? " with the brush box" : ""));
        // The box is set before the stage, because the notes are checked straight after
        // setHelpState and have to reflect both.
        interface->brushEditionBox->setHidden(!row.brushBoxShown);
        AppControllerTestProbe(*controller).setHelpState(row.stage);
        // Checks all three notes against the one expected. For a row with None, which is 0, no n
        // matches and all three must be hidden.
        for (int n = List; n <= Manual; ++n) EXPECT_EQ(shown(notes[n]), n == row.note) << "note " << n;
        if (row.note != None) {
            EXPECT_EQ(notes[row.note]->text(), row.text);
        }
    }
}

TEST_F(StartedWindow, NotesSwitchedOffShowAtNoStageUntilTheMenuItemTurnsThemOn) {
    platform::setUserDefaultsValueForKey(Value(false), "DisplayStickies");
    startWithoutNews();
    EXPECT_EQ(item("stickyMenuItem")->state(), 0);
    // Covers each of the three notes: 1 and 4 use the list note, 5 the adjustment note, 7 the
    // manual alignment note. The loop ends on 7, which is why the manual alignment note is the one
    // expected once the menu item is chosen.
    for (std::int64_t stage : {1, 4, 5, 7}) {
        AppControllerTestProbe(*controller).setHelpState(stage);
        EXPECT_FALSE(shown(interface->stackListStickyView) || shown(interface->adjustmentStickyView) ||
                     shown(interface->manualAlignementStickyView))
            << "stage " << stage;
    }
    choose("stickyMenuItem");
    EXPECT_EQ(item("stickyMenuItem")->state(), 1);
    EXPECT_TRUE(shown(interface->manualAlignementStickyView)) << "the note of the current stage";
    // The second argument is the opposite of the expected answer, here and after the second
    // choice, so a fallback value cannot pass for a stored one.
    EXPECT_TRUE(AppLifecycle::preferenceBool(platform::userDefaultsValueForKey("DisplayStickies"), false));
    EXPECT_TRUE(AppControllerTestProbe(*controller).displayStickies());
    choose("stickyMenuItem");
    EXPECT_FALSE(shown(interface->manualAlignementStickyView));
    EXPECT_FALSE(AppLifecycle::preferenceBool(platform::userDefaultsValueForKey("DisplayStickies"), true));
}

TEST_F(StartedWindow, ClosingANoteAsksWhetherToTurnAllNotesOff) {
    startWithoutNews();
    StickyView* note = interface->stackListStickyView;
    ASSERT_TRUE(shown(note));
    EXPECT_EQ(item("stickyMenuItem")->state(), 1);

    // Answers are queued before the action that raises the alert. Answer 0 must leave both the
    // note and the menu item's state as they were.
    presenter.answerAlert(0);  // "No"
    note->close(nullptr);
    ASSERT_EQ(presenter.alerts().size(), 1u);
    EXPECT_EQ(presenter.alerts().back().message, localized("RemovingSticky"));
    EXPECT_TRUE(shown(note));
    EXPECT_EQ(item("stickyMenuItem")->state(), 1);

    presenter.answerAlert(1);  // "Yes"
    note->close(nullptr);
    EXPECT_FALSE(shown(note));
    EXPECT_EQ(item("stickyMenuItem")->state(), 0);
    EXPECT_FALSE(AppLifecycle::preferenceBool(platform::userDefaultsValueForKey("DisplayStickies"), true));
    // Stage 5 would normally bring up a different note, so its absence shows that the answer
    // turned off the setting and not just the note that was closed.
    AppControllerTestProbe(*controller).setHelpState(5);
    EXPECT_FALSE(shown(interface->adjustmentStickyView)) << "all notes are off now";
}

// The notes follow the road: loading, merging, then the merged picture's adjustment note.
TEST_F(StartedWindow, TheNotesChangeAsPhotographsAreLoadedAndMerged) {
    startWithoutNews();
    phototest::Folder photos;
    // Two exposures of the same size, taken one second apart and differing only in exposure time
    // and brightness: 1/60 s against 1/1000 s is about 16.7 times the light, roughly four stops.
    const std::vector<std::string> paths = {
        phototest::writePhoto(photos.file("dark.jpg"), 600, 520,
                              phototest::exposureTags("1/1000", "8", "100", "2024:05:06 07:08:09"), 40),
        phototest::writePhoto(photos.file("bright.jpg"), 600, 520,
                              phototest::exposureTags("1/60", "8", "100", "2024:05:06 07:08:10"), 200)};
    EXPECT_EQ(interface->stackListStickyView->text(), localized("StackListStickyText1"));
    // Queued before the files are opened, since the question comes up during loading, while the
    // test is already waiting.
    presenter.answerAlert(0);  // no automatic alignment
    controller->applicationOpenFiles(paths);
    // The notes for loading and merging are gone by the time the merge ends, so their texts are
    // collected while waiting. A set is enough, as the same text is met on many polls.
    std::set<std::string> seen;
    ASSERT_TRUE(controllertest::pumpUntil(
        [&] {
            if (shown(interface->stackListStickyView)) seen.insert(interface->stackListStickyView->text());
            // Both conditions are needed: a merged image must exist, and the menus must be enabled
            // again, which marks the end of the operation. The final notes are checked only after
            // that.
            return controller->stackSlicer() && controller->enableMenus();
        },
        std::chrono::seconds(120)));
    EXPECT_TRUE(seen.count(localized("StackListStickyText2"))) << "loading";
    EXPECT_TRUE(seen.count(localizedFormat("StackListStickyText4", {std::string("HDR")}))) << "merging";
    EXPECT_FALSE(shown(interface->stackListStickyView));
    ASSERT_TRUE(shown(interface->adjustmentStickyView));
    EXPECT_EQ(interface->adjustmentStickyView->text(), localized("AdjustmentStickyText1"));
    EXPECT_FALSE(shown(interface->welcomeView)) << "the picture closed the welcome panel";
}

// ---- news

TEST(NewsRule, NewsIsNewWhenTheVersionBeforeItsLastComponentDiffers) {
    struct Case {
        const char* stored;
        const char* current;
        bool isNew;
    };
    // The text after the last dot is ignored and the rest compared. 3.0.0 and 3.0.1 both leave
    // 3.0, so nothing is new; 1.3.2 and 1.4.0 leave 1.3 and 1.4, so there is news. With two
    // components only the first counts: 3.0 and 3.1 both leave 3.
    const Case cases[] = {
        {"", "3.0.1", true},          // never stored
        {"3.0.1", "3.0.1", false},
        {"3.0.0", "3.0.1", false},    // a bug-fix release
        {"1.4.2", "1.4.3", false},
        {"1.3.2", "1.4.0", true},
        {"2.9.9", "3.0.1", true},
        {"3.0", "3.1", false},
        {"3.1", "4.0", true},
        {"3.0.1.7", "3.0.1.9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppLifecycle::newsIsDue(c.stored, c.current), c.isNew) << c.stored << " -> " << c.current;
}

TEST_F(StartedWindow, AFirstStartShowsTheNewsThenTheWelcomePanel) {
    // Starts without a stored LatestNewsRevision, unlike most tests here, so the news is due.
    start();
    ASSERT_TRUE(shown(interface->newsView));
    EXPECT_FALSE(shown(interface->welcomeView));
    EXPECT_NE(interface->newsView->text().find("What is new"), std::string::npos);
    const platform::Rect news = interface->newsView->frame();
    // The panel takes 80 percent of the height and starts at 10 percent, leaving equal margins: in
    // a content area 700 high it is 560 high at y 70, with 70 left over.
    EXPECT_DOUBLE_EQ(news.size.height, content().height * 0.8);
    EXPECT_DOUBLE_EQ(news.origin.x, std::round((content().width - news.size.width) / 2));
    EXPECT_DOUBLE_EQ(news.origin.y, std::round(content().height * 0.1));

    interface->newsCloseButton->performClick();
    EXPECT_TRUE(asked(presenter, 0, localized("NewsAvailableInHelp")));
    EXPECT_FALSE(shown(interface->newsView));
    ASSERT_TRUE(shown(interface->welcomeView));
    const platform::Rect welcome = interface->welcomeView->frame();
    EXPECT_DOUBLE_EQ(welcome.origin.x, std::round((content().width - welcome.size.width) / 2));
    // Centred across, but moved 24 from the middle in y: a panel 400 high in a content area 700
    // high sits at 150 + 24 = 174. The 24 is added after rounding.
    EXPECT_DOUBLE_EQ(welcome.origin.y, std::round((content().height - welcome.size.height) / 2) + 24);

    // The quit stores this version: the next start shows no news.
    controller->terminate();
    // The second start uses the same settings file and calls start rather than startWithoutNews,
    // so only the value stored at the quit can keep the news away.
    stop();
    start();
    EXPECT_FALSE(shown(interface->newsView));
    EXPECT_TRUE(shown(interface->welcomeView));
}

// Start-up and closing judge by one rule: news seen for another bug-fix release of this version is
// not new, so the panel opened from the Help menu closes without the alert.
TEST_F(StartedWindow, StartAndClosingJudgeTheNewsByOneRule) {
    std::string other = version();
    // Keeps everything up to and including the last dot and replaces the rest: 3.0.1 becomes
    // 3.0.999. The assertion that follows makes sure the result really differs from the running
    // version.
    other = other.substr(0, other.rfind('.') + 1) + "999";
    ASSERT_NE(other, version());
    platform::setUserDefaultsValueForKey(Value(other), "LatestNewsRevision");
    // Not startWithoutNews, which would overwrite the stored revision with the running version and
    // leave nothing to test.
    start();
    EXPECT_FALSE(shown(interface->newsView));
    choose("newsMenuItem");
    ASSERT_TRUE(shown(interface->newsView));
    EXPECT_FALSE(shown(interface->welcomeView)) << "the news replaces the welcome panel";
    controller->closeNewsPanel();
    EXPECT_FALSE(asked(presenter, 0, localized("NewsAvailableInHelp")));
    EXPECT_TRUE(shown(interface->welcomeView));
}

TEST_F(StartedWindow, ThePanelsStayAwayWhileBusyAndAPictureClosesThem) {
    start();
    // Disabled menus stand for a running document operation; both panel calls below must respect
    // that.
    controller->setEnableMenus(false);
    // Closing the news normally brings up the welcome panel, as the first-start test shows, so
    // this checks that the follow-up step is held back too.
    controller->closeNewsPanel();
    EXPECT_FALSE(shown(interface->welcomeView)) << "not while a document operation runs";
    controller->showNewsPanel();
    EXPECT_FALSE(shown(interface->newsView)) << "not while a document operation runs";
    controller->setEnableMenus(true);
    controller->showNewsPanel();
    ASSERT_TRUE(shown(interface->newsView));

    // The news is due in this test, so the earlier close may already have raised its alert.
    // Comparing counts singles out what setting a picture does.
    const std::size_t alerts = presenter.alerts().size();
    interface->mainView->setImageSlicerProjection(ImageSlicerProjection::make());
    EXPECT_FALSE(shown(interface->newsView));
    EXPECT_FALSE(shown(interface->welcomeView));
    EXPECT_EQ(presenter.alerts().size(), alerts) << "a picture closes the news without asking";
    controller->showWelcomeView();
    EXPECT_FALSE(shown(interface->welcomeView)) << "not over a picture";
    // A null projection takes the picture away again, which removes the only obstacle to the
    // welcome panel.
    interface->mainView->setImageSlicerProjection(nullptr);
    controller->showWelcomeView();
    EXPECT_TRUE(shown(interface->welcomeView));
}

// ---- the welcome panel over project bundles

TEST_F(StartedWindow, TheWelcomePanelListsTheRecentProjectBundles) {
    phototest::Folder folder;
    const std::string withPreview = folder.file("Lake.tnkrahdrprj"), without = folder.file("City.tnkrahdrprj");
    // A project bundle is a directory; here it holds just an adjustment.plist with a version. Only
    // the Lake bundle also gets a thumbnail, so both cases of the preview column are covered.
    for (const std::string& bundle : {withPreview, without}) {
        fs::create_directories(bundle);
        platform::writePlistFile(Value{{"version", std::string("1.0.0")}}, bundle + "/adjustment.plist");
    }
    fs::create_directories(withPreview + "/QuickLook");
    QImage preview(48, 32, QImage::Format_RGB32);
    preview.fill(Qt::darkCyan);
    ASSERT_TRUE(preview.save(QString::fromStdString(withPreview + "/QuickLook/Thumbnail.jpg"), "JPEG"));
    // Clears the list first so that exactly the two bundles noted next can appear. The last one
    // noted comes first, making Lake row 0 and City row 1.
    RecentDocuments::clearRecentDocuments();
    RecentDocuments::noteNewRecentDocument(without);
    RecentDocuments::noteNewRecentDocument(withPreview);

    startWithoutNews();
    WelcomeView* welcome = interface->welcomeView;
    ASSERT_TRUE(shown(welcome));
    EXPECT_EQ(welcome->titleTextField->string(), "Tonkara-HDR");
    EXPECT_EQ(welcome->versionTextField->string(), "Version " + version());
    ASSERT_EQ(welcome->numberOfRowsInTableView(*welcome->recentsTableView), 2);
    EXPECT_TRUE(welcome->openRecentButton->isEnabled());
    EXPECT_TRUE(welcome->objectValue(*welcome->recentsTableView, "image", 0).image) << "the saved preview";
    EXPECT_FALSE(welcome->objectValue(*welcome->recentsTableView, "image", 1).image) << "no preview";
    // Nothing is selected at first although the open button is enabled: the button depends on
    // there being recent projects, not on a selected row.
    EXPECT_FALSE(welcome->selectedProject());

    welcome->recentsTableView->selectRow(1);
    ASSERT_EQ(welcome->selectedProject().value_or(""), without);
    platform::LogCapture log;
    welcome->openRecentButton->performClick();
    EXPECT_FALSE(shown(welcome));
    // The project path is set some time after the click, so the event loop has to run until it
    // arrives.
    ASSERT_TRUE(controllertest::pumpUntil([&] { return controller->projectPath() == without; }));

    RecentDocuments::clearRecentDocuments();
    // showWelcomeView does nothing while the menus are disabled, so they are enabled explicitly
    // instead of relying on how far the opening has got.
    controller->setEnableMenus(true);
    controller->showWelcomeView();
    ASSERT_TRUE(shown(welcome));
    EXPECT_EQ(welcome->numberOfRowsInTableView(*welcome->recentsTableView), 0);
    EXPECT_FALSE(welcome->openRecentButton->isEnabled());
    EXPECT_FALSE(welcome->selectedProject());
}

TEST_F(StartedWindow, TheWelcomePanelsHelpButtonOpensTheDocumentation) {
    // Created before the click so that it receives the address; the test then reads the address
    // from its list.
    controllertest::RecordingWorkspace workspace;
    startWithoutNews();
    interface->welcomeView->openHelpTextButton->performClick();
    ASSERT_EQ(workspace.urls.size(), 1u);
    EXPECT_EQ(workspace.urls.front(), stringWithFormat(localized("DocumentationUrlTkraHDR"), {version()}));
}

// ---- the small menu actions

TEST_F(StartedWindow, HelpAndSocialPagesOpenTheAddressesOfTheSettings) {
    controllertest::RecordingWorkspace workspace;
    startWithoutNews();
    choose("helpMenuItem");
    choose("facebookMenuItem");
    choose("twitterMenuItem");
    // An ASSERT rather than an EXPECT, because the lines below index into the list.
    ASSERT_EQ(workspace.urls.size(), 3u);
    EXPECT_EQ(workspace.urls[0], stringWithFormat(localized("DocumentationUrlTkraHDR"), {version()}));
    EXPECT_NE(workspace.urls[0].find(version()), std::string::npos);
    EXPECT_EQ(workspace.urls[1], HelpPanels::defaultFacebookPageUrl);
    EXPECT_EQ(workspace.urls[2], HelpPanels::defaultTwitterPageUrl);

    // These settings change after the start and must take effect at the next choice, without a
    // restart. The %@ in the documentation address is replaced by the version; the social address
    // has no placeholder and is used as it stands.
    platform::setUserDefaultsValueForKey(Value(std::string("https://docs.example.org/hdr/%@/index.html")),
                                         HelpPanels::documentationUrlKey);
    platform::setUserDefaultsValueForKey(Value(std::string("https://social.example.org/@tonkara")),
                                         HelpPanels::twitterPageUrlKey);
    choose("helpMenuItem");
    choose("twitterMenuItem");
    EXPECT_EQ(workspace.urls[3], "https://docs.example.org/hdr/" + version() + "/index.html");
    EXPECT_EQ(workspace.urls[4], "https://social.example.org/@tonkara");
}

TEST_F(StartedWindow, OnlyASavedProjectIsShownInTheFileManager) {
    controllertest::RecordingWorkspace workspace;
    startWithoutNews();
    auto showItem = item("showProjectInfinderMenuItem");
    // Opens the menu before reading the state, because the item is validated at that moment. Each
    // change of picture or project below is followed by such a fresh check.
    auto enabled = [&] {
        emit showItem->menu()->qmenu()->aboutToShow();
        return showItem->isEnabled();
    };
    const std::string temporary = tmpDirectory();
    // The path checks at the end append to this folder, so an empty value would turn them into
    // paths below the root and make them meaningless.
    ASSERT_FALSE(temporary.empty());
    phototest::Folder folder;
    const std::string saved = folder.file("Lake.tnkrahdrprj");
    fs::create_directories(saved);

    // The item needs a picture as well as a saved project. Setting the picture first means that
    // the next two refusals come from the project path alone.
    interface->mainView->setImageSlicerProjection(ImageSlicerProjection::make());
    EXPECT_FALSE(enabled()) << "no project";
    controller->setProjectPath(WorkFolder::bracketed());
    EXPECT_FALSE(enabled()) << "the untitled project";
    // Triggers the action although its item is disabled: even then nothing may be selected in the
    // file manager.
    showItem->qaction()->trigger();
    EXPECT_TRUE(workspace.selected.empty());

    controller->setProjectPath(saved);
    EXPECT_TRUE(enabled());
    showItem->qaction()->trigger();
    EXPECT_EQ(workspace.selected, std::vector<std::string>{saved});

    interface->mainView->setImageSlicerProjection(nullptr);
    EXPECT_FALSE(enabled()) << "no picture shown";

    // Inside means below the folder, component by component.
    EXPECT_FALSE(HelpPanels::isSavedProjectPath(temporary + "/tonkara-hdr/bracketed"));
    // The temporary folder itself does not count as a saved project either.
    EXPECT_FALSE(HelpPanels::isSavedProjectPath(temporary + "/"));
    // A plain comparison of text prefixes would get this wrong: with /tmp/t as the folder,
    // /tmp/t-other begins with the same characters but is a sibling.
    EXPECT_TRUE(HelpPanels::isSavedProjectPath(temporary + "-other/Lake.tnkrahdrprj"));
    // Dot-dot steps are resolved before judging. With /tmp/t, the path /tmp/t/../tx/p is really
    // /tmp/tx/p, outside the folder, while /tmp/t/a/../b in the next check is /tmp/t/b, inside it.
    EXPECT_TRUE(HelpPanels::isSavedProjectPath(temporary + "/../" + fs::path(temporary).filename().string() + "x/p"));
    EXPECT_FALSE(HelpPanels::isSavedProjectPath(temporary + "/a/../b"));
    EXPECT_FALSE(HelpPanels::isSavedProjectPath(""));
}

TEST_F(StartedWindow, TheDeveloperMenuShowsOnlyWithItsSetting) {
    startWithoutNews();
    EXPECT_TRUE(item("benchmarkMenuItem")->isHidden());
    stop();
    // Stored between stop and start, so the second controller finds it at launch; the first one
    // ran without it.
    platform::setUserDefaultsValueForKey(Value(std::string("")), "EnableDevMenu");
    start();
    EXPECT_FALSE(item("benchmarkMenuItem")->isHidden());
}

// ---- the developer menu over a merged image

class DeveloperMenuTest : public mergedtest::MergedImageTest {
protected:
    // The base set-up comes first because it provides the window, controller, photographs and
    // merged image used here. The menu gets functions instead of values, so it sees the current
    // state at each call, such as a picture removed in the middle of a test.
    void SetUp() override {
        MergedImageTest::SetUp();
        interface->mainView->setImageSlicerProjection(merged);
        DeveloperMenu::Application a;
        a.mainView = [this] { return interface->mainView; };
        a.photographs = [this] { return photographs; };
        a.selectedIndex = [] { return 0L; };
        a.analyzer = [this] { return analyzer; };
        a.mergedImage = [this] { return merged; };
        a.undoManager = [this] { return controller->undoManager(); };
        a.projectPath = [] { return std::string(); };
        developer = std::make_unique<DeveloperMenu>(a);
    }
    // The developer menu goes first: its functions reach into fixture objects that the base class
    // then takes down.
    void TearDown() override {
        developer.reset();
        MergedImageTest::TearDown();
    }
    std::shared_ptr<DynamicAnalyzer> analyzer = DynamicAnalyzer::make();
    std::unique_ptr<DeveloperMenu> developer;
};

TEST_F(DeveloperMenuTest, EachBenchmarkShowsItsRateAndRestoresTheRedrawOptimisation) {
    struct Row {
        void (DeveloperMenu::*run)();
        const char* name;
    };
    // Each name is the exact start of the alert's message, including capitals, the colon and the
    // space; the rate follows directly after it.
    const Row rows[] = {
        {&DeveloperMenu::benchmarkDisplay, "benchmarkDisplay: "},
        {&DeveloperMenu::benchmarksBuildBufferCaches, "buildBufferCaches: "},
        {&DeveloperMenu::benchmarksFull, "benchmarkFull: "},
        {&DeveloperMenu::benchmarksAdjusted, "BenchmarkAdjusted: "},
        {&DeveloperMenu::benchmarkCompensation, "benchmarkCompensation: "},
    };
    ASSERT_TRUE(developer->canBenchmarkMainView());
    ASSERT_TRUE(developer->canBenchmarkCompensation());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t alerts = presenter.alerts().size();
        (developer.get()->*row.run)();
        ASSERT_EQ(presenter.alerts().size(), alerts + 1);
        const auto& alert = presenter.alerts().back();
        EXPECT_EQ(alert.title, localized("Benchmark"));
        // rfind with position 0 can match only at the very beginning, so this tests for a prefix
        // rather than for the name anywhere in the message.
        ASSERT_EQ(alert.message.rfind(row.name, 0), 0u) << alert.message;
        // Cuts off the name and reads the number behind it. stod stops at the first character that
        // is not part of a number, so a unit may follow, but it throws if no number comes first.
        EXPECT_GT(std::stod(alert.message.substr(std::string(row.name).size())), 0.0) << alert.message;
        // Checked after every run, so a benchmark that left the optimisation off is caught at its
        // own row and cannot affect the next.
        EXPECT_TRUE(merged->redrawOptimization());
    }
}

TEST_F(DeveloperMenuTest, WithoutAPictureNoBenchmarkRuns) {
    interface->mainView->setImageSlicerProjection(nullptr);
    EXPECT_FALSE(developer->canBenchmarkMainView());
    EXPECT_FALSE(developer->canBenchmarkCompensation());
    // Called directly although the check above says no: the benchmark itself must also return
    // without showing a result.
    developer->benchmarkDisplay();
    EXPECT_TRUE(presenter.alerts().empty());
}

TEST_F(DeveloperMenuTest, TheAlignmentTestSaysSoWithoutItsFolders) {
    // Only the reference folder is stored; the image folder is left out, and one missing folder is
    // enough for the message.
    platform::setUserDefaultsValueForKey(Value(photographs[0]->directory()), DeveloperMenu::alignmentTestReferenceKey);
    developer->test();
    ASSERT_EQ(presenter.alerts().size(), 1u);
    EXPECT_EQ(presenter.alerts().back().message, localized("AlignmentTestNoFolders"));
    EXPECT_FALSE(developer->alignmentTestRunning());
}

// The test runs on its own manager, stops it once its result is in, and leaves the document's runs
// alone.
TEST_F(DeveloperMenuTest, TheAlignmentTestAlignsOneFolderToTheOtherOnItsOwnRun) {
    platform::setUserDefaultsValueForKey(Value(photographs[1]->directory()), DeveloperMenu::alignmentTestReferenceKey);
    platform::setUserDefaultsValueForKey(Value(photographs[2]->directory()), DeveloperMenu::alignmentTestImageKey);
    platform::LogCapture log;
    developer->test();
    EXPECT_TRUE(presenter.alerts().empty());
    // test returns while the alignment is still going on, so the running state can be seen here
    // and the result has to be waited for. The controller must report no run of its own, either
    // now or afterwards.
    ASSERT_TRUE(developer->alignmentTestRunning());
    EXPECT_FALSE(controller->runInProgress());
    ASSERT_TRUE(controllertest::pumpUntil([&] { return !developer->alignmentTestRunning(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(log.contains("Alignment test: ")) << "the result is reported";
    // The reference folder is index 0 and the aligned one index 1. The fallback of -1 keeps a
    // missing entry from passing as a valid index.
    EXPECT_EQ(developer->alignmentTestResult()["ImageIndex"].toInt(-1), 1) << "the aligned folder's result";
    // Only the type is checked: the run must report whether it aligned, but either answer is
    // accepted.
    EXPECT_EQ(developer->alignmentTestResult()["Aligned"].type(), Value::Type::Bool);
    EXPECT_FALSE(controller->runInProgress());
}

} // namespace
