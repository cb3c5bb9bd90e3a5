// Start-up, preferences, the unsaved-changes question and shut-down.
#include "app/classes/application/AppController.h"

#include "app/classes/application/BatchLaunch.h"
#include "app/classes/application/AppLifecycle.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/application/CrashReporter.h"
#include "app/classes/view/DarkTitlebar.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/application/DocumentOpening.h"
#include "app/classes/application/ExportSavePanel.h"
#include "app/classes/imaging/ExifTool.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/view/MainWindow.h"
#include "app/classes/imaging/ImageSlicerCacheLoader.h"
#include "app/classes/imaging/OCLWDevice.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/StackView.h"
#include "app/classes/application/ProcessingSheet.h"
#include "app/classes/application/StackListActionPopup.h"
#include "app/classes/application/base/StringFormat.h"
#include "app/classes/application/WindowMenus.h"
#include "app/classes/brushes/ui/WorkflowController.h"
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowContainerView.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/FilePanel.h"
#include "platform/ui/MenuItem.h"

#include <opencv2/core/version.hpp>

#include <QDesktopServices>
#include <QUrl>

#include <cstdlib>

namespace tonkara {

using platform::Value;
using platform::setUserDefaultsValueForKey;
using platform::userDefaultsValueForKey;

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

} // namespace

AppController::AppController()
    : lifecycle_(std::make_unique<AppLifecycle>()),
      menus_(std::make_unique<WindowMenus>()),
      sheet_(std::make_unique<ProcessingSheet>()),
      opening_(std::make_unique<DocumentOpening>()),
      exportPanel_(std::make_unique<ExportSavePanel>()) {}

AppController::~AppController() {
    alive_.end();
    disconnectStackList();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::ui::cancelPreviousPerformRequests(this);
    if (mainView_ && mainView_->pointingDeviceDelegate() == this) mainView_->setPointingDeviceDelegate(nullptr);
    if (workflowController_) workflowController_->setWorkflowControllerDelegate(nullptr);
    sheet_->hide(false);
    menus_->removeFilters();
}

bool AppController::isTerminating() const { return lifecycle_->terminating; }
void AppController::setTerminateHandler(std::function<void()> handler) { lifecycle_->terminateHandler = std::move(handler); }
void AppController::setExitHandler(std::function<void(int)> handler) { lifecycle_->exitHandler = std::move(handler); }
int AppController::imageProcessed() const { return lifecycle_->imageProcessed; }

void AppController::setImageProgress(int processed, int count) {
    lifecycle_->imageProcessed = processed;
    lifecycle_->imageCount = count;
}

std::string AppController::appTitle() const { return platform::Bundle::main().infoString("CFBundleName"); }

bool AppController::projectIsUntitled() const {
    const std::string path = projectPath();
    return path.empty() || pathIsInside(path, tmpDirectory());
}

bool AppController::awakeFromNib() {
    AppLifecycle& life = *lifecycle_;
    life.appType = "HDR";

    // The version items name the metadata tool's and the matcher's versions.
    if (auto item = menuItem("exifToolVersionMenuItem"))
        item->setTitle(stringWithFormat("ExifTool version: %@", {trimmed(ExifTool::exifToolversion())}));
    if (auto item = menuItem("openCVVersionMenuItem"))
        item->setTitle(stringWithFormat("OpenCV version: %@", {std::string(CV_VERSION)}));

    if (platform::ui::ColorPanel::shared().isVisible()) platform::ui::ColorPanel::shared().close();
    if (auto item = menuItem("feedBackMenuItem")) item->setHidden(true);

    // One copy only; the running one is left alone.
    std::string identifier = platform::Bundle::main().infoString("CFBundleIdentifier");
    if (identifier.empty()) identifier = "org.tonkara.hdr";
    life.instanceGuard = std::make_unique<SingleInstanceGuard>(identifier);
    if (!life.instanceGuard->acquire()) {
        if (life.instanceGuard->anotherCopyRuns()) {
            platform::log("Another copy of the application is running");
            runLocalizedAlertPanel("Sorry", "ApplicationAlreadyRunning", "Ok");
            life.exitHandler(-1);
            return false;
        }
        platform::logf("Single-instance check skipped: %s", life.instanceGuard->error().c_str());
    }
    if (!life.lockTemporaryFolder()) {
        platform::log("Another copy of the application is using the temporary folder");
        runLocalizedAlertPanel("Sorry", "ApplicationAlreadyRunning", "Ok");
        life.exitHandler(-1);
        return false;
    }

    // Nothing is reset, unsaved or busy yet. The merged image's crop box starts empty with the
    // merged image.
    life.applicationDefaultsReseted = false;
    life.disableExifControl = false;
    projectNeedsToBeSaved_ = false;
    menus_->setEnableMenus(true);

    // The sheet's bar is animated by a UI timer, so it moves while stages run on the main loop.
    sheet_->makePanel();
    processingPanel_ = sheet_->panel();

    // Titles of the export items and the two title bars.
    if (auto item = menuItem("exportStackMenuItem")) item->setTitle(localizedFormat("ExportStackedImage", {life.appType}));
    if (DarkTitlebar* bar = menus_->stackTitlebar()) bar->setTitle(platform::localizedStringForKey("StackTitlebarHDR"));
    if (auto item = menuItem("stackListExportMenuItem"))
        item->setTitle(platform::localizedStringForKey("StackExportMenuTitleHDR"));
    if (DarkTitlebar* bar = menus_->workflowTitlebar()) bar->setTitle(platform::localizedStringForKey("WorkflowTitlebar"));

    dynamicAnalyzer_ = DynamicAnalyzer::make();

    // The brush tool bar's open height is kept for the brush tools, which open it; it starts
    // closed, so no empty band lies over the picture.
    if (interface_ && interface_->upToolbarView)
        brushes_->upToolbarHeight = int(interface_->upToolbarView->frame().size.height);
    brushes_->upToolbarState = 0;
    closeUpToolbar(false);

    // The one undo manager; the window's undo and redo act on it.
    setUndoManager(std::make_shared<TonkUndoManager>());
    if (workflowController_) {
        workflowController_->setUndoManager(undoManager());
        workflowController_->setWorkflowControllerDelegate(this);
    }
    // Not yet: the zoom switch button is turned off.
    refreshButtons();

    // Nothing of an earlier run survives; the metadata tool is checked again.
    life.emptyTemporaryFolder();
    ExifTool::unzipExifTool();

    initializeQuickLookBrushButton();
    refreshBrushBoxVisibility();
    // Not yet: the adjustment help note is moved 246 points to the right.

    if (MainWindow* w = window()) w->setTitle(appTitle());

    // Help notes: shown unless the stored switch says otherwise.
    life.displayStickies = true;
    if (Value v = userDefaultsValueForKey("DisplayStickies"); !v.isNull()) {
        life.displayStickies = AppLifecycle::preferenceBool(v, true);
        if (auto item = menuItem("stickyMenuItem")) item->setState(life.displayStickies ? 1 : 0);
    }

    life.enableDualIsoMode = false;
    if (auto item = menuItem("dualIsoMenuItem")) item->setHidden(true);

    life.autoSwitchPencil = AppLifecycle::preferenceBool(userDefaultsValueForKey("autoSwitchPencil"), true);
    if (auto item = menuItem("pencilAutoSwitchMenuItem")) item->setState(life.autoSwitchPencil ? 1 : 0);

    // The OpenCL item follows the default GPU device and the stored switch.
    auto gpu = OCLWDevice::defaultGpuDevice();
    life.gpuDeviceFound = gpu != nullptr;
    if (auto item = menuItem("openCLSwitchMenuItem")) {
        if (!gpu) {
            item->setEnabled(false);
        } else if (Value v = userDefaultsValueForKey("OpenCL"); !v.isNull()) {
            item->setState(AppLifecycle::preferenceBool(v, false) ? 1 : 0);
            item->setTitle(stringWithFormat("%@ (%@)", {item->title(), gpu->name()}));
        } else {
            item->setState(0);
        }
    }

    // The developer menu shows only when asked for.
    if (auto item = menuItem("benchmarkMenuItem"))
        item->setHidden(userDefaultsValueForKey("EnableDevMenu").isNull());

    loadUserPrefsDefaults();

    helpState_ = 1;   // and the notes show it
    if (mainView_) mainView_->setImageSlicerProjectionDisplayViewDelegate(this);
    // Brushes paint through the main view's pointer input.
    if (mainView_) mainView_->setPointingDeviceDelegate(this);
    connectManualAlignment();
    // Not yet: the main view gets this controller as zoom delegate.

    // A document whose photographs are in place goes on to alignment or straight to the merge; a
    // project of an older layout is upgraded first.
    setDocumentStageHandler([this](DocumentStage stage) {
        switch (stage) {
        case DocumentStage::AutoAlign: autoAlign(); break;
        case DocumentStage::GenerateHDR: generateHDR(); break;
        case DocumentStage::OptimizeProject_1_0_1: l2cOptimize_1_0_1(); break;
        case DocumentStage::RebuildSlices_3_0_0: rebuildSlices_3_0_0(); break;
        }
    });

    hangMenuActions();
    reloadBracketedImageExportMenuItems();
    menus_->installFilters(*this);
    validateMenus();
    return true;
}

void AppController::applicationDidFinishLaunching() {
    AppLifecycle& life = *lifecycle_;
    life.currentVersion = platform::Bundle::main().infoString("CFBundleShortVersionString");

    createBrushProperties();
    // Not yet: the three help notes get this controller as delegate.
    // A double click on a tone slider puts back the value it starts with.
    tone_.takeDoubleClickDefaults();

    if (auto item = menuItem("lineCountMenuItem")) {
        const std::string count = platform::Bundle::main().infoString("LineCount");
        item->setTitle(localizedFormat("LineCount", {static_cast<long long>(std::atoll(count.c_str()))}));
    }

    // Any change that alters the picture (tone, brushes, undo) posts "RefreshMainView".
    auto& centre = platform::NotificationCenter::defaultCenter();
    centre.removeObserver(this, "RefreshMainView");
    centre.addObserver(this, "RefreshMainView", nullptr, [this](const platform::Notification&) {
        refreshMainViewNotification();
    });
    // The colour panel's changes (a brush colour being picked) show at once.
    auto& colorPanel = platform::ui::ColorPanel::shared();
    centre.removeObserver(this, platform::ui::ColorPanel::didUpdateNotification, &colorPanel);
    centre.addObserver(this, platform::ui::ColorPanel::didUpdateNotification, &colorPanel,
                       [this](const platform::Notification&) { refreshMainViewNotification(); });
    observeBrushNotifications();
    // Not yet: observers of the main view's frame.

    life.newsPanelDue =
        AppLifecycle::newsIsDue(AppLifecycle::preferenceString(userDefaultsValueForKey("LatestNewsRevision")), life.currentVersion);
    if (life.newsPanelDue) showNewsPanel();

    // Reports of an earlier crash, kept on this machine, are offered.
    CrashReporter::start(platform::Bundle::main().infoString("CrashReportServiceIdentifier"), appTitle(),
                         life.currentVersion);
    offerCrashReports();

    help_->prepareWelcomeView(appTitle(), life.currentVersion);
    showWelcomeView();
    // The background pre-renderer waits until a document gives it photographs.
    cacheLoader_ = std::make_unique<ImageSlicerCacheLoader>();
    cacheLoader_->pause();
    cacheLoader_->setCacheLoaderDelegate(this);
    connectStackList();
    // Not yet: the rebuild button gets its title.
    validateMenus();
}

void AppController::offerCrashReports() {
    std::vector<std::string>& offered = lifecycle_->offeredCrashReports;
    offered = CrashReporter::collectNewReports();
    if (offered.empty()) return;
    const std::string folder = CrashReporter::reportFolder();
    const int answer = runAlertPanel(platform::localizedStringForKey("CrashReportTitle"),
                                     localizedFormat("CrashReportMessage", {appTitle(), folder}),
                                     platform::localizedStringForKey("ShowCrashReports"),
                                     platform::localizedStringForKey("Ok"));
    if (answer == 1) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

void AppController::loadUserPrefsDefaults() {
    lifecycle_->loadPreferences();
    if (auto item = menuItem("invertedMasksLayerDisplayMenuItem"))
        item->setState(AppLifecycle::preferenceBool(userDefaultsValueForKey("InvertedLayerMasksDisplay"), false) ? 1 : 0);
    if (auto item = menuItem("preferencesDisableExifControlMenuItem"))
        item->setState(lifecycle_->disableExifControl ? 1 : 0);
    if (stackView_) stackView_->setExifControlDisabled(lifecycle_->disableExifControl);
}

void AppController::refreshMainViewNotification() {
    if (mainView_) mainView_->setNeedsDisplay(true);
}

void AppController::disableExposureControl() {
    AppLifecycle& life = *lifecycle_;
    life.disableExifControl = !life.disableExifControl;
    if (auto item = menuItem("preferencesDisableExifControlMenuItem")) item->setState(life.disableExifControl ? 1 : 0);
    if (stackView_) stackView_->setExifControlDisabled(life.disableExifControl);
}

void AppController::saveUserPrefsDefaults() { lifecycle_->savePreferences(); }

void AppController::resetApplicationDefaults() { lifecycle_->resetPreferences(); }

bool AppController::askToSaveChangesIfNeeded() {
    if (!projectNeedsToBeSaved_) return true;
    const int answer = runLocalizedAlertPanel("Warning", "ChangesNotSaved", "Save", "Continue", "Cancel");
    if (answer == int(UnsavedChangesAnswer::Cancel)) return false;
    if (answer == int(UnsavedChangesAnswer::Continue)) {
        // A photograph that cannot come back out of the trash stays there (and is restored when
        // the project is opened again); the changes are dropped either way.
        deleteTrashAndRestore(true);
        projectNeedsToBeSaved_ = false;
        return true;
    }
    // The removals are committed by the save itself, once the bundle is written. The untitled
    // project lives in the temporary folder that the shut-down removes: without a place chosen,
    // or when the save fails, the operation stops.
    return saveProject();
}

void AppController::quit() {
    if (!askToSaveChangesIfNeeded()) return;
    terminate();
}

void AppController::terminate() {
    if (lifecycle_->terminated) return;
    lifecycle_->terminating = true;
    applicationWillTerminate();
    if (lifecycle_->terminateHandler) lifecycle_->terminateHandler();
}

void AppController::applicationWillTerminate() {
    AppLifecycle& life = *lifecycle_;
    if (life.terminated) return;
    life.terminated = true;
    life.terminating = true;
    if (cacheLoader_) cacheLoader_->clean();
    platform::ui::cancelPreviousPerformRequests(this);
    showCleanProjectPanel();
    saveUserPrefsDefaults();
    life.emptyTemporaryFolder(true);
    setProjectPath({});
    if (stackView_) stackView_->setProjectPath("");
    if (stackViewMagnifier_) stackViewMagnifier_->setProjectPath("");
    if (workflowController_) workflowController_->setProjectPath({});
    reloadBracketedImageExportMenuItems();
    if (!life.applicationDefaultsReseted && !life.currentVersion.empty())
        setUserDefaultsValueForKey(Value(life.currentVersion), "LatestNewsRevision");
    platform::UserDefaults::standard().synchronize();
}

} // namespace tonkara
