/*
 * Keeps plain pointers to the main window's parts and passes menu work on to the items and
 * submenus they lead to. Two event filters feed the controller: one sits on the window and handles
 * closing and full-screen changes, the other sits on the application and refreshes the menus
 * before a shortcut is matched. Call connect first, since installFilters does nothing useful
 * without a window, and call installFilters again after connecting another interface, because
 * connect leaves the old filters where they are.
 */
#include "app/classes/application/WindowMenus.h"

#include "app/classes/application/AppController.h"
#include "app/classes/view/MainInterface.h"

#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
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
        // The QPointer turns null when the window is destroyed first, so a dead window is not
        // touched here.
        if (window_) window_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        if (event->type() == QEvent::Close) {
            // Once the application is terminating, the close goes through without asking the
            // controller again.
            if (controller_.isTerminating()) return false;
            if (!controller_.windowShouldClose()) {
                event->ignore();
                // Returning true keeps the event from the window, and the ignored event tells Qt
                // that the close was refused.
                return true;
            }
            controller_.windowWillClose();
            return false;
        }
        if (event->type() == QEvent::WindowStateChange) {
            auto* change = static_cast<QWindowStateChangeEvent*>(event);
            // The window already has its new state when this event arrives, so the old one must
            // come from the event. Only the full-screen bit is compared: going from maximised to
            // normal calls neither method.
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
    ShortcutValidationFilter(const WindowMenus& menus, QWidget* window) : menus_(menus), window_(window) {
        // Key events go to the widget with the focus, so a filter on the window alone would miss
        // them.
        if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
    }
    ~ShortcutValidationFilter() override {
        if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends ShortcutOverride before it matches a key against the shortcuts, which leaves
        // time to refresh the enabled states.
        if (event->type() != QEvent::ShortcutOverride || !window_) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* handle = qobject_cast<QWindow*>(watched);
        // The key may arrive at the native window handle or at a widget inside it. A dialog is a
        // window of its own and does not match.
        if ((widget && widget->window() == window_) || (handle && handle == window_->windowHandle())) menus_.validate();
        return false;
    }

private:
    const WindowMenus& menus_;
    QPointer<QWidget> window_;
};

} // namespace

WindowMenus::WindowMenus() = default;

WindowMenus::~WindowMenus() { removeFilters(); }

void WindowMenus::connect(MainInterface* interface) {
    interface_ = interface;
    window_ = interface ? interface->window() : nullptr;
    stackTitlebar_ = interface ? interface->stackTitlebar : nullptr;
    workflowTitlebar_ = interface ? interface->workflowTitlebar : nullptr;
}

std::shared_ptr<platform::ui::MenuItem> WindowMenus::item(const std::string& outlet) const {
    return interface_ ? interface_->menuItem(outlet) : nullptr;
}

void WindowMenus::hang(const std::string& outlet, void* target,
                       std::function<void(platform::ui::MenuItem*)> action) const {
    if (auto i = item(outlet)) {
        i->setTarget(target);
        i->setAction(std::move(action));
    }
}

void WindowMenus::setValidator(std::function<bool(platform::ui::MenuItem&)> validator) const {
    if (!interface_ || !interface_->mainMenu()) return;
    // Only submenus present now receive the validator, so one added later needs another call.
    for (const auto& top : interface_->mainMenu()->items())
        if (auto sub = top->submenu()) sub->setValidator(validator);
}

void WindowMenus::validate() const {
    if (!interface_ || !interface_->mainMenu()) return;
    for (const auto& top : interface_->mainMenu()->items())
        if (auto sub = top->submenu()) sub->update();
}

void WindowMenus::installFilters(AppController& controller) {
    // Runs before the window check, so calling this with no window still removes the earlier
    // filters. The controller is held by reference and must outlive the new ones.
    removeFilters();
    if (!window_) return;
    windowFilter_ = std::make_unique<WindowDelegateFilter>(controller, window_);
    shortcutFilter_ = std::make_unique<ShortcutValidationFilter>(*this, window_);
}

void WindowMenus::removeFilters() {
    shortcutFilter_.reset();
    windowFilter_.reset();
}

} // namespace tonkara
