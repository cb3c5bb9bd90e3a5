#pragma once
// Base of the application controller and the workflow controller: the open project's folder and
// the shared undo manager. Both are read and written whole under a lock (the batch threads read
// the project path).
#include "app/classes/application/base/TonkUndoManager.h"

#include <memory>
#include <mutex>
#include <string>

namespace tonkara {

class TonkController {
public:
    TonkController() = default;
    virtual ~TonkController() = default;
    TonkController(const TonkController&) = delete;
    TonkController& operator=(const TonkController&) = delete;

    // The open project's folder; empty when none.
    std::string projectPath() const;
    void setProjectPath(const std::string& path);
    // The shared undo manager; null until the application controller has made it.
    std::shared_ptr<TonkUndoManager> undoManager() const;
    void setUndoManager(std::shared_ptr<TonkUndoManager> manager);

private:
    mutable std::mutex mutex_;
    std::string projectPath_;
    std::shared_ptr<TonkUndoManager> undoManager_;
};

} // namespace tonkara
