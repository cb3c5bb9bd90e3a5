#pragma once
// Shared pieces of the Workflow tests: a notification recorder and a scripted block controller.
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowBlockViewProtocol.h"
#include "platform/foundation/NotificationCenter.h"
#include <QCoreApplication>
#include <QEvent>
#include <string>
#include <vector>

namespace workflow::test {

// Records the workflow notifications (name, object, the block of the user info) while alive.
class NotificationLog {
public:
    struct Entry {
        std::string name;
        const void* object;
        WorkflowBlockView* block;
        platform::Value userInfo;
    };
    NotificationLog() {
        for (const char* name : {"BlockWillExpand", "BlockDidExpand", "BlockWillCollapse", "BlockDidCollapse",
                                 "BlockClicked", "BlockClosed", "BlockFramesRefreshed", "BlockSelectionChanged"})
            platform::NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const platform::Notification& n) {
                entries.push_back({n.name, n.object, WorkflowBlockView::blockFromUserInfo(n.userInfo), n.userInfo});
            });
    }
    ~NotificationLog() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& e : entries) out.push_back(e.name);
        return out;
    }
    int count(const std::string& name) const {
        int n = 0;
        for (auto& e : entries) n += e.name == name;
        return n;
    }
    std::vector<Entry> entries;
};

class ScriptedController : public WorkflowBlockViewProtocol {
public:
    explicit ScriptedController(bool answer = true) : answer(answer) {}
    bool shouldClose() override { ++asked; return answer; }
    void setSelected(bool s) override { told.push_back(s); }
    bool answer;
    int asked = 0;
    std::vector<bool> told;
};

// Runs the deferred deletions and queued calls posted so far.
inline void runPostedEvents() {
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace workflow::test
