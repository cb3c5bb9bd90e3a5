/*
 * Checks how a container stacks its blocks: their order, numbers, notches, positions and
 * selection, and what it posts. The positions follow one rule: neighbours overlap by 10 points, so
 * a block's top is the previous top plus the previous height less 10. Adding blocks does not move
 * them, so tests call refreshBlockFrames before reading positions, mostly with animation off so
 * that the frames are final when it returns. Collapsing, closing or removing one block re-lays the
 * stack without such a call, and blocks taken out live on until the posted events have run.
 */
#include "workflow/WorkflowContainerView.h"
#include "workflow/WorkflowBlockView.h"
#include "WorkflowTestSupport.h"
#include "workflow/WorkflowTitleLabel.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/ManualClock.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include <QPointer>
#include <gtest/gtest.h>
#include <memory>

using namespace platform;
using namespace platform::ui;
using namespace workflow;
using workflow::test::NotificationLog;
using workflow::test::ScriptedController;

namespace {

// Appends blocks whose heights are 60 + the given content heights.
std::vector<WorkflowBlockView*> addBlocks(WorkflowContainerView& c, std::initializer_list<double> contentHeights) {
    // Leaves the new blocks where they were inserted; the caller has to call refreshBlockFrames to
    // stack them. A new block arrives 160 high and takes its final height when its content is
    // replaced here: 36 gives 96.
    std::vector<WorkflowBlockView*> out;
    for (double h : contentHeights) {
        c.addBlock(false);
        WorkflowBlockView* b = c.lastInsertedBlock();
        // The width of 0 does not matter, because a block sets its content to its own width less
        // 10, so 240 in a 250 wide container.
        b->setContentView(std::make_shared<View>(makeRect(0, 0, 0, h)));
        out.push_back(b);
    }
    return out;
}

std::vector<double> tops(const WorkflowContainerView& c) {
    std::vector<double> out;
    for (auto* b : c.blocks()) out.push_back(b->frame().origin.y);
    return out;
}

std::vector<std::string> numbers(const WorkflowContainerView& c) {
    std::vector<std::string> out;
    for (auto* b : c.blocks()) out.push_back(b->actionNumber());
    return out;
}

// A container as the application places it: the width-sizable document of a scroll view, wired,
// re-laid out without animation.
WorkflowContainerView* documentOf(ScrollView& scroll) {
    // The height of 10 is just a start value that refreshBlockFrames replaces.
    auto* c = new WorkflowContainerView(makeRect(0, 0, scroll.frame().size.width, 10));
    c->setAutoresizingMask(ViewWidthSizable);
    scroll.setDocumentView(c);
    c->awakeFromNib();
    c->setAnimate(false);
    return c;
}

// The clock is declared before the container, so it is there for the container's whole life. With
// animation off, refreshBlockFrames has moved the frames by the time it returns.
class WorkflowContainer : public ::testing::Test {
protected:
    WorkflowContainer() : container(makeRect(0, 0, 250, 100)) { container.setAnimate(false); }
    ManualClock clock;
    WorkflowContainerView container;
};

} // namespace

TEST_F(WorkflowContainer, NewBlocksAreNumberedPlaceholdersInTheContainersMode) {
    EXPECT_FALSE(container.darkMode());
    container.setDarkMode(true);
    NotificationLog log;
    container.addBlock(false);
    container.addBlock(false);
    ASSERT_EQ(container.numberOfBlocks(), 2);
    WorkflowBlockView* b = container.lastInsertedBlock();
    EXPECT_EQ(b, container.blocks()[1]);
    // The number is given at insertion but the position is not: the second block is already 2
    // while it still sits at y = 0.
    EXPECT_EQ(b->title(), "2 - Nom du bloque");
    EXPECT_TRUE(b->darkMode());
    EXPECT_DOUBLE_EQ(b->frame().size.width, 250);
    // 60 for the bare block plus 100 for the content it is created with.
    EXPECT_DOUBLE_EQ(b->frame().size.height, 160);
    EXPECT_DOUBLE_EQ(b->frame().origin.y, 0); // stays put until the next re-layout
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(WorkflowContainer, StacksNumbersAndNotches) {
    auto blocks = addBlocks(container, {0, 36, 0});
    NotificationLog log;
    container.refreshBlockFrames();
    // The heights are 60, 96 and 60, so the tops are 0, then 0 + 60 - 10 = 50, then 50 + 96 - 10 =
    // 136.
    EXPECT_EQ(tops(container), (std::vector<double>{0, 50, 136}));
    EXPECT_EQ(numbers(container), (std::vector<std::string>{"1", "2", "3"}));
    // A notch is shown where there is a neighbour to meet, so the first block has none above and
    // the last none below.
    EXPECT_FALSE(blocks[0]->connectionOver());
    EXPECT_TRUE(blocks[0]->connectionUnder());
    EXPECT_TRUE(blocks[1]->connectionOver());
    EXPECT_TRUE(blocks[1]->connectionUnder());
    EXPECT_TRUE(blocks[2]->connectionOver());
    EXPECT_FALSE(blocks[2]->connectionUnder());
    // The last top plus the last height: 136 + 60 = 196.
    EXPECT_DOUBLE_EQ(container.frame().size.height, 196);
    EXPECT_DOUBLE_EQ(blocks[1]->contentView()->frame().size.width, 240);
    // One re-layout posts once, however many blocks it moves.
    ASSERT_EQ(log.names(), std::vector<std::string>{"BlockFramesRefreshed"});
    EXPECT_EQ(log.entries[0].object, &container);
}

TEST_F(WorkflowContainer, HeightsOfSmallListsAndCutFractions) {
    container.refreshBlockFrames();
    // An empty list still has a height of 10.
    EXPECT_DOUBLE_EQ(container.frame().size.height, 10);

    auto one = addBlocks(container, {0});
    container.refreshBlockFrames();
    EXPECT_FALSE(one[0]->connectionOver());
    EXPECT_FALSE(one[0]->connectionUnder());
    EXPECT_DOUBLE_EQ(container.frame().size.height, 60);

    container.removeAll();
    addBlocks(container, {0.6, 0});
    container.refreshBlockFrames();
    // The first block is 60.6 high. 60.6 - 10 = 50.6 is cut to 50, not rounded to 51, and the
    // total is 50 + 60 = 110.
    EXPECT_EQ(tops(container), (std::vector<double>{0, 50}));
    EXPECT_DOUBLE_EQ(container.frame().size.height, 110);
}

TEST(WorkflowContainerView, ATallerClipViewIsTheMinimumHeight) {
    ManualClock clock;
    ScrollView scroll(makeRect(0, 0, 250, 300));
    auto* c = documentOf(scroll);
    // Read from the scroll view, so the test does not depend on how much of the 300 points is left
    // to the clip view.
    const double clipHeight = scroll.contentView()->frame().size.height;
    c->refreshBlockFrames();
    EXPECT_DOUBLE_EQ(c->frame().size.height, clipHeight);
    addBlocks(*c, {0, 36, 0});
    c->refreshBlockFrames();
    EXPECT_DOUBLE_EQ(c->frame().size.height, std::max(196.0, clipHeight));
    addBlocks(*c, {100, 100});
    c->refreshBlockFrames();
    // The two new blocks are 160 high and add 150 each because of the overlap. The sum of 496
    // exceeds the clip view, so the blocks decide the height.
    EXPECT_DOUBLE_EQ(c->frame().size.height, 196 + 150 + 150);
}

TEST_F(WorkflowContainer, InsertionAtAnIndex) {
    addBlocks(container, {0, 0});
    container.refreshBlockFrames();
    WorkflowBlockView* oldFirst = container.blocks()[0];
    {
        LogCapture logged;
        // An index equal to the number of blocks is valid and means the end.
        container.addBlock(2, -1, false); // n: appends
        EXPECT_EQ(container.blocks()[2], container.lastInsertedBlock());
        EXPECT_TRUE(logged.lines().empty());
        // There are three blocks now, so 4 is past the end. The block is still added, as the last
        // one, and a line is logged.
        container.addBlock(4, -1, false); // n + 1: logged, appends
        EXPECT_EQ(container.blocks()[3], container.lastInsertedBlock());
        EXPECT_TRUE(logged.contains("Bad subview insertion."));
    }
    container.addBlock(0, -1, false);
    WorkflowBlockView* inserted = container.lastInsertedBlock();
    EXPECT_EQ(container.blocks()[0], inserted);
    EXPECT_EQ(container.blocks()[1], oldFirst);
    // With 1 as the second argument the new block goes behind the one at index 1, so it lands at 2
    // and oldFirst stays put. With -1, as above, it takes the given index itself.
    container.addBlock(1, 1, false); // after the block at index 1
    EXPECT_EQ(container.blocks()[2], container.lastInsertedBlock());
    EXPECT_EQ(container.blocks()[1], oldFirst);
    container.refreshBlockFrames();
    EXPECT_EQ(oldFirst->actionNumber(), "2");
    EXPECT_EQ(inserted->actionNumber(), "1");
    EXPECT_DOUBLE_EQ(inserted->frame().origin.y, 0);
    // The block inserted on top still has its first content and is 160 high, so the next one
    // starts at 160 - 10 = 150.
    EXPECT_DOUBLE_EQ(oldFirst->frame().origin.y, 150);
}

TEST_F(WorkflowContainer, AutoselectLeavesOnlyTheNewBlockSelected) {
    addBlocks(container, {0, 0});
    ScriptedController first;
    container.blocks()[0]->setController(&first);
    container.blocks()[0]->setSelected(true);
    container.blocks()[1]->setSelected(true);
    // Forgets the true recorded during the setup, so what follows comes from addBlock.
    first.told.clear();
    NotificationLog log;
    container.addBlock(true);
    auto selected = container.selectedBlocks();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], container.lastInsertedBlock());
    EXPECT_EQ(first.told, std::vector<bool>{false});
    // The same has to hold for insertion at an index: the block selected a moment ago at the end
    // must lose its selection.
    container.addBlock(0, -1, true);
    selected = container.selectedBlocks();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], container.blocks()[0]);
    // Selection changes made by code are not announced; BlockSelectionChanged is expected after a
    // click, as in the next test.
    EXPECT_EQ(log.count("BlockSelectionChanged"), 0);
    container.deselectAll();
    EXPECT_TRUE(container.selectedBlocks().empty());
    EXPECT_EQ(log.count("BlockSelectionChanged"), 0);
}

TEST(WorkflowContainerView, AClickSelectsThatBlockAndPostsOnce) {
    ManualClock clock;
    auto* c = new WorkflowContainerView(makeRect(0, 0, 250, 400));
    c->setAnimate(false);
    auto blocks = addBlocks(*c, {0, 0, 0});
    c->refreshBlockFrames();
    // Sized once and not grown afterwards, so the pointers given to the blocks stay valid.
    std::vector<ScriptedController> controllers(3);
    for (int i = 0; i < 3; ++i) blocks[i]->setController(&controllers[i]);
    blocks[0]->setSelected(true);
    auto window = RenderedView::host(c);
    NotificationLog log;
    EventSynthesizer input;
    input.click(*blocks[1]->blockNameField(), {100, 8});
    EXPECT_EQ(c->selectedBlocks(), std::vector<WorkflowBlockView*>{blocks[1]});
    // (The container posts from inside its "BlockClicked" observer, so the order here is the observers'.)
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.count("BlockClicked"), 1);
    ASSERT_EQ(log.count("BlockSelectionChanged"), 1);
    for (auto& e : log.entries)
        if (e.name == "BlockSelectionChanged") { EXPECT_EQ(e.object, c); }
    // The true comes from the setup and the click adds the false. The third block was not
    // selected, so its setSelected returned without telling its controller.
    EXPECT_EQ(controllers[0].told, (std::vector<bool>{true, false}));
    EXPECT_EQ(controllers[1].told, std::vector<bool>{true});
    EXPECT_TRUE(controllers[2].told.empty());
}

TEST_F(WorkflowContainer, AnimatedReLayoutMovesFramesAfterReturning) {
    container.setAnimate(true);
    auto blocks = addBlocks(container, {0, 36, 0});
    container.refreshBlockFrames();
    // Numbers, notches and the container's height change at once; the frames move later.
    EXPECT_EQ(numbers(container), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(blocks[1]->connectionOver());
    EXPECT_DOUBLE_EQ(container.frame().size.height, 196);
    // The blocks are still at y = 0, where addBlock left them, until the clock moves.
    EXPECT_EQ(tops(container), (std::vector<double>{0, 0, 0}));
    // After 0.25 seconds the third block is on its way to 136; the further 0.3 takes the clock
    // past the end of the animation.
    clock.advance(0.25);
    EXPECT_GT(blocks[2]->frame().origin.y, 0);
    EXPECT_LT(blocks[2]->frame().origin.y, 136);
    clock.advance(0.3);
    EXPECT_EQ(tops(container), (std::vector<double>{0, 50, 136}));
}

TEST(WorkflowContainerView, CollapseAndCloseReLayTheRest) {
    ManualClock clock;
    auto* c = new WorkflowContainerView(makeRect(0, 0, 250, 600));
    c->setAnimate(false);
    auto blocks = addBlocks(*c, {36, 36, 36});
    c->refreshBlockFrames();
    auto window = RenderedView::host(c);
    EventSynthesizer input;

    input.click(*blocks[0]->disclosureButton(), {5, 5});
    input.pause();
    // The tops were 0, 86 and 172. With the first block down to 60, the second moves to 50 and the
    // third to 50 + 96 - 10 = 136, which makes the height 136 + 96 = 232.
    EXPECT_EQ(tops(*c), (std::vector<double>{0, 50, 136}));
    EXPECT_DOUBLE_EQ(c->frame().size.height, 232);

    // Tells later whether the block still exists; the plain pointer in blocks[1] cannot.
    QPointer<WorkflowBlockView> closed(blocks[1]);
    ScriptedController agreeing;
    blocks[1]->setController(&agreeing);
    NotificationLog log;
    input.click(*blocks[1]->closeButton(), {7, 7});
    EXPECT_EQ(agreeing.asked, 1);
    EXPECT_EQ(c->blocks(), (std::vector<WorkflowBlockView*>{blocks[0], blocks[2]}));
    EXPECT_EQ(tops(*c), (std::vector<double>{0, 50}));
    EXPECT_EQ(numbers(*c), (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(blocks[2]->connectionUnder());
    // Closing causes one re-layout and one BlockClosed. Both name the container, the second
    // because it was the block's superview.
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.count("BlockFramesRefreshed"), 1);
    ASSERT_EQ(log.count("BlockClosed"), 1);
    for (auto& e : log.entries) {
        EXPECT_EQ(e.object, c);
        if (e.name == "BlockClosed") { EXPECT_EQ(e.block, blocks[1]); }
    }
    workflow::test::runPostedEvents();
    EXPECT_TRUE(closed.isNull());
}

TEST_F(WorkflowContainer, RemovingBlocks) {
    auto blocks = addBlocks(container, {0, 0, 0});
    container.refreshBlockFrames();
    QPointer<WorkflowBlockView> last(blocks[2]);
    NotificationLog log;
    container.removeBlock(blocks[2]);
    // The removed block was the one inserted last, so the container gives null and not a pointer
    // to a block about to be deleted.
    EXPECT_EQ(container.lastInsertedBlock(), nullptr);
    EXPECT_EQ(container.numberOfBlocks(), 2);
    // The second block has become the last one and loses its lower notch.
    EXPECT_FALSE(blocks[1]->connectionUnder());
    EXPECT_EQ(log.names(), std::vector<std::string>{"BlockFramesRefreshed"});

    log.entries.clear();
    QPointer<WorkflowBlockView> first(blocks[0]);
    container.removeAll();
    EXPECT_EQ(container.numberOfBlocks(), 0);
    // Unlike removeBlock, removeAll posts no BlockFramesRefreshed.
    EXPECT_TRUE(log.entries.empty());
    // Both ways of removing leave the deletion to the event loop, so the two watched pointers turn
    // null after this call.
    workflow::test::runPostedEvents();
    EXPECT_TRUE(last.isNull());
    EXPECT_TRUE(first.isNull());
}

TEST(WorkflowContainerView, WideningTheScrollViewWidensEveryBlock) {
    ManualClock clock;
    ScrollView scroll(makeRect(0, 0, 250, 300));
    auto* c = documentOf(scroll);
    auto blocks = addBlocks(*c, {36, 0});
    c->refreshBlockFrames();

    // No refreshBlockFrames follows: the new width has to reach the container, its blocks and
    // their contents through resizing alone.
    scroll.setFrameSize({400, 200});
    const double width = scroll.contentView()->frame().size.width;
    EXPECT_DOUBLE_EQ(c->frame().size.width, width);
    for (auto* b : blocks) {
        EXPECT_DOUBLE_EQ(b->frame().size.width, width);
        EXPECT_DOUBLE_EQ(b->contentView()->frame().size.width, width - 10);
    }
    // The widths have changed but the heights have not, so the second top stays at 96 - 10 = 86.
    EXPECT_EQ(tops(*c), (std::vector<double>{0, 86}));
    EXPECT_DOUBLE_EQ(c->frame().size.height, std::max(156.0, scroll.contentView()->frame().size.height));
}
