/*
 * Keeps a list of brush controllers and the blocks of a container view in step, index for index.
 * Adding builds the block first and then inserts the controller at the same place; a close
 * notification or a direct removal takes both away. Blocks are given plain pointers to
 * controllers, so that link is cut before the list lets a controller go. awakeFromNib has to run
 * before closing or expanding a block can reach the list.
 */
#include "app/classes/brushes/ui/WorkflowController.h"

#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowContainerView.h"
#include "app/classes/view/WorkflowScrollView.h"

#include "platform/foundation/Log.h"

#include <algorithm>

namespace tonkara {

using namespace platform;
using workflow::WorkflowBlockView;
using workflow::WorkflowBlockViewProtocol;
using workflow::WorkflowContainerView;

namespace {
// A block without a controller, or with one that is no brush, gives nullptr, which indexOf turns
// into -1.
BrushRetouchController* brushControllerOf(const WorkflowBlockView* block) {
    return block ? dynamic_cast<BrushRetouchController*>(block->controller()) : nullptr;
}
} // namespace

WorkflowController::WorkflowController() = default;

WorkflowController::~WorkflowController() {
    // The handlers capture this, so the subscriptions must end before the object does.
    NotificationCenter::defaultCenter().removeObserver(this);
    // Blocks still shown must not call the controllers released with this list.
    if (workflowBlockView_)
        for (WorkflowBlockView* block : workflowBlockView_->blocks())
            if (indexOf(brushControllerOf(block)) >= 0) block->setController(nullptr);
}

void WorkflowController::awakeFromNib() {
    if (subscribed_) return;
    subscribed_ = true;
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, WorkflowBlockView::BlockClosedNotification, nullptr,
                       [this](const Notification& n) { blockDeleted(n); });
    for (const char* name : {WorkflowBlockView::BlockWillExpandNotification, WorkflowBlockView::BlockWillCollapseNotification})
        center.addObserver(this, name, nullptr, [this](const Notification& n) { blockExpendedOrCollapsed(n); });
}

void WorkflowController::setWorkflowBlockView(WorkflowContainerView* view) {
    workflowBlockView_ = view;
    if (view) view->setDarkMode(true);
}

// Compares addresses without following the pointer; -1 stands for both nullptr and not listed.
std::ptrdiff_t WorkflowController::indexOf(const BrushRetouchController* controller) const {
    if (!controller) return -1;
    const auto it = std::find_if(brushControllers_.begin(), brushControllers_.end(),
                                 [controller](const auto& c) { return c.get() == controller; });
    return it == brushControllers_.end() ? -1 : it - brushControllers_.begin();
}

// Rebuilds the links from the list order. When B is put between A and C, B then points to A and C
// to B instead of A.
void WorkflowController::relink() {
    std::shared_ptr<BrushRetouchController> previous;
    for (const auto& c : brushControllers_) {
        c->setPreviousController(previous);
        previous = c;
    }
}

void WorkflowController::addBlockForBrushController(const std::shared_ptr<BrushRetouchController>& controller,
                                                    bool autoselect) {
    WorkflowContainerView* container = workflowBlockView_.data();
    if (!controller || !container) return;
    if (indexOf(controller.get()) >= 0) {
        // A second block for one controller would break the block-per-controller order.
        log("Brush controller already listed.");
        return;
    }
    container->setDarkMode(true);

    const auto count = static_cast<std::int64_t>(brushControllers_.size());
    std::int64_t at = count; // where the controller goes in the list
    if (controller->deleted()) {
        const auto previous = controller->previousController();
        // With A and C listed and B returning after A, j is 0 and at becomes 1, below the count of
        // 2, so B goes between them. If the last brush returns, at equals the count and it is
        // appended. A link that has expired reads as no previous controller and gives 0.
        const std::ptrdiff_t j = indexOf(previous.get());
        if (previous && j >= 0) at = j + 1;
        else if (!previous) at = 0;
        if (at < count) container->addBlock(at, -1, autoselect);
        else container->addBlock(autoselect);
    } else {
        container->addBlock(autoselect);
    }

    // Has to follow addBlock directly, because the new block is known only as the last inserted
    // one.
    if (WorkflowBlockView* block = container->lastInsertedBlock()) {
        block->setContentView(controller->blockContentView());
        block->setBottomView(controller->blockBottomView());
        block->setController(controller.get());
        container->refreshBlockFrames();
        block->setBlockName(controller->title());
    }
    // The same index was used for the block, and removeBrushController later finds the block by
    // it.
    brushControllers_.insert(brushControllers_.begin() + at, controller);
    relink();
    if (autoselect && workflowScrollView_) workflowScrollView_->scrollToBottom();
}

std::shared_ptr<BrushRetouchController> WorkflowController::selectedBrushController() const {
    if (!workflowBlockView_) return nullptr;
    const auto selected = workflowBlockView_->selectedBlocks();
    if (selected.empty()) return nullptr;
    const std::ptrdiff_t i = indexOf(brushControllerOf(selected.front()));
    return i >= 0 ? brushControllers_[static_cast<std::size_t>(i)] : nullptr;
}

void WorkflowController::blockDeleted(const Notification& notification) {
    WorkflowBlockView* block = WorkflowBlockView::blockFromUserInfo(notification.userInfo);
    BrushRetouchController* closed = brushControllerOf(block);
    if (!closed) return;
    // Kept alive to the end of this call, also when it is not listed.
    std::shared_ptr<BrushRetouchController> controller = closed->weak_from_this().lock();
    // The block has left its container and is about to be released.
    block->setController(nullptr);
    if (const std::ptrdiff_t i = indexOf(closed); i >= 0) {
        controller = brushControllers_[static_cast<std::size_t>(i)];
        // Erasing leaves the closed controller's own previous link as it was;
        // addBlockForBrushController reads that link when the brush is brought back.
        brushControllers_.erase(brushControllers_.begin() + i);
    }
    closed->setDeleted(true);
    // The delegate must copy this pointer to keep the brush, since the local one may be the last.
    if (workflowControllerDelegate_ && controller) workflowControllerDelegate_->brushViewDeletedForController(controller);
    // Posted last, so observers find the list already shortened and the delegate's work done.
    NotificationCenter::defaultCenter().post(RefreshMainViewNotification, this);
}

void WorkflowController::removeAll() {
    if (workflowBlockView_) {
        // The pointers are cut first because clear() may destroy the controllers they lead to.
        for (WorkflowBlockView* block : workflowBlockView_->blocks()) block->setController(nullptr);
        workflowBlockView_->removeAll();
    }
    brushControllers_.clear();
}

Value WorkflowController::brushesDescription() const {
    Value list = Value::array();
    for (const auto& c : brushControllers_) list.append(c->brushDescription());
    return list;
}

void WorkflowController::deselectAll() {
    if (workflowBlockView_) workflowBlockView_->deselectAll();
}

void WorkflowController::selectBrushController(const BrushRetouchController* controller) {
    if (!workflowBlockView_) return;
    // The comparison uses the protocol base, the type a block hands out. Testing wanted as well
    // keeps a null controller from matching blocks that have none, so nullptr deselects every
    // block.
    const WorkflowBlockViewProtocol* wanted = controller;
    for (WorkflowBlockView* block : workflowBlockView_->blocks()) block->setSelected(wanted && block->controller() == wanted);
}

void WorkflowController::removeBrushController(const std::shared_ptr<BrushRetouchController>& controller) {
    const std::ptrdiff_t i = indexOf(controller.get());
    if (i < 0) return;
    if (workflowBlockView_) {
        // The block is looked up by position, which relies on the container and the list having
        // the same order.
        const auto blocks = workflowBlockView_->blocks();
        if (static_cast<std::size_t>(i) < blocks.size()) {
            WorkflowBlockView* block = blocks[static_cast<std::size_t>(i)];
            block->setController(nullptr);
            workflowBlockView_->removeBlock(block);
        }
    }
    // Alive until the end of this call even if the list held the last reference.
    const auto keep = controller;
    brushControllers_.erase(brushControllers_.begin() + i);
    NotificationCenter::defaultCenter().post(RefreshMainViewNotification, this);
}

void WorkflowController::setAnimated(bool animated) {
    if (workflowBlockView_) workflowBlockView_->setAnimate(animated);
}

void WorkflowController::blockExpendedOrCollapsed(const Notification& notification) {
    if (!workflowBlockView_) return;
    // The block is found among ours by identity; the object itself is never dereferenced.
    for (WorkflowBlockView* block : workflowBlockView_->blocks())
        if (static_cast<const void*>(block) == notification.object) {
            // A block whose controller is no brush gives nullptr here, which clears the selection.
            selectBrushController(brushControllerOf(block));
            return;
        }
}

} // namespace tonkara
