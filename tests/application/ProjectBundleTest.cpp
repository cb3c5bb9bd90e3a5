// Project bundles through the real window and controller: photographs merged, toned and brushed,
// saved through the save panel, the program ended and started again on the bundle, and the picture
// compared; saves that cannot be written fail with an alert and lose nothing; the trash; and
// bundles of older layouts opened from the window going through their upgrades. The bundle is
// read back by an independent reader (Python's plistlib).
#include "app/classes/application/AppController.h"
#include "app/classes/application/AppControllerTestProbe.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/application/ProjectBundle.h"
#include "ControllerTestSupport.h"
#include "PhotoTestSupport.h"
#include "app/classes/brushes/BrushCurveLayer.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/brushes/ui/BrushExposureBlendingController.h"
#include "app/classes/brushes/ui/BrushQuantityController.h"
#include "app/classes/brushes/ui/WorkflowController.h"
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowContainerView.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/view/DarkDoubleClickSlider.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/view/StackView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Task.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/ImageSource.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace tonkara;
using phototest::exposureTags;
using phototest::writePhoto;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// Drives a launched window and controller against folders on disk and then checks what reached the
// disk. The fixture writes three photographs once for the suite, while every fixture test gets
// fresh defaults, a started program and a folder of its own for bundles. A test usually merges the
// photographs, changes the picture, saves, and inspects the bundle through plistlib, the file
// system and the controller's state; stop() followed by start() stands for quitting and reopening.
// Answers to alerts and panels have to be queued in the presenter before the call that asks for
// them. Merges end on the main loop, so a test pumps it before it touches the merged picture.
std::string version() { return platform::Bundle::main().infoString("CFBundleShortVersionString"); }

// The bundle as Python's plistlib reads it, one fact a line.
std::string readWithPython(const std::string& bundle) {
    // The tests search this output for whole lines, so a changed format here needs the same change
    // in their expectations. A brush without a stored size prints "-" twice, and the folder lines
    // come in sorted order, as in "folder 01 Lake1.jpg 9". Both QuickLook files and both property
    // lists must exist, otherwise Python stops with an exception.
    const char* script = R"(
import plistlib, sys, os
b = sys.argv[1]
with open(os.path.join(b, "adjustment.plist"), "rb") as f: a = plistlib.load(f)
print("version", a["version"])
print("exposure %.3f" % a["exposure"])
print("min", a["min"], "max", a["max"])
with open(os.path.join(b, "brushes.plist"), "rb") as f: brushes = plistlib.load(f)
for e in brushes:
    layer = e.get("BrushLayer", {})
    print("brush", e["ClassName"], layer.get("Width", "-"), layer.get("Height", "-"), "mask" if "Mask" in layer else "nomask")
for n in sorted(os.listdir(b)):
    p = os.path.join(b, n, "info.plist")
    if os.path.isfile(p):
        with open(p, "rb") as f: d = plistlib.load(f)
        print("folder", n, d["FileName"], len(d["Slices"]))
for n in ("Preview.jpg", "Thumbnail.jpg"):
    with open(os.path.join(b, "QuickLook", n), "rb") as f: print("jpeg", n, f.read(2) == b"\xff\xd8")
print("trash", os.path.exists(os.path.join(b, "trash")))
)";
    // The process id in the name keeps test processes that run side by side from overwriting or
    // removing each other's script.
    const std::string file = fs::temp_directory_path() / ("tonkara-read-bundle-" + std::to_string(::getpid()) + ".py");
    std::ofstream(file) << script;
    // The env program finds python3 on the PATH, and the bundle's path reaches the script as
    // sys.argv[1].
    const auto r = platform::runTask("/usr/bin/env", {"python3", file, bundle});
    fs::remove(file);
    // An exception in the script ends Python with a failure status, and its traceback becomes the
    // message. The test goes on with whatever was printed until then.
    EXPECT_TRUE(r.succeeded()) << r.standardError;
    return r.standardOutput;
}

// Copies the image bytes, so the result stays valid after the picture is rendered again. A null
// picture gives an empty vector, and two empty vectors compare equal, so a caller has to check
// that its reference is not empty.
std::vector<std::uint8_t> pixels(const std::shared_ptr<platform::BitmapImageRep>& rep) {
    if (!rep) return {};
    return {rep->bitmapData(), rep->bitmapData() + rep->bytesPerPlane()};
}

// Holds the running program and the steps the tests share. The helpers lean on an order:
// photographs must be merged before a brush can be added, because addBrush() uses the merged
// picture's size and layers.
class ProjectBundles : public ::testing::Test {
protected:
    // Runs once, since writing the photographs starts the metadata tool for each. At f/8 and ISO
    // 100 the times 1/1000, 1/250 and 1/60 lie about two stops apart, and the brightness levels
    // 40, 120 and 200 rise with them, so the three form a plausible bracket.
    static void SetUpTestSuite() {
        photos = new phototest::Folder;
        paths = {writePhoto(photos->file("Lake1.jpg"), 600, 520, exposureTags("1/1000", "8", "100", "2024:05:06 07:08:09"), 40),
                 writePhoto(photos->file("Lake2.jpg"), 600, 520, exposureTags("1/250", "8", "100", "2024:05:06 07:08:10"), 120),
                 writePhoto(photos->file("Lake3.jpg"), 600, 520, exposureTags("1/60", "8", "100", "2024:05:06 07:08:11"), 200)};
    }
    // Deleting the Folder object removes its directory from the disk, and the photographs with it.
    static void TearDownTestSuite() {
        delete photos;
        photos = nullptr;
    }
    // The defaults are replaced and the news marked as seen before start(), so that the launch
    // already meets them.
    void SetUp() override {
        controllertest::useFreshDefaults("bundles");
        controllertest::newsAlreadySeen();
        start();
        places = std::make_unique<phototest::Folder>();
    }
    // The program ends before its bundles' folder is removed, and the defaults are let go of last,
    // when no controller is left to use them.
    void TearDown() override {
        stop();
        places.reset();
        platform::UserDefaults::standard().useFile({});
    }

    // The program starts, or ends (its temporary folder goes with it).
    void start() {
        // The window is made first because the controller is connected to it.
        interface = std::make_unique<MainInterface>("Tonkara-HDR");
        controller = controllertest::connectedController(*interface);
        ASSERT_TRUE(controllertest::launch(*controller, *interface));
    }
    void stop() {
        // The check for null lets a test stop the program itself and TearDown() call this again.
        // The controller goes before the window it is connected to.
        if (controller) controller->terminate();
        controller.reset();
        interface.reset();
    }

    // Both conditions matter: a merged picture from before can still be there while a new
    // operation runs, and the menus stay disabled until that operation ends.
    bool merged() { return controller->stackSlicer() && controller->enableMenus(); }
    // The operation must already have disabled the menus when this is called; otherwise an earlier
    // picture satisfies merged() at once. A timeout after 120 seconds leaves this helper with a
    // fatal failure but does not by itself end the calling test.
    void awaitMerge() {
        ASSERT_TRUE(controllertest::pumpUntil([&] { return merged(); }, std::chrono::seconds(120)));
    }
    // The photographs opened as the file manager gives them, without alignment, and merged.
    void openPhotographs() {
        // Queued before the files are opened, because the question comes up during the opening.
        presenter.answerAlert(0);
        controller->applicationOpenFiles(paths);
        awaitMerge();
    }

    // A brush of `kind` added over the merged picture, as the brush menu adds one.
    std::shared_ptr<BrushRetouchController> addBrush(const std::string& kind, bool sized) {
        // The layer is made by the brush, attached to the merged picture, and then handed back to
        // the brush, so that both work on the same object. The returned pointer shares ownership,
        // which keeps the brush usable after the program has been stopped.
        auto brush = BrushRetouchController::controllerForClassName(kind);
        auto layer = brush->newBrushLayer();
        // A blending brush is not given a size here whatever `sized` says; the save test still
        // reads 600 x 520 for its layer.
        if (sized && !dynamic_cast<BrushExposureBlendingController*>(brush.get()))
            layer->setLayerSize(controller->stackSlicer()->imageSize());
        controller->stackSlicer()->addBrushLayer(layer);
        brush->setBrushLayer(layer);
        brush->setUndoManager(controller->undoManager());
        // The photographs are handed over before the block is added, since a blending brush picks
        // the one it paints with from this list.
        if (auto* blending = dynamic_cast<BrushExposureBlendingController*>(brush.get()))
            blending->setStackObjectList(controller->stackObjectList());
        controller->workflowController()->addBlockForBrushController(brush, true);
        return brush;
    }
    // Paints one stroke of two points: {150, 150} leads to {230, 180}, and {400, 300} to {480,
    // 330}, both inside the 600 x 520 picture. Points belong between the start and the end of a
    // shape. Painting goes straight to the layer, without pointer events.
    static void paint(BrushLayer& layer, platform::Point at) {
        layer.startShapeWithInnerPenSize(60, 120, 1);
        layer.addPoint(at, 1);
        layer.addPoint({at.x + 80, at.y + 30}, 1);
        layer.endShape();
        layer.cleanCache();
    }
    // Sets the slider and then calls its handler, so the amount takes the same way through the
    // brush's controller as a user's change. A brush that is not a BrushQuantityController makes
    // the cast throw std::bad_cast.
    static void setAmount(BrushRetouchController& brush, double amount) {
        auto& quantity = dynamic_cast<BrushQuantityController&>(brush);
        quantity.quantitySlider()->setDoubleValue(amount);
        quantity.quantitySliderChanged(quantity.quantitySlider());
    }

    // Saves the untitled project through the save panel at `place`.
    bool saveAs(const std::string& place) {
        // An answer of 1 confirms the panel and 0 cancels it. The place is given without an
        // extension: "Lake" is saved as "Lake.tnkrahdrprj".
        presenter.answerFilePanel(1, {place});
        return controller->saveProject();
    }
    // The untitled project merged, toned, brushed and saved as "Lake.tnkrahdrprj".
    std::string savedProject() {
        // The exposure of 1.25 is the one setting changed after the merge, and tests that save
        // again use other values to tell the saves apart. The returned path includes the extension
        // that the save adds to the chosen place.
        openPhotographs();
        controller->setHdrSettings(Value{{"exposure", 1.25}});
        const std::string bundle = places->file("Lake.tnkrahdrprj");
        EXPECT_TRUE(saveAs(places->file("Lake")));
        return bundle;
    }

    // An alert whose title is the localised format `titleKey` filled in, shown since `from`.
    bool alerted(const std::string& titleKey, std::size_t from) const {
        // The format is cut at its first "%@" and a title matches when it begins with the head and
        // ends with the tail, whatever was filled in between. A format "A %@ B" gives "A " and "
        // B", so "A Lake B" matches. Without a placeholder the head is the whole format and the
        // tail is empty.
        const std::string format = platform::localizedStringForKey(titleKey);
        const std::size_t hole = format.find("%@");
        const std::string head = format.substr(0, hole), tail = hole == std::string::npos ? "" : format.substr(hole + 2);
        // Starting at `from` leaves out alerts of earlier steps, as the presenter keeps them all
        // for the whole test.
        for (std::size_t i = from; i < presenter.alerts().size(); ++i) {
            const std::string& t = presenter.alerts()[i].title;
            // The length check keeps head and tail from sharing characters: with "ab" and "bc" the
            // title "abc" is too short to match, although it begins and ends correctly.
            if (t.size() >= head.size() + tail.size() && t.rfind(head, 0) == 0 &&
                t.compare(t.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        }
        return false;
    }

    // Static because the suite's set-up and tear-down run without a fixture object; the tests read
    // these and leave them unchanged.
    static inline phototest::Folder* photos = nullptr;
    static inline std::vector<std::string> paths;
    // Declared before the window and the controller, so it is destroyed after them. It also
    // outlives stop() and start(), which is why tests remember how many alerts or panels there
    // were and compare against that count.
    platform::ui::ScriptedPresenter presenter;
    std::unique_ptr<MainInterface> interface;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<phototest::Folder> places;
};

// The picture rendered before the save is the reference for the whole test: it is compared again
// after the save, when the blending brush reads from the bundle, and after the restart, when
// everything comes from the files.
TEST_F(ProjectBundles, SavedQuitAndReopenedShowsTheSamePictureWithItsBrushes) {
    openPhotographs();
    controller->setHdrSettings(Value{{"exposure", 1.25}});
    auto exposure = addBrush("BrushExposureController", true);
    setAmount(*exposure, 0.8);
    paint(*exposure->brushLayer(), {150, 150});
    auto blending = addBrush("BrushExposureBlendingController", false);
    paint(*blending->brushLayer(), {400, 300});
    // Never painted and never given a size: saved without one.
    auto contrast = addBrush("BrushContrastController", false);
    // Sixteen bits a sample let the comparison catch small differences that eight bits would round
    // away.
    const auto before = pixels(controller->stackedImageWithBitsPerSample(16));
    ASSERT_FALSE(before.empty());
    // Remembered now, because after the save projectPath() names the bundle.
    const std::string untitled = controller->projectPath();

    const std::size_t panels = presenter.filePanels().size();
    ASSERT_TRUE(saveAs(places->file("Lake")));
    ASSERT_EQ(presenter.filePanels().size(), panels + 1);
    // The suggested name joins the names of the first and the last photograph.
    EXPECT_EQ(presenter.filePanels().back().nameFieldValue, "Lake1-Lake3");
    const std::string bundle = places->file("Lake.tnkrahdrprj");
    EXPECT_EQ(controller->projectPath(), bundle);
    EXPECT_FALSE(controller->projectNeedsToBeSaved());
    EXPECT_FALSE(fs::exists(untitled)) << "the untitled folder goes once the bundle is complete";
    // The blending brush reads its photograph from the bundle now, and the picture is unchanged.
    auto* blender = dynamic_cast<BrushExposureBlendingController*>(blending.get());
    ASSERT_TRUE(blender->imageSlicer());
    EXPECT_TRUE(pathIsInside(blender->imageSlicer()->slicesPath(), bundle)) << blender->imageSlicer()->slicesPath();
    for (const auto& object : blender->stackObjectList()) EXPECT_TRUE(pathIsInside(object->directory(), bundle));
    EXPECT_EQ(pixels(controller->stackedImageWithBitsPerSample(16)), before);

    const std::string read = readWithPython(bundle);
    // The line break closes the match, so a longer version beginning with the same digits would
    // not pass.
    EXPECT_NE(read.find("version " + version() + "\n"), std::string::npos) << read;
    EXPECT_NE(read.find("exposure 1.250\n"), std::string::npos) << read;
    EXPECT_NE(read.find("brush BrushExposureController 600 520 mask\n"), std::string::npos) << read;
    EXPECT_NE(read.find("brush BrushExposureBlendingController 600 520 mask\n"), std::string::npos) << read;
    EXPECT_NE(read.find("brush BrushContrastController - - nomask\n"), std::string::npos) << read;
    // The three lines are searched as one string, which also proves that they follow each other in
    // this order with no other folder between them.
    EXPECT_NE(read.find("folder 01 Lake1.jpg 9\nfolder 02 Lake2.jpg 9\nfolder 03 Lake3.jpg 9\n"), std::string::npos) << read;
    EXPECT_NE(read.find("jpeg Preview.jpg True\njpeg Thumbnail.jpg True\n"), std::string::npos) << read;
    EXPECT_NE(read.find("trash False"), std::string::npos) << read;
    // The preview: 600 x 520 is not enlarged; three thumbnails of (600 + 4 - 12) / 3 = 197 wide.
    // The sheet is 608 x (520 + 12 + 171.02) pixels, rounded up.
    const auto preview = platform::ImageSource::open(bundle + "/QuickLook/Preview.jpg");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->properties().pixelWidth, 608);
    EXPECT_EQ(preview->properties().pixelHeight, 704);
    const auto thumbnail = platform::ImageSource::open(bundle + "/QuickLook/Thumbnail.jpg");
    ASSERT_TRUE(thumbnail);
    // The thumbnail is the sheet scaled to a height of 256: 608 x 256 / 704 is 221.09, which gives
    // the width of 221 below.
    EXPECT_EQ(thumbnail->properties().pixelHeight, 256);
    EXPECT_EQ(thumbnail->properties().pixelWidth, 221);

    // The next merge (as after a photograph was removed) finds the brushes' photographs.
    controller->generateHDR();
    awaitMerge();
    ASSERT_TRUE(blender->imageSlicer());
    EXPECT_TRUE(pathIsInside(blender->imageSlicer()->slicesPath(), bundle));
    // The new merge must take over each of the three layers once, neither losing nor doubling one.
    EXPECT_EQ(controller->stackSlicer()->brushLayers().size(), 3u);

    // The program ends and starts again with the bundle.
    stop();
    start();
    controller->applicationOpenFiles({bundle});
    awaitMerge();
    // Waited for separately, because a finished merge does not yet say that the brushes have been
    // loaded.
    ASSERT_TRUE(controllertest::pumpUntil([&] { return controller->workflowController()->brushesCount() == 3; }));
    EXPECT_EQ(pixels(controller->stackedImageWithBitsPerSample(16)), before);
    const auto& brushes = controller->workflowController()->brushesControllers();
    EXPECT_EQ(brushes[0]->className(), "BrushExposureController");
    auto* reloadedBlender = dynamic_cast<BrushExposureBlendingController*>(brushes[1].get());
    ASSERT_TRUE(reloadedBlender && reloadedBlender->imageSlicer());
    // The old brush is still alive here: `blending` holds it although its program has ended, so
    // its choice of photograph can be compared with the reloaded one.
    EXPECT_EQ(reloadedBlender->selection(), blender->selection());
    // Layers must belong to the new program's merged picture; one tied to anything else would not
    // act on what is rendered.
    for (const auto& brush : brushes) EXPECT_EQ(brush->brushLayer()->mainLayer(), controller->stackSlicer().get());
    // The brush never painted comes back at the picture's size, so it can be painted.
    EXPECT_EQ(brushes[2]->brushLayer()->layerSize(), controller->stackSlicer()->imageSize());
    setAmount(*brushes[2], 0.4);
    paint(*brushes[2]->brushLayer(), {300, 100});
    EXPECT_NE(pixels(controller->stackedImageWithBitsPerSample(16)), before);
    EXPECT_FALSE(controller->projectNeedsToBeSaved());
}

// A project that already has a place is saved there without a question, and what lies in its trash
// is given up at that moment.
TEST_F(ProjectBundles, SaveInPlaceKeepsTheImageFoldersAndCommitsTheTrash) {
    const std::string bundle = savedProject();
    const auto folderTime = fs::last_write_time(bundle + "/01/info.plist");
    // An empty folder is enough, since the test looks for the disappearance of the trash itself.
    fs::create_directories(bundle + "/trash/04");
    controller->setHdrSettings(Value{{"exposure", 1.5}});
    presenter.answerFilePanel(0);  // no panel may be asked for
    const std::size_t panels = presenter.filePanels().size();
    ASSERT_TRUE(controller->saveProject());
    EXPECT_EQ(presenter.filePanels().size(), panels);
    EXPECT_NE(readWithPython(bundle).find("exposure 1.500\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(bundle + "/trash"));
    EXPECT_GE(fs::last_write_time(bundle + "/01/info.plist"), folderTime);
    EXPECT_TRUE(fs::exists(bundle + "/03/info.plist"));
}

TEST_F(ProjectBundles, AFailedSaveSaysSoAndLosesNothing) {
    openPhotographs();
    const std::string untitled = controller->projectPath();
    // Tries one save that must fail and checks that the project is still the untitled one,
    // complete and idle. That unchanged state is also what lets the next call start from the same
    // point.
    auto failsWithAlert = [&](const std::string& place) {
        SCOPED_TRACE(place);
        const std::size_t alerts = presenter.alerts().size();
        EXPECT_FALSE(saveAs(place));
        EXPECT_TRUE(alerted("ProjectNotSaved", alerts));
        EXPECT_TRUE(controller->projectNeedsToBeSaved());
        EXPECT_EQ(controller->projectPath(), untitled);
        EXPECT_TRUE(fs::exists(untitled + "/03/info.plist"));
        EXPECT_TRUE(controller->enableMenus());
    };

    // A small file system that fills up, and one mounted read-only, where the machine allows
    // mounting; a file where the bundle's folder would go everywhere.
    const std::string full = places->file("full"), readOnly = places->file("readonly");
    fs::create_directories(full);
    fs::create_directories(readOnly);
    // With 96 KB the file system has room to begin the bundle but not to finish it. Mounting needs
    // privileges, so a refusal is an expected outcome and the result decides which checks run.
    const bool mounted = ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=96k") == 0;
    const bool mountedReadOnly = ::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=96k") == 0;
    if (mounted) {
        failsWithAlert(full + "/Lake");
        EXPECT_TRUE(fs::is_empty(full)) << "nothing is left beside the bundle";
        ::umount(full.c_str());
    }
    if (mountedReadOnly) {
        failsWithAlert(readOnly + "/Lake");
        ::umount(readOnly.c_str());
    }
    // Printed instead of skipping the test, because the checks below need no mount.
    if (!mounted || !mountedReadOnly) std::cout << "[ skipped  ] tmpfs mounts are not allowed here\n";
    // A regular file in place of the parent folder makes creating the bundle fail even for root,
    // whom permission bits would not stop.
    std::ofstream(places->file("notafolder")) << "x";
    failsWithAlert(places->file("notafolder") + "/Lake");
    // Whatever is at the place but no bundle is never removed for one.
    fs::create_directories(places->file("Documents"));
    std::ofstream(places->file("Documents/letter.txt")) << "keep";
    const std::size_t alerts = presenter.alerts().size();
    // Called directly with the exact path, since the save panel's way would add the extension and
    // so aim at a different place.
    EXPECT_FALSE(controller->saveProjectAtPath(places->file("Documents")));
    EXPECT_TRUE(alerted("ProjectNotSaved", alerts));
    EXPECT_TRUE(fs::exists(places->file("Documents/letter.txt")));

    // The bundle saved in place: a write that fails (its preview folder cannot be made) leaves
    // every earlier file of it as it was, and nothing beside them.
    ASSERT_TRUE(saveAs(places->file("Lake")));
    const std::string bundle = controller->projectPath();
    // The text read now stands for the settings, brushes and folders of the complete bundle, to be
    // compared after the failed save.
    const std::string settings = readWithPython(bundle);
    fs::remove_all(bundle + "/QuickLook");
    // A file of that name prevents the folder from being made, so the save fails at the preview.
    std::ofstream(bundle + "/QuickLook") << "in the way";
    controller->setHdrSettings(Value{{"exposure", 1.75}});
    AppControllerTestProbe(*controller).setProjectNeedsToBeSaved(true);
    const std::size_t before = presenter.alerts().size();
    EXPECT_FALSE(controller->saveProject());
    EXPECT_TRUE(alerted("ProjectNotSaved", before));
    EXPECT_TRUE(controller->projectNeedsToBeSaved());
    // The script opens both QuickLook files, so the folder and two files holding just the JPEG
    // start bytes are put back before reading. The text can then equal `settings` only if the
    // exposure is still 1.250 and not the 1.75 that failed to be saved.
    fs::remove(bundle + "/QuickLook");
    fs::create_directories(bundle + "/QuickLook");
    std::ofstream(bundle + "/QuickLook/Preview.jpg") << "\xff\xd8";
    std::ofstream(bundle + "/QuickLook/Thumbnail.jpg") << "\xff\xd8";
    EXPECT_EQ(readWithPython(bundle), settings);
    // The search covers every level of the bundle, so a file left half written inside an image
    // folder would be found as well.
    for (const auto& entry : fs::recursive_directory_iterator(bundle))
        EXPECT_EQ(entry.path().string().find(".saving"), std::string::npos) << entry.path();
}

// Checks the rule that guards a folder before a save removes it. The "Other" targets do not exist
// on disk, so their answers come from the path alone.
TEST_F(ProjectBundles, OnlyABundleOutsideTheProjectAndTheTemporaryFolderIsReplaced) {
    const std::string tmp = applicationTemporaryFolder();
    const std::string project = places->file("Open.tnkrahdrprj");
    struct Case {
        std::string target;
        bool replaced;
    };
    // The first four differ in the extension: two are accepted, one of them in capitals, while a
    // missing or foreign one is refused. The next three have a bundle's extension and are refused
    // for their position: the open project, a path inside it, and a path inside the temporary
    // folder. The last is the folder that holds the temporary folder.
    for (const Case& c : std::vector<Case>{{places->file("Other.tnkrahdrprj"), true},
                                           {places->file("Other.TNKRAPRJ"), true},
                                           {places->file("Other"), false},
                                           {places->file("Other.jpg"), false},
                                           {project, false},
                                           {project + "/01.tnkrahdrprj", false},
                                           {tmp + "/tonkara-hdr/x.tnkrahdrprj", false},
                                           {fs::path(tmp).parent_path().string(), false}}) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(ProjectBundle::mayReplace(c.target, project, tmp), c.replaced);
    }
    // With "/.." added, the project argument spells the same folder as the target in another way.
    // The target has no bundle extension either.
    EXPECT_FALSE(ProjectBundle::mayReplace(places->path(), project + "/..", tmp)) << "a folder holding the project";
}

TEST_F(ProjectBundles, ATrashThatCannotBeRestoredIsKept) {
    const std::string bundle = savedProject();
    // The photograph "02" went into the trash, and a folder of that name came back meanwhile.
    fs::create_directories(bundle + "/trash");
    fs::rename(bundle + "/02", bundle + "/trash/02");
    // Even an empty folder takes the name, and moving the photograph back over it must be refused.
    fs::create_directories(bundle + "/02");
    const std::size_t alerts = presenter.alerts().size();
    // The argument asks for the photographs to be moved back rather than deleted with the trash.
    EXPECT_FALSE(controller->deleteTrashAndRestore(true));
    EXPECT_EQ(presenter.alerts().size(), alerts + 1);
    EXPECT_EQ(presenter.alerts().back().title, platform::localizedStringForKey("TrashNotRestored"));
    EXPECT_TRUE(fs::exists(bundle + "/trash/02/info.plist")) << "the photograph stays in the trash";

    // Once the name is free the photograph comes back and the trash goes.
    fs::remove_all(bundle + "/02");
    // The same call succeeds on a second try, so a failed restore leaves the trash in a state from
    // which it can be repeated.
    EXPECT_TRUE(controller->deleteTrashAndRestore(true));
    EXPECT_TRUE(fs::exists(bundle + "/02/info.plist"));
    EXPECT_FALSE(fs::exists(bundle + "/trash"));
}

// Follows the question asked before quitting through its answers. A result of false means that the
// program must not end yet; true means that it may.
TEST_F(ProjectBundles, QuittingWithSaveSavesAndContinueRestoresTheTrash) {
    openPhotographs();
    // The untitled project would go with the temporary folder: without a place, the quit waits.
    presenter.answerAlert(1);  // Save
    // The panel is cancelled after Save was chosen, so nothing has been saved and the untitled
    // project has to remain.
    presenter.answerFilePanel(0);
    EXPECT_FALSE(controller->askToSaveChangesIfNeeded());
    EXPECT_TRUE(controller->projectNeedsToBeSaved());
    EXPECT_TRUE(fs::exists(controller->projectPath() + "/01/info.plist"));
    // Saved to a place, it may go.
    presenter.answerAlert(1);
    presenter.answerFilePanel(1, {places->file("Lake")});
    EXPECT_TRUE(controller->askToSaveChangesIfNeeded());
    const std::string bundle = places->file("Lake.tnkrahdrprj");
    EXPECT_EQ(controller->projectPath(), bundle);

    fs::create_directories(bundle + "/trash");
    fs::rename(bundle + "/03", bundle + "/trash/03");
    // Moving a folder by hand does not tell the controller of a change, so the flag is set
    // directly to make the question appear.
    AppControllerTestProbe(*controller).setProjectNeedsToBeSaved(true);
    presenter.answerAlert(0);  // Continue
    // Continuing gives up the changes, and the removal of photograph "03" is one of them: it
    // returns from the trash.
    EXPECT_TRUE(controller->askToSaveChangesIfNeeded());
    EXPECT_TRUE(fs::exists(bundle + "/03/info.plist"));
    EXPECT_FALSE(fs::exists(bundle + "/trash"));

    // Removed as the list removes a photograph: into the trash and out of the list.
    fs::create_directories(bundle + "/trash");
    fs::rename(bundle + "/03", bundle + "/trash/03");
    // Reading the folder again drops "03" from the list, so the save works with the two
    // photographs left.
    controller->stackView()->setProjectPath(bundle);
    controller->setHdrSettings(Value{{"exposure", 0.5}});
    AppControllerTestProbe(*controller).setProjectNeedsToBeSaved(true);
    presenter.answerAlert(1);  // Save
    EXPECT_TRUE(controller->askToSaveChangesIfNeeded());
    // Saving makes the removal final, in contrast to Continue above: the trash goes and "03" with
    // it. No panel answer is queued, because the project already has its place.
    EXPECT_FALSE(fs::exists(bundle + "/trash"));
    EXPECT_NE(readWithPython(bundle).find("exposure 0.500\n"), std::string::npos);
    EXPECT_FALSE(controller->projectNeedsToBeSaved());
}

// Bundles as older versions wrote them, opened from the window's open panel: the image folders cut
// by the slicer and an "adjustment.plist" of that version (none at all for the oldest).
class OldBundles : public ProjectBundles {
protected:
    // Cuts each photograph into its own numbered folder, "01" to "03", in the order of `paths`.
    // Tiles of 256 x 256 over 600 x 520 pixels make 3 x 3, so nine a photograph. There are no
    // brushes and no QuickLook folder, so readWithPython() cannot read such a bundle as it stands.
    std::string oldBundle(const std::string& name, const std::optional<std::string>& storedVersion) {
        const std::string bundle = places->file(name + ".tnkrahdrprj");
        for (std::size_t i = 0; i < paths.size(); ++i) {
            auto store = ImageSlicerProjection::make();
            store->setSliceSize({256, 256});
            store->setImagePath(paths[i]);
            store->setSlicesPath(bundle + "/0" + std::to_string(i + 1));
            EXPECT_TRUE(store->sliceImage());
        }
        // Without a version no "adjustment.plist" is written at all, which is how the oldest
        // layout is recognised.
        if (storedVersion)
            platform::writePlistFile(Value{{"version", *storedVersion}, {"exposure", 1.1}}, bundle + "/adjustment.plist");
        return bundle;
    }
    // Chosen in the open panel, which runs as a sheet: its answer arrives on the main loop.
    void openFromWindow(const std::string& bundle) {
        // Returns once the panel has been asked for, before the bundle is open. The caller has to
        // pump the main loop until the effect it expects appears.
        const std::size_t panels = presenter.filePanels().size();
        presenter.answerFilePanel(1, {bundle});
        controller->openProject();
        ASSERT_EQ(presenter.filePanels().size(), panels + 1);
    }
};

TEST_F(OldBundles, PhotographsLeftInTheTrashComeBackWhenTheBundleIsOpened) {
    // The current version keeps upgrades out of this test, so what changes in the folder is the
    // return of the photograph.
    const std::string bundle = oldBundle("current", version());
    fs::create_directories(bundle + "/trash");
    fs::rename(bundle + "/02", bundle + "/trash/02");
    controller->applicationOpenFiles({bundle});
    awaitMerge();
    EXPECT_EQ(controller->stackObjectList().size(), 3u);
    EXPECT_FALSE(fs::exists(bundle + "/trash"));
    // Putting the photographs back restores the saved state, so it does not count as a change to
    // save.
    EXPECT_FALSE(controller->projectNeedsToBeSaved());
}

TEST_F(OldBundles, OldLayoutsAreUpgradedToAMergedPicture) {
    struct Case {
        const char* name;
        std::optional<std::string> version;
        bool optimised;
    };
    // The space optimisation is expected for a bundle without a version and for 1.0.0, but not for
    // 1.2.9; all three have their tiles cut again. The cases run in one program, each bundle
    // opened over the one before.
    for (const Case& c : std::vector<Case>{{"none", std::nullopt, true}, {"first", "1.0.0", true}, {"later", "1.2.9", false}}) {
        SCOPED_TRACE(c.name);
        const std::string bundle = oldBundle(c.name, c.version);
        const auto cutAt = fs::last_write_time(bundle + "/02/info.plist");
        platform::LogCapture log;
        openFromWindow(bundle);
        // merged() alone would be true at once from the second case on, as the previous picture is
        // still there. The log capture is new in each round, so its line proves that this bundle
        // was merged.
        ASSERT_TRUE(controllertest::pumpUntil([&] { return merged() && log.contains("HDR execution"); },
                                              std::chrono::seconds(180)));
        EXPECT_EQ(log.contains("Project freed space (L2C optimization)"), c.optimised);
        EXPECT_GT(fs::last_write_time(bundle + "/02/info.plist"), cutAt) << "the tiles were cut again";
        // A leftover folder of this name would mean that the new tiles had not fully taken the
        // place of the old ones.
        EXPECT_FALSE(fs::exists(bundle + "/02_tmp"));
        // The upgrade must record the running version in the file, or the next opening would
        // upgrade the bundle again.
        EXPECT_EQ(platform::readPlistFile(bundle + "/adjustment.plist").value["version"].toString(), version());
        EXPECT_EQ(controller->projectPath(), bundle);
        EXPECT_EQ(controller->stackObjectList().size(), 3u);
        EXPECT_FALSE(controller->projectNeedsToBeSaved());
    }
}

TEST_F(OldBundles, ABundleOfANewerVersionIsRefused) {
    const std::string bundle = oldBundle("newer", std::string("9.9.9"));
    const std::size_t alerts = presenter.alerts().size();
    openFromWindow(bundle);
    // The panel's answer arrives on the main loop, so the alert cannot be expected right after the
    // call.
    ASSERT_TRUE(controllertest::pumpUntil([&] { return presenter.alerts().size() > alerts; }));
    EXPECT_EQ(presenter.alerts().back().title.find("9.9.9") != std::string::npos, true) << presenter.alerts().back().title;
    // The condition is never met, so this simply runs the loop for 800 milliseconds. A merge
    // started in spite of the alert would get the time to show itself in the checks below.
    controllertest::pumpUntil([] { return false; }, std::chrono::milliseconds(800));
    EXPECT_FALSE(controller->stackSlicer());
    EXPECT_TRUE(controller->stackObjectList().empty());
    // The refusal must leave the newer version's file as it was, still readable by the program
    // that wrote it.
    EXPECT_EQ(platform::readPlistFile(bundle + "/adjustment.plist").value["version"].toString(), "9.9.9");
}

} // namespace

namespace {

TEST(ProjectPreview, ALargePictureIsFittedIntoTwiceTheAreaAndHalvedASmallOneKeepsItsSize) {
    // A fit that keeps proportions and never enlarges, whole pixels, as the store's fit does.
    auto fitOf = [](platform::Size image) {
        // Returns a function that keeps a copy of the picture's size, as the tested method asks
        // for a fit into boxes of its own choosing. The 1.0 among the scales is what prevents
        // enlarging.
        return [image](platform::Size box) {
            const double scale = std::min({1.0, box.width / image.width, box.height / image.height});
            return platform::Size{std::floor(image.width * scale), std::floor(image.height * scale)};
        };
    };
    // The wide picture is fitted to 2032 x 1354, since 4000 x 2032 / 6000 is 1354.67, and halved
    // to 1016 x 677. The second is small enough to stay as it is. The third, barely wider than
    // 2032, becomes 2032 x 99 and is halved to 1016 x 49, the half pixel dropped.
    EXPECT_EQ(ProjectBundle::previewPictureArea({6000, 4000}, fitOf({6000, 4000})), (platform::Size{1016, 677}));
    EXPECT_EQ(ProjectBundle::previewPictureArea({1000, 700}, fitOf({1000, 700})), (platform::Size{1000, 700}));
    EXPECT_EQ(ProjectBundle::previewPictureArea({2048, 100}, fitOf({2048, 100})), (platform::Size{1016, 49}));
}

TEST_F(ProjectBundles, AnUnknownBrushIsSkippedAndEveryEntryRedraws) {
    openPhotographs();
    const Value entry{{"ClassName", std::string("BrushSaturationController")}, {"Quantity", 0.5}};
    const Value unknown{{"ClassName", std::string("BrushRedEyeController")}};
    const std::string file = places->file("brushes.plist");
    // The unknown entry stands between two good ones, so the test shows that loading goes on after
    // it. The good entry appears twice and must give two separate brushes.
    ASSERT_TRUE(platform::writePlistFile(Value::array({entry, unknown, entry}), file));
    int redraws = 0;
    auto& centre = platform::NotificationCenter::defaultCenter();
    // The handler counts into a local variable, so it is removed again before the test ends. The
    // fixture object serves as the key for that removal.
    centre.addObserver(this, "RefreshMainView", nullptr, [&](const platform::Notification&) { ++redraws; });
    platform::LogCapture log;
    controller->loadBrushesAtPath(file);
    centre.removeObserver(this);
    // Three redraws for three entries: the skipped one asks for a redraw too, although it adds
    // neither a block nor a layer.
    EXPECT_EQ(redraws, 3);
    EXPECT_TRUE(log.contains("Unknow controller: BrushRedEyeController"));
    ASSERT_EQ(controller->workflowController()->brushesCount(), 2u);
    EXPECT_EQ(controller->stackSlicer()->brushLayers().size(), 2u);
    EXPECT_FALSE(interface->brushEditionBox->isHidden());
}

TEST_F(OldBundles, ABundleThatCannotBeWrittenIsMergedWithoutUpgrading) {
    const std::string place = places->file("readonly");
    fs::create_directories(place);
    // The mount starts out writable, because the bundle has to be copied into it before it can be
    // made read-only; 16 MB leave room for that.
    if (::mount("tmpfs", place.c_str(), "tmpfs", 0, "size=16m") != 0) GTEST_SKIP() << "tmpfs mounts are not allowed here";
    // Built in the ordinary folder and copied over, with version 1.0.0 so that an upgrade would be
    // due if the bundle could be written.
    const std::string source = oldBundle("first", std::string("1.0.0"));
    const std::string bundle = place + "/first.tnkrahdrprj";
    fs::copy(source, bundle, fs::copy_options::recursive);
    const bool readOnly = ::mount("tmpfs", place.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16m") == 0;
    if (readOnly) {
        platform::LogCapture log;
        openFromWindow(bundle);
        // Not a fatal check, so a timeout still reaches the unmounting below; a mount left behind
        // would keep the test's folder from being removed.
        EXPECT_TRUE(controllertest::pumpUntil([&] { return merged() && log.contains("HDR execution"); },
                                              std::chrono::seconds(120)));
        EXPECT_FALSE(log.contains("Project freed space"));
        EXPECT_EQ(platform::readPlistFile(bundle + "/adjustment.plist").value["version"].toString(), "1.0.0");
        // The program ends before the unmounting, as a file it still held open would make the file
        // system busy. TearDown() calls stop() again without harm.
        stop();
    }
    ::umount(place.c_str());
    // Skipping returns from the test at once, so it waits until the file system has been
    // unmounted.
    if (!readOnly) GTEST_SKIP() << "the file system cannot be made read-only here";
}

} // namespace
