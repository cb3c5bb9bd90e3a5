/*
 * Stacks workflow blocks as a column of overlapping child views and keeps their numbers, notches
 * and selection consistent. There is no separate block list: child order decides position and
 * number, and blocks() reads it afresh. Notifications drive most later work: expanding, collapsing
 * or closing a block leads to refreshBlockFrames(), a click to refreshBlockSelection(), and a
 * resize around the container to scrollViewBoundsDidChange(). Adding a block only inserts and
 * configures it, so the caller must run refreshBlockFrames() afterwards to place and renumber the
 * stack. One animation object is shared by successive layouts and is stopped before a new one
 * starts.
 */
#include "workflow/WorkflowContainerView.h"
#include "workflow/WorkflowBlockView.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/ViewAnimation.h"
#include <algorithm>
#include <cmath>

namespace workflow {

using namespace platform;
using namespace platform::ui;

namespace {

constexpr double kRelayoutDuration = 0.5;
constexpr const char* kPlaceholderName = "Nom du bloque";

// The next block's top: this one's top + its height - the overlap, the fraction cut off.
std::uint32_t nextBlockTop(std::uint32_t y, double height) {
    // Heights 160 then 60 give tops 0 and 150, then 200 for whatever follows. The clamp matters
    // because converting a negative double to an unsigned integer is undefined, and a first block
    // lower than the overlap would produce one.
    return static_cast<std::uint32_t>(std::max(0.0, std::trunc(double(y) + height - WorkflowContainerView::blockOverlap())));
}

} // namespace

WorkflowContainerView::WorkflowContainerView(const Rect& frame) : View(frame) {
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name : {WorkflowBlockView::BlockDidExpandNotification, WorkflowBlockView::BlockDidCollapseNotification,
                             WorkflowBlockView::BlockClosedNotification})
        center.addObserver(this, name, nullptr, [this](const Notification&) { refreshBlockFrames(); });
    center.addObserver(this, WorkflowBlockView::BlockClickedNotification, nullptr,
                       [this](const Notification& n) { refreshBlockSelection(n); });
}

WorkflowContainerView::~WorkflowContainerView() {
    // The registered handlers capture this, so they must be gone before the object is.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (relayout_) relayout_->stopAnimation();
}

void WorkflowContainerView::awakeFromNib() {
    auto* clip = dynamic_cast<ClipView*>(superview());
    if (!clip) return;
    darkMode_ = false;
    animate_ = true;
    auto& center = NotificationCenter::defaultCenter();
    // Dropping the earlier frame observers first keeps a repeated call from running the handler
    // twice per change.
    center.removeObserver(this, View::frameDidChangeNotification);
    auto follow = [this](const Notification&) { scrollViewBoundsDidChange(); };
    if (View* scrollView = clip->superview()) center.addObserver(this, View::frameDidChangeNotification, scrollView, follow);
    // The scroll view announces its new frame before it re-tiles its clip view; the clip view's
    // own change comes after the container has followed it in width.
    center.addObserver(this, View::frameDidChangeNotification, clip, follow);
}

// ---- creating blocks

void WorkflowContainerView::addSubview(View* view) {
    View::addSubview(view);
    lastInsertedBlock_ = dynamic_cast<WorkflowBlockView*>(view);
}

void WorkflowContainerView::addSubview(View* view, WindowOrderingMode place, View* relativeTo) {
    View::addSubview(view, place, relativeTo);
    lastInsertedBlock_ = dynamic_cast<WorkflowBlockView*>(view);
}

// The count is taken before insertion, so the first block gets number 1. The height of 10 passed
// here has no effect: the block forces itself to 60, and the 100-high placeholder content then
// makes it 160.
WorkflowBlockView* WorkflowContainerView::makeBlock() {
    const auto count = static_cast<std::uint64_t>(numberOfBlocks());
    auto* block = new WorkflowBlockView(makeRect(0, 0, frame().size.width, 10));
    block->setBlockNumber(count + 1);
    block->setContentView(std::make_shared<View>(makeRect(0, 0, 100, 100)));
    block->setBlockName(kPlaceholderName);
    block->setDarkMode(darkMode_);
    addSubview(block);
    return block;
}

void WorkflowContainerView::addBlock(bool autoselect) {
    WorkflowBlockView* block = makeBlock();
    if (!autoselect) return;
    // The old selection is cleared before the new block is selected; controllers of the deselected
    // blocks are told through setSelected().
    for (WorkflowBlockView* b : selectedBlocks()) b->setSelected(false);
    block->setSelected(true);
}

void WorkflowContainerView::addBlock(std::int64_t index, std::int64_t positioned, bool autoselect) {
    const std::int64_t before = numberOfBlocks();
    WorkflowBlockView* block = makeBlock();
    // The new block is already last at this point, so index == before names the block itself and
    // no move follows. With three blocks before, index 1 and positioned 1 put it after the second
    // one; zero or a negative value puts it before. Clamping also keeps the lookup below in range.
    if (index < 0 || index > before) {
        platform::log("Bad subview insertion.");
        index = before;
    }
    View* reference = blocks()[static_cast<std::size_t>(index)];
    if (reference != block)
        addSubview(block, positioned > 0 ? WindowOrderingMode::Above : WindowOrderingMode::Below, reference);
    if (!autoselect) return;
    for (WorkflowBlockView* b : selectedBlocks()) b->setSelected(false);
    block->setSelected(true);
}

// ---- removing blocks

void WorkflowContainerView::releaseBlock(WorkflowBlockView* block) {
    // Cleared by hand because the QPointer resets itself only on deletion, which happens on a
    // later turn of the event loop.
    if (lastInsertedBlock_ == block) lastInsertedBlock_ = nullptr;
    block->removeFromSuperview();
    block->releaseWhenOrphaned();
}

void WorkflowContainerView::removeBlock(WorkflowBlockView* block) {
    // A null pointer or a block held by another view is ignored, so only this container's own
    // children can be released.
    if (!block || block->superview() != this) return;
    releaseBlock(block);
    refreshBlockFrames();
}

void WorkflowContainerView::removeAll() {
    // The running animation has these blocks as its targets, so it is stopped before they leave.
    // The loop walks a copy of the list, which removal does not disturb.
    if (relayout_) relayout_->stopAnimation();
    for (WorkflowBlockView* b : blocks()) releaseBlock(b);
    lastInsertedBlock_ = nullptr;
}

// ---- layout

double WorkflowContainerView::minimumHeight() const {
    auto* clip = dynamic_cast<ClipView*>(superview());
    // Without a clip view around it the container has no lower limit beyond its stack.
    return clip ? clip->frame().size.height : 0;
}

double WorkflowContainerView::stackedHeight() const {
    const auto list = blocks();
    if (list.empty()) return blockOverlap();
    std::uint32_t y = 0;
    for (WorkflowBlockView* b : list)
        y = nextBlockTop(y, b->frame().size.height);
    // y is the top a further block would get, which lies one overlap above the last block's
    // bottom. Heights 160 and 60 end with y = 200, and adding 10 gives 210, the bottom of the
    // second block.
    return double(y) + blockOverlap();
}

void WorkflowContainerView::refreshBlockFrames() {
    const auto list = blocks();
    const double width = frame().size.width;
    std::vector<ViewAnimation::Target> targets;
    std::uint32_t y = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        WorkflowBlockView* b = list[i];
        b->setConnectionOver(i > 0);
        b->setConnectionUnder(i + 1 < list.size());
        const Rect f = b->frame();
        // Only the top and width change; x and height are carried over. The next top is computed
        // from the same height, so it does not depend on whether the frame is set now or animated.
        const Rect target = makeRect(f.origin.x, y, width, f.size.height);
        if (animate_) targets.push_back({b, target, std::nullopt});
        else b->setFrame(target);
        b->refreshContentViewFrame();
        b->setBlockNumber(i + 1);
        y = nextBlockTop(y, f.size.height);
    }
    const double total = list.empty() ? blockOverlap() : double(y) + blockOverlap();

    // A re-layout that starts while another runs takes the frames from where they are.
    if (relayout_) relayout_->stopAnimation();
    relayout_.reset();
    if (animate_ && !targets.empty()) {
        // Held in a member because a nonblocking animation has to outlive this call.
        relayout_ = std::make_unique<ViewAnimation>(std::move(targets), kRelayoutDuration);
        relayout_->setAnimationBlockingMode(AnimationBlockingMode::Nonblocking);
        relayout_->startAnimation();
    }

    // The container takes its final size at once, even while the blocks are still moving, so an
    // observer of the notification below may still find them on their way.
    setFrameSize({width, std::max(total, minimumHeight())});
    setNeedsDisplay(true);
    NotificationCenter::defaultCenter().post(BlockFramesRefreshedNotification, this);
}

void WorkflowContainerView::scrollViewBoundsDidChange() {
    const double width = frame().size.width;
    // Block heights do not depend on the width here, so the tops stay as they are and only the
    // container's height and the blocks' widths need updating, without animation.
    setFrameSize({width, std::max(stackedHeight(), minimumHeight())});
    display();
    const double newWidth = frame().size.width;
    for (WorkflowBlockView* b : blocks()) {
        b->setFrameSize({newWidth, b->frame().size.height});
        b->refreshContentViewFrame();
    }
}

// ---- selection

void WorkflowContainerView::refreshBlockSelection(const Notification& notification) {
    // Used only as an address to compare. If it matches no block in this container, all blocks
    // here end up deselected.
    const void* clicked = notification.object;
    for (WorkflowBlockView* b : blocks()) {
        // setSelected() ignores a repeated value, so clicking the selected block again does not
        // tell its controller, though the notification below is still posted.
        b->setSelected(b == clicked);
        b->setNeedsDisplay(true);
    }
    setNeedsDisplay(true);
    NotificationCenter::defaultCenter().post(BlockSelectionChangedNotification, this);
}

std::vector<WorkflowBlockView*> WorkflowContainerView::selectedBlocks() const {
    std::vector<WorkflowBlockView*> out;
    for (WorkflowBlockView* b : blocks())
        if (b->isSelected()) out.push_back(b);
    return out;
}

void WorkflowContainerView::deselectAll() {
    for (WorkflowBlockView* b : blocks()) {
        // Controllers of blocks that were selected still hear of the change.
        b->setSelected(false);
        b->setNeedsDisplay(true);
    }
}

std::int64_t WorkflowContainerView::numberOfBlocks() const { return static_cast<std::int64_t>(blocks().size()); }

std::vector<WorkflowBlockView*> WorkflowContainerView::blocks() const {
    std::vector<WorkflowBlockView*> out;
    // Children that are not blocks are skipped, so an index into the result is a block position
    // and not a child position. The result is a snapshot: callers may remove or reorder blocks
    // while walking it.
    for (View* v : subviews())
        if (auto* b = dynamic_cast<WorkflowBlockView*>(v)) out.push_back(b);
    return out;
}

} // namespace workflow
