#pragma once
// Test harness: answers alerts, file panels and pop-up menus from a script and records every
// request. Installed while it lives. A request without a scripted answer is recorded as
// unanswered and gets the default button (1), a cancelled panel (0) or no menu choice.
// Sheet answers arrive on the UI clock (advance a ManualClock by 0 to deliver them).
#include "platform/ui/ModalPresenter.h"
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

class ScriptedPresenter : public ModalPresenter {
public:
    ScriptedPresenter();
    ~ScriptedPresenter() override;

    void answerAlert(int result) { alertAnswers_.push_back(result); }
    void answerFilePanel(int result, std::vector<std::string> paths = {}) { panelAnswers_.push_back({result, std::move(paths)}); }
    // Runs `action` while the next file panel is shown, before it is answered (a choice made in
    // the panel's accessory view).
    void whileNextFilePanel(std::function<void()> action) { panelActions_.push_back(std::move(action)); }
    // Chooses the item with this title in the next pop-up menu ("" dismisses it).
    void chooseMenuItem(const std::string& title) { menuChoices_.push_back(title); }

    const std::vector<AlertRequest>& alerts() const { return alerts_; }
    const std::vector<FilePanelRequest>& filePanels() const { return panels_; }
    const std::vector<std::vector<std::string>>& menus() const { return menus_; } // titles of menus shown
    int unanswered() const { return unanswered_; }

    int runAlert(const AlertRequest& request) override;
    FilePanelAnswer runFilePanel(const FilePanelRequest& request) override;
    void beginFilePanel(const FilePanelRequest& request, std::function<void(FilePanelAnswer)> done) override;
    MenuItem* popUpMenu(Menu& menu, View* view, Point location) override;

private:
    ModalPresenter* previous_;
    std::deque<int> alertAnswers_;
    std::deque<FilePanelAnswer> panelAnswers_;
    std::deque<std::function<void()>> panelActions_;
    std::deque<std::string> menuChoices_;
    std::vector<AlertRequest> alerts_;
    std::vector<FilePanelRequest> panels_;
    std::vector<std::vector<std::string>> menus_;
    int unanswered_ = 0;
};

} // namespace platform::ui
