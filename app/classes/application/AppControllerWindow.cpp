// The interface's outlets, the window's delegate behaviour and menu enabling.
#include "AppController.h"

#include "MainInterface.h"
#include "StackView.h"

#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWindow>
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

// A shortcut fires without its menu being opened, so the menus are validated before every key
// the window's widgets get: Paste Settings typed right after Copy Settings sees the copied settings.
class ShortcutValidationFilter : public QObject {
public:
    ShortcutValidationFilter(AppController& controller, QWidget* window) : controller_(controller), window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ShortcutValidationFilter() override {
        if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !window_) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* handle = qobject_cast<QWindow*>(watched);
        if ((widget && widget->window() == window_) || (handle && handle == window_->windowHandle()))
            controller_.validateMenus();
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

void AppController::hangMenuAction(const std::string& outlet, std::function<void(platform::ui::MenuItem*)> action) {
    if (auto item = menuItem(outlet)) {
        item->setTarget(this);
        item->setAction(std::move(action));
    }
}

void AppController::hangMenuActions() {
    using platform::ui::MenuItem;
    auto hang = [this](const char* outlet, std::function<void()> fn) {
        hangMenuAction(outlet, [fn = std::move(fn)](MenuItem*) { fn(); });
    };
    // Photographs and projects come through the one open panel, which takes both.
    hang("openImagesMenuItem", [this] { openProject(); });
    hang("openProjectMenuItem", [this] { openProject(); });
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
    shortcutFilter_.reset();
    if (!window_) return;
    windowFilter_ = std::make_unique<WindowDelegateFilter>(*this, window_);
    shortcutFilter_ = std::make_unique<ShortcutValidationFilter>(*this, window_);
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
