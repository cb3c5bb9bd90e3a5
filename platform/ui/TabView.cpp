/*
 * Holds a list of owned items and puts the selected item's view into the widget tree. Who deletes
 * a view depends on its parent: a shown view is a child widget and goes with the tab view, while a
 * detached one is deleted by its item. Selection therefore detaches the old view before it parents
 * the new one.
 */
#include "platform/ui/TabView.h"

namespace platform::ui {

TabViewItem::TabViewItem(const std::string& identifier, View* view) : identifier_(identifier), label_(identifier) {
    setView(view);
}

TabViewItem::~TabViewItem() {
    // The QPointer is null if the view was already destroyed elsewhere, so it isn't deleted twice.
    if (view_ && !view_->parentWidget()) delete view_.data();
}

void TabViewItem::setView(View* v) {
    if (view_ == v) return;
    if (view_ && !view_->parentWidget()) delete view_.data();
    view_ = v;
}

TabView::TabView(const Rect& frame) : View(frame) {}

TabView::~TabView() {
    // Views shown now belong to this view's children and go with it; items delete the others.
    for (auto& i : items_) i->tabView_ = nullptr;
}

void TabView::addTabViewItem(std::unique_ptr<TabViewItem> item) {
    if (!item) return;
    item->tabView_ = this;
    items_.push_back(std::move(item));
    if (!selected_) selectTabViewItem(items_.back().get());
}

void TabView::removeTabViewItem(TabViewItem* item) {
    int i = indexOfTabViewItem(item);
    if (i < 0) return;
    if (selected_ == item) {
        // Detaching first leaves the view without a parent, so the item's destructor deletes it
        // during the erase below. The item pointer is dangling after that.
        if (item->view()) item->view()->removeFromSuperview();
        selected_ = nullptr;
    }
    items_.erase(items_.begin() + i);
    if (!selected_ && !items_.empty()) selectTabViewItem(items_.front().get());
}

TabViewItem* TabView::tabViewItemAtIndex(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[std::size_t(index)].get() : nullptr;
}

int TabView::indexOfTabViewItem(const TabViewItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i) if (items_[i].get() == item) return int(i);
    return -1;
}

void TabView::selectTabViewItem(TabViewItem* item) {
    // This also turns away null, such as the result of an out-of-range index, because null items
    // are never stored.
    if (indexOfTabViewItem(item) < 0) return;
    if (selected_ && selected_ != item && selected_->view()) selected_->view()->removeFromSuperview();
    selected_ = item;
    if (View* v = item->view()) {
        v->setFrame(contentRect());
        v->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
        addSubview(v);
    }
    setNeedsDisplay(true);
}

void TabView::selectTabViewItemAtIndex(int index) { selectTabViewItem(tabViewItemAtIndex(index)); }

void TabView::selectNextTabViewItem() {
    if (items_.empty()) return;
    int i = indexOfSelectedTabViewItem();
    // Wraps from the last item to the first; with nothing selected the index is -1, so item 0 is
    // chosen.
    selectTabViewItemAtIndex((i + 1) % int(items_.size()));
}

} // namespace platform::ui
