#pragma once
// A tab view without tabs or bezel: it shows the selected item's view over its bounds.
#include "platform/ui/View.h"
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class TabView;

class TabViewItem {
public:
    explicit TabViewItem(const std::string& identifier = {}, View* view = nullptr);
    // Deletes its view when the view is not shown in a tab view at the time.
    ~TabViewItem();
    const std::string& identifier() const { return identifier_; }
    std::string label() const { return label_; }
    void setLabel(const std::string& l) { label_ = l; }
    View* view() const { return view_.data(); }
    // The item keeps (owns) the view while it is not shown.
    void setView(View* v);
    TabView* tabView() const { return tabView_; }

private:
    friend class TabView;
    std::string identifier_, label_;
    QPointer<View> view_;
    TabView* tabView_ = nullptr;
};

class TabView : public View {
public:
    explicit TabView(const Rect& frame = {});
    ~TabView() override;

    void addTabViewItem(std::unique_ptr<TabViewItem> item);
    void removeTabViewItem(TabViewItem* item);
    int numberOfTabViewItems() const { return int(items_.size()); }
    TabViewItem* tabViewItemAtIndex(int index) const;
    int indexOfTabViewItem(const TabViewItem* item) const; // -1 when not an item
    TabViewItem* selectedTabViewItem() const { return selected_; }
    int indexOfSelectedTabViewItem() const { return indexOfTabViewItem(selected_); }
    // Shows `item`'s view (the previous one leaves the view hierarchy, kept by its item).
    virtual void selectTabViewItem(TabViewItem* item);
    void selectTabViewItemAtIndex(int index);
    void selectNextTabViewItem();
    Rect contentRect() const { return bounds(); }

private:
    std::vector<std::unique_ptr<TabViewItem>> items_;
    TabViewItem* selected_ = nullptr;
};

} // namespace platform::ui
