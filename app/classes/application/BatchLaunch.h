#pragma once
// The application controller's batch processing, from the menu to the closed panel: the open panel
// with the batch options as its accessory (confirming needs one output switched on), the grouping
// of the chosen files or folder into sets, the optional choice of the output folder, its write
// test (a retry tests the folder chosen then), the progress panel as a sheet on the main window
// while the run goes, and the end: the button turns to "Close", which resets the document and
// removes the work files; an abort removes them at once. The menus are off from the launch to the
// end or abort of the batch. It asks the controller, through `Application`, for what it uses of
// the document. Main thread only.
#include "app/classes/application/BatchOptions.h"
#include "app/classes/application/BatchOutputs.h"
#include "app/classes/application/BatchRun.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class Control;
class OpenPanel;
class Window;
}

namespace tonkara {

class BatchOptionsView;
class BatchProgressPanel;

class BatchLaunch {
public:
    struct Application {
        std::function<bool()> enableMenus;
        std::function<void(bool on)> setEnableMenus;
        // The unsaved-changes question; false: the launch stops there.
        std::function<bool()> askToSaveChanges;
        std::function<void()> resetDocument;
        std::function<void()> closeNewsPanel;
        std::function<void()> closeWelcomeView;
        std::function<void()> showWelcomeView;
        std::function<platform::ui::Window*()> window;
        // The sheet shown while the work files are removed.
        std::function<void(bool shown)> cleaningSheet;
        // Writes a set's project bundle.
        BatchOutputs::ProjectWriter saveProject;
        // The folders the run works in: the set's image folders, the merged picture, the export's
        // work file.
        std::function<std::string()> photographsFolder, mergedFolder, exportWorkFile;
    };

    explicit BatchLaunch(Application application);
    ~BatchLaunch();
    BatchLaunch(const BatchLaunch&) = delete;
    BatchLaunch& operator=(const BatchLaunch&) = delete;

    // The menu action: the unsaved-changes question, the document reset, then the open panel.
    void openBatchProcessing();
    // The progress panel's button: an abort while the batch runs (nothing while one is under
    // way); once it has ended, the panel closes with the document reset and the welcome view.
    void panelButtonPressed();
    // Opens the output folder in the file manager.
    void openOutputDirectory();
    // Hides the progress panel of an ended batch (the document reset does it); nothing while one runs.
    void closePanel();

    // The batch runs now (from its start to its end or abort).
    bool isRunning() const { return run_ && run_->isRunning(); }
    // The progress panel, made on first use.
    BatchProgressPanel& progressPanel();
    BatchOptionsView& optionsView();
    const std::string& outputFolder() const { return outputFolder_; }
    // The last batch's run (nullptr before the first), for what the panel shows.
    const std::shared_ptr<BatchRun>& run() const { return run_; }
    // Delay of the launch's steps on the main loop (0.5 s).
    void setStepDelay(double seconds) { stepDelay_ = seconds; }

    // Writes and removes a file of a name of its own in `folder`: whether the batch can write there.
    static bool folderIsWritable(const std::string& folder);

private:
    void panelButtonSent(platform::ui::Control*) { panelButtonPressed(); }
    void openOutputDirectorySent(platform::ui::Control*) { openOutputDirectory(); }
    void showOpenPanel();
    void openPanelEnded(int result, const std::vector<std::string>& paths);
    // A folder panel opened on `start`; cancelling it ends the launch with the menus back.
    void askForFolder(const std::string& start, std::function<void(const std::string& folder)> chosen);
    void chooseOutputFolder();
    void startBatch(const std::string& folder);
    void offerAnotherFolder(const std::string& folder);
    void showNothingToProcess();
    void ended(const BatchRun::Summary& summary);
    void finish(bool resetDocument);
    void later(std::function<void()> step);

    Application app_;
    std::unique_ptr<BatchOptionsView> optionsView_;
    std::unique_ptr<BatchProgressPanel> panel_;
    std::shared_ptr<platform::ui::OpenPanel> openPanel_;
    std::shared_ptr<BatchRun> run_;
    BatchOptions options_;
    std::vector<BatchSet> sets_;
    std::string outputFolder_;
    bool ended_ = false;   // the batch shown has ended (the button reads "Close")
    double stepDelay_ = 0.5;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tonkara
