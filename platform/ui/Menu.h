#pragma once
// A menu of items. Before it shows, a validator (when set) decides each item's enabling, as the
// platform's menu validation does. Pop-up and context menus go through the modal presenter, so
// tests answer them with a script.
#include "platform/graphics/Geometry.h"
#include "platform/ui/MenuItem.h"
#include <QMenu>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenuBar;

namespace platform::ui {

class Event;
class View;

class Menu : public std::enable_shared_from_this<Menu> {
public:
    explicit Menu(const std::string& title = {});
    ~Menu();

    // Titles are Qt's texts: a "&" marks the mnemonic ("&File"), which title() leaves out.
    std::string title() const;
    void setTitle(const std::string& t);

    void addItem(std::shared_ptr<MenuItem> item);
    std::shared_ptr<MenuItem> addItemWithTitle(const std::string& title, MenuItem::Action action = {},
                                               const std::string& keyEquivalent = {});
    void insertItem(std::shared_ptr<MenuItem> item, int index);
    void removeItem(const std::shared_ptr<MenuItem>& item);
    void removeItemAtIndex(int index);
    void removeAllItems();
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
    int numberOfItems() const { return int(items_.size()); }
    std::shared_ptr<MenuItem> itemAtIndex(int index) const;
    std::shared_ptr<MenuItem> itemWithTitle(const std::string& title) const;
    std::shared_ptr<MenuItem> itemWithTag(int tag) const;
    int indexOfItem(const MenuItem* item) const;

    // validateMenuItem: answers whether an item with an action is enabled.
    void setValidator(std::function<bool(MenuItem&)> v) { validator_ = std::move(v); }
    // Runs the validator over the items (and submenus).
    void update();

    // Shows the menu at `location` of `view` until the user chooses; runs the chosen item's action
    // and answers it (nullptr when dismissed). `positioned` is placed under the pointer when given.
    MenuItem* popUp(View* view, Point location, MenuItem* positioned = nullptr);
    static MenuItem* popUpContextMenu(Menu& menu, const Event& event, View* view);

    // The Qt menu mirroring the items (owned by the menu).
    QMenu* qmenu() const { return menu_.get(); }
    // Adds this menu's submenus to a menu bar (the main menu).
    void attachTo(QMenuBar* bar);

private:
    friend class MenuItem;
    void validate(MenuItem& item);
    std::string title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    std::unique_ptr<QMenu> menu_;
    std::function<bool(MenuItem&)> validator_;
};

} // namespace platform::ui
