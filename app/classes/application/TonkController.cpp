/*
 * Guards both members with one mutex. Getters return copies, so a caller holds no reference into
 * guarded state, and the copied shared_ptr keeps the manager alive after the lock is released.
 */
#include "app/classes/application/base/TonkController.h"

namespace tonkara {

std::string TonkController::projectPath() const {
    std::lock_guard lock(mutex_);
    return projectPath_;
}

void TonkController::setProjectPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    projectPath_ = path;
}

std::shared_ptr<TonkUndoManager> TonkController::undoManager() const {
    std::lock_guard lock(mutex_);
    return undoManager_;
}

void TonkController::setUndoManager(std::shared_ptr<TonkUndoManager> manager) {
    std::lock_guard lock(mutex_);
    undoManager_ = std::move(manager);
}

} // namespace tonkara
