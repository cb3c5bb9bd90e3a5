// The exposure-blending brush panel over photographs on real tile folders: the middle photograph
// chosen at first, the Layer pop-up with undo, lists rebuilt by identity, the tone sliders on the
// layer's own projection, and the brush entry with its restore.
#include "BrushUiTestSupport.h"
#include "view/ViewTestSupport.h"

#include "app/classes/brushes/ui/BrushExposureBlendingController.h"
#include "app/classes/brushes/BrushExposureBlendingLayer.h"
#include "app/classes/view/DarkDoubleClickSlider.h"
#include "app/classes/view/DarkPopupButton.h"
#include "app/classes/application/base/StringFormat.h"
#include "app/classes/application/base/TonkUndoManager.h"
#include "app/classes/view/VerticalLine.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/ManualClock.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

namespace tonkara {
namespace {

using namespace platform;
using namespace platform::ui;
using test::BrushNotifications;
using test::kSelectThenRefresh;
using test::nextEvent;
using List = BrushExposureBlendingController::StackObjectList;

// Common ground for the blending tests: a controller is given its layer and then a list of
// photographs, and the panel built by blockContentView() makes the first choice. Choices go
// through the pop-up with scripted menu answers, and the outcome is read from the projection the
// layer paints with.
class BlendingController : public ::testing::Test {
protected:
    // The layer is set before the list, so that it is there to receive a photograph. The panel is
    // left to the test, which can then watch what building it does.
    std::shared_ptr<BrushExposureBlendingController> make(const List& list) {
        auto c = std::make_shared<BrushExposureBlendingController>();
        c->setUndoManager(undo);
        c->setBrushLayer(c->newBrushLayer());
        c->setStackObjectList(list);
        return c;
    }
    // The folder of the photograph the layer paints back in ("" for none).
    static std::string sourceFolder(const BrushExposureBlendingController& c) {
        // The folder tells which photograph is in use. Slicer pointers cannot, because the layer
        // works on a projection of its own and not on the photograph's slicer.
        return c.imageSlicer() ? c.imageSlicer()->slicesPath() : std::string();
    }
    // Chooses the pop-up item titled `title` as the user does: a press and a choice in the menu.
    void choose(DarkPopupButton& popup, const std::string& title) {
        // The answer is scripted before the press, so it is ready when the pop-up opens its menu.
        // The point (20, 7) lies inside the 112 by 14 button.
        presenter.chooseMenuItem(title);
        popup.dispatch(viewtest::pointerEvent(popup, EventType::LeftMouseDown, {20, 7}));
        popup.dispatch(viewtest::pointerEvent(popup, EventType::LeftMouseUp, {20, 7}));
    }

    ManualClock clock;
    ScriptedPresenter presenter;
    // Holds the tile folders. Controllers local to a test are destroyed before the fixture's
    // members, so the folder outlives them, and the undo manager declared after it is released
    // first.
    test::TempFolder tmp;
    std::shared_ptr<TonkUndoManager> undo = std::make_shared<TonkUndoManager>();
};

TEST_F(BlendingController, ThePanelChoosesTheMiddlePhotographWithoutUndoOrNotification) {
    const List photos = test::makePhotographs(tmp, 5);
    // Both counts lead to index 2: the choice is the count divided by two and rounded down, which
    // for four photographs is the later of the two in the middle.
    for (int count : {5, 4}) {
        SCOPED_TRACE(count);
        // Made before the controller, so it would also catch a notification posted during set-up
        // or while the panel is built.
        BrushNotifications notes;
        auto c = make(List(photos.begin(), photos.begin() + count));
        auto panel = c->blockContentView();
        EXPECT_EQ(c->blockContentView(), panel);
        EXPECT_EQ(panel->frame(), makeRect(0, 0, 0, 102));
        ASSERT_NE(c->popupButton(), nullptr);
        EXPECT_EQ(c->popupButton()->itemTitles().size(), static_cast<std::size_t>(count));
        EXPECT_EQ(c->popupButton()->itemTitles()[0], "P0");
        EXPECT_EQ(c->popupButton()->indexOfSelectedItem(), 2);
        EXPECT_EQ(c->selection(), 2);
        EXPECT_TRUE(c->popupButton()->isEnabled());
        EXPECT_EQ(sourceFolder(*c), photos[2]->directory());
        // Because the projection is separate, tone set for the brush does not have to alter the
        // slicer of the photograph itself.
        EXPECT_NE(c->imageSlicer(), photos[2]->imageSlicer());   // the layer's own projection
        EXPECT_EQ(c->brushLayer()->layerSize(), (Size{test::kPhotoWidth, test::kPhotoHeight}));
        EXPECT_FLOAT_EQ(c->imageSlicer()->exposure(), 1.0f);
        EXPECT_FLOAT_EQ(c->imageSlicer()->contrast(), 0.0f);
        EXPECT_FLOAT_EQ(c->imageSlicer()->saturation(), 1.0f);
        EXPECT_TRUE(notes.entries.empty());
        EXPECT_FALSE(undo->canUndo());
    }
}

TEST_F(BlendingController, ThePanelsControlsSitWhereTheTableSays) {
    auto c = make(test::makePhotographs(tmp, 1));
    auto panel = c->blockContentView();
    // The rows are 22 apart, at 12, 34, 56 and 78, with the pop-up in the last one.
    EXPECT_EQ(c->saturationSlider()->frame(), makeRect(76, 12, 112, 12));
    EXPECT_EQ(c->contrastSlider()->frame(), makeRect(76, 34, 112, 12));
    EXPECT_EQ(c->exposureSlider()->frame(), makeRect(76, 56, 112, 12));
    EXPECT_EQ(c->popupButton()->frame(), makeRect(76, 78, 112, 14));
    struct Range { DarkDoubleClickSlider* s; double min, max, value; };
    for (const Range& r : {Range{c->saturationSlider(), 0, 2, 1}, Range{c->contrastSlider(), -0.5, 0.5, 0},
                           Range{c->exposureSlider(), 0, 2, 1}}) {
        EXPECT_DOUBLE_EQ(r.s->minValue(), r.min);
        EXPECT_DOUBLE_EQ(r.s->maxValue(), r.max);
        EXPECT_DOUBLE_EQ(r.s->doubleValue(), r.value);
        // Start and default are the same number here, so a double click on an untouched tone
        // slider leaves its value as it is.
        EXPECT_DOUBLE_EQ(r.s->defaultValue(), r.value);
    }
    int lines = 0;
    for (View* v : panel->subviews())
        if (dynamic_cast<VerticalLine*>(v)) {
            ++lines;
            // The line is 2 wide and starts at 131, so its middle is 132, the middle of the
            // sliders: 76 + 112 / 2. It runs from 15 to 59 and so passes through all three slider
            // rows.
            EXPECT_EQ(v->frame(), makeRect(131, 15, 2, 44));
        }
    EXPECT_EQ(lines, 1);
}

TEST_F(BlendingController, WithoutPhotographsThePopupIsEmptyAndDisabled) {
    auto c = make({});
    auto panel = c->blockContentView();
    EXPECT_EQ(c->popupButton()->numberOfItems(), 0);
    EXPECT_FALSE(c->popupButton()->isEnabled());
    // An index of -1 means that no photograph is chosen, and it goes together with a null
    // projection and a disabled pop-up.
    EXPECT_EQ(c->selection(), -1);
    EXPECT_EQ(c->imageSlicer(), nullptr);
    // The tone sliders still move; the value waits for a photograph.
    c->exposureSlider()->setDoubleValue(1.2);
    c->exposureSlider()->sendAction();
    // Moving the slider must neither create a projection nor fail for want of one.
    EXPECT_EQ(c->imageSlicer(), nullptr);
}

TEST_F(BlendingController, ChoosingAnotherPhotographIsOneUndoStep) {
    const List photos = test::makePhotographs(tmp, 3);
    auto c = make(photos);
    auto panel = c->blockContentView();
    BrushNotifications notes;
    // The panel started on P1, the middle of three, so this is a real change from index 1 to index
    // 0.
    choose(*c->popupButton(), "P0");
    EXPECT_EQ(c->selection(), 0);
    EXPECT_EQ(sourceFolder(*c), photos[0]->directory());
    EXPECT_EQ(notes.names(), kSelectThenRefresh);
    EXPECT_TRUE(notes.allFrom(static_cast<const BrushRetouchController*>(c.get())));
    nextEvent();
    EXPECT_EQ(undo->undoActionName(), localizedFormat("BrushBracketedImageChanged", {c->title()}));

    notes.clear();
    undo->undo();
    EXPECT_EQ(c->selection(), 1);
    EXPECT_EQ(c->popupButton()->indexOfSelectedItem(), 1);
    EXPECT_EQ(sourceFolder(*c), photos[1]->directory());
    EXPECT_EQ(notes.names(), kSelectThenRefresh);
    // The first choice made by the panel left no step, so undoing the user's one choice empties
    // the undo stack.
    EXPECT_FALSE(undo->canUndo());
    undo->redo();
    EXPECT_EQ(c->selection(), 0);
    EXPECT_EQ(sourceFolder(*c), photos[0]->directory());
}

TEST_F(BlendingController, ANewListKeepsTheChosenPhotographByIdentity) {
    const List photos = test::makePhotographs(tmp, 4);
    auto c = make(photos);
    auto panel = c->blockContentView();
    ASSERT_EQ(c->selection(), 2);
    BrushNotifications notes;
    // P2 moves from index 2 to the front. The selected index must follow it to 0 while the
    // projection stays on the same folder, and no notification is due because the picture has not
    // changed.
    c->reloadData(List{photos[2], photos[3], photos[0], photos[1]});
    EXPECT_EQ(c->selection(), 0);
    EXPECT_EQ(c->popupButton()->indexOfSelectedItem(), 0);
    EXPECT_EQ(c->popupButton()->itemTitles(), (std::vector<std::string>{"P2", "P3", "P0", "P1"}));
    EXPECT_EQ(sourceFolder(*c), photos[2]->directory());
    EXPECT_TRUE(notes.entries.empty());

    // A photograph with the same title is another photograph.
    auto lookalike = StackObject::make();
    lookalike->setTitle("P2");
    // Title and slicer are both those of the real P2, so just the object itself differs. Matching
    // by either of them would wrongly keep the selection.
    lookalike->setImageSlicer(photos[2]->imageSlicer());
    c->reloadData(List{photos[0], lookalike});
    // When the chosen photograph has left the list, the controller does not fall back to the
    // middle one as a new panel does.
    EXPECT_EQ(c->selection(), -1);
    EXPECT_EQ(c->popupButton()->indexOfSelectedItem(), -1);
    // The pop-up is disabled although it has two items: it depends on there being a choice, not on
    // the list being filled.
    EXPECT_FALSE(c->popupButton()->isEnabled());
    EXPECT_EQ(c->imageSlicer(), nullptr);
    EXPECT_EQ(c->brushLayer()->layerSize(), Size{});
    EXPECT_EQ(c->brushDescription()["Selection"].toInt(), -1);
}

TEST_F(BlendingController, AnUndoIndexBeyondANewListChoosesNothing) {
    const List photos = test::makePhotographs(tmp, 5);
    auto c = make(photos);
    auto panel = c->blockContentView();
    choose(*c->popupButton(), "P4");
    // Ends the event so that the two choices become two steps, and the single undo below goes back
    // to P4 and not to the first choice.
    nextEvent();
    choose(*c->popupButton(), "P0");   // its undo step brings back index 4
    nextEvent();
    c->reloadData(List{photos[0], photos[1]});
    // P0 is still at index 0 of the shortened list, so the reload by itself keeps the choice, and
    // the loss below is due to the undo.
    ASSERT_EQ(c->selection(), 0);
    undo->undo();
    // The step holds an index and not a photograph. Index 4 is outside a list of two and is
    // neither limited to the last item nor replaced by the current one.
    EXPECT_EQ(c->selection(), -1);
    EXPECT_EQ(c->imageSlicer(), nullptr);
    EXPECT_FALSE(c->popupButton()->isEnabled());
}

TEST_F(BlendingController, ToneSlidersSetTheChosenPhotographsToneWithUndo) {
    const List photos = test::makePhotographs(tmp, 2);
    auto c = make(photos);
    auto panel = c->blockContentView();
    BrushNotifications notes;
    c->exposureSlider()->setDoubleValue(1.4);
    c->exposureSlider()->sendAction();
    EXPECT_FLOAT_EQ(c->imageSlicer()->exposure(), 1.4f);
    EXPECT_EQ(notes.names(), kSelectThenRefresh);
    // Ends the event here, so the exposure is one step and the contrast and saturation changes
    // that follow are another.
    nextEvent();
    EXPECT_EQ(undo->undoActionName(), localizedFormat("BrushExposureChanged", {c->title()}));
    c->contrastSlider()->setDoubleValue(-0.25);
    c->contrastSlider()->sendAction();
    c->saturationSlider()->setDoubleValue(0.5);
    c->saturationSlider()->sendAction();
    nextEvent();
    EXPECT_FLOAT_EQ(c->imageSlicer()->contrast(), -0.25f);
    EXPECT_FLOAT_EQ(c->imageSlicer()->saturation(), 0.5f);

    undo->undo();   // contrast and saturation, one event
    EXPECT_FLOAT_EQ(c->imageSlicer()->contrast(), 0.0f);
    EXPECT_FLOAT_EQ(c->imageSlicer()->saturation(), 1.0f);
    EXPECT_DOUBLE_EQ(c->contrastSlider()->doubleValue(), 0);
    undo->undo();
    EXPECT_FLOAT_EQ(c->imageSlicer()->exposure(), 1.0f);
    EXPECT_DOUBLE_EQ(c->exposureSlider()->doubleValue(), 1);
    // One redo brings back the exposure step alone; contrast and saturation need a second one.
    undo->redo();
    EXPECT_FLOAT_EQ(c->imageSlicer()->exposure(), 1.4f);
    EXPECT_FLOAT_EQ(static_cast<float>(c->exposureSlider()->doubleValue()), 1.4f);

    // Another photograph gets the tone the sliders show.
    choose(*c->popupButton(), "P0");
    // P0 was never given a tone, yet its projection starts at 1.4: the tone belongs to the brush
    // and its sliders, not to a photograph.
    EXPECT_FLOAT_EQ(c->imageSlicer()->exposure(), 1.4f);
}

TEST_F(BlendingController, TheEntryRestoresPhotographToneAndMask) {
    const List photos = test::makePhotographs(tmp, 3);
    auto c = make(photos);
    auto panel = c->blockContentView();
    choose(*c->popupButton(), "P1");
    Value entry = c->brushDescription();
    EXPECT_EQ(entry.asDictionary().sortedKeys(),
              (std::vector<std::string>{"BrushLayer", "ClassName", "Contrast", "Enabled", "Exposure", "Saturation", "Selection"}));
    EXPECT_EQ(entry["ClassName"].toString(), "BrushExposureBlendingController");
    EXPECT_EQ(entry["Selection"].toInt(), 1);
    EXPECT_FLOAT_EQ(entry["Exposure"].toFloat(), 1.0f);
    EXPECT_FLOAT_EQ(entry["Contrast"].toFloat(), 0.0f);
    EXPECT_FLOAT_EQ(entry["Saturation"].toFloat(), 1.0f);

    // The first entry was taken with the tone untouched. The stroke and the slider moves change
    // the brush, so the entry is taken again afterwards and that second one is restored.
    c->brushLayer()->startShapeWithInnerPenSize(5, 15, 1);
    c->brushLayer()->addPoint({20, 20}, 1);
    c->brushLayer()->endShape();
    c->exposureSlider()->setDoubleValue(0.6);
    c->exposureSlider()->sendAction();
    c->contrastSlider()->setDoubleValue(0.3);
    c->contrastSlider()->sendAction();
    entry = c->brushDescription();

    auto restored = make(photos);
    auto restoredPanel = restored->blockContentView();   // picks P1 as the middle: choose P0 first
    // Passes the index straight to the controller, without the menu. It moves the choice away from
    // P1, so that finding P1 after loading proves the entry put it there.
    restored->bracketedImageChanged(Value(0));
    restored->loadBrushDescription(entry);
    EXPECT_EQ(restored->selection(), 1);
    EXPECT_EQ(restored->popupButton()->indexOfSelectedItem(), 1);
    EXPECT_EQ(sourceFolder(*restored), photos[1]->directory());
    EXPECT_FLOAT_EQ(restored->imageSlicer()->exposure(), 0.6f);
    EXPECT_FLOAT_EQ(restored->imageSlicer()->contrast(), 0.3f);
    EXPECT_FLOAT_EQ(static_cast<float>(restored->exposureSlider()->doubleValue()), 0.6f);
    EXPECT_FLOAT_EQ(static_cast<float>(restored->contrastSlider()->doubleValue()), 0.3f);
    EXPECT_GT(restored->brushLayer()->layerMask()[20][20], 0);
    // Also covers what is not checked one by one above, such as the saturation and the enabled
    // switch.
    EXPECT_EQ(restored->brushDescription(), entry);

    // A stored choice that is no index of the list chooses nothing.
    entry.set("Selection", 7);
    // Loaded over a brush that already has P1, so the index 7, outside a list of three, has to
    // clear the present choice and not just be ignored.
    restored->loadBrushDescription(entry);
    EXPECT_EQ(restored->selection(), -1);
    EXPECT_EQ(restored->imageSlicer(), nullptr);
    EXPECT_FALSE(restored->popupButton()->isEnabled());
}

} // namespace
} // namespace tonkara
