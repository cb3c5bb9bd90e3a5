#pragma once
// The undo manager: a stack of undo groups and a stack of redo groups. Each registration records
// an action that restores a previous state; while an undo runs, the actions it registers go to
// the redo stack (and the reverse), so an undo step that calls the same operation with the old
// value gives redo for free. Registrations made during one turn of the main loop form one group
// (grouping by event); `undo()` closes an open group first. Main thread only.
#include "platform/foundation/LifeToken.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tonkara {

class UndoManager {
public:
    UndoManager();
    virtual ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Records `action` for `target` (never dereferenced; it names the registrations that
    // removeAllActionsWithTarget drops). `selector` and `argumentClass` describe the action.
    virtual void registerUndoWithTarget(const void* target, const std::string& selector,
                                        const std::string& argumentClass, std::function<void()> action);
    // The name of the group being registered (a localised text), shown in the menu items.
    virtual void setActionName(const std::string& name);

    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }
    std::string undoActionName() const;
    std::string redoActionName() const;
    // "Undo" or "Undo <name>"; "Redo" or "Redo <name>".
    std::string undoMenuItemTitle() const;
    std::string redoMenuItemTitle() const;

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return level_; }
    bool groupsByEvent() const { return groupsByEvent_; }
    void setGroupsByEvent(bool on) { groupsByEvent_ = on; }
    // Registrations are ignored while disabled (counted: each disable needs its enable).
    void disableUndoRegistration() { ++disabled_; }
    void enableUndoRegistration() { if (disabled_ > 0) --disabled_; }
    bool isUndoRegistrationEnabled() const { return disabled_ == 0; }
    // 0: no limit. The oldest groups are dropped beyond it.
    void setLevelsOfUndo(std::size_t levels);
    std::size_t levelsOfUndo() const { return levels_; }

    void removeAllActions();
    void removeAllActionsWithTarget(const void* target);

private:
    struct Action {
        const void* target;
        std::function<void()> fn;
    };
    struct Group {
        std::vector<Action> actions;
        std::string name;
    };
    std::vector<Group>& registrationStack();
    void trim(std::vector<Group>& stack);
    void closeEventGroup();
    void replayTop(std::vector<Group>& from, bool& flag);

    std::vector<Group> undoStack_, redoStack_;
    Group open_;      // the group being filled while level_ > 0
    int level_ = 0;
    bool undoing_ = false, redoing_ = false;
    bool groupsByEvent_ = true;
    bool eventGroupOpen_ = false;
    int disabled_ = 0;
    std::size_t levels_ = 0;
    platform::LifeToken alive_;   // the last member, so it ends first: queued calls then do nothing
};

} // namespace tonkara
