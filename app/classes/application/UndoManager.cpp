/*
 * Keeps undo and redo as two stacks of groups, each group holding the actions of one step. A
 * registration goes into the open group, opening one for the current main-loop turn if needed, and
 * closing the outermost group pushes it on a stack. Undo and redo pop a group and run it while a
 * flag steers what its actions register.
 */
#include "app/classes/application/base/UndoManager.h"

#include "platform/foundation/RunLoop.h"

namespace tonkara {

UndoManager::UndoManager() : alive_(std::make_shared<bool>(true)) {}

UndoManager::~UndoManager() { *alive_ = false; }

// Only an undo feeds the redo stack; new changes and redos feed the undo stack.
std::vector<UndoManager::Group>& UndoManager::registrationStack() { return undoing_ ? redoStack_ : undoStack_; }

void UndoManager::trim(std::vector<Group>& stack) {
    // A limit of 0 means no limit. With a limit of 3 and five groups, the two oldest go.
    if (levels_ > 0 && stack.size() > levels_) stack.erase(stack.begin(), stack.end() - std::ptrdiff_t(levels_));
}

void UndoManager::beginUndoGrouping() {
    if (level_ == 0) open_ = Group{};
    ++level_;
}

void UndoManager::endUndoGrouping() {
    if (level_ == 0) return;
    if (--level_ > 0) return;
    eventGroupOpen_ = false;
    // An empty group would become an undo step that does nothing.
    if (open_.actions.empty()) return;
    auto& stack = registrationStack();
    stack.push_back(std::move(open_));
    open_ = Group{};
    trim(stack);
}

void UndoManager::closeEventGroup() {
    // At a deeper level a caller's own group is still open inside, so it is left alone.
    if (eventGroupOpen_ && level_ == 1) endUndoGrouping();
}

void UndoManager::registerUndoWithTarget(const void* target, const std::string&, const std::string&,
                                         std::function<void()> action) {
    if (!isUndoRegistrationEnabled() || !action) return;
    if (level_ == 0) {
        if (!groupsByEvent_ && !undoing_ && !redoing_) return; // no group to put it in
        beginUndoGrouping();
        if (!undoing_ && !redoing_) {
            // Closed at the end of this turn of the main loop.
            eventGroupOpen_ = true;
            std::weak_ptr<bool> alive = alive_;
            platform::MainThread::async([this, alive] {
                if (auto a = alive.lock(); a && *a) closeEventGroup();
            });
        }
    }
    // A new change (not an undo or redo) makes the redo stack meaningless.
    if (!undoing_ && !redoing_) redoStack_.clear();
    open_.actions.push_back({target, std::move(action)});
}

void UndoManager::setActionName(const std::string& name) {
    if (level_ > 0) {
        open_.name = name;
        return;
    }
    auto& stack = registrationStack();
    if (!stack.empty()) stack.back().name = name;
}

void UndoManager::replayTop(std::vector<Group>& from, bool& flag) {
    // Closes this turn's group first, so that a change made just now can be undone at once.
    closeEventGroup();
    if (level_ > 0 || from.empty()) return;
    Group group = std::move(from.back());
    from.pop_back();
    // What the actions register goes to the other stack, under the same name.
    flag = true;
    // One group around the whole replay collects the inverses into a single step and keeps the
    // registrations from opening an event group.
    beginUndoGrouping();
    open_.name = group.name;
    // Last change first: A then B is undone as B then A.
    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it) it->fn();
    endUndoGrouping();
    // Cleared only after the group has closed, because endUndoGrouping picks the stack by
    // undoing_.
    flag = false;
}

void UndoManager::undo() { replayTop(undoStack_, undoing_); }

void UndoManager::redo() { replayTop(redoStack_, redoing_); }

bool UndoManager::canUndo() const { return !undoStack_.empty() || (eventGroupOpen_ && !open_.actions.empty()); }
bool UndoManager::canRedo() const { return !redoStack_.empty(); }

std::string UndoManager::undoActionName() const {
    if (eventGroupOpen_ && !open_.actions.empty()) return open_.name;
    return undoStack_.empty() ? std::string() : undoStack_.back().name;
}

std::string UndoManager::redoActionName() const { return redoStack_.empty() ? std::string() : redoStack_.back().name; }

std::string UndoManager::undoMenuItemTitle() const {
    const std::string name = undoActionName();
    return name.empty() ? "Undo" : "Undo " + name;
}

std::string UndoManager::redoMenuItemTitle() const {
    const std::string name = redoActionName();
    return name.empty() ? "Redo" : "Redo " + name;
}

void UndoManager::setLevelsOfUndo(std::size_t levels) {
    levels_ = levels;
    trim(undoStack_);
    trim(redoStack_);
}

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
    open_ = Group{};
    level_ = 0;
    eventGroupOpen_ = false;
}

void UndoManager::removeAllActionsWithTarget(const void* target) {
    auto strip = [target](std::vector<Group>& stack) {
        for (auto& g : stack) std::erase_if(g.actions, [target](const Action& a) { return a.target == target; });
        // Groups left without actions are dropped, so no undo step is blank. The open group stays
        // even if emptied, since level_ still counts it.
        std::erase_if(stack, [](const Group& g) { return g.actions.empty(); });
    };
    strip(undoStack_);
    strip(redoStack_);
    std::erase_if(open_.actions, [target](const Action& a) { return a.target == target; });
}

} // namespace tonkara
