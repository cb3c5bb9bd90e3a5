#pragma once
// The list of the picture's brushes: one block of the workflow container per brush controller, in
// the same order. It shows controllers as blocks (a controller brought back by undo regains its
// place after its previous controller), maps blocks back to controllers, tracks the selection,
// turns a block closed by the user into a removed brush (telling its delegate) and answers the
// entries of the project's "brushes.plist" in block order.
//
// The container, the scroll view and the delegate are not owned; the controllers are. Main thread
// only; the block notifications arrive synchronously.
#include "app/classes/brushes/ui/BrushRetouchController.h"
#include "app/classes/application/base/TonkController.h"
#include "app/classes/brushes/ui/WorkflowControllerDelegate.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <QPointer>
#include <cstdint>
#include <memory>
#include <vector>

namespace workflow {
class WorkflowContainerView;
}

namespace tonkara {

class WorkflowScrollView;

class WorkflowController : public TonkController {
public:
    static constexpr const char* RefreshMainViewNotification = "RefreshMainView";
    using BrushControllerList = std::vector<std::shared_ptr<BrushRetouchController>>;

    WorkflowController();
    // Unsubscribes and leaves every remaining block without controller.
    ~WorkflowController() override;

    // Subscribes "BlockClosed" (to blockDeleted) and "BlockWillExpand" and "BlockWillCollapse"
    // (to blockExpendedOrCollapsed) from any object. Once; later calls change nothing.
    void awakeFromNib();

    // Shows `controller` as a block. A controller flagged deleted returns after its previous
    // controller (first without one, last when that one is no longer listed); any other is
    // appended. With `autoselect` the new block is the only selected one and the list scrolls to
    // its end.
    void addBlockForBrushController(const std::shared_ptr<BrushRetouchController>& controller, bool autoselect);
    // The controller of the first selected block; nullptr when none is selected.
    std::shared_ptr<BrushRetouchController> selectedBrushController() const;
    // "BlockClosed": the block's controller leaves the list, is flagged deleted, the delegate is
    // told and "RefreshMainView" is posted.
    void blockDeleted(const platform::Notification& notification);
    // Every block leaves the container and the list empties; no undo, no notification.
    void removeAll();
    std::uint64_t brushesCount() const { return brushControllers_.size(); }
    const BrushControllerList& brushesControllers() const { return brushControllers_; }
    // Every controller's brushDescription, in block order (the content of "brushes.plist").
    platform::Value brushesDescription() const;
    // Deselects every block (no notification).
    void deselectAll();
    // Selects exactly the block of `controller` (no notification).
    void selectBrushController(const BrushRetouchController* controller);
    // Removes a listed controller's block and the controller (its deleted flag unchanged), then
    // posts "RefreshMainView"; no delegate call. An unlisted controller changes nothing.
    void removeBrushController(const std::shared_ptr<BrushRetouchController>& controller);
    // The container's re-layout animation.
    void setAnimated(bool animated);
    // "BlockWillExpand" / "BlockWillCollapse": selects the block's controller.
    void blockExpendedOrCollapsed(const platform::Notification& notification);

    // ---- connections (none owned)
    WorkflowScrollView* workflowScrollView() const { return workflowScrollView_.data(); }
    void setWorkflowScrollView(WorkflowScrollView* view) { workflowScrollView_ = view; }
    workflow::WorkflowContainerView* workflowBlockView() const { return workflowBlockView_.data(); }
    // Connecting the container puts it in dark mode.
    void setWorkflowBlockView(workflow::WorkflowContainerView* view);
    WorkflowControllerDelegate* workflowControllerDelegate() const { return workflowControllerDelegate_; }
    void setWorkflowControllerDelegate(WorkflowControllerDelegate* delegate) { workflowControllerDelegate_ = delegate; }

private:
    std::ptrdiff_t indexOf(const BrushRetouchController* controller) const;
    void relink();

    QPointer<workflow::WorkflowContainerView> workflowBlockView_;
    BrushControllerList brushControllers_;
    QPointer<WorkflowScrollView> workflowScrollView_;
    WorkflowControllerDelegate* workflowControllerDelegate_ = nullptr;
    bool subscribed_ = false;
};

} // namespace tonkara
