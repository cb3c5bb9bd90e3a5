// Start-up, preferences, the unsaved-changes question and shut-down.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/application/CrashReporter.h"
#include "app/classes/view/DarkTitlebar.h"
#include "app/classes/imaging/ExifTool.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/imaging/OCLWDevice.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/FilePanel.h"
#include "platform/ui/MenuItem.h"

#include <opencv2/core/version.hpp>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace tonkara {

using platform::Value;
using platform::setUserDefaultsValueForKey;
using platform::userDefaultsValueForKey;

namespace {

// A stored preference read as a bool: numbers as numbers, texts as the platform's text-to-bool
// reading ("YES", "true", a non-zero number); anything else answers `absent`.
bool preferenceBool(const Value& v, bool absent) {
    if (v.isNumber()) return v.toBool(absent);
    if (v.isString()) {
        std::string s = v.toString();
        size_t i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) return false;
        const char c = s[i];
        if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
        if (c == '+' || c == '-') ++i;
        while (i < s.size() && s[i] == '0') ++i;
        return i < s.size() && s[i] >= '1' && s[i] <= '9';
    }
    return absent;
}

// A stored preference read as a text: texts as they are, numbers in their text form.
std::string preferenceString(const Value& v) {
    if (v.isString()) return v.toString();
    if (v.type() == Value::Type::Integer || v.type() == Value::Type::Bool) return std::to_string(v.toInt());
    if (v.isRealNumber()) return stringWithFormat("%@", {v.toDouble()});
    return {};
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// The version without its last dot-separated component ("1.4.2" -> "1.4").
std::string withoutLastComponent(const std::string& v) {
    auto dot = v.rfind('.');
    return dot == std::string::npos ? std::string() : v.substr(0, dot);
}

constexpr const char* kResetKeys[] = {
    "LatestNewsRevision", "FirstLaunch", "BatchAutoAlign", "BatchAutoStretchHistogram", "BatchIgnoreTimeBracketing",
    "BatchMaxBracketing", "BatchMaxShutterReleaseDelay", "BatchBuildProject", "BatchBuildTiff",
    "BatchTiffResolution", "BatchTiffCompression", "BatchBuildJpeg", "BatchJpegCompression", "BatchBuildPng",
    "BatchBuildHDRPreview", "BatchOutputDirectory", "BatchOutputOverwrite", "LastImportDirectory",
    "LastExportDirectory"};

} // namespace

AppController::AppController() : alive_(std::make_shared<bool>(true)) {
    terminateHandler_ = [] { QCoreApplication::quit(); };
    exitHandler_ = [](int status) {
        std::fflush(nullptr);
        ::_exit(status);
    };
}

AppController::~AppController() {
    *alive_ = false;
    platform::ui::cancelPreviousPerformRequests(this);
    if (processingPanel_) processingPanel_->endSheet();
    windowFilter_.reset();
}

std::string AppController::appTitle() const { return platform::Bundle::main().infoString("CFBundleName"); }

bool AppController::newsIsDue(const std::string& stored, const std::string& current) {
    if (stored.empty()) return true;
    return withoutLastComponent(stored) != withoutLastComponent(current);
}

bool AppController::projectIsUntitled() const {
    const std::string path = projectPath();
    return path.empty() || pathIsInside(path, tmpDirectory());
}

void AppController::emptyTemporaryFolder() {
    const std::string dir = applicationTemporaryFolder();
    if (dir.empty()) {
        platform::log("The application's temporary folder cannot be used; nothing was removed");
        return;
    }
    std::string error;
    if (!platform::emptyDirectory(dir, &error)) platform::logf("Emptying %s: %s", dir.c_str(), error.c_str());
}

bool AppController::awakeFromNib() {
    // 1.
    appType_ = "HDR";

    // 2. Version items.
    if (auto item = menuItem("exifToolVersionMenuItem"))
        item->setTitle(stringWithFormat("ExifTool version: %@", {trimmed(ExifTool::exifToolversion())}));
    if (auto item = menuItem("openCVVersionMenuItem"))
        item->setTitle(stringWithFormat("OpenCV version: %@", {std::string(CV_VERSION)}));

    // 3.
    if (platform::ui::ColorPanel::shared().isVisible()) platform::ui::ColorPanel::shared().close();
    if (auto item = menuItem("feedBackMenuItem")) item->setHidden(true);

    // 4. One copy only; the running one is left alone.
    std::string identifier = platform::Bundle::main().infoString("CFBundleIdentifier");
    if (identifier.empty()) identifier = "org.tonkara.hdr";
    instanceGuard_ = std::make_unique<SingleInstanceGuard>(identifier);
    if (!instanceGuard_->acquire()) {
        if (instanceGuard_->anotherCopyRuns()) {
            platform::log("Another copy of the application is running");
            runLocalizedAlertPanel("Sorry", "ApplicationAlreadyRunning", "Ok");
            exitHandler_(-1);
            return false;
        }
        platform::logf("Single-instance check skipped: %s", instanceGuard_->error().c_str());
    }

    // 5. (The merged image's crop box starts empty with the merged image.)
    applicationDefaultsReseted_ = false;
    disableExifControl_ = false;
    projectNeedsToBeSaved_ = false;
    enableMenus_ = true;

    // 6. The sheet's bar is animated by a UI timer, so it moves while stages run on the main loop.
    processingPanel_ = std::make_unique<ProcessingPanel>();

    // 7. Titles.
    if (auto item = menuItem("exportStackMenuItem")) item->setTitle(localizedFormat("ExportStackedImage", {appType_}));
    if (stackTitlebar_) stackTitlebar_->setTitle(platform::localizedStringForKey("StackTitlebarHDR"));
    if (auto item = menuItem("stackListExportMenuItem"))
        item->setTitle(platform::localizedStringForKey("StackExportMenuTitleHDR"));
    if (workflowTitlebar_) workflowTitlebar_->setTitle(platform::localizedStringForKey("WorkflowTitlebar"));

    // 8.
    dynamicAnalyzer_ = DynamicAnalyzer::make();

    // 9. The top toolbar's height is kept for the brush tools, which open and close it.
    if (interface_ && interface_->upToolbarView)
        upToolbarHeight_ = int(interface_->upToolbarView->frame().size.height);
    // (The brush tools set its state to 0 and close it without animation here.)

    // 10. The one undo manager; the window's undo and redo act on it.
    setUndoManager(std::make_shared<TonkUndoManager>());
    // (The workflow controller receives it here and gets this controller as its delegate.)

    // 11. (The zoom switch button is turned off and the tool buttons refreshed here.)

    // 12. Nothing of an earlier run survives; the metadata tool is checked again.
    emptyTemporaryFolder();
    ExifTool::unzipExifTool();

    // 13. (The brush quick-look button is prepared here.)
    if (interface_ && interface_->brushEditionBox) interface_->brushEditionBox->setHidden(true);

    // 14. (The adjustment help note is moved 246 points to the right here.)

    // 15.
    if (window_) window_->setTitle(appTitle());

    // 16. Help notes.
    displayStickies_ = true;
    if (Value v = userDefaultsValueForKey("DisplayStickies"); !v.isNull()) {
        displayStickies_ = preferenceBool(v, true);
        if (auto item = menuItem("stickyMenuItem")) item->setState(displayStickies_ ? 1 : 0);
    }

    // 17.
    enableDualIsoMode_ = false;
    if (auto item = menuItem("dualIsoMenuItem")) item->setHidden(true);

    // 18.
    autoSwitchPencil_ = preferenceBool(userDefaultsValueForKey("autoSwitchPencil"), true);
    if (auto item = menuItem("pencilAutoSwitchMenuItem")) item->setState(autoSwitchPencil_ ? 1 : 0);

    // 19. OpenCL item from the default GPU device.
    auto gpu = OCLWDevice::defaultGpuDevice();
    gpuDeviceFound_ = gpu != nullptr;
    if (auto item = menuItem("openCLSwitchMenuItem")) {
        if (!gpu) {
            item->setEnabled(false);
        } else if (Value v = userDefaultsValueForKey("OpenCL"); !v.isNull()) {
            item->setState(preferenceBool(v, false) ? 1 : 0);
            item->setTitle(stringWithFormat("%@ (%@)", {item->title(), gpu->name()}));
        } else {
            item->setState(0);
        }
    }

    // 20. Developer menu.
    if (auto item = menuItem("benchmarkMenuItem"))
        item->setHidden(userDefaultsValueForKey("EnableDevMenu").isNull());

    // 21.
    loadUserPrefsDefaults();

    // 22. (The help notes are refreshed for this stage here.)
    helpState_ = 1;

    // 23. (The manual-alignment view and the main image view get this controller as their
    // delegates here.)

    // A document whose photographs are in place goes on to alignment or straight to the merge;
    // the project upgrades have no run of their own and end the operation.
    setDocumentStageHandler([this](DocumentStage stage) {
        if (stage == DocumentStage::AutoAlign) autoAlign();
        else if (stage == DocumentStage::GenerateHDR) generateHDR();
        else {
            platform::log("No stage follows the document operation");
            setEnableMenus(true);
        }
    });

    hangMenuActions();
    installWindowFilter();
    validateMenus();
    return true;
}

void AppController::applicationDidFinishLaunching() {
    // 1.
    currentVersion_ = platform::Bundle::main().infoString("CFBundleShortVersionString");

    // 2. (The brush toolbar's properties and the photograph lists' selection observers here.)
    // 3. (The three help notes get this controller as delegate here.)
    // 4. (The tone sliders take their current values as double-click defaults here.)

    // 5.
    if (auto item = menuItem("lineCountMenuItem")) {
        const std::string count = platform::Bundle::main().infoString("LineCount");
        item->setTitle(localizedFormat("LineCount", {static_cast<long long>(std::atoll(count.c_str()))}));
    }

    // 6. (The observers of "RefreshMainView", "BlockSelectionChanged", "BlockClosed" and
    // "SelectBrushController", the main view's frame changes and the colour panel's updates are
    // registered here.)

    // 7. News.
    newsPanelDue_ = newsIsDue(preferenceString(userDefaultsValueForKey("LatestNewsRevision")), currentVersion_);
    // (The news panel is shown here when due.)

    // 8. Local crash reports.
    CrashReporter::start(platform::Bundle::main().infoString("CrashReportServiceIdentifier"), appTitle(),
                         currentVersion_);
    offerCrashReports();

    // 9. (The welcome panel gets the version and the title and is shown here.)
    // 10. (The background pre-renderer is created, gets this controller as delegate and is paused here.)
    // 11. (The cache progress indicator is prepared and hidden here.)
    // 12. (The two photograph lists get this controller as delegate and are joined here.)
    // 13. (The rebuild button gets its title here.)
    validateMenus();
}

void AppController::offerCrashReports() {
    offeredCrashReports_ = CrashReporter::collectNewReports();
    if (offeredCrashReports_.empty()) return;
    const std::string folder = CrashReporter::reportFolder();
    const int answer = runAlertPanel(platform::localizedStringForKey("CrashReportTitle"),
                                     localizedFormat("CrashReportMessage", {appTitle(), folder}),
                                     platform::localizedStringForKey("ShowCrashReports"),
                                     platform::localizedStringForKey("Ok"));
    if (answer == 1) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

void AppController::loadUserPrefsDefaults() {
    if (Value v = userDefaultsValueForKey("LastImportDirectory"); !v.isNull()) lastImportDirectory_ = preferenceString(v);
    if (Value v = userDefaultsValueForKey("LastExportDirectory"); !v.isNull()) lastExportDirectory_ = preferenceString(v);
    disableExifControl_ = preferenceBool(userDefaultsValueForKey("DisableExifControl"), false);
    if (auto item = menuItem("invertedMasksLayerDisplayMenuItem"))
        item->setState(preferenceBool(userDefaultsValueForKey("InvertedLayerMasksDisplay"), false) ? 1 : 0);
    if (auto item = menuItem("preferencesDisableExifControlMenuItem")) item->setState(disableExifControl_ ? 1 : 0);
    // (The photograph list receives disableExifControl here.)
}

void AppController::saveUserPrefsDefaults() {
    if (!lastImportDirectory_.empty()) setUserDefaultsValueForKey(Value(lastImportDirectory_), "LastImportDirectory");
    if (!lastExportDirectory_.empty()) setUserDefaultsValueForKey(Value(lastExportDirectory_), "LastExportDirectory");
    setUserDefaultsValueForKey(Value(disableExifControl_), "DisableExifControl");
}

void AppController::resetApplicationDefaults() {
    applicationDefaultsReseted_ = true;
    for (const char* key : kResetKeys) setUserDefaultsValueForKey(Value(), key);
}

bool AppController::saveProjectAt(const std::string& bundlePath) {
    // (Committing the trash and saving the project bundle go here.) Until saving exists nothing
    // is written, so the operation that asked must not go on and drop the changes.
    platform::logf("Saving the project to %s is not available", bundlePath.c_str());
    return false;
}

bool AppController::askToSaveChangesIfNeeded() {
    if (!projectNeedsToBeSaved_) return true;
    const int answer = runLocalizedAlertPanel("Warning", "ChangesNotSaved", "Save", "Continue", "Cancel");
    if (answer == int(UnsavedChangesAnswer::Cancel)) return false;
    if (answer == int(UnsavedChangesAnswer::Continue)) {
        // (The trashed photographs are moved back here.)
        projectNeedsToBeSaved_ = false;
        return true;
    }
    std::string destination = projectPath();
    if (projectIsUntitled()) {
        // The untitled project lives in the temporary folder that the shut-down removes: without a
        // place chosen, the operation stops.
        platform::ui::SavePanel panel;
        panel.setAllowedFileTypes({"tnkrahdrprj"});
        panel.setNameFieldStringValue(platform::localizedStringForKey("UntitledProjectName"));
        if (!lastExportDirectory_.empty()) panel.setDirectory(lastExportDirectory_);
        if (panel.runModal() != 1 || panel.path().empty()) return false;
        destination = panel.path();
    }
    if (!saveProjectAt(destination)) return false;
    projectNeedsToBeSaved_ = false;
    return true;
}

void AppController::quit() {
    if (!askToSaveChangesIfNeeded()) return;
    terminate();
}

void AppController::terminate() {
    if (terminated_) return;
    terminating_ = true;
    applicationWillTerminate();
    if (terminateHandler_) terminateHandler_();
}

void AppController::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    terminating_ = true;
    // (The pre-renderer's queue is emptied here.)
    platform::ui::cancelPreviousPerformRequests(this);
    showCleanProjectPanel();
    saveUserPrefsDefaults();
    emptyTemporaryFolder();
    setProjectPath({});
    // (The photograph list, the magnifier strip and the workflow controller get no project, and
    // the export menu items are rebuilt, here.)
    if (!applicationDefaultsReseted_ && !currentVersion_.empty())
        setUserDefaultsValueForKey(Value(currentVersion_), "LatestNewsRevision");
    platform::UserDefaults::standard().synchronize();
}

} // namespace tonkara
