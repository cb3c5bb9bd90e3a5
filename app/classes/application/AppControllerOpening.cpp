// Opening documents: photographs chosen in the open panel, given by the file manager or the
// command line, and project bundles; and the reset of the current document. The busy flag
// (enableMenus) stays off from the acceptance of a document until its last stage has ended,
// whichever way the document came, so a second open can never reset a document in the middle of
// slicing, alignment or merging.
#include "app/classes/application/AppController.h"

#include "app/classes/application/BatchLaunch.h"
#include "app/classes/application/AppLifecycle.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/brushes/ui/WorkflowController.h"
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowContainerView.h"
#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageSlicerCacheLoader.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/application/RoadRuns.h"
#include "platform/ui/MenuItem.h"
#include "app/classes/application/DocumentOpening.h"
#include "app/classes/application/ImportValidation.h"
#include "app/classes/view/MainWindow.h"
#include "app/classes/view/RecentDocuments.h"
#include "app/classes/view/StackView.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/FilePanel.h"

#include <exception>
#include <filesystem>

namespace tonkara {

using platform::Value;
namespace fs = std::filesystem;

void AppController::setDocumentStageHandler(std::function<void(DocumentStage)> handler) {
    opening_->setStageHandler(std::move(handler));
}

std::optional<Value::Array> AppController::checkImagesIntegrity(const std::vector<std::string>& paths) {
    return ImportValidation::checkImagesIntegrity(paths, lifecycle_->disableExifControl);
}

void AppController::openProject() {
    if (!enableMenus()) return;
    closeNewsPanel();
    closeWelcomeView();
    if (projectNeedsToBeSaved_ && !askToSaveChangesIfNeeded()) {
        showWelcomeView();
        return;
    }
    AppLifecycle& life = *lifecycle_;
    auto panel = std::make_shared<platform::ui::OpenPanel>();
    try {
        panel->setAllowsMultipleSelection(true);
        panel->setCanChooseFiles(true);
        panel->setCanChooseDirectories(false);
        panel->setAllowedFileTypes(DocumentOpening::openPanelFileTypes());
        // The automatic-alignment switch rides along; its state decides the road once confirmed.
        if (interface_) panel->setAccessoryView(interface_->openPanelAccessoryView());
        if (!life.lastImportDirectory.empty()) panel->setDirectory(life.lastImportDirectory);
        else if (!life.lastExportDirectory.empty()) panel->setDirectory(life.lastExportDirectory);
        const auto alive = alive_.watcher();
        panel->beginSheetModalForWindow(window(), [this, alive, panel](int result) {
            if (!alive.alive()) return;
            if (result != 1 || panel->paths().empty()) {
                showWelcomeView();
                return;
            }
            const std::vector<std::string> chosen = panel->paths();
            if (interface_ && interface_->automaticAlignementButton)
                automaticAlignment_ = interface_->automaticAlignementButton->state() == 1;
            resetApplication();
            setEnableMenus(false);
            if (chosen.size() == 1 && DocumentOpening::isProjectPath(chosen.front(), false)) {
                openProjectFolder(chosen.front(), false);
                projectNeedsToBeSaved_ = false;
                helpState_ = 1;
                return;
            }
            resetApplication();
            setEnableMenus(false);
            lifecycle_->lastImportDirectory = fs::path(chosen.front()).parent_path().string();
            std::optional<Value::Array> accepted = checkImagesIntegrity(chosen);
            if (!accepted) {
                projectNeedsToBeSaved_ = false;
                setEnableMenus(true);
                return;
            }
            projectNeedsToBeSaved_ = true;
            performStage([this, images = std::move(*accepted)] { loadImages(images); });
            helpState_ = 1;
        });
    } catch (const std::exception& e) {
        platform::log(std::string("Open panel: ") + e.what());
        runLocalizedAlertPanel("NSOpenAndSavePanelSandboxedApplicationBugTitle",
                               "NSOpenAndSavePanelSandboxedApplicationBugText", "Ok");
    }
}

void AppController::applicationOpenFiles(const std::vector<std::string>& paths) {
    if (!enableMenus() || paths.empty()) return;
    closeNewsPanel();
    closeWelcomeView();
    if (projectNeedsToBeSaved_ && !askToSaveChangesIfNeeded()) return;
    if (paths.size() == 1 && DocumentOpening::isProjectPath(paths.front(), true)) {
        openProjectFolder(paths.front(), true);
        return;
    }
    resetApplication();
    std::optional<Value::Array> accepted = checkImagesIntegrity(paths);
    if (!accepted) {
        resetApplication();
        return;
    }
    setEnableMenus(false);
    automaticAlignment_ = runLocalizedAlertPanel("Warning", "AutomaticAlignmentQuestion", "Yes", "No") == 1;
    if (interface_ && interface_->automaticAlignementButton)
        interface_->automaticAlignementButton->setState(automaticAlignment_ ? 1 : 0);
    projectNeedsToBeSaved_ = true;
    performStage([this, images = std::move(*accepted)] { loadImages(images); });
    helpState_ = 1;
}

void AppController::openRecent(const std::string& projectPath) {
    closeWelcomeView();
    performStage([this, projectPath] { applicationOpenFiles({projectPath}); }, 0.1);
}

void AppController::openProjectFolder(const std::string& path, bool fromFileManager) {
    // Read once: the reset below clears what the controller holds.
    Value settings = DocumentOpening::readProjectSettings(path);
    const Value& storedVersion = settings["version"];
    const bool hasVersion = storedVersion.isString();
    const std::string version = storedVersion.toString();
    const std::string appVersion = platform::Bundle::main().infoString("CFBundleShortVersionString");

    if (hasVersion && DocumentOpening::compareVersions(appVersion, version) < 0) {
        runAlertPanel(localizedFormat("ApplicationTooOldForProjectPleaseUpgradeTitle", {version, lifecycle_->appType}),
                      localizedFormat("ApplicationTooOldForProjectPleaseUpgradeText", {appVersion}),
                      platform::localizedStringForKey("Ok"));
        resetApplication();
        return;
    }
    if (fromFileManager) {
        resetApplication();
        setEnableMenus(false);
    }
    // Not yet: the photograph lists' selection observers are registered anew.
    setProjectPath(path);
    lifecycle_->lastImportDirectory = fs::path(path).parent_path().string();
    // Photographs removed in an earlier run but never saved move back into the project.
    deleteTrashAndRestore(true);
    if (stackView_) stackView_->setProjectPath(path);
    if (stackViewMagnifier_) stackViewMagnifier_->setProjectPath(path);
    if (workflowController_) workflowController_->setProjectPath(path);
    reloadBracketedImageExportMenuItems();
    projectSettings_ = std::move(settings);
    opening_->setBrushesPath(path + "/brushes.plist");

    const DocumentStage stage =
        DocumentOpening::projectStageForVersion(hasVersion ? std::optional(version) : std::nullopt);
    performStage([this, stage] {
        if (stage == DocumentStage::GenerateHDR) resetPresets_ = true;
        else if (stackView_) stackView_->selectObjectAtIndex(-1);
        enterDocumentStage(stage);
    });
    RecentDocuments::noteNewRecentDocument(path);
}

void AppController::enterDocumentStage(DocumentStage stage) {
    // Without a stage to take the document further, the operation ends here.
    if (!opening_->enterStage(stage)) setEnableMenus(true);
}

void AppController::resetApplication() {
    // Caches and background work of the old document.
    if (batch_) batch_->closePanel();
    Compress::cleanCache();
    if (mainView_) mainView_->deleteMagnifierGlasses();
    if (cacheLoader_) {
        cacheLoader_->clean();
        cacheLoader_->pause();
    }

    setEnableMenus(true);

    // What the last opening and runs left: the brush file, the alignment results, the merged
    // picture's metadata source.
    opening_->setBrushesPath({});
    if (runs_ && !runs_->isRunning()) runs_.reset();
    defaultExifThumbnailPath_.clear();

    // No project in the list; the export items follow.
    if (stackView_) stackView_->setProjectPath("");
    if (stackViewMagnifier_) stackViewMagnifier_->setProjectPath("");
    if (workflowController_) workflowController_->setProjectPath({});
    reloadBracketedImageExportMenuItems();
    if (auto item = menuItem("exportStackMenuItem")) {
        hangMenuAction("exportStackMenuItem", {});
        item->setEnabled(false);
    }

    boundingBox_ = {};
    resetManualAlignment();

    // The merged picture goes (its tiles stay on disk); the main view shows nothing, fitted.
    setStackSlicer(nullptr);
    if (mainView_) {
        mainView_->setImageSlicerProjection(nullptr);
        mainView_->setSelectedDisplay(0);
    }
    refreshZoomSwitch(false, true);
    // The sliders at their neutral values, the range view without data.
    tone_.documentReset();

    if (interface_ && interface_->bottomToolbar) interface_->bottomToolbar->setTitle({});
    refreshButtons();
    // The brush tool bar closed, the list emptied, the box, the preview button and the menu gone,
    // the mask display off.
    resetBrushTools();
    // Not yet: the batch project list, adjustment and error list are released.
    if (mainView_) mainView_->setEnableAnchorPoints(false);
    validateMenus();
}

} // namespace tonkara
