#pragma once
// Told by the brush list when the user closed a brush's block (the application controller, which
// removes the layer and makes the removal undoable).
#include <memory>

namespace tonkara {

class BrushRetouchController;

class WorkflowControllerDelegate {
public:
    virtual ~WorkflowControllerDelegate() = default;
    // The block is already gone and the controller flagged deleted; it is no longer listed.
    virtual void brushViewDeletedForController(const std::shared_ptr<BrushRetouchController>& controller) = 0;
};

} // namespace tonkara
