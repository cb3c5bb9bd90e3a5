#pragma once
// One menu entry: title, action sent with the item as argument, check mark (state), enabling,
// hiding, tag, key equivalent and submenu.
#include <QAction>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

class Menu;

class MenuItem {
public:
    using Action = std::function<void(MenuItem* sender)>;
    explicit MenuItem(const std::string& title = {}, Action action = {}, const std::string& keyEquivalent = {});
    static std::shared_ptr<MenuItem> separator();
    ~MenuItem();

    // The title as shown, without the "&" that marks a mnemonic in Qt's text (setTitle takes that text).
    std::string title() const;
    void setTitle(const std::string& t);
    // Sent only when both a target and an action are set (the target is not owned).
    void setTarget(void* target) { target_ = target; }
    void* target() const { return target_; }
    void setAction(Action a) { action_ = std::move(a); }
    const Action& action() const { return action_; }
    // 1 shows the check mark, 0 none, -1 mixed (a dash).
    int state() const { return state_; }
    void setState(int s);
    bool isEnabled() const;
    void setEnabled(bool e);
    bool isHidden() const;
    void setHidden(bool h);
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    bool isSeparatorItem() const { return separator_; }
    std::shared_ptr<Menu> submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<Menu> menu);
    void setKeyEquivalent(const std::string& key);
    Menu* menu() const { return menu_; }

    // Sends the action when the item is enabled and has target and action; answers whether it did.
    bool performAction();
    QAction* qaction() const { return action__.get(); }

private:
    friend class Menu;
    std::unique_ptr<QAction> action__;
    void* target_ = nullptr;
    Action action_;
    int state_ = 0;
    int tag_ = 0;
    bool separator_ = false;
    std::shared_ptr<Menu> submenu_;
    Menu* menu_ = nullptr;
};

} // namespace platform::ui
