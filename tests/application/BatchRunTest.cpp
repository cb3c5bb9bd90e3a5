// Batch processing through the application controller, headless, as a user starts it from the
// File menu: the open panel answered with a folder of three bracketed sets, every output switched
// on, and the outputs then checked by tools that share no code with the program (tiffinfo,
// exiftool, ImageMagick's identify, Python's plistlib). Also the abort at three moments of a
// batch, the launch's refusals, and the names outputs get.
#include "app/classes/application/AppController.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/application/BatchGrouping.h"
#include "app/classes/application/BatchLaunch.h"
#include "app/classes/application/BatchOptions.h"
#include "app/classes/application/BatchOutputs.h"
#include "app/classes/application/BatchPanels.h"
#include "app/classes/application/ProgressIndicator.h"
#include "app/classes/application/base/StringFormat.h"
#include "app/classes/view/LogView.h"
#include "app/classes/view/MainInterface.h"
#include "BatchTestSupport.h"
#include "ControllerTestSupport.h"
#include "PhotoTestSupport.h"
#include "RecordingWorkspace.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Task.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace tonkara;
using batchtest::at;
using platform::localizedStringForKey;
namespace fs = std::filesystem;

namespace {

// A tool that does not succeed fails the test with its error output, but the call still returns
// what was printed, so the caller's own checks run on that text, possibly empty.
std::string run(const std::string& program, const std::vector<std::string>& args) {
    const platform::TaskResult r = platform::runTask(program, args);
    EXPECT_TRUE(r.succeeded()) << program << ": " << r.standardError << r.error;
    return r.standardOutput;
}
// Gives one line such as "JPEG 1040 1030". Callers either read it word by word through a stream or
// compare it whole, so the format string must stay in this order and without a line end.
std::string identify(const std::string& path) { return run("/usr/bin/identify", {"-format", "%m %w %h", path}); }
// Three -s options make exiftool print the bare value without the tag's name. The line end is then
// stripped so that the result can be compared with a literal such as "1/100".
std::string exif(const std::string& tag, const std::string& path) {
    std::string out = run("/usr/bin/perl", {"/usr/bin/exiftool", "-s", "-s", "-s", "-" + tag, path});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}
// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a comparison with known content fails instead of throwing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The members are public because the abort test's lambdas reach them through a BatchRun_&, which
// protected access from the derived test class would not allow.
class BatchRun_ : public ::testing::Test {
public:
    // The order matters: the time zone is set before capture times are read, and the fresh
    // preferences are in place before the interface and controller exist, so nothing stored by
    // another test reaches them. Work files left by an earlier run are removed last, before a
    // batch starts.
    void SetUp() override {
        batchtest::fixTimeZone();
        controllertest::useFreshDefaults("batch");
        controllertest::newsAlreadySeen();
        interface = std::make_unique<MainInterface>("Tonkara-HDR");
        controller = controllertest::connectedController(*interface);
        ASSERT_TRUE(controllertest::launch(*controller, *interface));
        fs::remove_all(tmpDirectory());
    }
    // The controller goes first because it was connected to the interface by reference. Both are
    // gone before the preferences are switched away from the test's own file.
    void TearDown() override {
        controller.reset();
        interface.reset();
        platform::UserDefaults::standard().useFile({});
    }

    // Three sets of three shots, a minute apart: IMG_0001-3, day.1-3 (dots in the stems) and
    // IMG_0007-9, darkest first in each as 1/400, 1/100 and 1/25 s.
    void writeThreeSets() {
        std::vector<batchtest::Shot> shots;
        // In capture order the middle exposure comes first, so name order and exposure order
        // differ: sorted from the darkest, the first set runs IMG_0002, IMG_0001, IMG_0003, while
        // its outputs are still named IMG_0001-IMG_0003.
        const char* exposures[] = {"1/100", "1/400", "1/25"};
        for (int i = 0; i < 3; ++i) shots.push_back({"IMG_000" + std::to_string(i + 1) + ".jpg", at(i), exposures[i]});
        // By name these sort after both IMG groups (capitals come first), though they were shot
        // between them. The cuts are the same either way: in time order there are pauses of nearly
        // a minute, and in name order the clock runs backwards from 122 s to 60 s, which also ends
        // a set.
        for (int i = 0; i < 3; ++i) shots.push_back({"day." + std::to_string(i + 1) + ".jpg", at(60 + i), exposures[i]});
        for (int i = 0; i < 3; ++i) shots.push_back({"IMG_000" + std::to_string(i + 7) + ".jpg", at(120 + i), exposures[i]});
        batchtest::writeShots(photos.path(), shots);
    }
    // Fires File > Batch Processing… with the open panel answered by `chosen`.
    void launchOver(const std::vector<std::string>& chosen) {
        // The answer has to be queued before the action fires, since the action is what asks for
        // the panel.
        presenter.answerFilePanel(1, chosen);
        auto item = controller->menuItem("batchProcessingMenuItem");
        // A fatal assertion leaves just this helper, not the test that called it. With the menu
        // item absent, the caller goes on and fails at its own wait.
        ASSERT_TRUE(item && item->action());
        item->action()(item.get());
    }
    // Answers whether the condition was met within the limit. The long default leaves room for
    // aligning and merging three sets; shorter limits are passed where no such work is awaited.
    bool pumpUntil(const std::function<bool()>& done, int seconds = 240) {
        return controllertest::pumpUntil(done, std::chrono::seconds(seconds));
    }
    BatchLaunch& batch() { return controller->batch(); }
    BatchProgressPanel& panel() { return batch().progressPanel(); }
    // The test for a run is needed because isRunning() is also false before a batch has begun;
    // without it a wait on this would end at once.
    bool ended() { return batch().run() && !batch().isRunning(); }
    std::string logText() { return panel().log()->string(); }

    // The presenter and the workspace are built with the fixture, before SetUp launches the
    // controller, and being declared first they are destroyed after it.
    platform::ui::ScriptedPresenter presenter;
    controllertest::RecordingWorkspace workspace;
    std::unique_ptr<MainInterface> interface;
    std::unique_ptr<AppController> controller;
    phototest::Folder photos;
};

TEST_F(BatchRun_, AFolderOfThreeSetsGivesEveryOutputOfEachSet) {
    writeThreeSets();
    // An output of an earlier batch stays: the new TIFF takes the next free name.
    std::ofstream(photos.file("IMG_0001-IMG_0003.tif")) << "an earlier batch";
    // The options reach the batch through the stored preferences, so they must be saved before the
    // menu item is fired.
    BatchOptions options;
    options.buildProject = options.buildTiff = options.buildJpeg = options.buildPng = options.buildPreview = true;
    options.tiffResolution = 1;
    options.tiffCompression = 1;
    options.jpegCompression = 0.8f;
    options.save();

    // The capture must begin before the launch, because the timing lines looked for at the end are
    // logged while the sets are processed.
    platform::LogCapture systemLog;
    launchOver({photos.path()});
    // Firing the menu item does not have to start the batch before it returns, so the start is
    // awaited. The checks that follow describe the running state and must come before the wait for
    // the end, after which the menus are on again and the button reads Close.
    ASSERT_TRUE(pumpUntil([&] { return batch().isRunning(); }, 30));
    EXPECT_FALSE(controller->enableMenus()) << "the menus stay off while a batch runs";
    EXPECT_TRUE(panel().isShown());
    EXPECT_EQ(panel().button()->title(), localizedStringForKey("Abort"));
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    EXPECT_TRUE(controller->enableMenus());
    EXPECT_EQ(panel().button()->title(), localizedStringForKey("Close"));
    EXPECT_EQ(panel().setsIndicator()->doubleValue(), 3);
    EXPECT_EQ(panel().setsIndicator()->maxValue(), 3);
    const std::string log = logText();
    for (const char* name : {"IMG_0001-IMG_0003", "day.1-day.3", "IMG_0007-IMG_0009"})
        EXPECT_NE(log.find(localizedFormat("BatchFileName", {std::string(name), 3})), std::string::npos) << name;
    EXPECT_NE(log.find(localizedStringForKey("Finished") + " ("), std::string::npos);
    EXPECT_EQ(log.find("was not written"), std::string::npos) << log;
    EXPECT_EQ(batch().run()->progress().setsDone, 3);
    for (const char* line : {"Load images: ", "Auto align execution: ", "HDR execution: "})
        EXPECT_TRUE(systemLog.contains(line)) << line;

    const std::string f = photos.path() + "/";
    EXPECT_EQ(readFile(f + "IMG_0001-IMG_0003.tif"), "an earlier batch");
    for (const std::string g : {"IMG_0001-IMG_0003", "day.1-day.3", "IMG_0007-IMG_0009"}) {
        SCOPED_TRACE(g);
        // The seeded file takes just the name ending in .tif, so this set's TIFF moves on to -01
        // while its JPEG, PNG, preview and project keep the plain name.
        const std::string tif = f + g + (g == "IMG_0001-IMG_0003" ? "-01.tif" : ".tif");
        ASSERT_TRUE(fs::exists(tif));
        // These lines show that the stored choices were applied: tiffResolution 1 gives 16 bits a
        // sample and tiffCompression 1 gives LZW.
        const std::string info = run("/usr/bin/tiffinfo", {tif});
        EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
        EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
        EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
        // Every picture is the merged one cropped to the same rectangle, with the metadata of the
        // merge's reference (the middle exposure).
        const std::string jpg = f + g + ".jpg", png = f + g + ".png", preview = f + g + "-Preview.jpg";
        std::istringstream size(identify(tif));
        std::string format;
        int width = 0, height = 0;
        size >> format >> width >> height;
        // The exact crop depends on the alignment, so the TIFF has a lower bound alone. Its
        // measured size then becomes the one the JPEG and PNG must match.
        EXPECT_GT(width, 900);
        EXPECT_GT(height, 900);
        const std::string dims = " " + std::to_string(width) + " " + std::to_string(height);
        EXPECT_EQ(identify(jpg), "JPEG" + dims);
        EXPECT_EQ(identify(png), "PNG" + dims);
        for (const std::string& out : {tif, jpg, png}) EXPECT_EQ(exif("ExposureTime", out), "1/100") << out;
        // The sheet: the picture fitted into 1016 over a row of three thumbnails, 4-point margins.
        std::istringstream sheet(identify(preview));
        int sw = 0, sh = 0;
        sheet >> format >> sw >> sh;
        EXPECT_EQ(format, "JPEG");
        // Margins of 4 on the left and right add 8 to the picture's 1016, which makes 1024. The
        // height varies with the crop and so is held to a minimum.
        EXPECT_EQ(sw, 1016 + 8);
        EXPECT_GT(sh, 1006 + 12);

        const std::string bundle = f + g + ".tnkraprj";
        ASSERT_TRUE(fs::is_directory(bundle));
        // Python reads the property lists independently of the program. A failed assert ends the
        // script with an error, which run() reports along with the traceback, and the "ok" line is
        // then missing too.
        const std::string script =
            "import plistlib, sys\n"
            "b = sys.argv[1]\n"
            "a = plistlib.load(open(b + '/adjustment.plist', 'rb'))\n"
            "keys = ['min', 'max', 'saturation', 'exposure', 'contrast', 'darkLightTone', 'lowLightTone',\n"
            "        'mediumLightTone', 'highLightTone', 'version']\n"
            "missing = [k for k in keys if k not in a]\n"
            "assert not missing, missing\n"
            "assert a['max'] > a['min'], a\n"
            "for n in ('01', '02', '03'):\n"
            "    i = plistlib.load(open(b + '/' + n + '/info.plist', 'rb'))\n"
            "    assert 'XOffset' in i and 'YOffset' in i, (n, sorted(i))\n"
            "print('ok')\n";
        EXPECT_EQ(run("/usr/bin/python3", {"-c", script, bundle}), "ok\n");
        EXPECT_EQ(identify(bundle + "/QuickLook/Preview.jpg").substr(0, 4), "JPEG");
        std::istringstream thumb(identify(bundle + "/QuickLook/Thumbnail.jpg"));
        int tw = 0, th = 0;
        thumb >> format >> tw >> th;
        // The longer side is fixed at 256 whichever way the crop lies; the shorter one follows its
        // proportions.
        EXPECT_EQ(std::max(tw, th), 256);
    }
    EXPECT_FALSE(fs::exists(f + "day-Preview.jpg")) << "a stem's dot is no extension";

    // Close: the work files go, the document is reset, the welcome view is back.
    EXPECT_TRUE(fs::exists(WorkFolder::batch()));
    panel().button()->performClick();
    EXPECT_FALSE(panel().isShown());
    EXPECT_FALSE(fs::exists(WorkFolder::batch()));
    EXPECT_FALSE(fs::exists(WorkFolder::stack()));
    // The button still knows the output folder after the panel has been closed. Comparing with a
    // list of one also shows that the batch itself opened no folder.
    panel().openOutputFolderButton()->performClick();
    EXPECT_EQ(workspace.opened, std::vector<std::string>{photos.path()});
}

// Each case launches a batch over the same photographs, polls until its moment has come, presses
// Abort and then checks which outputs exist, that the work files are gone, and that the
// application is usable again.
TEST_F(BatchRun_, AnAbortEndsTheBatchWhereverItIsAndLeavesNoWorkFiles) {
    writeThreeSets();
    struct Case {
        const char* what;
        // Whether the batch has reached the moment to abort at.
        std::function<bool(BatchRun_&, platform::LogCapture&)> moment;
        int jpegsBefore;   // sets whose JPEG is written
        // The pause between steps keeps a moment open long enough for the polling to see it. The
        // last case takes 3.0, so that the abort lands after the alignment is logged and before
        // the merge gets going.
        double stepDelay = 0.5;
    };
    const std::vector<Case> cases = {
        {"while the second set is cut",
         [](BatchRun_& t, platform::LogCapture&) { return t.batch().run() && t.batch().run()->progress().setsDone == 1; }, 1},
        {"during the first set's merge",
         [](BatchRun_& t, platform::LogCapture&) {
             // The run is tested first because polling begins before there need be one. The step
             // is compared in its localized form, which is how the progress holds it.
             return t.batch().run() && t.batch().run()->progress().step == localizedStringForKey("BuildingHDR");
         },
         0},
        {"between the alignment and the merge",
         [](BatchRun_&, platform::LogCapture& log) { return log.contains("Auto align execution"); }, 0, 3.0},
    };
    BatchOptions options;
    options.buildJpeg = true;
    options.save();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Output names join the first and last stem with a hyphen and the photographs' names have
        // none, so this clears the previous case's outputs and leaves the photographs.
        for (const auto& e : fs::directory_iterator(photos.path()))
            if (e.path().filename().string().find('-') != std::string::npos) fs::remove(e.path());
        batch().setStepDelay(c.stepDelay);
        // A new capture for each case keeps the alignment line of an earlier batch from meeting
        // the last case's condition at once.
        platform::LogCapture log;
        launchOver({photos.path()});
        ASSERT_TRUE(pumpUntil([&] { return c.moment(*this, log); }));
        // The same button closes the panel once a batch has ended, so the press below is an abort
        // just as long as the batch is still running.
        ASSERT_TRUE(batch().isRunning());
        panel().button()->performClick();
        EXPECT_EQ(panel().title(), localizedStringForKey("AbortingBatchProcessing"));
        panel().button()->performClick();   // nothing more while the abort is under way
        ASSERT_TRUE(pumpUntil([&] { return ended(); }, 60));
        EXPECT_TRUE(batch().run()->isCancelled());
        EXPECT_TRUE(controller->enableMenus());
        // Unlike a batch that runs to its end, an aborted one hides its panel and removes its work
        // files without waiting for Close.
        EXPECT_FALSE(panel().isShown());
        EXPECT_FALSE(fs::exists(WorkFolder::batch()));
        EXPECT_FALSE(fs::exists(WorkFolder::stack()));
        // A set finished before the abort keeps its output: with one set done the first JPEG
        // stays, and in the other two cases there is none.
        EXPECT_EQ(fs::exists(photos.file("IMG_0001-IMG_0003.jpg")), c.jpegsBefore >= 1);
        EXPECT_FALSE(fs::exists(photos.file("day.1-day.3.jpg")));
        EXPECT_FALSE(fs::exists(photos.file("IMG_0007-IMG_0009.jpg")));
        EXPECT_NE(logText().find(localizedStringForKey("BatchAborted")), std::string::npos);
        // Nothing of the stopped batch arrives later.
        controllertest::pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
        // The checks are repeated after 1.5 seconds of event handling, in which a late result of
        // the stopped work would have shown itself.
        EXPECT_FALSE(fs::exists(WorkFolder::batch()));
        EXPECT_FALSE(fs::exists(photos.file("day.1-day.3.jpg")));
    }
}

TEST_F(BatchRun_, TheLaunchRefusesWhatCannotRun) {
    // With no output switched on, confirming is refused and the panel comes back.
    presenter.answerFilePanel(1, {photos.path()});
    // The answers are taken in the order queued: the first panel is confirmed, the alert about
    // missing outputs is dismissed, and the panel that comes back is cancelled, which ends the
    // launch and gives the menus back.
    presenter.answerFilePanel(0);
    presenter.answerAlert(1);
    auto item = controller->menuItem("batchProcessingMenuItem");
    item->action()(item.get());
    ASSERT_TRUE(pumpUntil([&] { return presenter.filePanels().size() == 2; }, 10));
    ASSERT_EQ(presenter.alerts().size(), 1u);
    EXPECT_EQ(presenter.alerts()[0].message, localizedStringForKey("NoBatchBuildModeSelected"));
    EXPECT_TRUE(presenter.filePanels()[0].accessoryView);
    EXPECT_EQ(presenter.filePanels()[0].prompt, localizedStringForKey("Launch"));
    EXPECT_TRUE(presenter.filePanels()[0].canChooseDirectories && presenter.filePanels()[0].allowsMultipleSelection);
    ASSERT_TRUE(pumpUntil([&] { return controller->enableMenus(); }, 10));

    // Sets of one photograph only: nothing to process.
    batchtest::writeShots(photos.path(), {{"a.jpg", at(0)}, {"b.jpg", at(100)}});
    BatchOptions options;
    options.buildPng = true;
    options.save();
    // The two shots lie 100 s apart, far beyond the default delay of 3 s, so each forms a group of
    // its own and none is left to merge.
    launchOver({photos.file("a.jpg"), photos.file("b.jpg")});
    ASSERT_TRUE(pumpUntil([&] { return logText().find(localizedStringForKey("BatchNothingToProcess")) != std::string::npos; }, 10));
    EXPECT_EQ(panel().stepTitle(), localizedStringForKey("Finished"));
    EXPECT_EQ(panel().button()->title(), localizedStringForKey("Close"));
    EXPECT_TRUE(controller->enableMenus());
    panel().button()->performClick();
    EXPECT_FALSE(panel().isShown());

    // An output folder that cannot be written (here: one that has gone since it was stored): the
    // warning, then a folder panel whose choice is the one tested and written to.
    batchtest::writeShots(photos.path(), {{"c.jpg", at(101)}});
    // This folder is never created, which is what makes it unwritable here; the one below it
    // exists.
    const std::string gone = photos.file("gone");
    const std::string other = photos.file("other");
    fs::create_directories(other);
    options.outputDirectory = 1;
    options.save();
    BatchFolders::setSavingDirectory(gone);
    // Four answers in order: the photographs, the output folder that is missing, the warning, and
    // the folder chosen instead. The photographs at 100 s and 101 s now form one set, named b-c.
    presenter.answerFilePanel(1, {photos.file("b.jpg"), photos.file("c.jpg")});
    presenter.answerFilePanel(1, {gone});
    presenter.answerAlert(1);
    presenter.answerFilePanel(1, {other});
    auto again = controller->menuItem("batchProcessingMenuItem");
    again->action()(again.get());
    ASSERT_TRUE(pumpUntil([&] { return ended(); }, 60));
    const auto& alerts = presenter.alerts();
    ASSERT_FALSE(alerts.empty());
    // The warning names the folder by its last path component, not by its full path.
    EXPECT_EQ(alerts.back().message, localizedFormat("SandboxingWarning", {std::string("gone")}));
    const auto& panels = presenter.filePanels();
    ASSERT_GE(panels.size(), 2u);
    EXPECT_EQ(panels[panels.size() - 2].directory, gone) << "the stored output folder is proposed";
    EXPECT_EQ(panels.back().directory, gone);
    EXPECT_TRUE(fs::exists(other + "/b-c.png"));
    EXPECT_FALSE(fs::exists(gone));
    // The replacement serves this batch alone: the stored folder stays as it was, and the missing
    // one is not created.
    EXPECT_EQ(BatchFolders::savingDirectory(), gone);
    // Searching backwards from position 0 can match just at the start of the name, so this is a
    // test for the prefix.
    for (const auto& e : fs::directory_iterator(other))
        EXPECT_EQ(e.path().filename().string().rfind(".tkratst", 0), std::string::npos) << "the write test leaves nothing";
}

// Drives a BatchRun directly, without controller or panels, with two outputs made to fail in
// different ways: the project through its callback, the JPEG through a work file whose parent is
// an ordinary file.
TEST(BatchRunAlone_, WriteFailuresAreLoggedCountTheSetAsFailedAndKeepTheOldOutput) {
    batchtest::fixTimeZone();
    phototest::Folder folder;
    batchtest::writeShots(folder.path(), {{"w1.jpg", at(0), "1/400"}, {"w2.jpg", at(1), "1/100"}});
    auto sets = BatchGrouping::launchSets(BatchGrouping::groupFiles(
        {folder.file("w1.jpg"), folder.file("w2.jpg")}, 3));
    ASSERT_EQ(sets.size(), 1u);
    std::ofstream(folder.file("w1-w2.jpg")) << "the old output";
    std::ofstream(folder.file("blocker")) << "a file where the work folder should be";

    BatchRun::Config config;
    config.sets = sets;
    config.options.autoAlign = false;
    // Overwriting must be on for the last check to mean anything: the JPEG then claims w1-w2.jpg
    // itself. Otherwise it would aim at w1-w2-01.jpg and the old file would survive in any case.
    config.options.buildJpeg = config.options.buildProject = config.options.overwrite = true;
    config.outputFolder = folder.path();
    config.photographsFolder = folder.file("work/tmp_tnkara");
    config.mergedFolder = folder.file("work/stack");
    config.exportWorkFile = folder.file("blocker/tonkaraexport");   // cannot be made
    // Stands in for the project writer: false reports the failure, and the text left in the error
    // is what the log must quote.
    config.project = [](const std::string&, const BatchMergedSet& set, std::string* error) {
        EXPECT_TRUE(set.merged);
        *error = "the disk is full";
        return false;
    };
    config.stageDelay = std::chrono::milliseconds(0);
    std::vector<std::string> lines;
    // Stays empty until the run reports its end, which is what the wait below tests. The listener
    // holds references to this and to the lines, so both are declared before the run and outlive
    // it.
    std::optional<BatchRun::Summary> summary;
    BatchRun::Listener listener;
    listener.log = [&](const std::string& line) { lines.push_back(line); };
    listener.ended = [&](const BatchRun::Summary& s) { summary = s; };
    auto run = BatchRun::make(std::move(config), std::move(listener));
    run->start();
    ASSERT_TRUE(controllertest::pumpUntil([&] { return summary.has_value(); }, std::chrono::seconds(120)));
    EXPECT_FALSE(summary->aborted);
    // Failures are counted by set here and by output below: the project and the JPEG both fail,
    // yet this is one failed set with two entries.
    EXPECT_EQ(summary->failedSets, 1);
    ASSERT_EQ(summary->sets.size(), 1u);
    EXPECT_EQ(summary->sets[0].failures.size(), 2u);
    EXPECT_TRUE(summary->sets[0].written.empty());
    auto logged = [&](const std::string& fragment) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
    };
    EXPECT_TRUE(logged(localizedFormat("BatchOutputFailed", {std::string("w1-w2.tnkraprj"), std::string("the disk is full")})));
    EXPECT_TRUE(logged("w1-w2.jpg"));
    EXPECT_EQ(readFile(folder.file("w1-w2.jpg")), "the old output");
    // Clearing up is a separate call after the end, as the controller's Close button shows for a
    // full batch.
    run->removeWorkFiles();
    EXPECT_FALSE(fs::exists(folder.file("work/tmp_tnkara")));
}

TEST(BatchOutputNames_, AnOutputNeverTakesTheNameOfAPhotographOrOfAnEarlierOutput) {
    phototest::Folder folder;
    const std::string f = folder.path() + "/";
    std::ofstream(f + "old.tif") << "x";
    std::ofstream(f + "k-m.jpg") << "a photograph";
    struct Case {
        bool overwrite;
        std::string proposed, expected;
    };
    for (const bool overwrite : {false, true}) {
        // A fresh object for each mode starts with no claimed names. The photographs in the second
        // argument stay protected even when overwriting is on.
        BatchOutputNames names(overwrite, {f + "k-m.jpg", f + "k.jpg"});
        // The order of the cases counts, since claims add up. Without overwriting, old.tif is on
        // disk and gives -01; asked again it gives -02, although -01 was claimed and never
        // written. The number goes before the last extension, so the earlier dots in a.b-c.d stay
        // in the stem.
        const std::vector<Case> cases = {
            {overwrite, f + "old.tif", overwrite ? f + "old.tif" : f + "old-01.tif"},
            {overwrite, f + "old.tif", overwrite ? f + "old-01.tif" : f + "old-02.tif"},  // used in this run
            {overwrite, f + "k-m.jpg", f + "k-m-01.jpg"},                                   // a photograph
            {overwrite, f + "new.png", f + "new.png"},
            {overwrite, f + "a.b-c.d.tnkraprj", f + "a.b-c.d.tnkraprj"},
            {overwrite, f + "a.b-c.d.tnkraprj", f + "a.b-c.d-01.tnkraprj"},
        };
        for (const Case& c : cases) EXPECT_EQ(names.claim(c.proposed), c.expected) << overwrite << " " << c.proposed;
    }
    // Numbers are padded to two digits and simply grow beyond 99.
    EXPECT_EQ(BatchOutputNames::numbered("/x/y.tif", 7), "/x/y-07.tif");
    EXPECT_EQ(BatchOutputNames::numbered("/x/y.tif", 123), "/x/y-123.tif");
}

TEST(BatchOptions_, MissingPreferencesTakeTheirDefaultsAndStoredOnesComeBack) {
    controllertest::useFreshDefaults("batch-options");
    BatchOptions none = BatchOptions::load();
    EXPECT_TRUE(none.autoAlign && none.autoStretchHistogram);
    EXPECT_EQ(none.maxShutterReleaseDelay, 3);
    EXPECT_FALSE(none.anyOutput());
    // The stored resolution is a choice, not a bit count: the default reads as 8 bits, and 1,
    // stored further down, reads as 16.
    EXPECT_EQ(none.tiffBits(), 8);
    EXPECT_FLOAT_EQ(none.jpegCompression, 0.9f);
    // One key stored: the others keep their defaults, not off or 0.
    platform::setUserDefaultsValueForKey(platform::Value(false), "BatchAutoAlign");
    BatchOptions one = BatchOptions::load();
    EXPECT_FALSE(one.autoAlign);
    EXPECT_TRUE(one.autoStretchHistogram);
    EXPECT_EQ(one.maxShutterReleaseDelay, 3);
    EXPECT_FLOAT_EQ(one.jpegCompression, 0.9f);
    BatchOptions all;
    all.tiffCompression = 2;
    all.tiffResolution = 1;
    all.maxShutterReleaseDelay = 7;
    all.buildPreview = all.overwrite = true;
    all.outputDirectory = 1;
    all.jpegCompression = 0.25f;
    all.save();
    const BatchOptions back = BatchOptions::load();
    EXPECT_EQ(back.tiffCompression, 2);
    EXPECT_EQ(back.tiffBits(), 16);
    EXPECT_EQ(back.maxShutterReleaseDelay, 7);
    EXPECT_TRUE(back.buildPreview && back.overwrite);
    EXPECT_EQ(back.outputDirectory, 1);
    EXPECT_FLOAT_EQ(back.jpegCompression, 0.25f);
    // The options view shows them and gives them back.
    BatchOptionsView view;
    // Passing the options through the view checks both directions of its controls, including that
    // an output left off stays off. The quality may pick up a rounding error there, hence the
    // tolerance.
    view.show(back);
    const BatchOptions shown = view.options();
    EXPECT_EQ(shown.tiffCompression, 2);
    EXPECT_EQ(shown.maxShutterReleaseDelay, 7);
    EXPECT_TRUE(shown.buildPreview && !shown.buildTiff);
    EXPECT_NEAR(shown.jpegCompression, 0.25f, 1e-6);
    // There is no fixture to do this here, so the test gives up its own preferences file itself.
    platform::UserDefaults::standard().useFile({});
}

// Leading units that are zero are left out, but the units after the first one stay, as in "02m
// 00s". 3725 is 3600 + 2 × 60 + 5, and a fraction is cut off, not rounded: 5.7 gives 05s.
TEST(BatchElapsed_, TimesAreWrittenInHoursMinutesAndSeconds) {
    EXPECT_EQ(BatchRun::elapsedText(3725), "01h 02m 05s");
    EXPECT_EQ(BatchRun::elapsedText(3600), "01h 00m 00s");
    EXPECT_EQ(BatchRun::elapsedText(65), "01m 05s");
    EXPECT_EQ(BatchRun::elapsedText(120), "02m 00s");
    EXPECT_EQ(BatchRun::elapsedText(5.7), "05s");
}

} // namespace
