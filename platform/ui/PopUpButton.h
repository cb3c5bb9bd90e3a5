#pragma once
// A pop-up button: a menu of items, one selected; pressing shows the menu, choosing selects the
// item, runs its own action and sends the button's action.
#include "platform/ui/Control.h"
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Menu;
class MenuItem;

class PopUpButton : public Control {
public:
    explicit PopUpButton(const Rect& frame = {});

    std::shared_ptr<Menu> menu() const { return menu_; }
    void addItemWithTitle(const std::string& title);
    void addItemsWithTitles(const std::vector<std::string>& titles);
    void removeAllItems();
    int numberOfItems() const;
    std::vector<std::string> itemTitles() const;
    // -1 when nothing is selected.
    int indexOfSelectedItem() const { return selected_; }
    // Out-of-range indexes select nothing.
    void selectItemAtIndex(int index);
    void selectItemWithTitle(const std::string& title);
    std::shared_ptr<MenuItem> selectedItem() const;
    std::string titleOfSelectedItem() const;

    void drawRect(const Rect& dirty) override;
    void mouseDown(const Event& e) override;

private:
    std::shared_ptr<Menu> menu_;
    int selected_ = -1;
};

} // namespace platform::ui
