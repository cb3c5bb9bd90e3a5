// Every item of the real window's menus, one row each: whether it is enabled with no document,
// while a run is busy and with the merged image shown, and what its action does when fired the
// way a user fires it (its keyboard shortcut sent to the window when it has one, else the menu
// opened and the item chosen). The window and the controller are set up as the program sets them
// up; alerts and panels are answered by the scripted presenter.
//
// An item whose behaviour is not built yet has a row that says so: the test checks that it has no
// action and stays disabled, and prints it as not wired, so wiring one shows up here as a row to
// fill in rather than as a silent pass.
#include "app/classes/application/AppController.h"
#include "app/classes/application/AppControllerTestProbe.h"
#include "app/classes/application/AppServices.h"
#include "ControllerTestSupport.h"
#include "app/classes/view/MainInterface.h"
#include "PhotoTestSupport.h"
#include "RecordingWorkspace.h"
#include "app/classes/application/HelpPanels.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/brushes/ui/WorkflowController.h"
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowContainerView.h"
#include "app/classes/application/base/TonkUndoManager.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tonkara;
using platform::Value;
using platform::ui::MenuItem;
namespace fs = std::filesystem;

namespace {

class MenuTable;

// What an item shows in one state: enabled, disabled, or not shown at all.
enum class Shown { On, Off, Hidden };
constexpr Shown On = Shown::On, Off = Shown::Off, Hidden = Shown::Hidden;

struct MenuRow {
    const char* outlet;
    const char* title;     // as the menu shows it after start-up ("" where the program sets it)
    const char* shortcut;  // the key sequence as the platform writes it, "" for none
    Shown noDocument, busy, merged;
    // Fires the item and checks its effect (merged image shown); empty: the item is not wired.
    std::function<void(MenuTable&, MenuItem&)> effect;
    const char* notWired = "";  // what is missing, for a row without effect
};

const char* name(Shown s) { return s == On ? "enabled" : s == Off ? "disabled" : "hidden"; }

class MenuTable : public ::testing::Test {
protected:
    static const std::vector<MenuRow>& rows();

    void SetUp() override {
        controllertest::useFreshDefaults("menus");
        interface = std::make_unique<MainInterface>("Tonkara-HDR");
        controller = controllertest::connectedController(*interface);
        controller->setTerminateHandler([this] { ++terminations; });
        // As the program starts: the interface is loaded, the window shown, launching finished.
        ASSERT_TRUE(controller->awakeFromNib());
        interface->window()->makeKeyAndOrderFront();
        controller->applicationDidFinishLaunching();
        photos = std::make_unique<phototest::Folder>();
        paths = {phototest::writePhoto(photos->file("dark.jpg"), 600, 520,
                                       phototest::exposureTags("1/1000", "8", "100", "2024:05:06 07:08:09"), 40),
                 phototest::writePhoto(photos->file("bright.jpg"), 600, 520,
                                       phototest::exposureTags("1/60", "8", "100", "2024:05:06 07:08:10"), 200)};
    }
    void TearDown() override {
        controller.reset();
        interface.reset();
        photos.reset();
        platform::UserDefaults::standard().useFile({});
    }

public:
    static bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        return controllertest::pumpUntil(done, timeout);
    }
    static void pump(std::chrono::milliseconds time) { controllertest::pumpUntil([] { return false; }, time); }

    // Opens the two photographs as the file manager does, without alignment: the road to the
    // merged image. `busy` runs while the document operation is under way.
    void openPhotographs(const std::function<void()>& busy) {
        presenter.answerAlert(0);  // automatic alignment: no
        controller->applicationOpenFiles(paths);
        busy();
        ASSERT_TRUE(pumpUntil([&] { return controller->stackSlicer() && controller->enableMenus(); },
                              std::chrono::seconds(120)));
        ASSERT_TRUE(controller->projectNeedsToBeSaved());
    }

    // Fires an item as a user does: its shortcut sent to the window, else its menu opened (which
    // validates it) and the item chosen there.
    void fire(MenuItem& item) {
        const QKeySequence keys = item.qaction()->shortcut();
        if (!keys.isEmpty()) {
            ASSERT_EQ(keys.count(), 1);
            const QKeyCombination combination = keys[0];
            // Keys go to the active window, as the user's do.
            interface->window()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(interface->window()));
            QTest::keyClick(interface->window(), combination.key(), combination.keyboardModifiers());
        } else {
            ASSERT_TRUE(item.menu());
            emit item.menu()->qmenu()->aboutToShow();
            item.qaction()->trigger();
        }
        pump(std::chrono::milliseconds(20));
    }

    // Every item of the window's menus, submenus included, once each.
    std::vector<std::shared_ptr<MenuItem>> allItems() const {
        std::vector<std::shared_ptr<MenuItem>> out;
        std::function<void(const platform::ui::Menu&)> walk = [&](const platform::ui::Menu& menu) {
            for (const auto& item : menu.items()) {
                if (item->isSeparatorItem()) continue;
                out.push_back(item);
                if (item->submenu()) walk(*item->submenu());
            }
        };
        // The menu bar's own entries (File, Edit, ...) open the menus; they are not items.
        for (const auto& top : interface->mainMenu()->items())
            if (top->submenu()) walk(*top->submenu());
        return out;
    }

    // What a row shows now, after the menus have been opened (validated).
    Shown shownNow(MenuItem& item) {
        if (item.menu()) emit item.menu()->qmenu()->aboutToShow();
        if (item.isHidden()) return Hidden;
        return item.isEnabled() ? On : Off;
    }

    void checkState(const char* state, Shown MenuRow::*column) {
        for (const MenuRow& row : rows()) {
            auto item = interface->menuItem(row.outlet);
            ASSERT_TRUE(item) << row.outlet;
            EXPECT_EQ(name(shownNow(*item)), std::string(name(row.*column)))
                << row.outlet << " (\"" << row.title << "\") " << state;
        }
    }

    // Each row answers its own alerts and panels, so an answer a row leaves unused cannot reach
    // the next one.
    platform::ui::ScriptedPresenter& script() { return rowScript ? *rowScript : presenter; }

    platform::ui::ScriptedPresenter presenter;
    controllertest::RecordingWorkspace workspace;  // addresses and files asked of the desktop
    std::unique_ptr<platform::ui::ScriptedPresenter> rowScript;
    std::unique_ptr<MainInterface> interface;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<phototest::Folder> photos;
    std::vector<std::string> paths;
    int terminations = 0;
};

std::string localized(const char* key) { return platform::localizedStringForKey(key); }

bool asked(const platform::ui::ScriptedPresenter& p, std::size_t from, const char* messageKey) {
    for (std::size_t i = from; i < p.alerts().size(); ++i)
        if (p.alerts()[i].message == localized(messageKey)) return true;
    return false;
}

// A benchmark of the developer menu: its alert names it and gives a rate.
std::function<void(MenuTable&, MenuItem&)> benchmarkRow(std::string name) {
    return [name](MenuTable& t, MenuItem& item) {
        const std::size_t alerts = t.script().alerts().size();
        t.fire(item);
        ASSERT_EQ(t.script().alerts().size(), alerts + 1);
        EXPECT_EQ(t.script().alerts().back().title, localized("Benchmark"));
        EXPECT_EQ(t.script().alerts().back().message.rfind(name + ": ", 0), 0u) << t.script().alerts().back().message;
        EXPECT_TRUE(t.controller->mainView()->imageSlicerProjection()->redrawOptimization());
    };
}

// An add item of the Brushes menu: one more brush, of that kind, selected, and its undo step.
std::function<void(MenuTable&, MenuItem&)> addBrushRow(std::string className, std::string undoName) {
    return [className, undoName](MenuTable& t, MenuItem& item) {
        WorkflowController* list = t.controller->workflowController();
        const auto before = list->brushesCount();
        t.fire(item);
        ASSERT_EQ(list->brushesCount(), before + 1);
        EXPECT_EQ(list->brushesControllers().back()->className(), className);
        EXPECT_EQ(list->selectedBrushController(), list->brushesControllers().back());
        EXPECT_EQ(t.controller->stackSlicer()->brushLayers().back(), list->brushesControllers().back()->brushLayer());
        EXPECT_EQ(t.controller->undoManager()->undoActionName(), undoName);
    };
}

// An address item: the desktop is asked to open `url`.
std::function<void(MenuTable&, MenuItem&)> addressRow(std::function<std::string()> url) {
    return [url](MenuTable& t, MenuItem& item) {
        t.fire(item);
        ASSERT_FALSE(t.workspace.urls.empty());
        EXPECT_EQ(t.workspace.urls.back(), url());
    };
}

// The open panel, as a sheet on the main window, for photographs and projects alike.
void expectOpenPanel(const platform::ui::ScriptedPresenter& p, std::size_t panelsBefore, platform::ui::Window* window) {
    ASSERT_EQ(p.filePanels().size(), panelsBefore + 1) << "no open panel";
    const platform::ui::FilePanelRequest& r = p.filePanels().back();
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.sheetWindow, window);
    EXPECT_TRUE(r.allowsMultipleSelection);
    EXPECT_FALSE(r.canChooseDirectories);
    for (const char* type : {"jpg", "tif", "tnkraprj", "tnkrahdrprj"})
        EXPECT_NE(std::find(r.allowedFileTypes.begin(), r.allowedFileTypes.end(), type), r.allowedFileTypes.end())
            << type;
}

const std::vector<MenuRow>& MenuTable::rows() {
    static const std::vector<MenuRow> table = {
        // ---- File
        {"openImagesMenuItem", "Open Photographs…", "Ctrl+O", On, Off, On,
         [](MenuTable& t, MenuItem& item) {
             // The unsaved merge asks first; "Continue" drops it, then the panel (cancelled here).
             const std::size_t alerts = t.script().alerts().size(), panels = t.script().filePanels().size();
             t.script().answerAlert(0);
             t.script().answerFilePanel(0);
             t.fire(item);
             EXPECT_TRUE(asked(t.script(), alerts, "ChangesNotSaved"));
             expectOpenPanel(t.script(), panels, t.interface->window());
             EXPECT_TRUE(t.controller->stackSlicer()) << "a cancelled panel keeps the document";
         }},
        {"openProjectMenuItem", "Open Project…", "Ctrl+Shift+O", On, Off, On,
         [](MenuTable& t, MenuItem& item) {
             // A project chosen in the panel is opened: one of this version goes through both
             // upgrades and is opened again as a project of this version (without photographs,
             // the merge has nothing to do).
             const std::string project = t.photos->file("old.tnkrahdrprj");
             fs::create_directories(project);
             platform::writePlistFile(Value{{"version", std::string("1.0.0")}}, project + "/adjustment.plist");
             AppControllerTestProbe(*t.controller).setProjectNeedsToBeSaved(false);
             const std::size_t panels = t.script().filePanels().size();
             t.script().answerFilePanel(1, {project});
             platform::LogCapture log;
             t.fire(item);
             expectOpenPanel(t.script(), panels, t.interface->window());
             ASSERT_TRUE(pumpUntil([&] { return log.contains("No images for HDR generation"); }));
             EXPECT_TRUE(log.contains("Project freed space (L2C optimization): 0"));
             EXPECT_EQ(t.controller->projectPath(), project);
             EXPECT_EQ(platform::readPlistFile(project + "/adjustment.plist").value["version"].toString(),
                       platform::Bundle::main().infoString("CFBundleShortVersionString"));
             EXPECT_TRUE(t.controller->enableMenus());
         }},
        {"saveProjectMenuItem", "Save Project", "Ctrl+S", Off, Off, On,
         [](MenuTable& t, MenuItem& item) {
             // The untitled project asks for a bundle named after the first and last photograph;
             // cancelling saves nothing.
             AppControllerTestProbe(*t.controller).setProjectNeedsToBeSaved(true);
             const std::size_t panels = t.script().filePanels().size();
             t.script().answerFilePanel(0);
             t.fire(item);
             ASSERT_EQ(t.script().filePanels().size(), panels + 1) << "no save panel";
             const auto& panel = t.script().filePanels().back();
             EXPECT_TRUE(panel.save);
             EXPECT_EQ(panel.nameFieldValue, "bright-dark");
             EXPECT_EQ(panel.allowedFileTypes, (std::vector<std::string>{"tnkrahdrprj", "tnkraprj"}));
             EXPECT_TRUE(t.controller->projectNeedsToBeSaved());
             EXPECT_EQ(t.controller->projectPath(), WorkFolder::bracketed());
             EXPECT_TRUE(t.controller->enableMenus());
         }},
        {"exportStackMenuItem", "", "Ctrl+E", Off, Off, On,
         [](MenuTable& t, MenuItem& item) {
             // The save panel for the merged picture, named after the first and last photograph.
             const std::size_t panels = t.script().filePanels().size();
             t.script().answerFilePanel(0);
             t.fire(item);
             ASSERT_EQ(t.script().filePanels().size(), panels + 1) << "no save panel";
             EXPECT_TRUE(t.script().filePanels().back().save);
             EXPECT_EQ(t.script().filePanels().back().nameFieldValue, "bright-dark");
         }},
        {"stackListExportMenuItem", "", "", Off, Off, On,
         [](MenuTable& t, MenuItem& item) {
             // One item per listed photograph, in list order; choosing one asks where to save it,
             // under the photograph's title.
             auto submenu = item.submenu();
             ASSERT_TRUE(submenu);
             const auto list = t.controller->stackObjectList();
             ASSERT_EQ(submenu->numberOfItems(), int(list.size()));
             for (int i = 0; i < submenu->numberOfItems(); ++i)
                 EXPECT_EQ(submenu->itemAtIndex(i)->title(), list[i]->title());
             const std::size_t panels = t.script().filePanels().size();
             t.script().answerFilePanel(0);
             t.fire(*submenu->itemAtIndex(1));
             ASSERT_EQ(t.script().filePanels().size(), panels + 1) << "no save panel";
             EXPECT_TRUE(t.script().filePanels().back().save);
             EXPECT_EQ(t.script().filePanels().back().nameFieldValue, list[1]->title());
         }},
        {"batchProcessingMenuItem", "Batch Processing…", "", On, Off, On,
         [](MenuTable& t, MenuItem& item) {
             // Unsaved changes first: "Cancel" keeps the document and opens no batch panel.
             AppControllerTestProbe probe(*t.controller);
             const bool unsaved = t.controller->projectNeedsToBeSaved();
             probe.setProjectNeedsToBeSaved(true);
             const std::size_t alerts = t.script().alerts().size(), panels = t.script().filePanels().size();
             t.script().answerAlert(-1);
             t.fire(item);
             EXPECT_TRUE(asked(t.script(), alerts, "ChangesNotSaved"));
             EXPECT_EQ(t.script().filePanels().size(), panels);
             EXPECT_TRUE(t.controller->stackSlicer());
             EXPECT_TRUE(t.controller->enableMenus());
             probe.setProjectNeedsToBeSaved(unsaved);
         }},
        {"showProjectInfinderMenuItem", "Show Project in File Manager", "", Off, Off, Off,
         [](MenuTable& t, MenuItem& item) {
             // The untitled project is not shown; once saved elsewhere, its bundle is.
             const std::string untitled = t.controller->projectPath();
             t.fire(item);
             EXPECT_TRUE(t.workspace.selected.empty());
             const std::string saved = t.photos->file("Lake.tnkrahdrprj");
             fs::create_directories(saved);
             t.controller->setProjectPath(saved);
             t.fire(item);
             EXPECT_EQ(t.workspace.selected, std::vector<std::string>{saved});
             t.controller->setProjectPath(untitled);
         }},
        {"dualIsoMenuItem", "Dual-ISO Photograph…", "", Hidden, Hidden, Hidden,
         [](MenuTable& t, MenuItem& item) {
             // The switch only takes its check mark off: the mode stays off. Hidden, the item cannot
             // be chosen, so its action is called.
             item.setState(1);
             ASSERT_TRUE(item.action());
             item.action()(&item);
             EXPECT_EQ(item.state(), 0);
             EXPECT_FALSE(AppControllerTestProbe(*t.controller).enableDualIsoMode());
         }},
        {"quitMenuItem", "Quit", "Ctrl+Q", On, Off, On,
         [](MenuTable& t, MenuItem& item) {
             // Unsaved changes: "Cancel" keeps the program running; with nothing to save it ends.
             AppControllerTestProbe(*t.controller).setProjectNeedsToBeSaved(true);
             const std::size_t alerts = t.script().alerts().size();
             t.script().answerAlert(-1);
             t.fire(item);
             EXPECT_TRUE(asked(t.script(), alerts, "ChangesNotSaved"));
             EXPECT_EQ(t.terminations, 0);
             t.script().answerAlert(0);
             t.fire(item);
             EXPECT_EQ(t.terminations, 1);
         }},
        // ---- Edit
        {"undoMenuItem", "", "Ctrl+Z", Off, Off, Off,
         [](MenuTable& t, MenuItem& item) {
             // Follows the paste row: the pasted settings are undone.
             ASSERT_TRUE(t.controller->undoManager()->canUndo());
             t.fire(item);
             EXPECT_FALSE(t.controller->undoManager()->canUndo());
             EXPECT_TRUE(t.controller->undoManager()->canRedo());
         }},
        {"redoMenuItem", "", "Ctrl+Shift+Z", Off, Off, Off,
         [](MenuTable& t, MenuItem& item) {
             t.fire(item);
             EXPECT_TRUE(t.controller->undoManager()->canUndo());
             EXPECT_FALSE(t.controller->undoManager()->canRedo());
         }},
        {"copyPresetMenuItem", "Copy Settings", "Ctrl+Shift+C", Off, Off, On,
         [](MenuTable& t, MenuItem& item) {
             t.fire(item);
             EXPECT_TRUE(t.controller->canPastePreset());
         }},
        {"pastePresetMenuItem", "Paste Settings", "Ctrl+Shift+V", Off, Off, Off,
         [](MenuTable& t, MenuItem& item) {
             // Right after Copy Settings, by the keyboard, no menu opened in between.
             ASSERT_FALSE(t.controller->undoManager()->canUndo());
             const std::size_t alerts = t.script().alerts().size();
             t.fire(item);
             EXPECT_TRUE(t.controller->undoManager()->canUndo()) << "the pasted settings are no undo step";
             EXPECT_EQ(t.script().alerts().size(), alerts);
         }},
        // ---- Brushes
        // Adding needs the merged picture: each item adds a selected brush of its kind at the end
        // of the list, undoably.
        {"addBrushExposureBlendingMenuItem", "Add Exposure Blending Brush", "", Off, Off, On,
         addBrushRow("BrushExposureBlendingController", "Add Exposure Blending Brush")},
        {"addBrushExposureMenuItem", "Add Exposure Brush", "", Off, Off, On,
         addBrushRow("BrushExposureController", "Add Exposure Brush")},
        {"addBrushContrastMenuItem", "Add Contrast Brush", "", Off, Off, On,
         addBrushRow("BrushContrastController", "Add Contrast Brush")},
        {"addBrushSaturationMenuItem", "Add Saturation Brush", "", Off, Off, On,
         addBrushRow("BrushSaturationController", "Add Saturation Brush")},
        {"invertedMasksLayerDisplayMenuItem", "Inverted Layer Masks Display", "", On, Off, On,
         [](MenuTable& t, MenuItem& item) {
             // The mask overlay tints the unpainted part instead, stored for the next start; again: back.
             t.fire(item);
             EXPECT_EQ(item.state(), 1);
             EXPECT_TRUE(t.controller->stackSlicer()->invertedRedLayer());
             EXPECT_TRUE(platform::userDefaultsValueForKey("InvertedLayerMasksDisplay").toBool());
             t.fire(item);
             EXPECT_EQ(item.state(), 0);
             EXPECT_FALSE(t.controller->stackSlicer()->invertedRedLayer());
         }},
        {"pencilAutoSwitchMenuItem", "Automatic Pencil Switch", "", On, Off, On,
         [](MenuTable& t, MenuItem& item) {
             ASSERT_EQ(item.state(), 1);
             t.fire(item);
             EXPECT_EQ(item.state(), 0);
             EXPECT_FALSE(AppControllerTestProbe(*t.controller).autoSwitchPencil());
             EXPECT_FALSE(platform::userDefaultsValueForKey("autoSwitchPencil").toBool(true));
             t.fire(item);
             EXPECT_TRUE(AppControllerTestProbe(*t.controller).autoSwitchPencil());
         }},
        // ---- Options
        {"preferencesDisableExifControlMenuItem", "Disable Exposure Control", "", On, Off, On,
         [](MenuTable& t, MenuItem& item) {
             // The check mark, the import check and the photograph list follow at once; again: back.
             t.fire(item);
             EXPECT_EQ(item.state(), 1);
             EXPECT_TRUE(AppControllerTestProbe(*t.controller).disableExifControl());
             EXPECT_TRUE(t.interface->stackView->exifControlDisabled());
             t.fire(item);
             EXPECT_EQ(item.state(), 0);
             EXPECT_FALSE(t.interface->stackView->exifControlDisabled());
         }},
        {"openCLSwitchMenuItem", "", "", Off, Off, Off, {}, "switching OpenCL is not built"},
        {"resetPreferencesMenuItem", "Reset Preferences", "", On, Off, On,
         [](MenuTable& t, MenuItem& item) {
             platform::setUserDefaultsValueForKey(Value(std::string("/somewhere")), "LastImportDirectory");
             platform::setUserDefaultsValueForKey(Value(std::string("1.0")), "LatestNewsRevision");
             t.fire(item);
             EXPECT_TRUE(platform::userDefaultsValueForKey("LastImportDirectory").isNull());
             EXPECT_TRUE(platform::userDefaultsValueForKey("LatestNewsRevision").isNull());
         }},
        // ---- Developer
        {"benchmarkMenuItem", "Developer", "", Hidden, Hidden, Hidden, {},
         "the developer menu itself; it shows with the EnableDevMenu setting"},
        {"benchmarkCompensationMenuItem", "Benchmark Exposure Compensation", "", Off, Off, Off,
         [](MenuTable& t, MenuItem& item) {
             // It measures the selected photograph: none is selected after a merge without alignment.
             t.controller->stackView()->selectObjectAtIndex(0);
             benchmarkRow("benchmarkCompensation")(t, item);
         }},
        {"benchmarkDisplayMenuItem", "Benchmark Display", "", Off, Off, On, benchmarkRow("benchmarkDisplay")},
        {"benchmarkBufferCachesMenuItem", "Benchmark Buffer Caches", "", Off, Off, On,
         benchmarkRow("buildBufferCaches")},
        {"benchmarkFullMenuItem", "Benchmark Full Render", "", Off, Off, On, benchmarkRow("benchmarkFull")},
        {"benchmarkAdjustedMenuItem", "Benchmark Adjusted Render", "", Off, Off, On, benchmarkRow("BenchmarkAdjusted")},
        {"alignmentTestMenuItem", "Alignment Test", "", On, Off, On,
         [](MenuTable& t, MenuItem& item) {
             // Its folders are settings; without them it says so and runs nothing.
             const std::size_t alerts = t.script().alerts().size();
             t.fire(item);
             EXPECT_TRUE(asked(t.script(), alerts, "AlignmentTestNoFolders"));
             EXPECT_FALSE(t.controller->runInProgress());
         }},
        {"logUndoRedoMenuItem", "Log Undo and Redo", "", On, Off, On,
         [](MenuTable& t, MenuItem& item) {
             t.fire(item);
             EXPECT_EQ(item.state(), 1);
             EXPECT_TRUE(t.controller->undoManager()->displayLogs());
             t.fire(item);
             EXPECT_FALSE(t.controller->undoManager()->displayLogs());
         }},
        {"debugStackTilesMenuItem", "Write Merged Tiles as Debug Pictures", "", Off, Off, On,
         [](MenuTable& t, MenuItem& item) {
             const std::string stack = t.controller->stackSlicer()->slicesPath();
             t.fire(item);
             bool written = false;
             for (const auto& entry : fs::directory_iterator(stack))
                 written = written || entry.path().filename().string().find("_l.tiff") != std::string::npos;
             EXPECT_TRUE(written) << "no debug picture in " << stack;
             t.controller->stackSlicer()->deleteDebugTiffSlices();
         }},
        {"openStackInFinderMenuItem", "Show Merged Tiles Folder", "", Off, Off, On,
         [](MenuTable& t, MenuItem& item) {
             t.fire(item);
             EXPECT_EQ(t.workspace.opened, std::vector<std::string>{t.controller->stackSlicer()->slicesPath()});
         }},
        // ---- Help
        {"helpMenuItem", "Tonkara-HDR Help", "", On, Off, On, addressRow([] { return HelpPanels::documentationUrl(); })},
        {"stickyMenuItem", "Help Notes", "", On, Off, On,
         [](MenuTable& t, MenuItem& item) {
             // Over the merged picture: the adjustment note goes and comes back with the switch.
             AppControllerTestProbe(*t.controller).setHelpState(5);
             ASSERT_FALSE(t.interface->adjustmentStickyView->isHidden());
             t.fire(item);
             EXPECT_EQ(item.state(), 0);
             EXPECT_TRUE(t.interface->adjustmentStickyView->isHidden());
             t.fire(item);
             EXPECT_EQ(item.state(), 1);
             EXPECT_FALSE(t.interface->adjustmentStickyView->isHidden());
         }},
        {"newsMenuItem", "News", "", On, Off, On,
         [](MenuTable& t, MenuItem& item) {
             t.fire(item);
             ASSERT_FALSE(t.interface->newsView->isHidden());
             t.controller->closeNewsPanel();
             EXPECT_TRUE(t.interface->newsView->isHidden());
             EXPECT_TRUE(t.interface->welcomeView->isHidden()) << "not over the merged picture";
         }},
        {"facebookMenuItem", "Tonkara-HDR on Facebook", "", On, Off, On,
         addressRow([] { return std::string(HelpPanels::defaultFacebookPageUrl); })},
        {"twitterMenuItem", "Tonkara-HDR on Twitter", "", On, Off, On,
         addressRow([] { return std::string(HelpPanels::defaultTwitterPageUrl); })},
        {"feedBackMenuItem", "Feedback…", "", Hidden, Hidden, Hidden, {}, "feedback is not built"},
        {"exifToolVersionMenuItem", "", "", Off, Off, Off, {}, "shows a version; no action"},
        {"openCVVersionMenuItem", "", "", Off, Off, Off, {}, "shows a version; no action"},
        {"lineCountMenuItem", "", "", Off, Off, Off, {}, "shows a count; no action"},
    };
    return table;
}

} // namespace

// The table names every item of the window's menus, with the title and shortcut it shows.
TEST_F(MenuTable, TheTableCoversEveryItemOfTheWindow) {
    std::set<const MenuItem*> listed;
    for (const MenuRow& row : rows()) {
        auto item = interface->menuItem(row.outlet);
        ASSERT_TRUE(item) << row.outlet;
        listed.insert(item.get());
        if (*row.title) {
            EXPECT_EQ(item->title(), row.title) << row.outlet;
        }
        EXPECT_EQ(item->qaction()->shortcut().toString().toStdString(), row.shortcut) << row.outlet;
        if (!row.effect) std::cout << "[ not wired ] " << row.outlet << ": " << row.notWired << "\n";
    }
    for (const auto& item : allItems())
        EXPECT_TRUE(listed.count(item.get())) << "no row for the item \"" << item->title() << "\"";
    EXPECT_EQ(listed.size(), rows().size()) << "two rows name one item";
}

// The menus open from the keyboard: F10 opens the first, Alt with a title's letter opens that one.
TEST_F(MenuTable, MenusOpenFromTheKeyboard) {
    QMenuBar* bar = interface->window()->menuBar();
    interface->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(interface->window()));
    QTest::keyClick(interface->window(), Qt::Key_F10);
    pump(std::chrono::milliseconds(50));
    ASSERT_TRUE(bar->activeAction());
    EXPECT_EQ(bar->activeAction()->menu(), interface->mainMenu()->itemWithTitle("File")->submenu()->qmenu());
    QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : bar, Qt::Key_Escape);
    QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : bar, Qt::Key_Escape);
    pump(std::chrono::milliseconds(50));
    for (const char* title : {"File", "Edit", "Brushes", "Options", "Help"}) {
        SCOPED_TRACE(title);
        const std::string text = interface->mainMenu()->itemWithTitle(title)->submenu()->qmenu()->title().toStdString();
        ASSERT_EQ(text, std::string("&") + title);
        interface->window()->activateWindow();
        QTest::keyClick(interface->window(), Qt::Key(QChar(title[0]).unicode()), Qt::AltModifier);
        pump(std::chrono::milliseconds(50));
        QWidget* popup = QApplication::activePopupWidget();
        EXPECT_EQ(popup, interface->mainMenu()->itemWithTitle(title)->submenu()->qmenu());
        if (popup) QTest::keyClick(popup, Qt::Key_Escape);
        pump(std::chrono::milliseconds(50));
        if (QWidget* still = QApplication::activePopupWidget()) QTest::keyClick(still, Qt::Key_Escape);
        if (bar->activeAction()) QTest::keyClick(bar, Qt::Key_Escape);
        pump(std::chrono::milliseconds(50));
    }
}

TEST_F(MenuTable, EnabledStateInEachState) {
    checkState("with no document", &MenuRow::noDocument);
    openPhotographs([&] { checkState("while a run is busy", &MenuRow::busy); });
    checkState("with the merged image shown", &MenuRow::merged);
}

// The effect of every wired item, fired in table order over the merged image (copy before paste
// before undo and redo; quit last). Items not wired have no action to fire.
TEST_F(MenuTable, ActionOfEveryWiredItem) {
    openPhotographs([] {});
    std::vector<const MenuRow*> order;
    for (const MenuRow& row : rows())
        if (row.effect) order.push_back(&row);
    auto rank = [](const MenuRow* r) {
        const std::string o = r->outlet;
        if (o == "copyPresetMenuItem") return 0;
        if (o == "pastePresetMenuItem") return 1;
        if (o == "undoMenuItem") return 2;
        if (o == "redoMenuItem") return 3;
        if (o.rfind("addBrush", 0) == 0) return 7;  // a shown brush list hides the adjustment note
        if (o == "openProjectMenuItem") return 8;  // replaces the document
        if (o == "quitMenuItem") return 9;
        return 5;
    };
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return rank(a) < rank(b); });
    for (const MenuRow* row : order) {
        SCOPED_TRACE(row->outlet);
        auto item = interface->menuItem(row->outlet);
        ASSERT_TRUE(item);
        rowScript = std::make_unique<platform::ui::ScriptedPresenter>();
        row->effect(*this, *item);
        rowScript.reset();
    }
    for (const MenuRow& row : rows()) {
        if (!row.effect) {
            EXPECT_FALSE(interface->menuItem(row.outlet)->action()) << row.outlet << " is wired now: give its row an effect";
        }
    }
}
