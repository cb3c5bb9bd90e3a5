// Undo and redo through the shared undo manager.
#include "app/classes/application/AppController.h"

namespace tonkara {

void AppController::undo() {
    if (auto um = undoManager(); um && um->canUndo()) um->undo();
}

void AppController::redo() {
    if (auto um = undoManager(); um && um->canRedo()) um->redo();
}

} // namespace tonkara
