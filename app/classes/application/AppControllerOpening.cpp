// Opening documents: photographs chosen in the open panel, given by the file manager or the
// command line, and project bundles; and the reset of the current document. The busy flag
// (enableMenus) stays off from the acceptance of a document until its last stage has ended,
// whichever way the document came, so a second open can never reset a document in the middle of
// slicing, alignment or merging.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppLifecycle.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/imaging/Compress.h"
#include "app/classes/application/DocumentOpening.h"
#include "app/classes/application/ImportValidation.h"
#include "app/classes/view/MainWindow.h"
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
    if (projectNeedsToBeSaved_ && !askToSaveChangesIfNeeded()) return;
    AppLifecycle& life = *lifecycle_;
    auto panel = std::make_shared<platform::ui::OpenPanel>();
    try {
        panel->setAllowsMultipleSelection(true);
        panel->setCanChooseFiles(true);
        panel->setCanChooseDirectories(false);
        panel->setAllowedFileTypes(DocumentOpening::openPanelFileTypes());
        // Not yet: the automatic-alignment switch as the panel's accessory view.
        if (!life.lastImportDirectory.empty()) panel->setDirectory(life.lastImportDirectory);
        else if (!life.lastExportDirectory.empty()) panel->setDirectory(life.lastExportDirectory);
        const auto alive = alive_.watcher();
        panel->beginSheetModalForWindow(window(), [this, alive, panel](int result) {
            if (!alive.alive()) return;
            if (result != 1 || panel->paths().empty()) return;
            const std::vector<std::string> chosen = panel->paths();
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
    projectNeedsToBeSaved_ = true;
    performStage([this, images = std::move(*accepted)] { loadImages(images); });
    helpState_ = 1;
}

void AppController::openRecent(const std::string& projectPath) {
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
    setProjectPath(path);
    lifecycle_->lastImportDirectory = fs::path(path).parent_path().string();
    if (stackView_) stackView_->setProjectPath(path);
    projectSettings_ = std::move(settings);
    opening_->setBrushesPath(path + "/brushes.plist");

    const DocumentStage stage =
        DocumentOpening::projectStageForVersion(hasVersion ? std::optional(version) : std::nullopt);
    performStage([this, stage] {
        if (stage == DocumentStage::GenerateHDR) resetPresets_ = true;
        else if (stackView_) stackView_->selectObjectAtIndex(-1);
        enterDocumentStage(stage);
    });
}

void AppController::enterDocumentStage(DocumentStage stage) {
    // Without a stage to take the document further, the operation ends here.
    if (!opening_->enterStage(stage)) setEnableMenus(true);
}

void AppController::resetApplication() {
    Compress::cleanCache();
    setEnableMenus(true);
    opening_->setBrushesPath({});
    if (stackView_) stackView_->setProjectPath("");
}

} // namespace tonkara
