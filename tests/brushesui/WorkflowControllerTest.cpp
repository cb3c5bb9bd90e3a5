// The brush list over a real block container in a scroll view: blocks in controller order with
// their panels, numbers and previous-controller links, closing by the user (confirmed or not) and
// bringing a brush back to its place, removal by program, selection, and the "brushes.plist"
// entries written to a file and read back in block order with the layers' masks.
#include "BrushUiTestSupport.h"
#include "brushes/BrushTestSupport.h"
#include "workflow/WorkflowTestSupport.h"

#include "app/classes/brushes/ui/BrushContrastController.h"
#include "app/classes/brushes/ui/BrushExposureBlendingController.h"
#include "app/classes/brushes/ui/BrushExposureController.h"
#include "app/classes/brushes/ui/BrushSaturationController.h"
#include "app/classes/brushes/ui/ImageCheckBox.h"
#include "app/classes/application/base/TonkUndoManager.h"
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowContainerView.h"
#include "app/classes/brushes/ui/WorkflowController.h"
#include "app/classes/view/WorkflowScrollView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/ManualClock.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace tonkara {
namespace {

using namespace platform;
using namespace platform::ui;
using workflow::WorkflowBlockView;
using workflow::WorkflowContainerView;
using Controller = std::shared_ptr<BrushRetouchController>;

// Keeps each reported controller in call order, as a shared pointer. The closing tests read told
// to tell a close by the user, which is reported here, from a removal by program, which is not.
struct RecordingDelegate : WorkflowControllerDelegate {
    void brushViewDeletedForController(const Controller& controller) override { told.push_back(controller); }
    std::vector<Controller> told;
};

// Wires a list to a container inside a scroll view, with one undo manager shared by the list and
// each brush. The tests read blocks, titles and links from the container and compare them with
// what the list itself reports.
class BrushList : public ::testing::Test {
protected:
    // The container starts 10 high in a view 150 high, so growth beyond the visible part comes
    // from the blocks a test adds. The list gets its views, delegate and undo manager before
    // awakeFromNib is called on it.
    BrushList() : scroll(makeRect(0, 0, 250, 150)) {
        container = new WorkflowContainerView(makeRect(0, 0, 250, 10));
        container->setAutoresizingMask(ViewWidthSizable);
        scroll.setDocumentView(container);
        container->awakeFromNib();
        list.setWorkflowBlockView(container);
        list.setWorkflowScrollView(&scroll);
        list.setWorkflowControllerDelegate(&delegate);
        list.setUndoManager(undo);
        // The tests check blocks and frames right after each call and never advance the clock, so
        // changes must take effect at once.
        list.setAnimated(false);
        list.awakeFromNib();
    }
    // The layer comes from the controller's own newBrushLayer, so its kind fits the controller.
    // The result is the base pointer; a test that needs the concrete class must cast it or build
    // the brush itself.
    template <class C> Controller brush() {
        auto c = std::make_shared<C>();
        c->setUndoManager(undo);
        c->setBrushLayer(c->newBrushLayer());
        return c;
    }
    std::vector<std::string> blockTitles() const {
        std::vector<std::string> out;
        for (WorkflowBlockView* b : container->blocks()) out.push_back(b->title());
        return out;
    }
    // The controllers of the blocks, top to bottom.
    std::vector<const void*> blockControllers() const {
        // Goes through BrushRetouchController so that the addresses are of the same base as those
        // from listed(); with several bases, the raw addresses of one object can differ. A
        // controller that is not a brush would appear as null and fail the comparison.
        std::vector<const void*> out;
        for (WorkflowBlockView* b : container->blocks())
            out.push_back(static_cast<const BrushRetouchController*>(dynamic_cast<BrushRetouchController*>(b->controller())));
        return out;
    }
    // Plain addresses, so the result compares directly with blockControllers(). The order is the
    // list's own, not the container's, which is why tests check the two against each other.
    std::vector<const void*> listed() const {
        std::vector<const void*> out;
        for (const auto& c : list.brushesControllers()) out.push_back(c.get());
        return out;
    }
    // Gives null for a controller without a block. Callers dereference the result at once, so ask
    // only for a brush that is shown.
    WorkflowBlockView* blockOf(const Controller& c) const {
        for (WorkflowBlockView* b : container->blocks())
            if (b->controller() == c.get()) return b;
        return nullptr;
    }
    // Uses the localized class name, so the expected titles hold in whichever language is loaded.
    // Numbers count from 1.
    static std::string titled(int number, const std::string& className) {
        return std::to_string(number) + " - " + localizedStringForKey(className);
    }

    // Members are destroyed in reverse order, so the clock and the presenter, declared first,
    // outlive the views and the list.
    ManualClock clock;
    ScriptedPresenter presenter;
    std::shared_ptr<TonkUndoManager> undo = std::make_shared<TonkUndoManager>();
    WorkflowScrollView scroll;
    // Created in the constructor and handed to the scroll view; the fixture itself never deletes
    // it.
    WorkflowContainerView* container;
    RecordingDelegate delegate;
    // Declared last, so it is destroyed first, while the container, scroll view and delegate whose
    // pointers it was given still exist.
    WorkflowController list;
};

TEST_F(BrushList, BrushesBecomeNumberedBlocksInOrderLinkedToTheirPredecessors) {
    EXPECT_TRUE(container->darkMode());
    const Controller a = brush<BrushExposureController>(), b = brush<BrushContrastController>(),
                     c = brush<BrushSaturationController>();
    // Passing true asks for the new block to be selected, so each addition takes the selection
    // from the one before and c ends up with it.
    for (const auto& k : {a, b, c}) list.addBlockForBrushController(k, true);
    EXPECT_EQ(list.brushesCount(), 3u);
    EXPECT_EQ(blockTitles(), (std::vector<std::string>{titled(1, "BrushExposureController"), titled(2, "BrushContrastController"),
                                                        titled(3, "BrushSaturationController")}));
    EXPECT_EQ(blockControllers(), listed());
    EXPECT_EQ(listed(), (std::vector<const void*>{a.get(), b.get(), c.get()}));
    // The links form a chain from the bottom up: c points to b, b to a, and the first brush to
    // nothing.
    EXPECT_EQ(a->previousController(), nullptr);
    EXPECT_EQ(b->previousController(), a);
    EXPECT_EQ(c->previousController(), b);
    // Each block shows its controller's panel and strip.
    WorkflowBlockView* third = container->blocks()[2];
    EXPECT_EQ(third->contentView(), c->blockContentView().get());
    ASSERT_NE(third->bottomView(), nullptr);
    EXPECT_EQ(c->displayButton()->superview(), third->bottomView());
    // The new block is the one selected; its controller was not told of it.
    EXPECT_EQ(list.selectedBrushController(), c);
    // Three blocks were added with selection, yet one is selected: selecting a block replaces the
    // earlier selection.
    EXPECT_EQ(container->selectedBlocks().size(), 1u);
    EXPECT_FALSE(c->brushLayer()->selected());
    // The list scrolled to its end.
    EXPECT_GT(container->frame().size.height, 150);
    // At the end, the visible origin is the container's height less the visible height: a
    // container 400 high seen through 150 would have its origin at 250.
    EXPECT_DOUBLE_EQ(scroll.contentView()->bounds().origin.y,
                     container->frame().size.height - scroll.contentView()->bounds().size.height);
}

TEST_F(BrushList, AConfirmedCloseRemovesTheBrushAndShowingItAgainPutsItBack) {
    const Controller a = brush<BrushExposureController>(), b = brush<BrushContrastController>(),
                     c = brush<BrushSaturationController>();
    for (const auto& k : {a, b, c}) list.addBlockForBrushController(k, false);
    // Created after the blocks are added, so it holds only what closing posts.
    test::BrushNotifications notes;

    // The answer is queued before the click, because the close button puts up its question during
    // performClick.
    presenter.answerAlert(-1);   // Cancel
    blockOf(b)->closeButton()->performClick();
    EXPECT_EQ(list.brushesCount(), 3u);
    EXPECT_EQ(container->numberOfBlocks(), 3);
    EXPECT_TRUE(delegate.told.empty());

    presenter.answerAlert(1);    // Delete
    // A QPointer turns null when its object is destroyed, which lets the test see the old block go
    // without touching freed memory.
    QPointer<WorkflowBlockView> closed = blockOf(b);
    closed->closeButton()->performClick();
    EXPECT_EQ(listed(), (std::vector<const void*>{a.get(), c.get()}));
    EXPECT_EQ(blockControllers(), listed());
    // The numbers follow position: with b gone, c moves from 3 to 2.
    EXPECT_EQ(blockTitles(), (std::vector<std::string>{titled(1, "BrushExposureController"), titled(2, "BrushSaturationController")}));
    EXPECT_TRUE(b->deleted());
    ASSERT_EQ(delegate.told.size(), 1u);
    EXPECT_EQ(delegate.told[0], b);
    // Each question selected the brush first; the removal asked for a redraw.
    EXPECT_EQ(notes.names(), (std::vector<std::string>{"SelectBrushController", "SelectBrushController", "RefreshMainView"}));
    EXPECT_EQ(notes.entries.back().object, &list);

    // Undo of the removal shows it again between its neighbours, before the old block is gone.
    list.addBlockForBrushController(b, true);
    // Runs the pending deletion of the closed block. Until then two blocks have existed for b, the
    // old one and the new one.
    workflow::test::runPostedEvents();
    EXPECT_TRUE(closed.isNull());
    EXPECT_EQ(listed(), (std::vector<const void*>{a.get(), b.get(), c.get()}));
    EXPECT_EQ(blockControllers(), listed());
    EXPECT_EQ(container->blocks()[1]->actionNumber(), "2");
    EXPECT_TRUE(b->deleted());   // the flag stays
    // Its panel moved to the new block and outlived the old one.
    EXPECT_EQ(container->blocks()[1]->contentView(), b->blockContentView().get());
    // Read after the old block is destroyed: had the panel still belonged to that block, it would
    // have gone with it.
    EXPECT_EQ(b->blockContentView()->superview(), container->blocks()[1]);
    EXPECT_EQ(list.selectedBrushController(), b);
}

TEST_F(BrushList, ABroughtBackBrushWithoutItsPredecessorGoesFirstOrLast) {
    const Controller a = brush<BrushExposureController>(), b = brush<BrushContrastController>(),
                     c = brush<BrushSaturationController>();
    for (const auto& k : {a, b, c}) list.addBlockForBrushController(k, false);
    // One confirmation for each of the two closes below.
    for (int i = 0; i < 2; ++i) presenter.answerAlert(1);
    // b goes first, while a is still its predecessor, so the link b carries names a brush that
    // then leaves the list too.
    blockOf(b)->closeButton()->performClick();
    blockOf(a)->closeButton()->performClick();
    ASSERT_EQ(listed(), (std::vector<const void*>{c.get()}));

    list.addBlockForBrushController(b, false);   // its predecessor a has left the list
    EXPECT_EQ(listed(), (std::vector<const void*>{c.get(), b.get()}));
    list.addBlockForBrushController(a, false);   // the first has none
    EXPECT_EQ(listed(), (std::vector<const void*>{a.get(), c.get(), b.get()}));
    EXPECT_EQ(blockControllers(), listed());
    // The insertions renew the links from the new order a, c, b, so b's old link to a is replaced
    // by one to c.
    EXPECT_EQ(c->previousController(), a);
    EXPECT_EQ(b->previousController(), c);
    // Showing a listed brush a second time changes nothing.
    list.addBlockForBrushController(c, false);
    EXPECT_EQ(container->numberOfBlocks(), 3);
}

TEST_F(BrushList, RemovalByProgramAndRemoveAll) {
    const Controller a = brush<BrushExposureController>(), b = brush<BrushContrastController>(),
                     c = brush<BrushSaturationController>();
    for (const auto& k : {a, b, c}) list.addBlockForBrushController(k, false);
    test::BrushNotifications notes;
    list.removeBrushController(b);
    EXPECT_EQ(listed(), (std::vector<const void*>{a.get(), c.get()}));
    EXPECT_EQ(blockControllers(), listed());
    EXPECT_EQ(container->blocks()[1]->actionNumber(), "2");
    // Unlike a close by the user, this neither marks the brush as deleted nor tells the delegate,
    // and it posts a redraw without selecting the brush first.
    EXPECT_FALSE(b->deleted());
    EXPECT_TRUE(delegate.told.empty());
    EXPECT_EQ(notes.names(), (std::vector<std::string>{"RefreshMainView"}));
    list.removeBrushController(b);   // no longer listed
    EXPECT_EQ(container->numberOfBlocks(), 2);
    // Still the single entry from the first removal: removing an unlisted brush posts nothing.
    EXPECT_EQ(notes.entries.size(), 1u);

    list.removeAll();
    EXPECT_EQ(list.brushesCount(), 0u);
    EXPECT_EQ(container->numberOfBlocks(), 0);
    // removeAll posts no RefreshMainView of its own, so the count stays at 1.
    EXPECT_EQ(notes.entries.size(), 1u);
    // Lets deferred work from the removals run while the fixture's views and list still exist.
    workflow::test::runPostedEvents();
}

TEST_F(BrushList, SelectionFollowsBlocksAndExpandingOrCollapsing) {
    const Controller a = brush<BrushExposureController>(), b = brush<BrushContrastController>();
    list.addBlockForBrushController(a, false);
    list.addBlockForBrushController(b, false);
    // Adding with false leaves nothing selected.
    EXPECT_EQ(list.selectedBrushController(), nullptr);

    list.selectBrushController(b.get());
    EXPECT_EQ(list.selectedBrushController(), b);
    // Selecting through the list also marks the brush's layer, whereas adding a block with
    // selection left the layer unmarked.
    EXPECT_TRUE(b->brushLayer()->selected());
    list.deselectAll();
    EXPECT_EQ(list.selectedBrushController(), nullptr);
    EXPECT_FALSE(b->brushLayer()->selected());

    // b is selected again so that the click on a has to move the selection.
    list.selectBrushController(b.get());
    workflow::test::NotificationLog log;
    blockOf(a)->disclosureButton()->performClick();   // collapses
    EXPECT_EQ(log.count("BlockWillCollapse"), 1);
    EXPECT_EQ(list.selectedBrushController(), a);
    EXPECT_TRUE(a->brushLayer()->selected());
    EXPECT_FALSE(b->brushLayer()->selected());
    blockOf(b)->disclosureButton()->performClick();   // collapses b
    blockOf(b)->disclosureButton()->performClick();   // and expands it again
    EXPECT_EQ(list.selectedBrushController(), b);
    // The three disclosure clicks change the selected brush without posting BlockSelectionChanged.
    EXPECT_EQ(log.count("BlockSelectionChanged"), 0);
}

TEST_F(BrushList, TheBrushesFileHoldsTheEntriesInBlockOrderAndReadsBack) {
    // An empty list gives an empty array, not a null value.
    EXPECT_TRUE(list.brushesDescription().isArray());
    EXPECT_EQ(list.brushesDescription().count(), 0u);

    test::TempFolder tmp;
    // The slicers are opened on folders under tmp, so tmp is declared first and outlives them.
    const auto photos = test::makePhotographs(tmp, 3);
    const Size pictureSize{test::kPhotoWidth, test::kPhotoHeight};
    const Controller exposure = brush<BrushExposureController>(), contrast = brush<BrushContrastController>();
    // Built by hand, since setStackObjectList needs the concrete type and brush() returns the
    // base.
    auto blending = std::make_shared<BrushExposureBlendingController>();
    blending->setUndoManager(undo);
    blending->setBrushLayer(blending->newBrushLayer());
    blending->setStackObjectList(photos);
    // These two brushes have no photographs, so the test gives their layers the picture size
    // itself.
    for (const Controller& c : {exposure, contrast}) c->brushLayer()->setLayerSize(pictureSize);
    // The order differs from that of creation, so the file must follow the blocks to pass.
    list.addBlockForBrushController(contrast, false);
    list.addBlockForBrushController(blending, false);
    list.addBlockForBrushController(exposure, false);

    // Draws one stroke of two points, the second at 0.5 instead of 1. From {12, 30} it runs to
    // {22, 34}; all three strokes lie inside 64 x 48 and in different places, so swapped masks
    // would show.
    auto paint = [](BrushLayer& layer, Point at) {
        layer.startShapeWithInnerPenSize(5, 17, 0.8f);
        layer.addPoint(at, 1);
        layer.addPoint({at.x + 10, at.y + 4}, 0.5f);
        layer.endShape();
    };
    paint(*contrast->brushLayer(), {12, 30});
    paint(*blending->brushLayer(), {40, 10});
    paint(*exposure->brushLayer(), {25, 25});
    dynamic_cast<BrushQuantityController&>(*contrast).quantitySliderChanged(Value(-0.3));
    // Turns this brush's display off; the reread layer must then be disabled.
    contrast->toggleDisplay();
    // Chooses the first photograph and then a saturation, both read back through the image slicer
    // at the end.
    blending->bracketedImageChanged(Value(0));
    blending->saturationSliderChanged(Value(1.6));

    const Value description = list.brushesDescription();
    ASSERT_EQ(description.count(), 3u);
    std::vector<std::string> classes;
    for (std::size_t i = 0; i < 3; ++i) classes.push_back(description[i]["ClassName"].toString());
    EXPECT_EQ(classes, (std::vector<std::string>{"BrushContrastController", "BrushExposureBlendingController",
                                                 "BrushExposureController"}));
    const std::string file = tmp.path() + "/brushes.plist";
    std::string error;
    ASSERT_TRUE(writePlistFile(description, file, PlistFormat::Xml, &error)) << error;

    // Read back as a project's brushes are: a controller and a layer of the named kind per entry,
    // shown without selection, then restored.
    WorkflowContainerView* other = new WorkflowContainerView(makeRect(0, 0, 250, 10));
    WorkflowScrollView otherScroll(makeRect(0, 0, 250, 150));
    otherScroll.setDocumentView(other);
    // Declared after its scroll view, so it is destroyed before the container it points to.
    WorkflowController reread;
    reread.setWorkflowBlockView(other);
    reread.setAnimated(false);
    const PlistResult read = readPlistFile(file);
    ASSERT_TRUE(read.ok()) << read.error;
    for (const Value& entry : read.value.asArray()) {
        Controller c = BrushRetouchController::controllerForClassName(entry["ClassName"].toString());
        ASSERT_NE(c, nullptr);
        c->setUndoManager(undo);
        c->setBrushLayer(c->newBrushLayer());
        // The photographs are supplied by the test before the entry is loaded, so the brush can
        // find the chosen one again.
        if (auto* b = dynamic_cast<BrushExposureBlendingController*>(c.get())) b->setStackObjectList(photos);
        reread.addBlockForBrushController(c, false);
        c->loadBrushDescription(entry);
    }
    ASSERT_EQ(reread.brushesCount(), 3u);
    // Compares whole descriptions, which covers the order and each stored setting; the masks are
    // then compared on the layers themselves.
    EXPECT_EQ(reread.brushesDescription(), description);
    const auto& again = reread.brushesControllers();
    EXPECT_EQ(test::maskCells(*again[0]->brushLayer()), test::maskCells(*contrast->brushLayer()));
    EXPECT_EQ(test::maskCells(*again[1]->brushLayer()), test::maskCells(*blending->brushLayer()));
    EXPECT_EQ(test::maskCells(*again[2]->brushLayer()), test::maskCells(*exposure->brushLayer()));
    EXPECT_FALSE(again[0]->brushLayer()->enabled());
    auto* blendingAgain = dynamic_cast<BrushExposureBlendingController*>(again[1].get());
    ASSERT_NE(blendingAgain, nullptr);
    EXPECT_EQ(blendingAgain->imageSlicer()->slicesPath(), photos[0]->directory());
    EXPECT_FLOAT_EQ(blendingAgain->imageSlicer()->saturation(), 1.6f);
}

} // namespace
} // namespace tonkara
