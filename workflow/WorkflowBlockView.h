#pragma once
// One block of a workflow list: a rounded dark panel with a numbered title ("3 - Exposure"), a
// disclosure triangle that shows or hides its content view, a close button and a strip near its
// bottom edge. The block knows nothing of what it shows; it reports through notifications (names
// below, posted on the default centre) and through its controller (WorkflowBlockViewProtocol).
//
// Coordinates are top-down (flipped). A block without content is 60 high; with content it is
// 60 + the content's height while expanded. Main thread only.
//
// Ownership: the block owns its child controls; content view and bottom strip are shared (a
// controller may keep its panel to show it again in a later block). A block inside a view belongs
// to that view. A block taken out of its superview by close() (or by its container's removeBlock
// or removeAll) is deleted on a later turn of the event loop unless it has been added to a view
// again by then; a block that never had a superview belongs to whoever made it.
#include "platform/foundation/Value.h"
#include "platform/ui/View.h"
#include "workflow/WorkflowBlockViewProtocol.h"
#include <cstdint>
#include <memory>
#include <string>

namespace platform::ui {
class Button;
class Image;
} // namespace platform::ui

namespace workflow {

class WorkflowTitleLabel;

class WorkflowBlockView : public platform::ui::View {
public:
    static constexpr const char* BlockWillExpandNotification = "BlockWillExpand";
    static constexpr const char* BlockDidExpandNotification = "BlockDidExpand";
    static constexpr const char* BlockWillCollapseNotification = "BlockWillCollapse";
    static constexpr const char* BlockDidCollapseNotification = "BlockDidCollapse";
    static constexpr const char* BlockClickedNotification = "BlockClicked";
    static constexpr const char* BlockClosedNotification = "BlockClosed";
    // The user-info key that carries the block ("BlockClicked", "BlockClosed").
    static constexpr const char* BlockViewKey = "BlockView";

    // The height is forced to defaultHeight() whatever `frame` says; dark mode, not selected, no
    // notches, expanded (disclosure on) and without content.
    explicit WorkflowBlockView(const platform::Rect& frame = {});
    ~WorkflowBlockView() override;

    bool isFlipped() const override { return true; }
    // Height of a block without content (points).
    static constexpr int defaultHeight() { return 60; }

    // ---- notification user info
    // {"BlockView": block}: the block as an opaque number that blockFromUserInfo() turns back.
    static platform::Value userInfoForBlock(const WorkflowBlockView* block);
    // The block named by a user info's "BlockView", or nullptr when there is none or it no longer
    // exists.
    static WorkflowBlockView* blockFromUserInfo(const platform::Value& userInfo);

    // ---- title and appearance
    // The name part of the title; the title label then reads "<number> - <name>".
    void setBlockName(const std::string& name);
    const std::string& actionName() const { return actionName_; }
    // The number part of the title (shown as "%d").
    void setBlockNumber(std::uint64_t number);
    const std::string& actionNumber() const { return actionNumber_; }
    // The text the title label shows.
    std::string title() const;
    void setConnectionOver(bool on);
    bool connectionOver() const { return connectionOver_; }
    void setConnectionUnder(bool on);
    bool connectionUnder() const { return connectionUnder_; }
    bool darkMode() const { return darkMode_; }
    void setDarkMode(bool on) { darkMode_ = on; }
    // A picture drawn over the header at (8, 12), 16 x 16; nullptr removes it.
    void replaceBlockNumberByImage(std::shared_ptr<platform::ui::Image> image);
    std::shared_ptr<platform::ui::Image> image() const { return image_; }

    // ---- the user's bag of values (key-value access of the block reads and writes it)
    platform::Value valueForKey(const std::string& key) const;
    void setValueForKey(platform::Value value, const std::string& key);
    const platform::Value& dictio() const { return dictio_; }

    // ---- content
    // Replaces the content: the previous view leaves the block. A new view is laid out, the block
    // becomes 60 + its height at once and shows it (whatever the disclosure state). nullptr leaves
    // the block without content at its current height.
    void setContentView(std::shared_ptr<platform::ui::View> view);
    platform::ui::View* contentView() const { return contentView_.get(); }
    // Puts the content view at (4, 30), block width - 10 wide, its own height; answers that
    // rectangle (height 0 without content).
    platform::Rect refreshContentViewFrame();
    // Replaces the bottom strip, placed at (10, height - 38, width - 20, 24); nullptr removes it.
    void setBottomView(std::shared_ptr<platform::ui::View> view);
    platform::ui::View* bottomView() const { return bottomView_.get(); }
    // 1 expanded, 0 collapsed: the disclosure button's state.
    int state() const;
    // The disclosure button's action (its state has already flipped): expands or collapses with a
    // blocking 0.3 s animation, posting the Will/Did notifications. Nothing without content.
    void toggleState(platform::ui::Button* sender);

    // ---- selection, clicks, closing
    // Acts only on a change: stores the flag, tells the controller, redraws.
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // Posts "BlockClicked" (object: the block, user info {"BlockView": block}).
    void mouseDown(const platform::ui::Event& e) override;
    // The close button's action: unless the controller refuses, leaves the superview and posts
    // "BlockClosed" (object: the former superview, user info {"BlockView": block}).
    void close();
    WorkflowBlockViewProtocol* controller() const { return controller_; }
    // Not owned.
    void setController(WorkflowBlockViewProtocol* controller) { controller_ = controller; }

    // ---- children (for layout and tests)
    platform::ui::Button* disclosureButton() const { return disclosureButton_; }
    platform::ui::Button* closeButton() const { return closeButton_; }
    WorkflowTitleLabel* blockNameField() const { return blockNameField_; }

    // Deletes this block on a later turn of the event loop unless it has a superview by then.
    void releaseWhenOrphaned();

    void drawRect(const platform::Rect& dirty) override;

private:
    void updateTitle();
    platform::Rect bottomViewFrameForHeight(double height) const;
    void animateTo(double height);
    void post(const char* name);

    bool darkMode_ = true;
    std::string actionName_;
    std::string actionNumber_;
    std::shared_ptr<platform::ui::Image> image_;
    bool connectionOver_ = false;
    bool connectionUnder_ = false;
    WorkflowTitleLabel* blockNameField_ = nullptr;
    platform::ui::Button* disclosureButton_ = nullptr;
    platform::ui::Button* closeButton_ = nullptr;
    std::shared_ptr<platform::ui::View> contentView_;
    std::shared_ptr<platform::ui::View> bottomView_;
    bool selected_ = false;
    platform::Value dictio_ = platform::Value::dictionary();
    WorkflowBlockViewProtocol* controller_ = nullptr;
};

} // namespace workflow
