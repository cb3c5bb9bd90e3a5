// The one-slider brush controllers and their common base: the Amount slider of each kind, changes
// applied to the layer after their undo step (undo and redo), the check box, the close question,
// the bottom strip, the brush entry and its restore, and the kinds by name.
#include "BrushUiTestSupport.h"
#include "brushes/BrushTestSupport.h"
#include "view/ViewTestSupport.h"

#include "app/classes/brushes/ui/BrushContrastController.h"
#include "app/classes/brushes/BrushContrastLayer.h"
#include "app/classes/brushes/ui/BrushExposureController.h"
#include "app/classes/brushes/BrushExposureLayer.h"
#include "app/classes/brushes/ui/BrushSaturationController.h"
#include "app/classes/brushes/BrushSaturationLayer.h"
#include "app/classes/brushes/ui/BrushTextField.h"
#include "app/classes/view/DarkDoubleClickSlider.h"
#include "app/classes/brushes/ui/ImageCheckBox.h"
#include "app/classes/application/base/StringFormat.h"
#include "app/classes/application/base/TonkUndoManager.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/Image.h"
#include "platform/ui/ManualClock.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <functional>

namespace tonkara {
namespace {

using namespace platform;
using namespace platform::ui;
using test::BrushNotifications;
using test::kSelectThenRefresh;
using test::nextEvent;

// A controller of kind C over a new layer of its kind, registering on `undo`.
template <class C> std::shared_ptr<C> makeController(const std::shared_ptr<TonkUndoManager>& undo) {
    // The panel and the bottom strip are not asked for here. A test that uses the slider or the
    // check box first calls blockContentView() or blockBottomView() and keeps the returned view in
    // a local.
    auto c = std::make_shared<C>();
    c->setUndoManager(undo);
    c->setBrushLayer(c->newBrushLayer());
    return c;
}

// The cast is to a reference, so a layer that is not a BrushCurveLayer throws std::bad_cast and
// fails the test instead of yielding a null pointer.
float quantityOf(const BrushRetouchController& c) { return dynamic_cast<BrushCurveLayer&>(*c.brushLayer()).quantity(); }

// Moves the slider as a drag would report it: the new value, then the action.
void moveSlider(Slider& slider, double value) {
    // The value has to be in place before the action goes out, because the tests expect the layer
    // to take what the slider holds at that moment.
    slider.setDoubleValue(value);
    slider.sendAction();
}

// GoogleTest builds a new fixture for each test, so no undo step carries over from one test to the
// next. The default notification centre is shared by the whole process, so an observer added there
// has to be removed by the test that added it.
class BrushControllers : public ::testing::Test {
protected:
    ManualClock clock;
    std::shared_ptr<TonkUndoManager> undo = std::make_shared<TonkUndoManager>();
};

TEST_F(BrushControllers, EachKindsSliderStartsAtItsLayersAmountWithinItsRange) {
    struct Case {
        // The common return type lets makeController of three different kinds sit in one table,
        // since a shared_ptr to a derived controller converts to a shared_ptr to
        // BrushQuantityController.
        std::function<std::shared_ptr<BrushQuantityController>(const std::shared_ptr<TonkUndoManager>&)> make;
        std::string className, layerClass;
        double minimum, maximum, start, doubleClick;
    };
    // The last two columns are separate values: the exposure slider starts at 1.5 but a double
    // click gives 1, while for contrast both are 0.2.
    const Case cases[] = {
        {makeController<BrushExposureController>, "BrushExposureController", "BrushExposureLayer", 0, 2, 1.5, 1},
        {makeController<BrushContrastController>, "BrushContrastController", "BrushContrastLayer", -0.5, 0.5, 0.2, 0.2},
        {makeController<BrushSaturationController>, "BrushSaturationController", "BrushSaturationLayer", 0, 2, 1.0, 1},
    };
    for (const Case& k : cases) {
        // Names the kind in any failure below. A failed ASSERT leaves the whole test, so the kinds
        // after it are then not checked.
        SCOPED_TRACE(k.className);
        auto c = k.make(undo);
        EXPECT_EQ(c->className(), k.className);
        EXPECT_EQ(c->brushLayer()->className(), k.layerClass);
        EXPECT_EQ(c->title(), localizedStringForKey(k.className));
        auto panel = c->blockContentView();
        EXPECT_EQ(c->blockContentView(), panel);   // built once
        EXPECT_EQ(panel->frame(), makeRect(0, 0, 0, 36));
        DarkDoubleClickSlider* s = c->quantitySlider();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->frame(), makeRect(76, 12, 112, 12));
        EXPECT_DOUBLE_EQ(s->minValue(), k.minimum);
        EXPECT_DOUBLE_EQ(s->maxValue(), k.maximum);
        // Compared as floats because the layer's amount is one: 0.2 stored as a float and widened
        // again is about 0.200000003, which a double comparison with 0.2 would reject.
        EXPECT_FLOAT_EQ(static_cast<float>(s->doubleValue()), static_cast<float>(k.start));
        EXPECT_FLOAT_EQ(quantityOf(*c), static_cast<float>(k.start));
        EXPECT_DOUBLE_EQ(s->defaultValue(), k.doubleClick);
        EXPECT_TRUE(s->isContinuous());
        EXPECT_EQ(s->target(), c.get());
        // The "Amount" label beside it.
        BrushTextField* label = nullptr;
        for (View* v : panel->subviews())
            if (auto* l = dynamic_cast<BrushTextField*>(v)) label = l;
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->stringValue(), localizedStringForKey("Amount"));
        EXPECT_EQ(label->frame(), makeRect(6, 12, 64, 14));
    }
}

TEST_F(BrushControllers, ADoubleClickOnTheExposureSliderAppliesOneAsOneUndoStep) {
    auto c = makeController<BrushExposureController>(undo);
    auto panel = c->blockContentView();
    // Created after the panel, so it records what the click posts and nothing from the set-up.
    BrushNotifications notes;
    // The press is at x = 50 of a 112 wide slider, which by position would be roughly 0.89 on the
    // range 0 to 2. The exact 1 expected below therefore comes from the default value and not from
    // the place clicked.
    c->quantitySlider()->dispatch(viewtest::pointerEvent(*c->quantitySlider(), EventType::LeftMouseDown, {50, 6}, 2));
    EXPECT_DOUBLE_EQ(c->quantitySlider()->doubleValue(), 1);
    EXPECT_FLOAT_EQ(quantityOf(*c), 1.0f);
    EXPECT_EQ(notes.names(), kSelectThenRefresh);
    EXPECT_TRUE(notes.allFrom(static_cast<const BrushRetouchController*>(c.get())));
    // Changes made within one event share an undo step, so the event is ended before the undo
    // manager is questioned.
    nextEvent();
    EXPECT_EQ(undo->undoActionName(), localizedFormat("BrushQuantityChanged", {c->title()}));
    undo->undo();
    EXPECT_FLOAT_EQ(quantityOf(*c), 1.5f);
    EXPECT_FALSE(undo->canUndo());   // exactly one step
}

TEST_F(BrushControllers, UndoAndRedoOfAnAmountSetSliderAndLayerAndPostBothNotifications) {
    auto c = makeController<BrushContrastController>(undo);
    auto panel = c->blockContentView();
    // A copy of the curve, not a reference, so it still holds the values for 0.2 after the layer
    // recomputes its own.
    const std::vector<std::int32_t> curveAt02 = dynamic_cast<BrushCurveLayer&>(*c->brushLayer()).lumTransformationCurve16();
    moveSlider(*c->quantitySlider(), 0.4);
    nextEvent();
    EXPECT_FLOAT_EQ(quantityOf(*c), 0.4f);
    EXPECT_NE(dynamic_cast<BrushCurveLayer&>(*c->brushLayer()).lumTransformationCurve16(), curveAt02);

    // Starts a fresh record after the drag, so the names compared below are those posted by the
    // undo alone.
    BrushNotifications notes;
    undo->undo();
    EXPECT_FLOAT_EQ(static_cast<float>(c->quantitySlider()->doubleValue()), 0.2f);
    EXPECT_FLOAT_EQ(quantityOf(*c), 0.2f);
    EXPECT_EQ(dynamic_cast<BrushCurveLayer&>(*c->brushLayer()).lumTransformationCurve16(), curveAt02);
    EXPECT_EQ(notes.names(), kSelectThenRefresh);
    // Undoing has to register the opposite change under the same action name; without that the
    // redo below would have nothing to run.
    ASSERT_TRUE(undo->canRedo());
    EXPECT_EQ(undo->redoActionName(), localizedFormat("BrushQuantityChanged", {c->title()}));
    undo->redo();
    EXPECT_FLOAT_EQ(static_cast<float>(c->quantitySlider()->doubleValue()), 0.4f);
    EXPECT_FLOAT_EQ(quantityOf(*c), 0.4f);
    // An undo value that is not a number applies what the slider shows.
    c->quantitySliderChanged(Value("0.1"));
    // The text "0.1" is not converted to a number. The slider still stands at 0.4 from the redo,
    // so the layer keeps 0.4.
    EXPECT_FLOAT_EQ(quantityOf(*c), 0.4f);
}

TEST_F(BrushControllers, TheCheckBoxSwitchesTheBrushWithUndo) {
    auto c = makeController<BrushSaturationController>(undo);
    auto strip = c->blockBottomView();
    ImageCheckBox* box = c->displayButton();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->state(), 1);
    BrushNotifications notes;
    // The click goes through the button's own action, so the box, the layer and the undo step are
    // tested together. A new layer is enabled, hence the change from 1 to 0.
    box->performClick();
    EXPECT_FALSE(c->brushLayer()->enabled());
    EXPECT_EQ(box->state(), 0);
    EXPECT_EQ(notes.names(), kSelectThenRefresh);
    nextEvent();
    EXPECT_EQ(undo->undoActionName(), localizedStringForKey("ApplyBrush"));
    // Cleared so that the pair posted by the click is not counted again with the pair posted by
    // the undo.
    notes.clear();
    undo->undo();
    EXPECT_TRUE(c->brushLayer()->enabled());
    EXPECT_EQ(box->state(), 1);
    EXPECT_EQ(notes.names(), kSelectThenRefresh);
    undo->redo();
    EXPECT_FALSE(c->brushLayer()->enabled());
    // A strip built again (the brush brought back by undo) shows the brush as it is.
    auto again = c->blockBottomView();
    // displayButton() now stands for the box of the second strip. It shows 0 because the redo left
    // the brush disabled, which proves that a new box takes its state from the layer.
    EXPECT_EQ(c->displayButton()->state(), 0);
}

TEST_F(BrushControllers, TheBottomStripCentresItsTitleWithTheCheckBoxBeforeIt) {
    auto c = makeController<BrushExposureController>(undo);
    auto strip = c->blockBottomView();
    EXPECT_EQ(strip->frame(), makeRect(0, 0, 100, 22));
    BrushTextField* label = c->titleTextField();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->stringValue(), localizedStringForKey("ApplyBrush"));
    const Rect l = label->frame();
    EXPECT_GT(l.size.width, 0);
    // The title is centred on a width of 204, not on the strip's own initial width of 100. A title
    // 60 wide would start at (204 - 60) / 2 = 72, and the box at 72 - 18 = 54, leaving a gap of 4
    // after its 14 points.
    EXPECT_DOUBLE_EQ(l.origin.x, (204 - l.size.width) / 2);
    EXPECT_DOUBLE_EQ(l.origin.y, 0);
    EXPECT_EQ(c->displayButton()->frame(), makeRect(l.origin.x - 18, 0, 14, 14));
    EXPECT_EQ(c->displayButton()->buttonType(), ButtonType::Switch);
    // The check-box pictures of the resources, one per state.
    ASSERT_TRUE(c->displayButton()->currentImage() && c->displayButton()->currentImage()->isValid());
    const auto on = c->displayButton()->currentImage();
    c->displayButton()->setState(0);
    EXPECT_NE(c->displayButton()->currentImage(), on);
}

TEST_F(BrushControllers, OnlyTheDeleteButtonLetsTheBrushClose) {
    auto c = makeController<BrushExposureController>(undo);
    ScriptedPresenter presenter;
    std::vector<std::size_t> alertsSeenAtSelect;
    // Stores how many alerts had been shown when the notification arrived. A count of 0 at the
    // first question and 1 at the second shows that the selection came before its alert both
    // times.
    NotificationCenter::defaultCenter().addObserver(this, "SelectBrushController", nullptr, [&](const Notification&) {
        alertsSeenAtSelect.push_back(presenter.alerts().size());
    });
    // The answer is scripted before shouldClose() is called, because the question is asked and
    // answered inside that call. Here -1 stands for Cancel and 1 for Delete.
    presenter.answerAlert(-1);
    EXPECT_FALSE(c->shouldClose());
    presenter.answerAlert(1);
    EXPECT_TRUE(c->shouldClose());
    // The observer captures two locals by reference, so it must be gone from the shared centre
    // before this function returns.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The brush is selected before each question.
    EXPECT_EQ(alertsSeenAtSelect, (std::vector<std::size_t>{0, 1}));
    ASSERT_EQ(presenter.alerts().size(), 2u);
    const AlertRequest& a = presenter.alerts()[0];
    EXPECT_EQ(a.title, localizedStringForKey("Warning"));
    EXPECT_EQ(a.message, localizedStringForKey("DeleteBrushRetouch"));
    EXPECT_EQ(a.buttons, (std::vector<std::string>{localizedStringForKey("Delete"), localizedStringForKey("Cancel")}));
    EXPECT_EQ(presenter.unanswered(), 0);
}

TEST_F(BrushControllers, TheEntryOfAnExposureBrushRestoresAmountMaskAndSwitch) {
    auto c = makeController<BrushExposureController>(undo);
    // The layer gets its size before the stroke, whose point (30, 20) lies inside the 80 by 60
    // area. Amount and switch are also moved off their starting values below, so a restore that
    // skipped one of them would show.
    c->brushLayer()->setLayerSize({80, 60});
    c->brushLayer()->startShapeWithInnerPenSize(9, 21, 1);
    c->brushLayer()->addPoint({30, 20}, 1);
    c->brushLayer()->endShape();
    auto panel = c->blockContentView();
    auto strip = c->blockBottomView();
    moveSlider(*c->quantitySlider(), 0.75);
    c->displayButton()->performClick();

    const Value entry = c->brushDescription();
    ASSERT_TRUE(entry.isDictionary());
    EXPECT_EQ(entry.asDictionary().sortedKeys(), (std::vector<std::string>{"BrushLayer", "ClassName", "Enabled", "Quantity"}));
    EXPECT_EQ(entry["ClassName"].toString(), "BrushExposureController");
    EXPECT_FALSE(entry["Enabled"].toBool(true));
    EXPECT_FLOAT_EQ(entry["Quantity"].toFloat(), 0.75f);
    EXPECT_EQ(entry["BrushLayer"], c->brushLayer()->brushDescription());

    auto restored = makeController<BrushExposureController>(undo);
    // Both views exist before the entry is loaded, so loading has to update controls already on
    // show as well as the layer.
    auto restoredPanel = restored->blockContentView();
    auto restoredStrip = restored->blockBottomView();
    restored->loadBrushDescription(entry);
    EXPECT_FLOAT_EQ(quantityOf(*restored), 0.75f);
    EXPECT_FLOAT_EQ(static_cast<float>(restored->quantitySlider()->doubleValue()), 0.75f);
    EXPECT_FALSE(restored->brushLayer()->enabled());
    EXPECT_EQ(restored->displayButton()->state(), 0);
    EXPECT_EQ(test::maskCells(*restored->brushLayer()), test::maskCells(*c->brushLayer()));
    // Guards the comparison above, which two empty masks would also pass. The mask is indexed by
    // row and then column, so the point (30, 20) is found at [20][30].
    EXPECT_GT(restored->brushLayer()->layerMask()[20][30], 0);
    // The round trip closes here: describing the restored brush gives back the same entry, so
    // nothing the entry holds is lost or altered by loading.
    EXPECT_EQ(restored->brushDescription(), entry);
}

TEST_F(BrushControllers, SelectionReachesTheLayer) {
    auto c = makeController<BrushContrastController>(undo);
    c->setSelected(true);
    EXPECT_TRUE(c->brushLayer()->selected());
    c->setSelected(false);
    EXPECT_FALSE(c->brushLayer()->selected());
}

TEST_F(BrushControllers, KindsAreMadeByTheirClassNames) {
    // The comparison includes the order of the names, so a new kind or a reordered list has to be
    // entered here too.
    EXPECT_EQ(BrushRetouchController::brushRetouchControllerList(),
              (std::vector<std::string>{"BrushSaturationController", "BrushContrastController", "BrushExposureController",
                                        "BrushExposureBlendingController"}));
    for (const std::string& name : BrushRetouchController::brushRetouchControllerList()) {
        auto c = BrushRetouchController::controllerForClassName(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->className(), name);
        EXPECT_NE(c->newBrushLayer(), nullptr);
    }
    // A name outside the list gives null, even that of the common base class, so a caller that
    // takes the name from a stored entry has to check the result.
    EXPECT_EQ(BrushRetouchController::controllerForClassName("BrushRetouchController"), nullptr);
    EXPECT_EQ(BrushRetouchController::controllerForClassName("../../etc"), nullptr);
}

TEST_F(BrushControllers, AControllerThatIsGoneLeavesNoUndoStepBehind) {
    auto c = makeController<BrushExposureController>(undo);
    auto panel = c->blockContentView();
    moveSlider(*c->quantitySlider(), 0.5);
    nextEvent();
    ASSERT_TRUE(undo->canUndo());
    // The test held the one strong reference it knows of. Neither the undo step nor the panel may
    // keep the controller alive, or the undo below would still reach it and register a redo.
    c.reset();
    undo->undo();   // nothing left to call
    EXPECT_FALSE(undo->canRedo());
    // Its panel, still held elsewhere, no longer reaches it.
    auto* slider = dynamic_cast<Slider*>(panel->subviews().back());
    // The slider is found as the panel's last subview, since the controller can no longer be asked
    // for it. A control added after it in the panel would make this cast fail.
    ASSERT_NE(slider, nullptr);
    // With the controller gone the action finds no target, and sendAction() reports that by
    // returning false.
    EXPECT_FALSE(slider->sendAction());
}

} // namespace
} // namespace tonkara
