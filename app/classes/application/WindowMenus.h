#pragma once
// The application controller's hold on the main window: the window and the title bars it
// connects, the menu items by outlet name, the busy switch that disables the menus, and the event
// filters that turn the window's close requests, full-screen changes and shortcuts into the
// controller's delegate calls and menu validation. Nothing here is owned but the filters (the
// window owns its views and items). Main thread only.
#include <functional>
#include <memory>
#include <string>

class QObject;

namespace platform::ui {
class MenuItem;
}

namespace tonkara {

class AppController;
class DarkTitlebar;
class MainInterface;
class MainWindow;

class WindowMenus {
public:
    WindowMenus();
    ~WindowMenus();
    WindowMenus(const WindowMenus&) = delete;
    WindowMenus& operator=(const WindowMenus&) = delete;

    // Takes the window and title bars of `interface` (nullptr: none).
    void connect(MainInterface* interface);
    MainInterface* interface() const { return interface_; }
    MainWindow* window() const { return window_; }
    DarkTitlebar* stackTitlebar() const { return stackTitlebar_; }
    DarkTitlebar* workflowTitlebar() const { return workflowTitlebar_; }

    // A menu item by outlet name; nullptr when there is none.
    std::shared_ptr<platform::ui::MenuItem> item(const std::string& outlet) const;
    // Gives the item of that outlet `action`, sent to `target` (nothing without the item).
    void hang(const std::string& outlet, void* target, std::function<void(platform::ui::MenuItem*)> action) const;
    // Every menu of the window asks `validator` whether an item is enabled before it shows.
    void setValidator(std::function<bool(platform::ui::MenuItem&)> validator) const;
    // Runs validation over every menu now.
    void validate() const;

    bool enableMenus() const { return enableMenus_; }
    void setEnableMenus(bool on) { enableMenus_ = on; }

    // Sends the window's close requests and full-screen changes to `controller`'s delegate calls,
    // and validates the menus before each key the window gets, so that a shortcut acts on a fresh
    // enabled state. Replaces earlier filters; removed with this object or by removeFilters.
    void installFilters(AppController& controller);
    void removeFilters();

private:
    MainInterface* interface_ = nullptr;
    MainWindow* window_ = nullptr;
    DarkTitlebar* stackTitlebar_ = nullptr;
    DarkTitlebar* workflowTitlebar_ = nullptr;
    bool enableMenus_ = true;
    std::unique_ptr<QObject> windowFilter_;
    std::unique_ptr<QObject> shortcutFilter_;
};

} // namespace tonkara
