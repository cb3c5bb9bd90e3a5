#pragma once
// What a block asks of its controller. Both calls come on the main thread; the block never owns
// its controller, so a controller that dies first must clear itself from its block.

namespace workflow {

class WorkflowBlockViewProtocol {
public:
    virtual ~WorkflowBlockViewProtocol() = default;
    // Asked when the user presses the block's close button; false keeps the block. May ask the
    // user first (it runs before anything changes).
    virtual bool shouldClose() = 0;
    // Told each time the block's selection flag changes (never for a repeated value).
    virtual void setSelected(bool selected) = 0;
};

} // namespace workflow
