/*
 * Keeps a list of menu items in step with a QMenu, and decides when an item's action runs. A menu
 * shares ownership of its items, while each item points back to its menu without owning it, so
 * every insertion and removal updates the list, the QMenu and that pointer together. A click or
 * shortcut arrives through QAction's triggered signal, a pop-up choice through the modal
 * presenter. Both end in performAction, which validates the item again before calling the action.
 */
#include "platform/ui/Menu.h"
#include "platform/ui/Event.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/View.h"
#include <QKeySequence>
#include <QMenuBar>
#include <algorithm>

namespace platform::ui {

namespace {

// A title as shown: without Qt's mnemonic markers ("&File" is "File", "&&" a plain "&").
std::string withoutMnemonic(const QString& text) {
    // "&Cut && Paste" gives "Cut & Paste": a marker is skipped and the character after it is
    // copied, even when that is another "&". A single "&" at the very end is dropped.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        else if (text[i] == u'&') continue;
        out += text[i];
    }
    return out.toStdString();
}

} // namespace

// ---- MenuItem

MenuItem::MenuItem(const std::string& title, Action action, const std::string& key)
    : action__(std::make_unique<QAction>(QString::fromStdString(title))), action_(std::move(action)) {
    if (!key.empty()) setKeyEquivalent(key);
    // The QAction is also the connection's context, so the captured pointer cannot be used after
    // the item has destroyed it.
    QObject::connect(action__.get(), &QAction::triggered, action__.get(), [this] { performAction(); });
}

std::shared_ptr<MenuItem> MenuItem::separator() {
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    item->action__->setSeparator(true);
    return item;
}

MenuItem::~MenuItem() = default;

std::string MenuItem::title() const { return withoutMnemonic(action__->text()); }
void MenuItem::setTitle(const std::string& t) { action__->setText(QString::fromStdString(t)); }

void MenuItem::setState(int s) {
    // The number is kept here because performAction needs it to put the check mark back after Qt
    // has toggled it.
    state_ = s;
    action__->setCheckable(s != 0);
    action__->setChecked(s != 0);
}

bool MenuItem::isEnabled() const { return action__->isEnabled(); }
void MenuItem::setEnabled(bool e) { action__->setEnabled(e); }
bool MenuItem::isHidden() const { return !action__->isVisible(); }
void MenuItem::setHidden(bool h) { action__->setVisible(!h); }

void MenuItem::setSubmenu(std::shared_ptr<Menu> menu) {
    submenu_ = std::move(menu);
    action__->setMenu(submenu_ ? submenu_->qmenu() : nullptr);
}

void MenuItem::setKeyEquivalent(const std::string& key) {
    // "s" becomes "Ctrl+s"; an empty key removes the shortcut.
    action__->setShortcut(key.empty() ? QKeySequence() : QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(key)));
}

bool MenuItem::performAction() {
    // A checkable action flips itself when triggered; the state belongs to the program.
    action__->setChecked(state_ != 0);
    // Decided now, not by the state the menu had when it was last shown: a shortcut fires
    // without the menu opening, and the program may have changed since.
    if (menu_) menu_->validate(*this);
    if (!isEnabled() || !target_ || !action_) return false;
    // A copy is called, so the action may replace itself with setAction while it runs. No member
    // is read after the call.
    auto fn = action_;
    fn(this);
    return true;
}

// ---- Menu

Menu::Menu(const std::string& title) : title_(title), menu_(std::make_unique<QMenu>(QString::fromStdString(title))) {
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] { update(); });
}

Menu::~Menu() {
    // Items are shared and can outlive the menu; a stale pointer would be followed by
    // performAction and would keep insertItem from accepting the item elsewhere.
    for (auto& i : items_) i->menu_ = nullptr;
}

std::string Menu::title() const { return withoutMnemonic(QString::fromStdString(title_)); }

void Menu::setTitle(const std::string& t) {
    title_ = t;
    menu_->setTitle(QString::fromStdString(t));
}

void Menu::addItem(std::shared_ptr<MenuItem> item) { insertItem(std::move(item), int(items_.size())); }

std::shared_ptr<MenuItem> Menu::addItemWithTitle(const std::string& title, MenuItem::Action action, const std::string& key) {
    auto item = std::make_shared<MenuItem>(title, std::move(action), key);
    addItem(item);
    return item;
}

void Menu::insertItem(std::shared_ptr<MenuItem> item, int index) {
    if (!item) return;
    if (item->menu_) return; // an item belongs to one menu
    // With two items, index 9 becomes 2, where no action follows and Qt appends; index -1 becomes
    // 0.
    index = std::clamp(index, 0, int(items_.size()));
    QAction* before = index < int(items_.size()) ? items_[std::size_t(index)]->qaction() : nullptr;
    menu_->insertAction(before, item->qaction());
    item->menu_ = this;
    // The item is moved from here, so this comes after the lines that still use it.
    items_.insert(items_.begin() + index, std::move(item));
}

void Menu::removeItem(const std::shared_ptr<MenuItem>& item) {
    int i = indexOfItem(item.get());
    if (i >= 0) removeItemAtIndex(i);
}

void Menu::removeItemAtIndex(int index) {
    if (index < 0 || index >= int(items_.size())) return;
    // This reference keeps the item alive until it is unlinked and erased, even if the menu held
    // the last one.
    auto item = items_[std::size_t(index)];
    menu_->removeAction(item->qaction());
    item->menu_ = nullptr;
    items_.erase(items_.begin() + index);
}

void Menu::removeAllItems() {
    while (!items_.empty()) removeItemAtIndex(int(items_.size()) - 1);
}

std::shared_ptr<MenuItem> Menu::itemAtIndex(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[std::size_t(index)] : nullptr;
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(const std::string& title) const {
    // Compares titles as shown, so "File" finds an item set as "&File". The first match wins.
    for (auto& i : items_) if (i->title() == title) return i;
    return nullptr;
}

std::shared_ptr<MenuItem> Menu::itemWithTag(int tag) const {
    // Tags start at 0, so asking for 0 finds the first item that was never given one.
    for (auto& i : items_) if (i->tag() == tag) return i;
    return nullptr;
}

int Menu::indexOfItem(const MenuItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i) if (items_[i].get() == item) return int(i);
    return -1;
}

void Menu::validate(MenuItem& item) {
    // Separators and items without an action keep the enabling they have, as does everything when
    // no validator is set.
    if (validator_ && item.action() && !item.isSeparatorItem()) item.setEnabled(validator_(item));
    if (item.submenu()) item.submenu()->update();
}

void Menu::update() {
    for (auto& i : items_) validate(*i);
}

MenuItem* Menu::popUp(View* view, Point location, MenuItem*) {
    // Done before the presenter is asked, since a scripted one need not show the QMenu whose
    // aboutToShow would do it.
    update();
    MenuItem* chosen = ModalPresenter::current().popUpMenu(*this, view, location);
    // The lookup compares pointers only, so an item that is not in this menu is returned but not
    // run from here. A chosen item is also returned when performAction declines it.
    if (chosen && indexOfItem(chosen) >= 0) chosen->performAction();
    return chosen;
}

MenuItem* Menu::popUpContextMenu(Menu& menu, const Event& event, View* view) {
    Point p = view ? event.locationInView(*view) : event.locationInWindow();
    return menu.popUp(view, p);
}

void Menu::attachTo(QMenuBar* bar) {
    if (!bar) return;
    // The bar is rebuilt from the present items; submenus added later need another call. The bar
    // does not own the menus it shows.
    bar->clear();
    for (auto& i : items_)
        if (i->submenu()) bar->addMenu(i->submenu()->qmenu());
}

} // namespace platform::ui
