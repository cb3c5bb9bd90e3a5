/*
 * Carries a batch launch through its screens as a chain of short steps on the main loop. The open
 * panel's answer fills options_, sets_ and outputFolder_; a delayed step then reports that there
 * is nothing to do, asks for an output folder or starts the run. startBatch hands copies of that
 * state to a BatchRun, whose listener feeds the progress panel and finally calls ended. An abort
 * goes on to finish at once, while a normal end waits for the panel's button. Panel and run
 * callbacks hold a weak pointer to alive_ and do nothing once the launch is gone.
 */
#include "app/classes/application/BatchLaunch.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/application/BatchGrouping.h"
#include "app/classes/application/BatchPanels.h"
#include "app/classes/application/ProgressIndicator.h"
#include "app/classes/application/base/StringFormat.h"
#include "app/classes/view/LogView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/FilePanel.h"
#include "platform/ui/Workspace.h"

#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace tonkara {

namespace fs = std::filesystem;
using platform::localizedStringForKey;

BatchLaunch::BatchLaunch(Application application) : app_(std::move(application)) {}

// alive_ goes first, so that a panel answer or run callback arriving from here on finds it expired
// and leaves the members alone. The delayed steps capture a bare `this` without that check, hence
// their cancelling.
BatchLaunch::~BatchLaunch() {
    alive_.reset();
    platform::ui::cancelPreviousPerformRequests(this);
    if (run_) run_->abort();
}

BatchProgressPanel& BatchLaunch::progressPanel() {
    if (!panel_) {
        panel_ = std::make_unique<BatchProgressPanel>();
        panel_->button()->setTargetAction(this, &BatchLaunch::panelButtonSent);
        panel_->openOutputFolderButton()->setTargetAction(this, &BatchLaunch::openOutputDirectorySent);
    }
    return *panel_;
}

BatchOptionsView& BatchLaunch::optionsView() {
    if (!optionsView_) optionsView_ = std::make_unique<BatchOptionsView>();
    return *optionsView_;
}

// Registered under `this`, the key by which the destructor cancels pending steps; a step may
// therefore use the members without checking alive_.
void BatchLaunch::later(std::function<void()> step) {
    platform::ui::performAfterDelay(this, stepDelay_, std::move(step));
}

// Tests by really writing, since permission bits alone do not show a full disk or a read-only
// volume.
bool BatchLaunch::folderIsWritable(const std::string& folder) {
    // A name of its own: a file the user keeps under the test's name is never touched.
    std::string pattern = (fs::path(folder) / ".tkratst-XXXXXX").string();
    // mkstemp replaces the X's inside `pattern` and creates the file only under a new name, so the
    // buffer must be writable and afterwards holds the name that unlink needs. On failure there is
    // no file to remove.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    const char zeros[2] = {0, 0};
    // A short write counts as failure, and fsync brings out errors that the system might otherwise
    // report only after write has returned.
    const bool written = ::write(fd, zeros, sizeof zeros) == static_cast<ssize_t>(sizeof zeros) && ::fsync(fd) == 0;
    ::close(fd);
    ::unlink(pattern.c_str());
    return written;
}

void BatchLaunch::openBatchProcessing() {
    // The hook is a question here: false stops the launch before anything has been closed or
    // reset. A hook left empty is passed over.
    if (app_.enableMenus && !app_.enableMenus()) return;
    if (app_.closeNewsPanel) app_.closeNewsPanel();
    if (app_.closeWelcomeView) app_.closeWelcomeView();
    if (app_.askToSaveChanges && !app_.askToSaveChanges()) return;
    if (app_.resetDocument) app_.resetDocument();
    showOpenPanel();
}

void BatchLaunch::showOpenPanel() {
    BatchOptionsView& view = optionsView();
    view.show(BatchOptions::load());
    try {
        openPanel_ = std::make_shared<platform::ui::OpenPanel>();
    } catch (const std::exception& e) {
        platform::log(std::string("The batch open panel could not be made: ") + e.what());
        runLocalizedAlertPanel("NSOpenAndSavePanelSandboxedApplicationBugTitle",
                               "NSOpenAndSavePanelSandboxedApplicationBugText", "Ok");
        if (app_.setEnableMenus) app_.setEnableMenus(true);
        if (app_.showWelcomeView) app_.showWelcomeView();
        return;
    }
    platform::ui::OpenPanel& panel = *openPanel_;
    panel.setAllowsMultipleSelection(true);
    panel.setCanChooseFiles(true);
    panel.setCanChooseDirectories(true);
    panel.setAccessoryView(view.view());
    panel.setPrompt(localizedStringForKey("Launch"));
    const std::string start = BatchFolders::importDirectory();
    if (!start.empty()) panel.setDirectory(start);
    std::weak_ptr<bool> alive = alive_;
    // openPanelEnded drops openPanel_ while this panel's callback is still running; the copy in
    // the lambda keeps the panel valid until the callback returns.
    auto keep = openPanel_;
    panel.beginSheetModalForWindow(app_.window ? app_.window() : nullptr, [this, alive, keep](int result) {
        if (alive.expired()) return;
        openPanelEnded(result, keep->paths());
    });
}

// Result 1 is the confirmed panel. The options are saved only once there are sets to process, so a
// cancelled panel or a choice without sets leaves the stored ones unchanged.
void BatchLaunch::openPanelEnded(int result, const std::vector<std::string>& paths) {
    openPanel_.reset();
    if (result != 1 || paths.empty()) {
        if (app_.setEnableMenus) app_.setEnableMenus(true);
        if (app_.showWelcomeView) app_.showWelcomeView();
        return;
    }
    options_ = optionsView().options();
    if (!options_.anyOutput()) {
        // Nothing to write: the panel comes back with the choice and options as they were.
        runLocalizedAlertPanel("Error", "NoBatchBuildModeSelected", "Ok");
        // showOpenPanel loads the stored options into the view; showing this copy afterwards
        // brings back choices not yet saved, such as a changed delay.
        BatchOptions kept = options_;
        showOpenPanel();
        optionsView().show(kept);
        return;
    }

    // The menus stay off from here to the batch's end or abort.
    if (app_.setEnableMenus) app_.setEnableMenus(false);
    std::vector<std::string> files;
    std::error_code ec;
    // One folder stands for its direct entries and is itself the output folder. Otherwise the
    // parent of the first path is taken: /a/x.jpg and /b/y.jpg give /a. Folders within a longer
    // choice are not opened, as groupFiles skips them. With `ec`, a path that cannot be examined
    // counts as no folder instead of throwing.
    if (paths.size() == 1 && fs::is_directory(paths.front(), ec)) {
        files = BatchGrouping::folderListing(paths.front());
        outputFolder_ = paths.front();
    } else {
        files = paths;
        outputFolder_ = fs::path(paths.front()).parent_path().string();
    }
    BatchFolders::setImportDirectory(outputFolder_);
    // launchSets drops sets of fewer than two photographs: runs of 5, 1 and 3 files leave two
    // sets.
    sets_ = BatchGrouping::launchSets(BatchGrouping::groupFiles(files, options_.maxShutterReleaseDelay));

    if (sets_.empty()) return later([this] { showNothingToProcess(); });
    if (options_.outputDirectory == 1) return later([this] { chooseOutputFolder(); });
    options_.save();
    later([this] { startBatch(outputFolder_); });
}

// Shared by the first choice and the retry after a failed write test. `chosen` runs only for a
// confirmed, non-empty path; openPanel_ is cleared before that, while `keep` still supplies the
// path.
void BatchLaunch::askForFolder(const std::string& start, std::function<void(const std::string& folder)> chosen) {
    openPanel_ = std::make_shared<platform::ui::OpenPanel>();
    platform::ui::OpenPanel& panel = *openPanel_;
    panel.setCanChooseFiles(false);
    panel.setCanChooseDirectories(true);
    panel.setCanCreateDirectories(true);
    panel.setPrompt(localizedStringForKey("BatchSelectAsOutputDirectory"));
    if (!start.empty()) panel.setDirectory(start);
    std::weak_ptr<bool> alive = alive_;
    auto keep = openPanel_;
    panel.beginSheetModalForWindow(app_.window ? app_.window() : nullptr,
                                   [this, alive, keep, chosen = std::move(chosen)](int result) {
                                       if (alive.expired()) return;
                                       openPanel_.reset();
                                       if (result != 1 || keep->path().empty()) {
                                           if (app_.setEnableMenus) app_.setEnableMenus(true);
                                           return;
                                       }
                                       chosen(keep->path());
                                   });
}

void BatchLaunch::chooseOutputFolder() {
    const std::string stored = BatchFolders::savingDirectory();
    // The options are kept before the answer comes.
    options_.save();
    askForFolder(stored, [this](const std::string& folder) {
        // Kept in the member because the delayed step reads it only when it runs, by which time
        // `folder` may be gone.
        outputFolder_ = folder;
        BatchFolders::setSavingDirectory(folder);
        options_.save();
        later([this] { startBatch(outputFolder_); });
    });
}

// Together with startBatch this makes a loop: each new choice is tested again, until a folder can
// be written to or the user cancels. The choice goes into outputFolder_ only, not into the stored
// saving directory.
void BatchLaunch::offerAnotherFolder(const std::string& folder) {
    runAlertPanel(localizedStringForKey("Warning"),
                  localizedFormat("SandboxingWarning", {fs::path(folder).filename().string()}),
                  localizedStringForKey("Continue"));
    askForFolder(folder, [this](const std::string& chosen) {
        // The folder chosen here is the one tested and written to.
        outputFolder_ = chosen;
        later([this] { startBatch(outputFolder_); });
    });
}

// The write test comes before the run is set up, so a refused folder leaves no half-started batch.
// The panel is cleared and set to running before start(), so that what the run reports lands in a
// fresh log.
void BatchLaunch::startBatch(const std::string& folder) {
    if (!folderIsWritable(folder)) return offerAnotherFolder(folder);
    outputFolder_ = folder;
    ended_ = false;

    BatchRun::Config config;
    // A copy: the run keeps its own sets, whatever finish or a later launch does to the member.
    config.sets = sets_;
    config.options = options_;
    config.outputFolder = folder;
    config.photographsFolder = app_.photographsFolder ? app_.photographsFolder() : std::string();
    config.mergedFolder = app_.mergedFolder ? app_.mergedFolder() : std::string();
    config.exportWorkFile = app_.exportWorkFile ? app_.exportWorkFile() : std::string();
    config.project = app_.saveProject;
    // Whole milliseconds: the default 0.5 s gives 500, and a fraction of a millisecond is cut off.
    config.stageDelay = std::chrono::milliseconds(static_cast<long>(stepDelay_ * 1000));

    BatchProgressPanel& panel = progressPanel();
    panel.log()->clearLogs();
    panel.setRunning(true);
    panel.setsIndicator()->setIndeterminate(false);
    panel.setIndicator()->setIndeterminate(false);
    // The sheet needs a visible window; without one the batch runs all the same and panel_ still
    // collects the log.
    if (platform::ui::Window* window = app_.window ? app_.window() : nullptr)
        if (window->isWindowVisible()) panel.beginSheetOn(window);

    // The run may outlive the launch (its writing thread keeps it): it then tells nobody.
    std::weak_ptr<bool> alive = alive_;
    BatchRun::Listener listener;
    listener.log = [this, alive](const std::string& line) {
        if (alive.expired()) return;
        platform::log("Batch: " + line);
        if (panel_) panel_->log()->addLogOnMainThread(line);
    };
    listener.progress = [this, alive](const BatchRun::Progress& progress) {
        if (!alive.expired() && panel_) panel_->showProgress(progress);
    };
    listener.ended = [this, alive](const BatchRun::Summary& summary) {
        if (!alive.expired()) ended(summary);
    };
    // run_ is set before start(), because ended and finish, reached through the listener, use it.
    run_ = BatchRun::make(std::move(config), std::move(listener));
    run_->start();
}

void BatchLaunch::ended(const BatchRun::Summary& summary) {
    ended_ = true;
    // Takes the failed sets to be among summary.sets: 5 sets with 1 failed are reported as 4
    // written.
    const int written = static_cast<int>(summary.sets.size()) - summary.failedSets;
    platform::log(stringWithFormat("Batch ended: %d sets written, %d failed%@",
                                   {written, summary.failedSets, std::string(summary.aborted ? ", aborted" : "")}));
    if (panel_) {
        panel_->log()->addLogOnMainThread(localizedFormat("BatchSummary", {written, summary.failedSets}));
        panel_->setRunning(false);
    }
    if (app_.setEnableMenus) app_.setEnableMenus(true);
    // An abort leaves nothing behind and closes the panel without touching the document.
    if (summary.aborted) finish(false);
}

// Shows a finished batch without having run one. With run_ dropped, finish has no work files to
// remove, and ended_ lets the button close the panel.
void BatchLaunch::showNothingToProcess() {
    ended_ = true;
    run_.reset();
    BatchProgressPanel& panel = progressPanel();
    panel.log()->clearLogs();
    BatchRun::Progress p;
    p.title = localizedStringForKey("BatchProcessing");
    p.step = localizedStringForKey("Finished");
    // 1 of 1 on both bars shows them full.
    p.setsDone = 1, p.setsCount = 1, p.setValue = 1, p.setMaximum = 1;
    panel.showProgress(p);
    panel.setRunning(false);
    if (platform::ui::Window* window = app_.window ? app_.window() : nullptr)
        if (window->isWindowVisible()) panel.beginSheetOn(window);
    panel.log()->addLogOnMainThread(localizedStringForKey("BatchNothingToProcess"));
    if (app_.setEnableMenus) app_.setEnableMenus(true);
}

// During a run the press only asks for the abort; the panel closes later, when the listener
// reports the end. Before a batch has ended, and after finish, neither test holds and the press
// does nothing.
void BatchLaunch::panelButtonPressed() {
    if (run_ && run_->isRunning()) return run_->abort();
    if (ended_) finish(true);
}

// ended_ is cleared first, so that a repeated press does not come here twice. run_ is kept for
// run() after its work files are removed; the next startBatch replaces it.
void BatchLaunch::finish(bool resetDocument) {
    ended_ = false;
    if (panel_) panel_->endSheet();
    if (run_) {
        if (app_.cleaningSheet) app_.cleaningSheet(true);
        run_->removeWorkFiles();
        if (app_.cleaningSheet) app_.cleaningSheet(false);
    }
    sets_.clear();
    if (resetDocument) {
        if (app_.resetDocument) app_.resetDocument();
        if (app_.showWelcomeView) app_.showWelcomeView();
    }
}

// Hides the sheet and nothing more: ended_, run_ and the work files are left for finish.
void BatchLaunch::closePanel() {
    if (isRunning()) return;
    if (panel_) panel_->endSheet();
}

void BatchLaunch::openOutputDirectory() {
    if (!outputFolder_.empty()) platform::ui::Workspace::current().openFile(outputFolder_);
}

} // namespace tonkara
