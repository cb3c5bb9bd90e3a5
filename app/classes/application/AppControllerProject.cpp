// Project bundles: saving in place or at a chosen place, the project's trash, the brushes read back
// after a merge, and the two upgrades of projects written in older layouts. A save never loses the
// project: the file work (ProjectBundle) writes beside what it replaces, and the document becomes
// the bundle and counts as saved only once everything is written.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppLifecycle.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/application/ProjectBundle.h"
#include "app/classes/application/base/StringFormat.h"
#include "app/classes/brushes/BrushCurveLayer.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/brushes/ui/BrushExposureBlendingController.h"
#include "app/classes/brushes/ui/WorkflowController.h"
#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageExport.h"
#include "app/classes/imaging/ImageSlicerCacheLoader.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/ImageSlicerProjectionUpgrade.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/view/RecentDocuments.h"
#include "app/classes/view/StackView.h"
#include "app/classes/view/StackViewMagnifier.h"
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowContainerView.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/FilePanel.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace tonkara {

using platform::Value;
using platform::localizedStringForKey;
namespace fs = std::filesystem;

namespace {

// Saving runs from saveProject, which settles the place, to saveProjectAtPath, which writes
// alignments, bundle and trash in that order and stops at the first failure. A first save of an
// untitled project also passes through adoptSavedBundle, which points the list, the views and the
// brushes at the bundle before the temporary folder is deleted. In the other direction,
// loadBrushesAfterMerge puts brushes onto a new merged picture. The two upgrades run one after the
// other and end by opening the project again, so they depend on the version stamped into the
// bundle.
std::string appVersion() { return platform::Bundle::main().infoString("CFBundleShortVersionString"); }

// Tells whether the folder can be written to at this moment; an empty path or a folder that does
// not exist counts as not writable.
bool writable(const std::string& folder) { return !folder.empty() && ::access(folder.c_str(), W_OK) == 0; }

// The last part of the path identifies a photograph before and after its project moves. A path
// ending in a slash would give an empty name.
std::string folderName(const std::string& path) { return fs::path(path).filename().string(); }

} // namespace

// Returns true only when a bundle was really written: an empty list, a cancelled panel and a
// failed save all give false. Only an untitled project asks for a place.
bool AppController::saveProject() {
    const StackObjectList list = stackObjectList();
    if (list.empty()) return false;
    helpState_ = 0xffff;
    setEnableMenus(false);
    bool saved = false;
    if (!projectIsUntitled()) {
        saved = saveProjectAtPath(projectPath());
    } else {
        try {
            platform::ui::SavePanel& panel = projectSavePanel();
            panel.setAllowedFileTypes(ProjectBundle::extensions());
            std::vector<std::string> names;
            for (const auto& object : list)
                if (object) names.push_back(object->fileName());
            // The suggested name runs from the first to the last file name without extensions:
            // IMG_3.jpg and IMG_1.jpg give IMG_1-IMG_3. The order is by character, so IMG_10 comes
            // before IMG_9.
            std::sort(names.begin(), names.end());
            const std::string first = names.empty() ? std::string() : fs::path(names.front()).stem().string();
            const std::string last = names.empty() ? std::string() : fs::path(names.back()).stem().string();
            panel.setNameFieldStringValue(stringWithFormat("%@-%@", {first, last}));
            AppLifecycle& life = *lifecycle_;
            if (!life.lastImportDirectory.empty()) panel.setDirectory(life.lastImportDirectory);
            else if (!life.lastExportDirectory.empty()) panel.setDirectory(life.lastExportDirectory);
            if (panel.runModal() == 1 && !panel.path().empty()) {
                // The completed path, not the one typed, is used for the save and for the recent
                // documents.
                const std::string chosen = ProjectBundle::withBundleExtension(panel.path());
                saved = saveProjectAtPath(chosen);
                if (saved) {
                    // Tiles are read from the bundle from now on.
                    auto shown = mainView_ ? mainView_->imageSlicerProjection() : nullptr;
                    // The room is twice what suits the picture on display, or 2 when none is
                    // shown. projectPath() is read after the save, when adoptSavedBundle has
                    // already changed it to the bundle.
                    Compress::enableCacheWithSize(2 * (shown ? shown->bestCacheSize() : std::size_t(1)), projectPath());
                    RecentDocuments::noteNewRecentDocument(chosen);
                }
            }
        } catch (const std::exception& e) {
            // Caught here so that the menus are enabled again below.
            platform::log(std::string("Save panel: ") + e.what());
            runLocalizedAlertPanel("NSOpenAndSavePanelSandboxedApplicationBugTitle",
                                   "NSOpenAndSavePanelSandboxedApplicationBugText", "Ok");
        }
    }
    // saveProjectAtPath enables the menus itself; this line serves the cancelled panel and the
    // exception.
    setEnableMenus(true);
    return saved;
}

// Made at the first use and kept, so saveProject has to set the file types and the suggested name
// each time.
platform::ui::SavePanel& AppController::projectSavePanel() {
    if (!projectSavePanel_) projectSavePanel_ = std::make_unique<platform::ui::SavePanel>();
    return *projectSavePanel_;
}

// Gathers what the bundle stores beside the photographs. Settings and brushes are always filled
// in, if only with an empty dictionary or array, while the preview and its profile stay unset
// without a merged picture.
ProjectBundle::Contents AppController::projectContents() {
    ProjectBundle::Contents contents;
    contents.settings = stackSettings();
    if (!contents.settings.isDictionary()) contents.settings = Value::dictionary();
    // openProjectFolder compares this version with the application's to refuse projects from newer
    // versions and to choose the stage at which an older one starts.
    contents.settings.set("version", appVersion());
    contents.brushes = workflowController_ ? workflowController_->brushesDescription() : Value::array();
    if (!stackSlicer_) return contents;

    ImageSlicerProjectionBrushLayer& merged = *stackSlicer_;
    const auto picture = stackedImageWithBitsPerSample(8);
    if (!picture) return contents;
    contents.preview = ProjectBundle::previewSheetOf(merged, *picture, stackObjectList());
    contents.previewProfile = merged.slicerDescription()["ColorSyncProfileData"].toData();
    return contents;
}

// The variable saved carries the outcome from step to step: once it is false the later steps are
// skipped, and error holds the text for the alert. The unsaved mark is cleared only at the very
// end, so a failure at any step leaves the document marked as it was.
bool AppController::saveProjectAtPath(const std::string& path) {
    setEnableMenus(false);
    showSavingProjectPanel();
    std::string error;
    bool saved = true;

    // The alignment of every photograph goes into its folder's description first.
    const StackObjectList list = stackObjectList();
    for (const auto& object : list) {
        auto projection = object ? object->imageSlicer() : nullptr;
        // A photograph without an open slicer is passed over and does not count as a failure.
        if (projection && !projection->writeAlignmentToDisk()) {
            error = localizedFormat("ProjectAlignmentNotWritten", {object->fileName()});
            saved = false;
            break;
        }
    }

    const std::string project = projectPath();
    std::error_code ec;
    // In place means the very same path text and a folder that still exists. If the project's
    // folder has vanished, the save takes the copying branch instead.
    const bool inPlace = path == project && fs::is_directory(path, ec);
    if (saved) {
        const ProjectBundle::Contents contents = projectContents();
        if (inPlace) {
            // Each branch hands &error on, so the alert gives the reason of the step that failed.
            saved = ProjectBundle::writeInPlace(path, contents, &error);
        } else if (!ProjectBundle::mayReplace(path, project, applicationTemporaryFolder(), &error)) {
            saved = false;
        } else {
            saved = ProjectBundle::writeCopy(project, path, contents, &error);
            // Only an untitled project moves into what it has just written. Saving a copy of a
            // project that already has a place leaves the document where it is.
            if (saved && projectIsUntitled()) adoptSavedBundle(path);
        }
    }
    // Removals become final only with a saved bundle.
    if (saved && !projectIsUntitled()) saved = ProjectBundle::commitTrash(projectPath(), &error);

    hideSavingProjectPanel();
    setEnableMenus(true);
    if (!saved) {
        runAlertPanel(localizedFormat("ProjectNotSaved", {fs::path(path).filename().string()}), error,
                      localizedStringForKey("Ok"));
        return false;
    }
    projectNeedsToBeSaved_ = false;
    return true;
}

void AppController::adoptSavedBundle(const std::string& bundle) {
    // Copied before setProjectPath replaces it; the old path is needed below to find the
    // photographs to move and the folder to delete.
    const std::string untitled = projectPath();
    // The pre-renderer lets go of the old folders' photographs before they go.
    if (cacheLoader_) cacheLoader_->clean();
    setProjectPath(bundle);
    if (stackView_) stackView_->setProjectPath(bundle);
    if (stackViewMagnifier_) stackViewMagnifier_->setProjectPath(bundle);
    if (workflowController_) workflowController_->setProjectPath(bundle);
    // Photographs the list did not rebuild (a list fed from elsewhere) move with the bundle.
    for (const auto& object : stackObjectList()) {
        if (!object) continue;
        // With the untitled project at /tmp/u, /tmp/u/IMG_1 becomes IMG_1 inside the bundle. Its
        // slicer still belongs to the old folder, so it is dropped here and opened anew two lines
        // below, together with any other that is missing.
        if (pathIsInside(object->directory(), untitled)) {
            object->setDirectory((fs::path(bundle) / folderName(object->directory())).string());
            object->setImageSlicer(nullptr);
        }
        if (!object->imageSlicer()) object->setImageSlicer(ImageSlicerProjection::imageSlicerAtPath(object->directory()));
    }
    // Has to follow the loop, since the brushes are matched against the list's new folders.
    repointBrushPhotographs();
    reloadBracketedImageExportMenuItems();
    // Only now, with the bundle complete and in use, does the untitled folder go.
    if (pathIsInside(untitled, tmpDirectory())) {
        std::error_code ec;
        fs::remove_all(untitled, ec);
        if (ec) platform::logf("The untitled project %s cannot be removed: %s", untitled.c_str(), ec.message().c_str());
    }
    if (cacheLoader_) cacheLoader_->restart();
}

// Exposure blending brushes keep their own lists of photographs, which would go on naming the
// folders that adoptSavedBundle is about to delete.
void AppController::repointBrushPhotographs() {
    if (!workflowController_) return;
    const StackObjectList list = stackObjectList();
    // Matches by folder name alone, as the parent folders differ: /tmp/u/IMG_1 finds the bundle's
    // IMG_1. A photograph without a counterpart stays as it is.
    auto inBundle = [&list](const std::shared_ptr<StackObject>& object) {
        for (const auto& candidate : list)
            if (candidate && object && folderName(candidate->directory()) == folderName(object->directory()))
                return candidate;
        return object;
    };
    for (const auto& brush : workflowController_->brushesControllers()) {
        auto* blending = dynamic_cast<BrushExposureBlendingController*>(brush.get());
        if (!blending) continue;
        StackObjectList photographs;
        for (const auto& object : blending->stackObjectList()) photographs.push_back(inBundle(object));
        blending->setStackObjectList(photographs);
        // A brush that has chosen its photograph opens it again from the bundle, with its tone.
        if (blending->popupButton()) blending->bracketedImageChanged(static_cast<platform::ui::Control*>(nullptr));
    }
    // Drops cached results that were made with the brushes' former photographs.
    if (stackSlicer_) stackSlicer_->cleanCache();
}

// With restore true, the removed photographs return to the project; with false, they are deleted
// for good. An untitled project succeeds without doing anything. The alerts matter because
// openProjectFolder ignores the result.
bool AppController::deleteTrashAndRestore(bool restore) {
    if (projectIsUntitled()) return true;
    std::string error;
    if (!restore) {
        if (ProjectBundle::commitTrash(projectPath(), &error)) return true;
        runAlertPanel(localizedStringForKey("TrashNotEmptied"), error, localizedStringForKey("Ok"));
        return false;
    }
    if (ProjectBundle::restoreTrash(projectPath(), &error)) return true;
    runAlertPanel(localizedStringForKey("TrashNotRestored"), error, localizedStringForKey("Ok"));
    return false;
}

void AppController::loadBrushesAtPath(const std::string& path) {
    if (!workflowController_) return;
    // Emptied before the file is read, so the list stays empty when there is no picture or the
    // file cannot be used.
    workflowController_->removeAll();
    if (!stackSlicer_) {
        platform::log("No merged picture to load the brushes of " + path + " onto");
        return;
    }
    const platform::PlistResult read = platform::readPlistFile(path);
    // A readable file whose top level is not an array is refused too; an empty array passes and
    // leaves no brushes.
    if (!read.ok() || !read.value.isArray()) {
        platform::log("No brushes read from " + path + (read.ok() ? std::string() : ": " + read.error));
        return;
    }
    const Value::Array& entries = read.value.asArray();
    auto& centre = platform::NotificationCenter::defaultCenter();
    for (const Value& entry : entries) {
        const std::string className = entry["ClassName"].toString();
        auto controller = BrushRetouchController::controllerForClassName(className);
        // An unknown class costs only its own entry, and the remaining brushes still load.
        if (!controller) {
            platform::logf("Unknow controller: %s", className.c_str());
        } else {
            // The layer belongs to the merged picture before it loads, so its mask is checked
            // against the picture's size.
            auto layer = controller->newBrushLayer();
            stackSlicer_->addBrushLayer(layer);
            controller->setBrushLayer(layer);
            controller->setUndoManager(undoManager());
            // The photographs are handed over before the description is loaded, so they are
            // already there when the brush reads its stored settings.
            if (auto* blending = dynamic_cast<BrushExposureBlendingController*>(controller.get()))
                blending->setStackObjectList(stackObjectList());
            workflowController_->addBlockForBrushController(controller, false);
            controller->loadBrushDescription(entry);
            // A brush saved before anything was painted has no stored size: it paints over the
            // whole picture like a new one.
            if (dynamic_cast<BrushCurveLayer*>(layer.get()) && layer->layerSize().width <= 0)
                layer->setLayerSize(stackSlicer_->imageSize());
        }
        // Posted once per entry, so the picture is refreshed as each brush arrives.
        centre.post("RefreshMainView", this);
    }
    refreshBrushBoxVisibility();
}

void AppController::loadBrushesAfterMerge(const StackObjectList&) {
    // Brushes already listed go onto the new merged picture; otherwise a project's brushes.plist.
    if (workflowController_ && workflowController_->brushesCount() > 0) {
        reapplyBrushes();
        return;
    }
    if (interface_ && interface_->brushActionButton) interface_->brushActionButton->setEnabled(true);
    if (!workflowController_ || !stackSlicer_) return;
    const std::string& brushes = opening_->brushesPath();
    std::error_code ec;
    // Both cases are normal and pass silently: resetApplication empties the path, so photographs
    // opened without a project have none, and a project may hold no brushes file.
    if (brushes.empty() || !fs::exists(brushes, ec)) return;
    showLoadingBrushes();
    loadBrushesAtPath(brushes);
    hideLoadingBrushes();
}

// A false result means that the merge has already been started here, so the caller must return at
// once. The unsaved mark is cleared because rebuildSlices_3_0_0 ends in applicationOpenFiles,
// which would otherwise ask whether to save.
bool AppController::upgradeStarts() {
    projectNeedsToBeSaved_ = false;
    // A bundle that cannot be written to is merged as it is, and upgraded when opened from a
    // writable place.
    if (writable(projectPath())) return true;
    resetPresets_ = true;
    generateHDR();
    return false;
}

// Works through the folders one by one on stores opened for the purpose, then hands over to
// rebuildSlices_3_0_0, which checks again whether the project is writable.
void AppController::l2cOptimize_1_0_1() {
    const std::string project = projectPath();
    if (!upgradeStarts()) return;
    showProjectOptimization("1.0.1");
    std::uint64_t freed = 0;
    for (const auto& object : stackObjectList()) {
        if (!object) continue;
        if (auto store = ImageSlicerProjection::imageSlicerAtPath(object->directory()))
            freed += ImageSlicerProjectionUpgrade::l2cOptimize_1_0_1(*store);
    }
    std::error_code ec;
    fs::last_write_time(project, fs::file_time_type::clock::now(), ec);
    // No error text is asked for: the second upgrade stamps the version again and reports a
    // failure there.
    ProjectBundle::stampVersion(project, appVersion(), nullptr);
    // The shift divides by 1,048,576 and drops the remainder, so 3,000,000 is logged as 2.
    platform::logf("Project freed space (L2C optimization): %ld", static_cast<long>(freed >> 20));
    hideProjectOptimization();
    performStage([this] { rebuildSlices_3_0_0(); });
}

void AppController::rebuildSlices_3_0_0() {
    const std::string project = projectPath();
    if (!upgradeStarts()) return;
    showProjectOptimization("1.3.x");
    {
        using platform::dispatch::Queue;
        // Caps the folders rebuilt at once at four, or at the number of processors if that is
        // lower: 8 processors give 4, and 2 give 2. The loop waits for a free place before it
        // queues the next folder.
        platform::dispatch::Semaphore inFlight(static_cast<long>(std::min<std::size_t>(Queue::activeProcessorCount(), 4)));
        platform::dispatch::Group group;
        for (const auto& object : stackObjectList()) {
            if (!object) continue;
            inFlight.wait();
            // The folder name is copied into the task, but the semaphore is borrowed, so
            // group.wait() must come before the end of this block destroys it.
            group.async(Queue::global(), [folder = object->directory(), &inFlight] {
                if (auto store = ImageSlicerProjection::imageSlicerAtPath(folder))
                    if (!ImageSlicerProjectionUpgrade::rebuildSlices_3_0_0(*store))
                        platform::log("The photograph folder " + folder + " keeps its old tiles");
                // Reached whether the rebuild worked, failed or found no store; a place not given
                // back would in the end stop the loop.
                inFlight.signal();
            });
        }
        group.wait();
    }
    hideProjectOptimization();
    // Also enables the menus, without which applicationOpenFiles below would return at once.
    resetApplication();
    std::string error;
    if (!ProjectBundle::stampVersion(project, appVersion(), &error)) {
        // Opened again with its old version, the project would be rebuilt for ever.
        runAlertPanel(localizedFormat("ProjectNotUpgraded", {folderName(project)}), error, localizedStringForKey("Ok"));
        showWelcomeView();
        return;
    }
    // The whole project is read again from disk, now with the new version, so its stage is chosen
    // anew.
    applicationOpenFiles({project});
}

} // namespace tonkara
