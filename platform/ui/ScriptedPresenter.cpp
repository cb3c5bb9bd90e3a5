/*
 * Answers modal requests from queues, first in first out, and logs each request before looking for
 * its answer. Construction remembers the presenter installed before and destruction puts it back,
 * so nested instances must end in reverse order of creation.
 */
#include "platform/ui/ScriptedPresenter.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/Menu.h"

namespace platform::ui {

ScriptedPresenter::ScriptedPresenter() : previous_(ModalPresenter::installed()) { ModalPresenter::install(this); }

ScriptedPresenter::~ScriptedPresenter() {
    // Sheet answers still waiting are dropped, so their callbacks do not run once this object is
    // gone.
    cancelPreviousPerformRequests(this);
    ModalPresenter::install(previous_);
}

int ScriptedPresenter::runAlert(const AlertRequest& r) {
    alerts_.push_back(r);
    if (alertAnswers_.empty()) {
        ++unanswered_;
        return 1;
    }
    int a = alertAnswers_.front();
    alertAnswers_.pop_front();
    return a;
}

FilePanelAnswer ScriptedPresenter::runFilePanel(const FilePanelRequest& r) {
    panels_.push_back(r);
    if (!panelActions_.empty()) {
        // Taken off the queue before it runs, so an action that opens another panel does not start
        // itself again. The answer is looked up afterwards, which lets the action supply it.
        std::function<void()> action = std::move(panelActions_.front());
        panelActions_.pop_front();
        if (action) action();
    }
    if (panelAnswers_.empty()) {
        ++unanswered_;
        return {};
    }
    FilePanelAnswer a = panelAnswers_.front();
    panelAnswers_.pop_front();
    return a;
}

void ScriptedPresenter::beginFilePanel(const FilePanelRequest& r, std::function<void(FilePanelAnswer)> done) {
    FilePanelAnswer a = runFilePanel(r);
    // The answer was already taken from the script above; only its delivery waits.
    performAfterDelay(this, 0, [a, done = std::move(done)] { if (done) done(a); });
}

MenuItem* ScriptedPresenter::popUpMenu(Menu& menu, View*, Point) {
    std::vector<std::string> titles;
    for (auto& i : menu.items()) titles.push_back(i->title());
    menus_.push_back(titles);
    if (menuChoices_.empty()) {
        ++unanswered_;
        return nullptr;
    }
    std::string choice = menuChoices_.front();
    menuChoices_.pop_front();
    auto item = menu.itemWithTitle(choice);
    if (!item || !item->isEnabled() || item->isHidden() || item->isSeparatorItem()) return nullptr;
    return item.get();
}

} // namespace platform::ui
