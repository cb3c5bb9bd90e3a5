// The tone panel of the real window, driven as a user drives it: the sliders, the range handles and
// the automatic-levels button of the window's own interface, reached through synthetic pointer
// input after two photographs have been merged through the window's road.
#include "app/classes/application/AppController.h"
#include "ControllerTestSupport.h"
#include "PhotoTestSupport.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/application/base/TonkUndoManager.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <memory>

using namespace tonkara;
using platform::makePoint;

namespace {

class TonePanelWindow : public ::testing::Test {
protected:
    void SetUp() override {
        controllertest::useFreshDefaults("tonepanel");
        controllertest::newsAlreadySeen();
        interface = std::make_unique<MainInterface>("Tonkara-HDR");
        controller = controllertest::connectedController(*interface);
        ASSERT_TRUE(controllertest::launch(*controller, *interface));
    }
    void TearDown() override {
        controller.reset();
        interface.reset();
        photos.reset();
        platform::UserDefaults::standard().useFile({});
    }

    void merge() {
        photos = std::make_unique<phototest::Folder>();
        const std::vector<std::string> paths = {
            phototest::writePhoto(photos->file("dark.jpg"), 600, 520,
                                  phototest::exposureTags("1/1000", "8", "100", "2024:05:06 07:08:09"), 40),
            phototest::writePhoto(photos->file("bright.jpg"), 600, 520,
                                  phototest::exposureTags("1/60", "8", "100", "2024:05:06 07:08:10"), 200)};
        presenter.answerAlert(0);  // automatic alignment: no
        controller->applicationOpenFiles(paths);
        ASSERT_TRUE(controllertest::pumpUntil(
            [&] { return controller->stackSlicer() && controller->enableMenus() && !controller->runInProgress(); },
            std::chrono::seconds(120)));
        settle();
    }
    static void settle() { controllertest::pumpUntil([] { return false; }, std::chrono::milliseconds(50)); }

    // Mean grey of the main view's centre as it draws now.
    double pictureGray() {
        settle();
        platform::ui::RenderedView shot(*interface->mainView);
        const platform::Rect b = interface->mainView->bounds();
        double sum = 0;
        int n = 0;
        for (double x = b.size.width * 0.35; x < b.size.width * 0.65; x += 9)
            for (double y = b.size.height * 0.35; y < b.size.height * 0.65; y += 9, ++n) sum += shot.gray(makePoint(x, y));
        return sum / n;
    }

    // Drags a slider's knob from its value's place to the fraction `to` of its width.
    void dragSlider(DarkDoubleClickSlider& slider, double to) {
        const platform::Rect b = slider.bounds();
        const double from = (slider.doubleValue() - slider.minValue()) / (slider.maxValue() - slider.minValue());
        const double y = b.size.height / 2, inset = 6;
        auto at = [&](double f) { return makePoint(inset + f * (b.size.width - 2 * inset), y); };
        input.mouseDown(slider, at(from));
        input.mouseDragged(slider, at((from + to) / 2));
        input.mouseDragged(slider, at(to));
        input.mouseUp(slider, at(to));
        settle();
    }

    platform::ui::ScriptedPresenter presenter;
    platform::ui::EventSynthesizer input;
    std::unique_ptr<MainInterface> interface;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<phototest::Folder> photos;
};

} // namespace

// The panel lies at the foot of the brush column, over the bottom bar; with nothing listed its
// sliders are disabled and the automatic-levels button is hidden, and a drag changes nothing.
TEST_F(TonePanelWindow, ThePanelSitsUnderTheBrushListAndWaitsForPhotographs) {
    // The panel is the first page of its place; the alignment panel is the other.
    EXPECT_EQ(interface->adjustmentBackground->superview(), interface->adjustmentContainerView);
    EXPECT_EQ(interface->adjustmentBackground->frame(), interface->adjustmentContainerView->bounds());
    const platform::Rect panel = interface->adjustmentContainerView->frame();
    const platform::Rect brushes = interface->workflowScrollView->frame();
    const platform::Rect bottom = interface->bottomToolbar->frame();
    EXPECT_DOUBLE_EQ(panel.origin.x, brushes.origin.x);
    EXPECT_DOUBLE_EQ(panel.size.width, brushes.size.width);
    EXPECT_DOUBLE_EQ(panel.origin.y + panel.size.height, brushes.origin.y);
    EXPECT_DOUBLE_EQ(panel.origin.y, bottom.origin.y + bottom.size.height);
    for (DarkDoubleClickSlider* s : {interface->exposureSlider, interface->contrastSlider, interface->saturationSlider,
                                     interface->hlSlider, interface->mlSlider, interface->slSlider, interface->blSlider}) {
        ASSERT_TRUE(s);
        EXPECT_EQ(s->superview(), interface->adjustmentBackground);
        EXPECT_FALSE(s->isEnabled());
    }
    EXPECT_TRUE(interface->histogramMagicWandButton->isHidden());
    EXPECT_FALSE(interface->histogramView->startEndSlider()) << "no histogram yet";
    dragSlider(*interface->exposureSlider, 0.9);
    EXPECT_DOUBLE_EQ(interface->exposureSlider->doubleValue(), 1);
}

// After the merge: the histogram shows 256 bars with its handles, a drag of the exposure slider or
// its arrow keys darken the picture on screen, undoably, the range handles set the levels, and
// the automatic-levels button puts them back.
TEST_F(TonePanelWindow, TheControlsChangeTheMergedPictureOnScreen) {
    ASSERT_NO_FATAL_FAILURE(merge());
    auto merged = controller->stackSlicer();
    ASSERT_TRUE(interface->exposureSlider->isEnabled());
    EXPECT_FALSE(interface->histogramMagicWandButton->isHidden());
    EXPECT_EQ(interface->histogramView->pixelArray().size(), 256u);
    ASSERT_TRUE(interface->histogramView->startEndSlider());
    EXPECT_EQ(interface->histogramView->delegate(), controller.get());

    const double before = pictureGray();
    controller->undoManager()->removeAllActions();
    dragSlider(*interface->exposureSlider, 0.1);  // exposure about 0.4
    EXPECT_LT(merged->toneSettings().exposure, 0.6f);
    EXPECT_LT(pictureGray(), before - 10) << "the picture on screen follows the slider";
    EXPECT_TRUE(controller->projectNeedsToBeSaved());

    // Every drag step is one change; undoing them all returns slider and picture.
    while (controller->undoManager()->canUndo()) controller->undo();
    EXPECT_FLOAT_EQ(merged->toneSettings().exposure, 1.0f);
    EXPECT_DOUBLE_EQ(interface->exposureSlider->doubleValue(), 1);
    EXPECT_NEAR(pictureGray(), before, 1);

    // From the keyboard: a click on the knob gives the slider the keys, each arrow a twentieth of
    // its range, one undo step each.
    {
        DarkDoubleClickSlider& exposure = *interface->exposureSlider;
        const platform::Rect b = exposure.bounds();
        input.click(exposure, makePoint(6 + 0.25 * (b.size.width - 12), b.size.height / 2));
        settle();
        EXPECT_EQ(exposure.windowWidget()->focusWidget(), &exposure) << "the click gives it the keys";
        const double clicked = exposure.doubleValue();
        for (int i = 0; i < 3; ++i) QTest::keyClick(&exposure, Qt::Key_Left);
        settle();
        EXPECT_NEAR(exposure.doubleValue(), clicked - 0.6, 1e-9);
        EXPECT_NEAR(merged->toneSettings().exposure, clicked - 0.6, 1e-5);
        EXPECT_LT(pictureGray(), before - 10) << "the keys darken the picture on screen";
        QTest::keyClick(&exposure, Qt::Key_Home);
        EXPECT_DOUBLE_EQ(exposure.doubleValue(), 0);
        while (controller->undoManager()->canUndo()) controller->undo();
        EXPECT_FLOAT_EQ(merged->toneSettings().exposure, 1.0f);
    }

    // The range view's low knob dragged right: the black level rises in steps of 256.
    DarkDoubleSlider* range = interface->histogramView->startEndSlider();
    const std::uint16_t blackBefore = merged->toneSettings().min;
    const double F = range->frame().size.width - 10;
    const double knob = range->doubleLoValue() / 255 * F + 5;
    input.mouseDown(*range, makePoint(knob, 4));
    input.mouseDragged(*range, makePoint(knob + F * 0.2, 4));
    input.mouseUp(*range, makePoint(knob + F * 0.2, 4));
    settle();
    const std::uint16_t black = merged->toneSettings().min;
    EXPECT_GT(black, blackBefore);
    EXPECT_EQ(black % 256, 0);
    EXPECT_EQ(black / 256, interface->histogramView->lowValue());
    EXPECT_LT(pictureGray(), before) << "a higher black level darkens the picture";

    // The automatic levels come back with the button.
    input.click(*interface->histogramMagicWandButton, makePoint(10, 10));
    settle();
    EXPECT_EQ(merged->toneSettings().min, blackBefore);
    EXPECT_EQ(interface->histogramView->lowValue(), blackBefore / 256);
}
