/*
 * Keeps a menu and an index into it in step. The selection is a position, not an item, so adding
 * or clearing items here also settles the index, and selecting by position marks the item's state
 * to match. A press runs the menu, moves the selection to the chosen item and only then sends the
 * action. Drawing finds the title through the same index.
 */
#include "platform/ui/PopUpButton.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Menu.h"

namespace platform::ui {

PopUpButton::PopUpButton(const Rect& frame) : Control(frame), menu_(std::make_shared<Menu>()) {}

void PopUpButton::addItemWithTitle(const std::string& title) {
    // A title that is already there loses its old item and gets a new one at the end: A, B plus A
    // gives B, A.
    if (auto existing = menu_->itemWithTitle(title)) menu_->removeItem(existing);
    menu_->addItemWithTitle(title);
    if (selected_ < 0) selected_ = 0;
    // Callers can change the menu directly through menu(), which leaves the index behind: 4 with
    // two items after this add becomes 1.
    if (selected_ >= numberOfItems()) selected_ = numberOfItems() - 1;
    setNeedsDisplay(true);
}

void PopUpButton::addItemsWithTitles(const std::vector<std::string>& titles) {
    for (const auto& t : titles) addItemWithTitle(t);
}

void PopUpButton::removeAllItems() {
    menu_->removeAllItems();
    selected_ = -1;
    setNeedsDisplay(true);
}

int PopUpButton::numberOfItems() const { return menu_->numberOfItems(); }

std::vector<std::string> PopUpButton::itemTitles() const {
    std::vector<std::string> out;
    for (auto& i : menu_->items()) out.push_back(i->title());
    return out;
}

void PopUpButton::selectItemAtIndex(int index) {
    selected_ = (index >= 0 && index < numberOfItems()) ? index : -1;
    // With -1 no position matches, so an out-of-range index clears the state of every item.
    for (int i = 0; i < numberOfItems(); ++i) menu_->itemAtIndex(i)->setState(i == selected_ ? 1 : 0);
    setNeedsDisplay(true);
}

void PopUpButton::selectItemWithTitle(const std::string& title) {
    auto item = menu_->itemWithTitle(title);
    selectItemAtIndex(item ? menu_->indexOfItem(item.get()) : -1);
}

std::shared_ptr<MenuItem> PopUpButton::selectedItem() const { return menu_->itemAtIndex(selected_); }

std::string PopUpButton::titleOfSelectedItem() const {
    auto item = selectedItem();
    return item ? item->title() : std::string();
}

void PopUpButton::mouseDown(const Event& e) {
    if (!isEnabled() || numberOfItems() == 0) return;
    setHighlighted(true);
    MenuItem* chosen = menu_->popUp(this, e.locationInView(*this), selectedItem().get());
    setHighlighted(false);
    if (!chosen) return;
    // The selection moves before the action goes out, so a target that asks for the selected item
    // gets the new one. Choosing the item that was already selected sends the action too.
    selectItemAtIndex(menu_->indexOfItem(chosen));
    sendAction();
}

void PopUpButton::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    const Rect b = bounds();
    const double alpha = isEnabled() ? 1 : 0.5;
    BezierPath body = BezierPath::roundedRect(insetRect(b, 0.5, 0.5), 4, 4);
    ctx->setFillColor(Color::gray(0.97, alpha));
    ctx->fillPath(body);
    ctx->setStrokeColor(Color::gray(0.55, alpha));
    ctx->strokePath(body);
    TextAttributes attrs;
    attrs.font = font();
    attrs.color = Color::black().withAlpha(alpha);
    attrs.lineBreak = LineBreakMode::TruncateTail;
    const std::string title = titleOfSelectedItem();
    Size ts = attrs.sizeOf(title);
    // The title starts 7 points in and leaves 15 free at the right for the arrow: at width 100 it
    // spans 7 to 85, the arrow 87 to 93.
    ctx->drawString(title, makeRect(7, (b.size.height - ts.height) / 2, b.size.width - 22, ts.height), attrs);
    BezierPath arrow;
    const double x = maxX(b) - 10, y = midY(b);
    arrow.moveTo({x - 3, y - 1});
    arrow.lineTo({x + 3, y - 1});
    arrow.lineTo({x, y + 3});
    arrow.closePath();
    ctx->setFillColor(Color::gray(0.2, alpha));
    ctx->fillPath(arrow);
}

} // namespace platform::ui
