#pragma once
// The processing sheet of long operations: the panel shown on the main window with its title
// and bar, and the bar's count. The count is kept here whole (the bar shows it clamped to its
// range), under its lock, so workers may move it from any thread; the bar follows on the main
// thread. Everything else is main thread only.
#include "platform/foundation/LifeToken.h"

#include <memory>
#include <mutex>
#include <string>

namespace tonkara {

class MainWindow;
class ProcessingPanel;

class ProcessingSheet {
public:
    ProcessingSheet();
    ~ProcessingSheet();
    ProcessingSheet(const ProcessingSheet&) = delete;
    ProcessingSheet& operator=(const ProcessingSheet&) = delete;

    // Makes the panel (its bar is animated by a UI timer, so it moves while stages run on the
    // main loop). Until then nothing shows.
    void makePanel();
    ProcessingPanel* panel() const { return panel_.get(); }

    // Shows the panel on `window` with `title`: spinning, or counting from 0. Answers false, showing
    // nothing, without a panel or window, or when `onlyWhileVisible` and the window is hidden.
    bool show(MainWindow* window, const std::string& title, bool indeterminate, bool onlyWhileVisible);
    // Takes the panel down, stopping the spinning first when asked.
    void hide(bool stopAnimation);
    // Draws the panel now, for a sheet that must be seen while the main loop is not turning.
    void display();

    // Any thread.
    void setMaxValue(double max);
    double maxValue() const;
    void incrementValue(double delta);
    double value() const;

private:
    void refreshIndicator();

    std::unique_ptr<ProcessingPanel> panel_;
    mutable std::mutex processingLock_;
    double value_ = 0, max_ = 100;
    // Refreshes posted from workers check it, so none lands after the sheet is gone.
    platform::LifeToken alive_;
};

} // namespace tonkara
