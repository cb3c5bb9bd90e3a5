#pragma once
// The batch's two pieces of interface: the options view shown inside the batch open panel (the
// batch options of BatchOptions.h, read from and written back to its controls), and the progress
// panel shown as a sheet on the main window while a batch runs: its title, the sets bar, the
// current set's step and bar, the batch log, the Abort/Close button and the button that opens the
// output folder. Both are built in code and own their controls. Main thread only.
#include "app/classes/application/BatchOptions.h"
#include "app/classes/application/BatchRun.h"

#include "app/classes/application/ProcessingPanel.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class Button;
class PopUpButton;
class Slider;
class View;
}

namespace tonkara {

class LogView;
class OptionLabel;

class BatchOptionsView {
public:
    BatchOptionsView();
    ~BatchOptionsView();
    BatchOptionsView(const BatchOptionsView&) = delete;
    BatchOptionsView& operator=(const BatchOptionsView&) = delete;

    platform::ui::View* view() const { return view_.get(); }
    void show(const BatchOptions& options);
    BatchOptions options() const;

    // The controls, by the options they show (owned by the view).
    platform::ui::Button *autoAlign = nullptr, *autoStretchHistogram = nullptr;
    platform::ui::Slider* shutterReleaseDelay = nullptr;   // whole seconds, 0 ... 30
    OptionLabel* shutterReleaseDelayValue = nullptr;   // shows the delay's seconds
    platform::ui::Button *buildProject = nullptr, *buildTiff = nullptr, *buildJpeg = nullptr, *buildPng = nullptr,
                         *buildPreview = nullptr, *overwrite = nullptr;
    platform::ui::PopUpButton *tiffResolution = nullptr, *tiffCompression = nullptr, *outputDirectory = nullptr;
    platform::ui::Slider* jpegCompression = nullptr;

private:
    std::shared_ptr<platform::ui::View> view_;
};

class BatchProgressPanel : public SheetPanel {
public:
    BatchProgressPanel();

    // Shows what the run reports.
    void showProgress(const BatchRun::Progress& progress);
    // The button reads "Abort" while a batch runs and "Close" once it has ended.
    void setRunning(bool running);
    LogView* log() const { return log_; }
    platform::ui::Button* button() const { return button_; }
    platform::ui::Button* openOutputFolderButton() const { return openFolder_; }
    ProgressIndicator* setsIndicator() const { return sets_; }
    ProgressIndicator* setIndicator() const { return set_; }
    std::string title() const;
    std::string stepTitle() const;

private:
    ProcessingPanelTitle* title_;
    ProgressIndicator* sets_;
    ProcessingPanelTitle* step_;
    ProgressIndicator* set_;
    LogView* log_;
    platform::ui::Button* button_;
    platform::ui::Button* openFolder_;
};

} // namespace tonkara
