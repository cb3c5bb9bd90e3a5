/*
 * Checks a single workflow block from construction to drawing: how it places its controls and
 * content, collapses and expands, reports clicks, selection and closing, and which pixels it
 * paints. The expected numbers rest on one rule: a block is 60 high by itself and 60 plus the
 * content's height with content, so a 36 high panel gives 96. A NotificationLog records what is
 * posted while it lives, a ScriptedController answers for the controller, and ManualClock supplies
 * the time the animations are measured against. A closed block is deleted later, so tests run the
 * posted events before checking that it has gone.
 */
#include "workflow/WorkflowBlockView.h"
#include "WorkflowTestSupport.h"
#include "workflow/WorkflowTitleLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ManualClock.h"
#include "platform/ui/RenderedView.h"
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

// For content just the height matters, because the block sets the width itself. A strip loses both
// sizes: panel(22, 100) ends up 24 high and as wide as the block less 20.
std::shared_ptr<View> panel(double height, double width = 0) {
    return std::make_shared<View>(makeRect(0, 0, width, height));
}

void expectRect(const Rect& r, double x, double y, double w, double h) {
    EXPECT_DOUBLE_EQ(r.origin.x, x);
    EXPECT_DOUBLE_EQ(r.origin.y, y);
    EXPECT_DOUBLE_EQ(r.size.width, w);
    EXPECT_DOUBLE_EQ(r.size.height, h);
}

// A flipped host, as the container is, holding one block at the top.
class Host : public View {
public:
    explicit Host(const Rect& f) : View(f) {}
    bool isFlipped() const override { return true; }
};

} // namespace

TEST(WorkflowBlockView, ConstructionForcesTheHeightAndPlacesTheControls) {
    // The height of 10 is ignored: the block hands its default height of 60 to the base view and
    // keeps the origin and width.
    WorkflowBlockView block(makeRect(5, 7, 300, 10));
    expectRect(block.frame(), 5, 7, 300, 60);
    EXPECT_TRUE(block.isFlipped());
    EXPECT_TRUE(block.darkMode());
    EXPECT_FALSE(block.isSelected());
    EXPECT_FALSE(block.connectionOver());
    EXPECT_FALSE(block.connectionUnder());
    EXPECT_EQ(block.state(), 1);
    EXPECT_EQ(block.contentView(), nullptr);
    expectRect(block.disclosureButton()->frame(), 8, 15, 10, 10);
    // 300 - 18 = 282, which leaves 4 points between the button and the right edge.
    expectRect(block.closeButton()->frame(), 282, 14, 14, 14);
    expectRect(block.blockNameField()->frame(), 25, 14, 250, 16);
    EXPECT_DOUBLE_EQ(block.blockNameField()->font().pointSize(), Font::smallSystemFontSize());

    // The close button keeps its distance to the right edge.
    block.setFrameSize({400, 60});
    // 400 - 18 = 382: the flexible left margin takes up the 100 extra points.
    expectRect(block.closeButton()->frame(), 382, 14, 14, 14);
}

TEST(WorkflowBlockView, TitleIsNumberHyphenName) {
    WorkflowBlockView block(makeRect(0, 0, 200, 60));
    block.setBlockName("Exposure");
    block.setBlockNumber(3);
    // Either setter rebuilds the whole title, so name and number may be set in any order.
    EXPECT_EQ(block.blockNameField()->stringValue(), "3 - Exposure");
    EXPECT_EQ(block.actionNumber(), "3");
    EXPECT_EQ(block.actionName(), "Exposure");
    block.setBlockNumber(12);
    EXPECT_EQ(block.blockNameField()->stringValue(), "12 - Exposure");
}

TEST(WorkflowBlockView, ContentSizesTheBlockAndNoneKeepsTheHeight) {
    WorkflowBlockView block(makeRect(0, 0, 300, 60));
    block.disclosureButton()->setState(0); // content is shown whatever the state
    auto content = panel(36);
    block.setContentView(content);
    EXPECT_DOUBLE_EQ(block.frame().size.height, 96);
    // The content starts below the header at (4, 30), is 10 narrower than the block and keeps its
    // own height.
    expectRect(content->frame(), 4, 30, 290, 36);
    EXPECT_EQ(content->superview(), &block);
    expectRect(block.refreshContentViewFrame(), 4, 30, 290, 36);

    auto strip = panel(22, 100);
    block.setBottomView(strip);
    // The strip's top is the block's height less 38, here 96 - 38 = 58, and its size is forced to
    // 280 x 24.
    expectRect(strip->frame(), 10, 58, 280, 24);
    EXPECT_EQ(strip->superview(), &block);

    // Taking the content away leaves the height at 96. The frame reported for missing content has
    // the usual origin and width but a height of 0.
    block.setContentView(nullptr);
    EXPECT_DOUBLE_EQ(block.frame().size.height, 96);
    EXPECT_EQ(block.contentView(), nullptr);
    EXPECT_EQ(content->superview(), nullptr);
    expectRect(block.refreshContentViewFrame(), 4, 30, 290, 0);
}

TEST(WorkflowBlockView, SharedContentOutlivesTheBlock) {
    auto content = panel(36);
    // The QPointer turns null when the panel is destroyed, so it shows whether the block's
    // destructor let go of the shared view or deleted it along with its child widgets.
    QPointer<View> watched(content.get());
    {
        WorkflowBlockView block(makeRect(0, 0, 300, 60));
        block.setContentView(content);
        block.setBottomView(panel(22, 100));
    }
    ASSERT_FALSE(watched.isNull());
    EXPECT_EQ(content->superview(), nullptr);
    // A second block can show the same panel.
    WorkflowBlockView again(makeRect(0, 0, 200, 60));
    again.setContentView(content);
    expectRect(content->frame(), 4, 30, 190, 36);
}

TEST(WorkflowBlockView, KeyValueAccessGoesToTheBag) {
    WorkflowBlockView block(makeRect(0, 0, 200, 60));
    EXPECT_TRUE(block.valueForKey("Brush").isNull());
    block.setValueForKey(Value(7), "Brush");
    EXPECT_EQ(block.valueForKey("Brush").toInt(), 7);
    EXPECT_EQ(block.dictio().count(), 1u);
    // Setting a null value takes the key out of the bag, so the count drops back to 0.
    block.setValueForKey(Value(), "Brush");
    EXPECT_EQ(block.dictio().count(), 0u);
}

TEST(WorkflowBlockView, SelectionTellsTheControllerOnlyOnAChange) {
    WorkflowBlockView block(makeRect(0, 0, 200, 60));
    ScriptedController controller;
    block.setController(&controller);
    { RenderedView r(block); }
    // Rendering once clears the redraw pending since construction, so a later needsDisplay can be
    // put down to setSelected.
    EXPECT_FALSE(block.needsDisplay());
    block.setSelected(false);
    EXPECT_TRUE(controller.told.empty());
    EXPECT_FALSE(block.needsDisplay());
    block.setSelected(true);
    // The second call finds the block already selected and returns before it reaches the
    // controller, hence a single entry below.
    block.setSelected(true);
    EXPECT_EQ(controller.told, std::vector<bool>{true});
    EXPECT_TRUE(block.needsDisplay());
    EXPECT_TRUE(block.isSelected());
}

TEST(WorkflowBlockView, UserInfoNamesOnlyLiveBlocks) {
    Value info;
    {
        WorkflowBlockView block(makeRect(0, 0, 200, 60));
        info = WorkflowBlockView::userInfoForBlock(&block);
        EXPECT_EQ(WorkflowBlockView::blockFromUserInfo(info), &block);
    }
    // The info holds the block's address as a number. The destructor has taken that address out of
    // the set of live blocks, so the lookup gives null.
    EXPECT_EQ(WorkflowBlockView::blockFromUserInfo(info), nullptr);
    EXPECT_EQ(WorkflowBlockView::blockFromUserInfo(Value()), nullptr);
    // A value that is not a number is turned down before it can be read as an address.
    EXPECT_EQ(WorkflowBlockView::blockFromUserInfo(Value{{"BlockView", Value("x")}}), nullptr);
}

TEST(WorkflowBlockView, CloseAsksTheControllerThenLeavesAndPosts) {
    Host host(makeRect(0, 0, 300, 200));
    // Made with new because a closed block deletes itself later; one on the stack would be
    // destroyed twice.
    auto* block = new WorkflowBlockView(makeRect(0, 0, 300, 60));
    host.addSubview(block);
    ScriptedController refusing(false);
    block->setController(&refusing);
    {
        NotificationLog log;
        // A refusal ends close() before the block is removed or anything is posted.
        block->close();
        EXPECT_EQ(refusing.asked, 1);
        EXPECT_EQ(block->superview(), &host);
        EXPECT_TRUE(log.entries.empty());
    }
    ScriptedController agreeing(true);
    block->setController(&agreeing);
    QPointer<WorkflowBlockView> watched(block);
    NotificationLog log;
    block->close();
    EXPECT_EQ(agreeing.asked, 1);
    EXPECT_EQ(block->superview(), nullptr);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].name, "BlockClosed");
    // The notification's object is the former container, not the block, which travels in the user
    // info.
    EXPECT_EQ(log.entries[0].object, &host);
    EXPECT_EQ(log.entries[0].block, block);
    // Out of the view hierarchy and held by no one: released on a later turn of the loop.
    ASSERT_FALSE(watched.isNull());
    // The call queued by close() runs here, finds no parent and deletes the block.
    workflow::test::runPostedEvents();
    EXPECT_TRUE(watched.isNull());
}

TEST(WorkflowBlockView, AClosedBlockAdoptedAgainIsKept) {
    Host host(makeRect(0, 0, 300, 200));
    Host other(makeRect(0, 0, 300, 200));
    auto* block = new WorkflowBlockView(makeRect(0, 0, 300, 60));
    host.addSubview(block);
    QPointer<WorkflowBlockView> watched(block);
    // The observer gives the block a new parent while BlockClosed is being posted, so the queued
    // check that runs later finds a parent and leaves the block alone.
    NotificationCenter::defaultCenter().addObserver(&other, "BlockClosed", &host, [&](const Notification& n) {
        other.addSubview(WorkflowBlockView::blockFromUserInfo(n.userInfo));
    });
    block->close(); // no controller: closes without asking
    NotificationCenter::defaultCenter().removeObserver(&other);
    workflow::test::runPostedEvents();
    ASSERT_FALSE(watched.isNull());
    EXPECT_EQ(block->superview(), &other);
}

TEST(WorkflowBlockView, ToggleWithoutContentDoesNothing) {
    WorkflowBlockView block(makeRect(0, 0, 200, 60));
    NotificationLog log;
    // The button flips its own state to 0, but toggleState returns at once without content, so
    // nothing is posted and the height stays.
    block.disclosureButton()->performClick();
    EXPECT_EQ(block.state(), 0);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_DOUBLE_EQ(block.frame().size.height, 60);
}

TEST(WorkflowBlockView, CollapseAndExpandAnimateBeforeTheDidNotifications) {
    ManualClock clock;
    Host host(makeRect(0, 0, 300, 300));
    auto* block = new WorkflowBlockView(makeRect(0, 0, 300, 60));
    host.addSubview(block);
    auto content = panel(36);
    auto strip = panel(22, 100);
    block->setContentView(content);
    block->setBottomView(strip);

    // What an observer finds at the moment of a notification. The state after the click would not
    // show in which order content, height and strip changed.
    struct Seen {
        std::string name;
        double height;
        bool contentInside;
        Rect strip;
        double time;
    };
    // The vector's address doubles as the observer key, which the removal below uses to drop all
    // four registrations.
    std::vector<Seen> seen;
    for (const char* name : {"BlockWillExpand", "BlockDidExpand", "BlockWillCollapse", "BlockDidCollapse"})
        NotificationCenter::defaultCenter().addObserver(&seen, name, block, [&](const Notification& n) {
            seen.push_back({n.name, block->frame().size.height, content->superview() == block, strip->frame(), clock.now()});
        });

    // The animation blocks, so performClick returns with the final height set and both
    // notifications posted.
    block->disclosureButton()->performClick(); // collapse
    EXPECT_EQ(block->state(), 0);
    EXPECT_DOUBLE_EQ(block->frame().size.height, 60);
    // The strip moves up with the lower edge: 60 - 38 = 22.
    expectRect(strip->frame(), 10, 22, 280, 24);
    EXPECT_EQ(content->superview(), nullptr);
    EXPECT_EQ(block->contentView(), content.get()); // still the block's

    block->disclosureButton()->performClick(); // expand
    EXPECT_EQ(block->state(), 1);
    EXPECT_DOUBLE_EQ(block->frame().size.height, 96);
    expectRect(strip->frame(), 10, 58, 280, 24);
    EXPECT_EQ(content->superview(), block);
    NotificationCenter::defaultCenter().removeObserver(&seen);

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].name, "BlockWillCollapse");
    EXPECT_DOUBLE_EQ(seen[0].height, 96);
    EXPECT_TRUE(seen[0].contentInside);
    EXPECT_EQ(seen[1].name, "BlockDidCollapse");
    EXPECT_DOUBLE_EQ(seen[1].height, 60);
    // The content was taken out before the animation began, so it is long gone when the block
    // reaches 60.
    EXPECT_FALSE(seen[1].contentInside);
    // The two notifications enclose the whole animation, so the clock moves on by its 0.3 seconds
    // between them.
    EXPECT_NEAR(seen[1].time - seen[0].time, 0.3, 0.02);
    expectRect(seen[1].strip, 10, 22, 280, 24);
    EXPECT_EQ(seen[2].name, "BlockWillExpand");
    EXPECT_DOUBLE_EQ(seen[2].height, 60);
    EXPECT_EQ(seen[3].name, "BlockDidExpand");
    EXPECT_DOUBLE_EQ(seen[3].height, 96); // the new height is reached first...
    EXPECT_FALSE(seen[3].contentInside);  // ...and the content comes back after
    EXPECT_NEAR(seen[3].time - seen[2].time, 0.3, 0.02);
}

TEST(WorkflowBlockView, PressesOnTheBlockTitleAndEmptyContentPostOneClick) {
    ManualClock clock;
    auto* host = new Host(makeRect(0, 0, 300, 200));
    auto* block = new WorkflowBlockView(makeRect(0, 0, 300, 60));
    host->addSubview(block);
    auto content = panel(36);
    auto* inner = new Button(makeRect(150, 5, 40, 20), "Go");
    int innerPresses = 0;
    inner->setTarget(&innerPresses);
    inner->setAction([&](Control*) { ++innerPresses; });
    content->addSubview(inner);
    block->setContentView(content);
    block->setBottomView(panel(22, 100));
    auto window = RenderedView::host(host);
    EventSynthesizer input;

    // The points are in the coordinates of the named view. The content's (20, 20) is (24, 50) in
    // the block and well left of the Go button, which starts at x = 150.
    const struct { const char* where; View* view; Point p; int clicks; } cases[] = {
        {"title", block->blockNameField(), {120, 8}, 1},
        {"header", block, {150, 4}, 1},
        {"empty content", content.get(), {20, 20}, 1},
        {"bottom strip", block->bottomView(), {30, 10}, 1},
        {"control in content", inner, {10, 10}, 0},
    };
    for (const auto& c : cases) {
        NotificationLog log;
        input.click(*c.view, c.p);
        input.pause();
        // Presses on passive areas end in the block's mouseDown, which posts. The Go button keeps
        // its press to itself, so its case expects 0 here and one action below.
        EXPECT_EQ(log.count("BlockClicked"), c.clicks) << c.where;
        if (c.clicks) {
            EXPECT_EQ(log.entries.size(), 1u) << c.where;
            EXPECT_EQ(log.entries[0].object, block) << c.where;
            EXPECT_EQ(log.entries[0].block, block) << c.where;
        }
    }
    EXPECT_EQ(innerPresses, 1);

    NotificationLog log;
    input.click(*block->disclosureButton(), {5, 5});
    input.pause();
    // A press on the disclosure button does not count as a click on the block, so BlockClicked is
    // absent.
    EXPECT_EQ(log.names(), (std::vector<std::string>{"BlockWillCollapse", "BlockDidCollapse"}));
    input.click(*block->disclosureButton(), {5, 5});
    input.pause();
    // The same log is still recording, so the names from the first click stay in front of the new
    // ones.
    EXPECT_EQ(log.names(), (std::vector<std::string>{"BlockWillCollapse", "BlockDidCollapse", "BlockWillExpand",
                                                     "BlockDidExpand"}));

    log.entries.clear();
    input.click(*block->closeButton(), {7, 7});
    ASSERT_EQ(log.names(), std::vector<std::string>{"BlockClosed"});
    EXPECT_EQ(log.entries[0].object, host);
    EXPECT_EQ(log.entries[0].block, block);
}

// ---- drawing (a 200 x 96 block; half = 99)

class WorkflowBlockDrawing : public ::testing::Test {
protected:
    // The 36 high content brings the block to 96, the height the sample points in these tests are
    // worked out from.
    WorkflowBlockDrawing() : block(makeRect(0, 0, 200, 60)) {
        block.setContentView(panel(36));
        block.setBlockNumber(1);
        block.setBlockName("X");
    }
    WorkflowBlockView block;
};

TEST_F(WorkflowBlockDrawing, DarkBandsOutlineAndHeader) {
    RenderedView r(block);
    // The outline's left edge runs at x = 1.5: the corner arcs have their centre at 12.5 and a
    // radius of 11.
    EXPECT_NEAR(r.gray({1.5, 50}), 0.118 * 255, 1.5);  // outline, not selected
    EXPECT_NEAR(r.gray({100, 45}), 0.08 * 255, 1.5);   // body
    // The lower band begins at 96 - 31.5 = 64.5, so y = 45 lies in the body, 64.5 on the separator
    // and 75 in the band.
    EXPECT_NEAR(r.gray({100, 75}), 0.07 * 255, 1.5);   // lower band
    EXPECT_NEAR(r.gray({100, 64.5}), 0.12 * 255, 1.5); // separator
    // Header: light at the top, dark at the bottom.
    const double top = r.gray({40, 11.5}), bottom = r.gray({40, 29.5});
    EXPECT_GT(top, 45);
    EXPECT_LT(bottom, 25);
    EXPECT_GT(top, bottom + 20);
    // The header's shadow falls below it, onto the body.
    EXPECT_LT(r.gray({40, 31.5}), r.gray({100, 45}) - 2);
    // Outside the rounded corner stays clear.
    EXPECT_EQ(r.alpha({0.5, 0.5}), 0);
    // The outline's upper edge is at y = 9.5 and its lower one at 87.5, so both points lie outside
    // the block unless a notch is drawn.
    EXPECT_EQ(r.alpha({100, 6.5}), 0); // no notches
    EXPECT_EQ(r.alpha({99, 90.5}), 0);
}

TEST_F(WorkflowBlockDrawing, SelectionAndLightModeColours) {
    block.setSelected(true);
    {
        RenderedView r(block);
        // A selected block in dark mode has a dark gray outline, a third of white: 85, against
        // about 30 when not selected.
        EXPECT_NEAR(r.gray({1.5, 50}), 255.0 / 3.0, 1.5);
    }
    block.setSelected(false);
    block.setDarkMode(false);
    RenderedView r(block);
    EXPECT_NEAR(r.gray({1.5, 50}), 0.5 * 255, 1.5);
    EXPECT_NEAR(r.gray({100, 45}), 255, 1.5);
    EXPECT_NEAR(r.gray({100, 75}), 0.85 * 255, 1.5);
}

TEST_F(WorkflowBlockDrawing, NotchesReachTheNeighbours) {
    block.setConnectionOver(true);
    block.setConnectionUnder(true);
    RenderedView r(block);
    // x = 95 is half - 4, where the header's left peak rises to y = 4.
    EXPECT_GT(r.alpha({95, 6.5}), 200);  // upper peak of the header
    // The V comes down to y = 96 - 4 = 92 at x = 99, so 90.5 is still inside it.
    EXPECT_GT(r.alpha({99, 90.5}), 200); // lower V of the band
    EXPECT_NEAR(r.gray({99, 89.5}), 0.07 * 255, 2);
}

TEST_F(WorkflowBlockDrawing, HeaderPictureGoesOverTheHeader) {
    QImage red(16, 16, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    block.replaceBlockNumberByImage(std::make_shared<Image>(red));
    RenderedView r(block);
    // The picture fills (8, 12) to (24, 28). Both red points avoid the disclosure button, a
    // subview painted over it from (8, 15) to (18, 25); the last point lies just outside the
    // picture.
    EXPECT_EQ(r.pixel({21, 13}), QColor(Qt::red));
    EXPECT_EQ(r.pixel({8.5, 27.5}), QColor(Qt::red));
    EXPECT_NE(r.pixel({25, 29.5}), QColor(Qt::red));
}
