#pragma once
// The list of workflow blocks: its child views, top to bottom in child order, each overlapping
// the one above by 10 points so that their notches meet. It numbers the blocks 1..n, switches the
// notches on between neighbours, grows with its blocks (at least as high as the clip view it is
// the document of), animates re-layouts (0.5 s, not blocking) and keeps one block selected after
// a click. Top-down (flipped) coordinates; draws nothing itself. Main thread only.
//
// It re-lays out on "BlockDidExpand", "BlockDidCollapse" and "BlockClosed" and re-selects on
// "BlockClicked" from any block, and posts "BlockFramesRefreshed" and "BlockSelectionChanged"
// with itself as object. Its width follows the clip view through its autoresizing mask
// (ViewWidthSizable), which whoever places it sets.
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/View.h"
#include <QPointer>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::ui {
class ViewAnimation;
} // namespace platform::ui

namespace workflow {

class WorkflowBlockView;

class WorkflowContainerView : public platform::ui::View {
public:
    static constexpr const char* BlockFramesRefreshedNotification = "BlockFramesRefreshed";
    static constexpr const char* BlockSelectionChangedNotification = "BlockSelectionChanged";
    // Overlap between neighbouring blocks (points).
    static constexpr int blockOverlap() { return 10; }

    // Not in dark mode, animated, subscribed to the blocks' notifications.
    explicit WorkflowContainerView(const platform::Rect& frame = {});
    ~WorkflowContainerView() override;

    bool isFlipped() const override { return true; }

    // Wiring once placed as the document view of a scroll view: when the superview is a clip
    // view, follows the size changes of the scroll view around it. Nothing otherwise.
    void awakeFromNib();

    // ---- creating blocks (neither re-lays out: call refreshBlockFrames once configured)
    // Appends a new block: the container's width, numbered count + 1, named "Nom du bloque", with
    // a 100 x 100 placeholder content; with `autoselect` it becomes the only selected block (no
    // "BlockSelectionChanged"). It is lastInsertedBlock() afterwards.
    void addBlock(bool autoselect);
    // Same, then moved to `index` (0..count before the insertion; a larger index is logged as
    // "Bad subview insertion." and the block stays last). `positioned` -1 puts it before the
    // block at that index, 1 after it.
    void addBlock(std::int64_t index, std::int64_t positioned, bool autoselect);
    // The platform's child insertion; the inserted view becomes the last inserted block (when
    // called on the container: View's overloads are not virtual).
    void addSubview(platform::ui::View* view);
    void addSubview(platform::ui::View* view, platform::ui::WindowOrderingMode place, platform::ui::View* relativeTo);
    // The block added last (nullptr once it has left the container or when the last view added
    // was no block).
    WorkflowBlockView* lastInsertedBlock() const { return lastInsertedBlock_.data(); }

    // ---- removing blocks (removed blocks are released unless added to a view again)
    // Takes `block` out and re-lays out.
    void removeBlock(WorkflowBlockView* block);
    // Takes every block out; no re-layout, no notification.
    void removeAll();

    // ---- layout and selection
    // Stacks the blocks from y = 0 (each at the previous one's y + height - 10, fractions cut),
    // numbers them, sets their notches, lays their content out, sizes the container and posts
    // "BlockFramesRefreshed". With animate() the frames move over 0.5 s after this returns.
    void refreshBlockFrames();
    // The scroll view changed size: the container's height and every block's width follow.
    void scrollViewBoundsDidChange();
    // On "BlockClicked": only the clicked block stays selected; posts "BlockSelectionChanged".
    void refreshBlockSelection(const platform::Notification& notification);
    // The selected blocks in list order.
    std::vector<WorkflowBlockView*> selectedBlocks() const;
    // Deselects every block; no notification.
    void deselectAll();
    std::int64_t numberOfBlocks() const;
    // The blocks in list order.
    std::vector<WorkflowBlockView*> blocks() const;

    bool darkMode() const { return darkMode_; }
    void setDarkMode(bool on) { darkMode_ = on; }
    bool animate() const { return animate_; }
    void setAnimate(bool on) { animate_ = on; }

private:
    WorkflowBlockView* makeBlock();
    // Total height of the stacked blocks at their current heights (10 without blocks).
    double stackedHeight() const;
    double minimumHeight() const;
    void releaseBlock(WorkflowBlockView* block);

    bool darkMode_ = false;
    QPointer<WorkflowBlockView> lastInsertedBlock_;
    bool animate_ = true;
    std::unique_ptr<platform::ui::ViewAnimation> relayout_;
};

} // namespace workflow
