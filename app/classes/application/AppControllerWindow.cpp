// The interface's outlets, the window's delegate behaviour and menu enabling.
#include "app/classes/application/AppController.h"

#include "app/classes/view/MainInterface.h"
#include "app/classes/view/StackView.h"

#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"

#include <QCloseEvent>
#include <QEvent>
#include <QObject>
#include <QWindowStateChangeEvent>

namespace tonkara {

namespace {

// Turns the window's close requests and full-screen changes into the delegate calls.
class WindowDelegateFilter : public QObject {
public:
    WindowDelegateFilter(AppController& controller, QWidget* window) : controller_(controller), window_(window) {
        window->installEventFilter(this);
    }
    ~WindowDelegateFilter() override {
        if (window_) window_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        if (event->type() == QEvent::Close) {
            if (controller_.isTerminating()) return false;
            if (!controller_.windowShouldClose()) {
                event->ignore();
                return true;
            }
            controller_.windowWillClose();
            return false;
        }
        if (event->type() == QEvent::WindowStateChange) {
            auto* change = static_cast<QWindowStateChangeEvent*>(event);
            const bool was = change->oldState() & Qt::WindowFullScreen;
            const bool is = window_->windowState() & Qt::WindowFullScreen;
            if (!was && is) controller_.windowWillEnterFullScreen();
            if (was && !is) controller_.windowWillExitFullScreen();
        }
        return false;
    }

private:
    AppController& controller_;
    QPointer<QWidget> window_;
};

} // namespace

void AppController::connectInterface(MainInterface* interface) {
    interface_ = interface;
    if (!interface) return;
    window_ = interface->window();
    stackTitlebar_ = interface->stackTitlebar;
    workflowTitlebar_ = interface->workflowTitlebar;
    setMainView(interface->mainView);
    setStackView(interface->stackView);
    // The runs and exports take their photographs from the list the user sees.
    if (StackView* list = interface->stackView)
        setStackObjectListSource([list] { return list->stackObjectList(); });
}

std::shared_ptr<platform::ui::MenuItem> AppController::menuItem(const std::string& outlet) const {
    return interface_ ? interface_->menuItem(outlet) : nullptr;
}

void AppController::hangMenuActions() {
    using platform::ui::MenuItem;
    auto hang = [this](const char* outlet, std::function<void()> fn) {
        if (auto item = menuItem(outlet)) {
            item->setTarget(this);
            item->setAction([fn = std::move(fn)](MenuItem*) { fn(); });
        }
    };
    hang("quitMenuItem", [this] { quit(); });
    hang("undoMenuItem", [this] { undo(); });
    hang("redoMenuItem", [this] { redo(); });
    hang("resetPreferencesMenuItem", [this] { resetApplicationDefaults(); });
    hang("copyPresetMenuItem", [this] { copyPreset(); });
    hang("pastePresetMenuItem", [this] { pastePreset(); });
    if (!interface_ || !interface_->mainMenu()) return;
    for (const auto& top : interface_->mainMenu()->items())
        if (auto sub = top->submenu()) sub->setValidator([this](MenuItem& item) { return validateMenuItem(item); });
}

void AppController::installWindowFilter() {
    windowFilter_.reset();
    if (window_) windowFilter_ = std::make_unique<WindowDelegateFilter>(*this, window_);
}

bool AppController::validateMenuItem(platform::ui::MenuItem& item) const {
    auto is = [this, &item](const char* outlet) {
        auto i = menuItem(outlet);
        return i && i.get() == &item;
    };
    // (Copy and paste of presets are enabled by what can be copied and pasted, once they exist;
    // the show-project item follows whether the main view shows a picture.)
    if (is("copyPresetMenuItem")) return canCopyPreset();
    if (is("pastePresetMenuItem")) return canPastePreset();
    if (is("showProjectInfinderMenuItem")) return false;
    // Without a GPU device the OpenCL item stays disabled whatever else holds.
    if (is("openCLSwitchMenuItem") && !gpuDeviceFound_) return false;
    if (is("undoMenuItem") || is("redoMenuItem")) {
        // The titles name the step, as the window's undo items do.
        if (auto um = undoManager()) item.setTitle(is("undoMenuItem") ? um->undoMenuItemTitle() : um->redoMenuItemTitle());
    }
    return enableMenus_;
}

void AppController::validateMenus() const {
    if (!interface_ || !interface_->mainMenu()) return;
    for (const auto& top : interface_->mainMenu()->items())
        if (auto sub = top->submenu()) sub->update();
}

void AppController::setEnableMenus(bool on) {
    enableMenus_ = on;
    validateMenus();
}

bool AppController::windowShouldClose() {
    if (!projectNeedsToBeSaved_) return true;
    return askToSaveChangesIfNeeded();
}

void AppController::windowWillClose() {
    // The window goes first: a closing window shows no clean-up sheet.
    if (window_) window_->orderOut();
    terminate();
}

void AppController::windowWillEnterFullScreen() {
    if (window_) window_->setTitle({});
}

void AppController::windowWillExitFullScreen() {
    if (window_) window_->setTitle(appTitle());
}

} // namespace tonkara
