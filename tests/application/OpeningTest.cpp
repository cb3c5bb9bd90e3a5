// Opening documents through the application controller, headless: photographs from the file
// manager are validated, sliced into the untitled project darkest first and listed; the busy flag
// holds for the whole operation; a photograph that cannot be cut stops it with an alert; projects
// are refused or dispatched by version, compared component by component.
#include "app/classes/application/AppController.h"
#include "app/classes/application/AppControllerTestProbe.h"
#include "ControllerTestSupport.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/imaging/ImageFolder.h"
#include "app/classes/view/MainInterface.h"
#include "PhotoTestSupport.h"
#include "app/classes/view/RecentDocuments.h"
#include "app/classes/view/StackView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace tonkara;
using phototest::exposureTags;
using phototest::writePhoto;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// Adds a default limit of one minute, long enough for slicing. Given a condition that is never
// true, it simply keeps the run loop going for the whole timeout, which the tests use to catch
// late events.
bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    return controllertest::pumpUntil(done, timeout);
}

// The -s3 option prints the bare value without the tag's name. A line end follows it, so callers
// search the answer instead of comparing it whole.
std::string softwareTag(const std::string& path) {
    const auto r = platform::runTask("/usr/bin/perl", {ExifTool::exifToolPath(), "-s3", "-Software", path});
    return r.standardOutput;
}

// The photographs are shared by the whole suite, while the controller, interface and list are new
// for each test. Stages are only recorded, so a test sees which step would follow slicing or
// opening without that step being run by the handler.
class Opening : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        photos = new phototest::Folder;
        // The three exposures lie about two stops apart, 1/1000, 1/250 and 1/60 at the same
        // aperture and sensitivity, and the grey levels 40, 120 and 200 rise with them.
        dark = writePhoto(photos->file("dark.jpg"), 600, 520, exposureTags("1/1000", "8", "100", "2024:05:06 07:08:09"), 40);
        middle = writePhoto(photos->file("middle.jpg"), 600, 520, exposureTags("1/250", "8", "100", "2024:05:06 07:08:10"), 120);
        bright = writePhoto(photos->file("bright.jpg"), 600, 520, exposureTags("1/60", "8", "100", "2024:05:06 07:08:11"), 200);
        // Readable exposure data, but the picture itself is cut short: it cannot be decoded.
        broken = photos->file("broken.jpg");
        fs::copy_file(bright, broken);
        // Keeping the first third is enough for the exposure data, which a JPEG carries ahead of
        // its picture data. The second broken file is copied after the cut, so it is damaged in
        // the same way.
        fs::resize_file(broken, fs::file_size(broken) / 3);
        fs::copy_file(broken, photos->file("broken2.jpg"));
    }
    static void TearDownTestSuite() {
        delete photos;
        photos = nullptr;
    }
    void SetUp() override {
        // Fresh defaults come before anything else is built, so that settings saved by one test do
        // not reach the next.
        controllertest::useFreshDefaults("opening");
        controllertest::newsAlreadySeen();
        interface = std::make_unique<MainInterface>("Tonkara-HDR");
        controller = controllertest::connectedController(*interface);
        ASSERT_TRUE(controller->awakeFromNib());
        interface->window()->makeKeyAndOrderFront();
        controller->applicationDidFinishLaunching();
        list = std::make_unique<StackView>(platform::makeRect(0, 0, 240, 500));
        controller->setStackView(list.get());
        controller->setDocumentStageHandler([this](DocumentStage s) { stages.push_back(s); });
    }
    // The controller goes first: it was given the list and the interface by pointer, and its stage
    // handler captures this fixture.
    void TearDown() override {
        controller.reset();
        list.reset();
        interface.reset();
        platform::UserDefaults::standard().useFile({});
    }
    // Makes the least that counts as a project here: a folder with, at most, an adjustment.plist
    // holding the version. With no version the file is left out altogether, which is how a project
    // without a recorded version is imitated.
    std::string project(const std::string& name, const std::optional<std::string>& version) {
        const std::string dir = photos->file(name);
        fs::create_directories(dir);
        if (version) platform::writePlistFile(Value{{"version", *version}}, dir + "/adjustment.plist");
        return dir;
    }

    static inline phototest::Folder* photos = nullptr;
    static inline std::string dark, middle, bright, broken;
    platform::ui::ScriptedPresenter presenter;
    std::unique_ptr<MainInterface> interface;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<StackView> list;
    std::vector<DocumentStage> stages;
};

// The first component that differs decides: 1.2.9 is below 1.3.0 because 2 is below 3, whatever
// follows. A missing component counts as zero, so 1.3 equals 1.3.0, and so does one that is not a
// number.
TEST_F(Opening, VersionsCompareComponentByComponent) {
    EXPECT_GT(DocumentOpening::compareVersions("3.0.1", "1.10.0"), 0);
    EXPECT_LT(DocumentOpening::compareVersions("1.2.9", "1.3.0"), 0);
    EXPECT_EQ(DocumentOpening::compareVersions("1.3", "1.3.0"), 0);
    EXPECT_LT(DocumentOpening::compareVersions("", "0.0.1"), 0);
    EXPECT_EQ(DocumentOpening::compareVersions("x.y", "0"), 0);
}

// The photographs are passed as bright, dark, middle, so the expected order can come only from
// sorting by exposure, not from the order of the request.
TEST_F(Opening, BracketedPhotographsAreSlicedDarkestFirstAndListed) {
    // An earlier untitled project is gone afterwards.
    const std::string bracketed = WorkFolder::bracketed();
    // Three photographs fill folders 01 to 03, so a folder 07 would survive unless the old project
    // is cleared and not just overwritten.
    fs::create_directories(bracketed + "/07");
    presenter.answerAlert(0); // no automatic alignment
    controller->applicationOpenFiles({bright, dark, middle});
    // Checked before the run loop turns: the busy flag must already be set when the call returns,
    // or the second request below could start a rival operation.
    EXPECT_FALSE(controller->enableMenus());
    const std::size_t alertsShown = presenter.alerts().size();
    ASSERT_EQ(alertsShown, 1u);
    EXPECT_EQ(presenter.alerts()[0].message, platform::localizedStringForKey("AutomaticAlignmentQuestion"));
    // A second request while the first runs is ignored.
    controller->applicationOpenFiles({dark, middle});
    EXPECT_EQ(presenter.alerts().size(), alertsShown);

    ASSERT_TRUE(pumpUntil([&] { return !stages.empty(); }));
    // Comparing the whole list also proves that the ignored second request sent no stage of its
    // own.
    EXPECT_EQ(stages, std::vector<DocumentStage>{DocumentStage::GenerateHDR});
    EXPECT_TRUE(AppControllerTestProbe(*controller).resetPresets());
    EXPECT_TRUE(controller->projectNeedsToBeSaved());
    EXPECT_FALSE(controller->enableMenus()); // until the merge run ends
    EXPECT_EQ(controller->projectPath(), bracketed);
    EXPECT_EQ(controller->imageProcessed(), 3);
    EXPECT_FALSE(fs::exists(bracketed + "/07"));

    const char* expected[] = {"dark.jpg", "middle.jpg", "bright.jpg"};
    // Starts above any real exposure value so that the first photograph passes. EV must then fall
    // strictly: by the usual formula, log2 of the squared aperture over the time, the three give
    // about 16, 14 and 11.9.
    float previousEv = 1e9f;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string folder = bracketed + "/0" + std::to_string(i + 1);
        const platform::PlistResult info = platform::readPlistFile(folder + "/info.plist");
        ASSERT_TRUE(info.ok()) << info.error;
        std::string why;
        EXPECT_TRUE(parseDescription(info.value, &why)) << why;
        EXPECT_EQ(info.value["FileName"].toString(), expected[i]);
        EXPECT_LT(info.value["EV"].toFloat(), previousEv);
        previousEv = info.value["EV"].toFloat();
        EXPECT_NE(softwareTag(folder + "/thumbnail.jpg").find(platform::Bundle::main().infoString("CFBundleName")),
                  std::string::npos);
    }
    ASSERT_EQ(list->stackObjectList().size(), 3u);
    EXPECT_EQ(list->stackObjectList()[0]->fileName(), "dark.jpg");
    // The middle exposure is titled 0.0 EV although its own value is about 14, so the titles are
    // relative to the bracket.
    EXPECT_EQ(list->stackObjectList()[1]->title(), "0.0 EV");
}

// The two damaged files have readable exposure data, so they pass the validation and the question
// about alignment is still asked. The failure appears only when the cutting reaches them.
TEST_F(Opening, APhotographThatCannotBeCutStopsTheOperation) {
    presenter.answerAlert(1); // automatic alignment
    controller->applicationOpenFiles({dark, broken, photos->file("broken2.jpg")});
    // The first alert is the alignment question and the second the failure, hence the wait for
    // two.
    ASSERT_TRUE(pumpUntil([&] { return presenter.alerts().size() == 2; }));
    EXPECT_EQ(presenter.alerts()[1].title, platform::localizedStringForKey("UnableToSliceImageTitle"));
    EXPECT_NE(presenter.alerts()[1].message.find("broken"), std::string::npos);
    // Lets the run loop go on for a full second, so that a stage sent late, after the alert, would
    // be seen by the check below.
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_TRUE(stages.empty());
    // A failed operation must release the busy flag, or later requests would be ignored.
    EXPECT_TRUE(controller->enableMenus());
    EXPECT_FALSE(controller->projectNeedsToBeSaved());
    EXPECT_TRUE(list->stackObjectList().empty());
}

// One photograph is too few for a bracket. The refusal comes before the call returns, so nothing
// is pumped, and the single alert shows that the alignment question was not reached.
TEST_F(Opening, RefusedPhotographsLeaveTheDocumentEmpty) {
    controller->applicationOpenFiles({dark});
    ASSERT_EQ(presenter.alerts().size(), 1u);
    EXPECT_TRUE(controller->enableMenus());
    EXPECT_FALSE(controller->projectNeedsToBeSaved());
}

TEST_F(Opening, OpenPanelPhotographsKeepTheMenusOffAndRememberTheFolder) {
    presenter.answerFilePanel(1, {bright, dark, middle});
    controller->openProject();
    // The panel's answer is handled from the run loop, so the test waits both for the panel to be
    // recorded and for the menus to go off before it looks at the remembered folder.
    ASSERT_TRUE(pumpUntil([&] { return !presenter.filePanels().empty() && !controller->enableMenus(); },
                          std::chrono::seconds(5)));
    EXPECT_EQ(AppControllerTestProbe(*controller).lastImportDirectory(), photos->path());
    ASSERT_TRUE(pumpUntil([&] { return !stages.empty(); }));
    EXPECT_FALSE(controller->enableMenus());
    // No alert answer is scripted here: on this path the alignment choice comes from the switch in
    // the panel's accessory view, not from a question.
    EXPECT_EQ(stages.front(), DocumentStage::AutoAlign); // the switch is on by default
    EXPECT_EQ(presenter.filePanels().back().accessoryView, interface->openPanelAccessoryView());
}

// In the open panel only one bundle with its extension exactly as written opens as a project: one in
// capitals, or two bundles together, are taken for photographs and refused by the validation.
TEST_F(Opening, TheOpenPanelTakesOnlyOneExactBundleForAProject) {
    const std::vector<std::vector<std::string>> choices = {
        {project("CAPS.TNKRAPRJ", "3.0.1")},
        {project("one.tnkrahdrprj", "3.0.1"), project("two.tnkrahdrprj", "3.0.1")}};
    for (const auto& chosen : choices) {
        SCOPED_TRACE(chosen.front());
        // The presenter keeps its alerts from one round to the next, so each round waits for one
        // more than it started with.
        const std::size_t alerts = presenter.alerts().size();
        presenter.answerFilePanel(1, chosen);
        controller->openProject();
        ASSERT_TRUE(pumpUntil([&] { return presenter.alerts().size() > alerts; }, std::chrono::seconds(5)));
        EXPECT_TRUE(controller->enableMenus());
        EXPECT_FALSE(controller->projectNeedsToBeSaved());
        EXPECT_NE(controller->projectPath(), chosen.front());
    }
    // One wait after both rounds is enough, because stages is not cleared between them and a late
    // stage from either would still be there.
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_TRUE(stages.empty());
}

// The panel's automatic-alignment switch, turned off, sends the photographs straight to the merge.
TEST_F(Opening, TheOpenPanelsSwitchDecidesTheAlignment) {
    // Set before the panel opens, as the switch is on by default and would otherwise lead to
    // AutoAlign.
    interface->automaticAlignementButton->setState(0);
    presenter.answerFilePanel(1, {bright, dark, middle});
    controller->openProject();
    ASSERT_TRUE(pumpUntil([&] { return !stages.empty(); }));
    EXPECT_EQ(stages.front(), DocumentStage::GenerateHDR);
}

// The boundary lies between 1.2.9, whose slices are rebuilt, and 1.3.0, which goes straight to the
// merge. A project without a version is treated like 1.0.0.
TEST_F(Opening, ProjectVersionsChooseTheFirstStage) {
    EXPECT_EQ(DocumentOpening::projectStageForVersion(std::nullopt), DocumentStage::OptimizeProject_1_0_1);
    EXPECT_EQ(DocumentOpening::projectStageForVersion("1.0.0"), DocumentStage::OptimizeProject_1_0_1);
    EXPECT_EQ(DocumentOpening::projectStageForVersion("1.2.9"), DocumentStage::RebuildSlices_3_0_0);
    EXPECT_EQ(DocumentOpening::projectStageForVersion("1.3.0"), DocumentStage::GenerateHDR);
    // With the dots removed, 1.1.10 would read as 1110, above 129.
    EXPECT_EQ(DocumentOpening::projectStageForVersion("1.1.10"), DocumentStage::RebuildSlices_3_0_0);
    EXPECT_EQ(DocumentOpening::projectStageForVersion("3.0.1"), DocumentStage::GenerateHDR);
}

// Opened from the file manager (extension in any case); only versions up to the program's own open.
TEST_F(Opening, ProjectsAreOpenedAndDispatched) {
    struct Case {
        const char* name;
        std::optional<std::string> version;
        DocumentStage stage;
    };
    // Version 0.9 expects the rebuild, although the later 1.0.0 goes to the optimising stage in
    // the test above: that stage is not chosen for everything old.
    for (const Case& c : std::vector<Case>{{"old.tnkrahdrprj", "0.9", DocumentStage::RebuildSlices_3_0_0},
                                           {"rebuilt.tnkrahdrprj", "1.2.9", DocumentStage::RebuildSlices_3_0_0},
                                           {"merged.tnkrahdrprj", "1.3.0", DocumentStage::GenerateHDR},
                                           {"none.TNKRAPRJ", std::nullopt, DocumentStage::OptimizeProject_1_0_1}}) {
        SCOPED_TRACE(c.name);
        stages.clear();
        // The recorded stage does not turn the menus back on, so the busy flag of the previous
        // round would make the controller ignore this request.
        controller->setEnableMenus(true);
        const std::string dir = project(c.name, c.version);
        controller->applicationOpenFiles({dir});
        // The flag, the project path and the brushes path are set before the call returns; only
        // the stage arrives through the run loop.
        EXPECT_FALSE(controller->enableMenus());
        EXPECT_EQ(controller->projectPath(), dir);
        EXPECT_EQ(AppControllerTestProbe(*controller).brushesPath(), dir + "/brushes.plist");
        ASSERT_TRUE(pumpUntil([&] { return !stages.empty(); }, std::chrono::seconds(5)));
        EXPECT_EQ(stages.front(), c.stage);
        // The project leads the recent projects.
        ASSERT_FALSE(RecentDocuments::recentDocumentPaths().empty());
        // The rounds share one list of recent projects, so being at the front shows that each
        // newly opened project moves ahead of the earlier ones.
        EXPECT_EQ(RecentDocuments::recentDocumentPaths().front(), dir);
    }
}

// The refusal is immediate and names the project's version in the alert's title. The menus stay
// enabled, and the extra second of run loop shows that no stage follows.
TEST_F(Opening, AProjectFromANewerApplicationIsRefused) {
    const std::string dir = project("future.tnkrahdrprj", "9.9.9");
    controller->applicationOpenFiles({dir});
    ASSERT_EQ(presenter.alerts().size(), 1u);
    EXPECT_NE(presenter.alerts()[0].title.find("9.9.9"), std::string::npos);
    EXPECT_TRUE(controller->enableMenus());
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_TRUE(stages.empty());
}

} // namespace
