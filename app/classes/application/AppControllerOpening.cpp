// Opening documents: photographs chosen in the open panel, given by the file manager or the
// command line, and project bundles; and the reset of the current document. The busy flag
// (enableMenus) stays off from the acceptance of a document until its last stage has ended,
// whichever way the document came, so a second open can never reset a document in the middle of
// slicing, alignment or merging.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/imaging/Compress.h"
#include "app/classes/application/ImportValidation.h"
#include "app/classes/view/MainWindow.h"
#include "app/classes/view/StackView.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/FilePanel.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>

namespace tonkara {

using platform::Value;
namespace fs = std::filesystem;

namespace {

const char* const kProjectExtensions[] = {"tnkraprj", "tnkrahdrprj"};
// Projects written after this version are merged directly; older ones are rebuilt first.
const char* const kLastRebuiltVersion = "1.2.9";

std::string extensionOf(const std::string& path) {
    std::string e = fs::path(path).extension().string();
    return e.empty() ? e : e.substr(1);
}

bool isProjectExtension(const std::string& extension) {
    return std::any_of(std::begin(kProjectExtensions), std::end(kProjectExtensions),
                       [&](const char* e) { return extension == e; });
}

std::string lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::vector<long long> versionComponents(const std::string& version) {
    std::vector<long long> out;
    std::size_t start = 0;
    while (start <= version.size()) {
        const std::size_t dot = std::min(version.find('.', start), version.size());
        const std::string part = version.substr(start, dot - start);
        long long n = 0;
        bool digits = !part.empty() && part.size() < 18;
        for (char c : part) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits) n = std::stoll(part);
        out.push_back(n);
        start = dot + 1;
    }
    return out;
}

} // namespace

int AppController::compareVersions(const std::string& a, const std::string& b) {
    const auto x = versionComponents(a), y = versionComponents(b);
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const long long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

std::optional<Value::Array> AppController::checkImagesIntegrity(const std::vector<std::string>& paths) {
    return ImportValidation::checkImagesIntegrity(paths, disableExifControl_);
}

void AppController::openProject() {
    if (!enableMenus_) return;
    if (projectNeedsToBeSaved_ && !askToSaveChangesIfNeeded()) return;
    auto panel = std::make_shared<platform::ui::OpenPanel>();
    try {
        panel->setAllowsMultipleSelection(true);
        panel->setCanChooseFiles(true);
        panel->setCanChooseDirectories(false);
        std::vector<std::string> types{"jpg", "jpeg", "tif", "tiff", "png", "cr2", "cr3", "nef", "arw", "dng",
                                       "orf", "rw2", "raf", "pef", "srw"};
        types.insert(types.end(), std::begin(kProjectExtensions), std::end(kProjectExtensions));
        panel->setAllowedFileTypes(std::move(types));
        if (!lastImportDirectory_.empty()) panel->setDirectory(lastImportDirectory_);
        else if (!lastExportDirectory_.empty()) panel->setDirectory(lastExportDirectory_);
        std::weak_ptr<bool> alive = alive_;
        panel->beginSheetModalForWindow(window_, [this, alive, panel](int result) {
            if (auto a = alive.lock(); !a || !*a) return;
            if (result != 1 || panel->paths().empty()) return;
            const std::vector<std::string> chosen = panel->paths();
            resetApplication();
            setEnableMenus(false);
            if (chosen.size() == 1 && isProjectExtension(extensionOf(chosen.front()))) {
                openProjectFolder(chosen.front(), false);
                projectNeedsToBeSaved_ = false;
                helpState_ = 1;
                return;
            }
            resetApplication();
            setEnableMenus(false);
            lastImportDirectory_ = fs::path(chosen.front()).parent_path().string();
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
    if (!enableMenus_ || paths.empty()) return;
    if (projectNeedsToBeSaved_ && !askToSaveChangesIfNeeded()) return;
    if (paths.size() == 1 && isProjectExtension(lowercase(extensionOf(paths.front())))) {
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
    auto readSettings = [&path] {
        platform::PlistResult settings = platform::readPlistFile(path + "/adjustment.plist");
        return settings.ok() && settings.value.isDictionary() ? settings.value : Value();
    };
    projectSettings_ = readSettings();
    const Value& storedVersion = projectSettings_["version"];
    const bool hasVersion = storedVersion.isString();
    const std::string version = storedVersion.toString();
    const std::string appVersion = platform::Bundle::main().infoString("CFBundleShortVersionString");

    if (hasVersion && compareVersions(appVersion, version) < 0) {
        runAlertPanel(localizedFormat("ApplicationTooOldForProjectPleaseUpgradeTitle", {version, appType_}),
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
    lastImportDirectory_ = fs::path(path).parent_path().string();
    if (stackView_) stackView_->setProjectPath(path);
    projectSettings_ = readSettings();
    brushesPath_ = path + "/brushes.plist";

    const DocumentStage stage = projectStageForVersion(hasVersion ? std::optional(version) : std::nullopt);
    performStage([this, stage] {
        if (stage == DocumentStage::GenerateHDR) resetPresets_ = true;
        else if (stackView_) stackView_->selectObjectAtIndex(-1);
        enterDocumentStage(stage);
    });
}

DocumentStage AppController::projectStageForVersion(const std::optional<std::string>& version) {
    if (!version || *version == "1.0.0") return DocumentStage::OptimizeProject_1_0_1;
    if (compareVersions(*version, kLastRebuiltVersion) > 0) return DocumentStage::GenerateHDR;
    return DocumentStage::RebuildSlices_3_0_0;
}

void AppController::enterDocumentStage(DocumentStage stage) {
    if (documentStageHandler_) {
        documentStageHandler_(stage);
        return;
    }
    // Nothing takes the document further: the operation ends here.
    platform::log("No stage follows the document operation");
    setEnableMenus(true);
}

void AppController::resetApplication() {
    Compress::cleanCache();
    setEnableMenus(true);
    brushesPath_.clear();
    if (stackView_) stackView_->setProjectPath("");
}

} // namespace tonkara
