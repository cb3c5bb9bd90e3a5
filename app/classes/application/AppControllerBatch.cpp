// Batch processing: the menu action, the collaborator that launches and shows a batch, and the
// one seam through which a batch saves a set's project bundle.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/application/BatchLaunch.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/imaging/ToneSettings.h"
#include "app/classes/view/MainWindow.h"

#include "platform/foundation/Localization.h"

namespace tonkara {

// Builds the batch collaborator on first request, wires it to the controller through a set of
// callbacks and keeps it for later requests. The menu action goes through the same accessor, so
// opening a batch is enough to create it. Saving a set takes the opposite way: a callback leads
// back to a method that adds the application's version to the merged picture's settings and passes
// them to the bundle writer. The callbacks hold the bare controller pointer, so they are valid
// only while the controller lives.
BatchLaunch& AppController::batch() {
    if (!batch_) {
        BatchLaunch::Application a;
        a.enableMenus = [this] { return enableMenus(); };
        a.setEnableMenus = [this](bool on) { setEnableMenus(on); };
        a.askToSaveChanges = [this] { return askToSaveChangesIfNeeded(); };
        a.resetDocument = [this] {
            // The flag is cleared after the reset, so the document counts as saved whatever the
            // reset did to it.
            resetApplication();
            projectNeedsToBeSaved_ = false;
        };
        a.closeNewsPanel = [this] { closeNewsPanel(); };
        a.closeWelcomeView = [this] { closeWelcomeView(); };
        a.showWelcomeView = [this] { showWelcomeView(); };
        a.window = [this]() -> platform::ui::Window* { return window(); };
        a.cleaningSheet = [this](bool shown) { shown ? showCleanProjectPanel() : hideCleanProjectPanel(); };
        a.saveProject = [this](const std::string& path, const BatchMergedSet& set, std::string* error) {
            return batchSaveProjectAtPath(path, set, error);
        };
        a.photographsFolder = [] { return WorkFolder::batch(); };
        a.mergedFolder = [] { return WorkFolder::stack(); };
        a.exportWorkFile = [] { return WorkFolder::exportFile(); };
        batch_ = std::make_unique<BatchLaunch>(std::move(a));
    }
    return *batch_;
}

void AppController::openBatchProcessing() { batch().openBatchProcessing(); }

bool AppController::batchSaveProjectAtPath(const std::string& bundlePath, const BatchMergedSet& set,
                                           std::string* error) {
    // Runs on the batch's writing thread: only the set's own objects are read.
    platform::Value settings = set.merged ? set.merged->toneSettings().dictionary() : platform::Value();
    // Without a merged picture the settings are a default value; the version goes only into a
    // dictionary.
    if (settings.isDictionary())
        settings.set("version", platform::Bundle::main().infoString("CFBundleShortVersionString"));
    return BatchOutputs::writeProjectBundle(bundlePath, set, settings, error);
}

} // namespace tonkara
