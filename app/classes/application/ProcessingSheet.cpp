/*
 * Runs the processing sheet and keeps its count. Workers change value_ and max_ under
 * processingLock_, and refreshIndicator carries both to the bar on the main thread. makePanel must
 * come before show, which otherwise answers false; the count can be changed even without a panel.
 */
#include "app/classes/application/ProcessingSheet.h"

#include "app/classes/view/MainWindow.h"
#include "app/classes/application/ProcessingPanel.h"

#include "platform/foundation/RunLoop.h"

namespace tonkara {

ProcessingSheet::ProcessingSheet() = default;

ProcessingSheet::~ProcessingSheet() {
    // Ended first, so a refresh still waiting on the main thread finds the token dead and leaves
    // the members alone.
    alive_.end();
    if (panel_) panel_->endSheet();
}

void ProcessingSheet::makePanel() { panel_ = std::make_unique<ProcessingPanel>(); }

bool ProcessingSheet::show(MainWindow* window, const std::string& title, bool indeterminate, bool onlyWhileVisible) {
    if (!panel_ || !window) return false;
    if (onlyWhileVisible && !window->isWindowVisible()) return false;
    ProgressIndicator* bar = panel_->indicator();
    panel_->titleField()->setStringValue(title);
    // Must precede startAnimation, which does nothing on a determinate bar.
    bar->setIndeterminate(indeterminate);
    if (indeterminate) {
        bar->startAnimation();
    } else {
        {
            std::lock_guard lock(processingLock_);
            // Only the count restarts; max_ keeps its last value until setMaxValue is called.
            value_ = 0;
        }
        bar->setMinValue(0);
        refreshIndicator();
    }
    panel_->beginSheetOn(window);
    return true;
}

void ProcessingSheet::hide(bool stopAnimation) {
    if (!panel_) return;
    if (stopAnimation) panel_->indicator()->stopAnimation();
    panel_->endSheet();
}

void ProcessingSheet::display() {
    if (panel_) panel_->display();
}

void ProcessingSheet::setMaxValue(double max) {
    {
        std::lock_guard lock(processingLock_);
        max_ = max;
    }
    refreshIndicator();
}

double ProcessingSheet::maxValue() const {
    std::lock_guard lock(processingLock_);
    return max_;
}

void ProcessingSheet::incrementValue(double delta) {
    {
        std::lock_guard lock(processingLock_);
        value_ += delta;
    }
    refreshIndicator();
}

double ProcessingSheet::value() const {
    std::lock_guard lock(processingLock_);
    return value_;
}

void ProcessingSheet::refreshIndicator() {
    // The bar shows the count as it is when the main thread gets to it, so late posts never
    // move it back.
    const auto alive = alive_.watcher();
    // The token is tested before any member is touched, since `this` may be gone by the time a
    // posted call runs. Both numbers are copied under one lock, so they belong together, and the
    // lock is released before the bar is called.
    auto show = [this, alive] {
        if (!alive.alive() || !panel_) return;
        double value, max;
        {
            std::lock_guard lock(processingLock_);
            value = value_;
            max = max_;
        }
        panel_->indicator()->setMaxValue(max);
        panel_->indicator()->setDoubleValue(value);
    };
    if (platform::MainThread::isMainThread()) show();
    else platform::MainThread::perform(show, false);
}

} // namespace tonkara
