// Brushes in the real window: the controller launched as the program launches it, over a merged
// picture shown in the main view. Brushes are added from the menu and the brush pop-up, strokes are
// painted with synthetic pointer and tablet events delivered to the main view, and the masks, the
// rendered picture on screen and undo and redo are checked.
#include "app/classes/application/AppController.h"
#include "app/classes/application/AppControllerTestProbe.h"
#include "ControllerTestSupport.h"
#include "app/classes/application/BrushTools.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/brushes/ui/WorkflowController.h"
#include "app/classes/brushes/ui/BrushQuantityController.h"
#include "app/classes/brushes/ui/BrushRetouchController.h"
#include "app/classes/view/DarkDoubleClickSlider.h"
#include "app/classes/brushes/ui/ImageCheckBox.h"
#include "app/classes/view/DarkBrushSlider.h"
#include "app/classes/view/DarkStencilEraserButton.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/view/UpDownButton.h"
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowContainerView.h"

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ImageDestination.h"
#include "platform/ui/Button.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

using namespace tonkara;
using platform::Point;
using platform::Rect;
using platform::ui::EventSynthesizer;
using platform::ui::RenderedView;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 600, kHeight = 400;

// A merged picture of one grey level, cut into its tile folder and opened as the merge run opens it.
std::shared_ptr<ImageSlicerProjectionBrushLayer> greyMergedPicture(const std::string& folder, int level) {
    fs::create_directories(folder);
    auto rep = platform::BitmapImageRep::make(kWidth, kHeight, 3, 8);
    std::fill(rep->bitmapData(), rep->bitmapData() + rep->bytesPerPlane(), static_cast<std::uint8_t>(level));
    platform::ImageDestinationOptions o;
    o.type = platform::ImageFileType::Tiff;
    std::string error;
    EXPECT_TRUE(platform::writeImage(*rep, folder + "/merged.tif", o, &error)) << error;
    auto slicer = ImageSlicerProjection::make();
    slicer->setSliceSize({256, 256});
    slicer->setImagePath(folder + "/merged.tif");
    slicer->setSlicesPath(folder + "/stack");
    EXPECT_TRUE(slicer->sliceImage());
    auto merged = ImageSlicerProjectionBrushLayer::imageSlicerAtPath(folder + "/stack");
    merged->setAutoreleaseCache(false);
    merged->setFullBufferCache(true);
    return merged;
}

class BrushWindow : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        controllertest::useFreshDefaults("brushes");
        controllertest::newsAlreadySeen();
        folder = std::string(std::getenv("TONKARA_APPTEST_ROOT")) + "/brush-window-" + std::to_string(++n);
        fs::remove_all(folder);
        interface = std::make_unique<MainInterface>("Tonkara-HDR");
        controller = controllertest::connectedController(*interface);
        ASSERT_TRUE(controllertest::launch(*controller, *interface));
        controller->closeWelcomeView();
        view = interface->mainView;
        list = controller->workflowController();
        ASSERT_TRUE(list);
    }
    void TearDown() override {
        controller.reset();
        interface.reset();
        merged.reset();
        fs::remove_all(folder);
        platform::UserDefaults::standard().useFile({});
    }

    // The merged picture shown as the merge run shows it.
    void showMergedPicture(int level = 90) {
        merged = greyMergedPicture(folder, level);
        controller->setStackSlicer(merged);
        view->setImageSlicerProjection(merged);
        controller->validateMenus();
    }
    void fire(const char* outlet) {
        auto item = interface->menuItem(outlet);
        ASSERT_TRUE(item);
        controller->validateMenus();
        ASSERT_TRUE(item->isEnabled()) << outlet;
        item->action()(item.get());
    }
    std::shared_ptr<BrushLayer> layerOf(std::size_t i) const { return list->brushesControllers().at(i)->brushLayer(); }
    BrushTools& tools() { return AppControllerTestProbe(*controller).brushTools(); }
    void setPen(double diameter, double softness, double strength) {
        tools().diameterStencilSlider->setDoubleValue(diameter);
        tools().softeningStencilSlider->setDoubleValue(softness);
        tools().opacityStencilSlider->setDoubleValue(strength);
        controller->stencilPropertyChanged();
    }
    // A picture pixel as a point of the main view (fit display).
    Point viewPoint(double x, double y) const {
        const Rect r = view->adjustedImageRect();
        const double g = r.size.width / kWidth;
        return {r.origin.x + x * g, r.origin.y + y * g};
    }
    std::uint16_t maskAt(const BrushLayer& layer, int x, int y) const { return layer.layerMask()[y][x]; }
    // A horizontal stroke across the picture's middle row with the pointer (pressure 1) or a tablet pen.
    void strokeAcross(double fromX, double toX, double pressure = 1, unsigned tabletKind = 0) {
        const double y = kHeight / 2.0;
        auto at = [&](double x) { return viewPoint(x, y); };
        if (tabletKind) events.tabletDown(*view, at(fromX), pressure, tabletKind);
        else events.mouseDown(*view, at(fromX));
        for (double x = fromX; x <= toX; x += 10) {
            if (tabletKind) events.tabletDragged(*view, at(x), pressure, tabletKind);
            else events.mouseDragged(*view, at(x));
        }
        if (tabletKind) events.tabletUp(*view, at(toX), tabletKind);
        else events.mouseUp(*view, at(toX));
    }
    double screenGrey(double x, double y) { return RenderedView(*view).gray(viewPoint(x, y)); }
    // One turn of the main loop: the undo steps registered so far make one group, as after an event.
    static void settle() { controllertest::pumpUntil([] { return false; }, std::chrono::milliseconds(20)); }

    platform::ui::ScriptedPresenter presenter;
    EventSynthesizer events;
    std::string folder;
    std::unique_ptr<MainInterface> interface;
    std::unique_ptr<AppController> controller;
    std::shared_ptr<ImageSlicerProjectionBrushLayer> merged;
    ImageSlicerProjectionDisplayView* view = nullptr;
    WorkflowController* list = nullptr;
};

const char* const kAddItems[] = {"addBrushExposureBlendingMenuItem", "addBrushExposureMenuItem", "addBrushContrastMenuItem",
                                 "addBrushSaturationMenuItem"};

} // namespace

// Without a merged picture there is nothing to add a brush to; with one the Brushes menu lists the
// four kinds, blending first, and adding an exposure brush selects its block, opens the tool bar
// over the main view and is one undo step; undo takes block, layer and tool bar away, redo brings
// them back.
TEST_F(BrushWindow, AddingFromTheMenuIsUndoable) {
    controller->validateMenus();
    for (const char* outlet : kAddItems) EXPECT_FALSE(interface->menuItem(outlet)->isEnabled()) << outlet;
    controller->addBrushExposureController();
    EXPECT_EQ(list->brushesCount(), 0u) << "no layer of size zero";
    EXPECT_FALSE(interface->brushActionButton->isEnabled());

    showMergedPicture();
    AppControllerTestProbe(*controller).reapplyBrushes();
    EXPECT_TRUE(interface->brushActionButton->isEnabled());
    const auto& items = interface->menuItem("addBrushExposureMenuItem")->menu()->items();
    EXPECT_EQ(items.at(0)->title(), "Add Exposure Blending Brush");
    EXPECT_EQ(items.at(1)->title(), "Add Exposure Brush");
    const Rect viewBefore = view->frame();
    EXPECT_FALSE(controller->upToolbarIsOpen());
    EXPECT_TRUE(interface->brushEditionBox->isHidden());
    EXPECT_TRUE(tools().quickLookBrushButton->isHidden());

    fire("addBrushExposureMenuItem");
    ASSERT_EQ(list->brushesCount(), 1u);
    const auto brush = list->brushesControllers()[0];
    EXPECT_EQ(brush->className(), "BrushExposureController");
    EXPECT_EQ(list->selectedBrushController(), brush);
    EXPECT_EQ(merged->brushLayers(), std::vector<std::shared_ptr<BrushLayer>>{brush->brushLayer()});
    EXPECT_EQ(brush->brushLayer()->layerSize(), merged->imageSize());
    EXPECT_TRUE(brush->brushLayer()->selected());
    EXPECT_TRUE(controller->upToolbarIsOpen());
    EXPECT_FALSE(interface->upToolbarView->isHidden());
    EXPECT_EQ(view->frame().size.height, viewBefore.size.height - interface->upToolbarView->frame().size.height);
    EXPECT_FALSE(interface->brushEditionBox->isHidden());
    EXPECT_FALSE(tools().quickLookBrushButton->isHidden());
    EXPECT_TRUE(controller->projectNeedsToBeSaved());
    EXPECT_EQ(controller->undoManager()->undoActionName(), "Add Exposure Brush");

    controller->undo();
    EXPECT_EQ(list->brushesCount(), 0u);
    EXPECT_TRUE(merged->brushLayers().empty());
    EXPECT_FALSE(controller->upToolbarIsOpen());
    EXPECT_EQ(view->frame(), viewBefore);
    EXPECT_TRUE(interface->brushEditionBox->isHidden());
    EXPECT_TRUE(tools().quickLookBrushButton->isHidden());

    controller->redo();
    ASSERT_EQ(list->brushesCount(), 1u);
    EXPECT_EQ(list->brushesControllers()[0], brush);
    EXPECT_EQ(merged->brushLayers(), std::vector<std::shared_ptr<BrushLayer>>{brush->brushLayer()});
    EXPECT_TRUE(controller->upToolbarIsOpen());
    EXPECT_FALSE(interface->brushEditionBox->isHidden());
    EXPECT_EQ(controller->undoManager()->undoActionName(), "Add Exposure Brush");
}

// The brush action button opens the pop-up over the main view: from top to bottom under its label
// the blending, exposure, contrast and saturation kinds. A press on one adds that brush and closes
// the pop-up; the button itself closes it too.
TEST_F(BrushWindow, BrushPopUpListsTheKindsAndAdds) {
    showMergedPicture();
    AppControllerTestProbe(*controller).reapplyBrushes();
    interface->brushActionButton->performClick();
    auto* popover = dynamic_cast<BrushMenuPopover*>(tools().brushActionWindow.data());
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->superview(), interface->window()->contentView());
    // Above the button, its arrow's tip 10 points over the button's centre.
    const Rect button = interface->window()->contentView()->convertRectFromView(interface->brushActionButton->frame(),
                                                                                interface->bottomToolbar);
    EXPECT_NEAR(popover->frame().origin.y, button.origin.y + button.size.height / 2 + 10, 0.01);
    std::vector<std::pair<double, std::string>> buttons;
    for (platform::ui::View* v : popover->content()->subviews())
        if (auto* b = dynamic_cast<platform::ui::Button*>(v)) buttons.push_back({-b->frame().origin.y, b->title()});
    std::sort(buttons.begin(), buttons.end());
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0].second, "Exposure Blending");
    EXPECT_EQ(buttons[1].second, "Exposure");
    EXPECT_EQ(buttons[2].second, "Contrast");
    EXPECT_EQ(buttons[3].second, "Saturation");

    interface->brushActionButton->performClick();
    EXPECT_FALSE(tools().brushActionWindow);
    interface->brushActionButton->performClick();
    ASSERT_TRUE(tools().brushActionWindow);
    platform::ui::Button* contrast = nullptr;
    for (platform::ui::View* v : dynamic_cast<BrushMenuPopover*>(tools().brushActionWindow.data())->content()->subviews())
        if (auto* b = dynamic_cast<platform::ui::Button*>(v); b && b->title() == "Contrast") contrast = b;
    ASSERT_TRUE(contrast);
    contrast->performClick();
    controllertest::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(tools().brushActionWindow);
    ASSERT_EQ(list->brushesCount(), 1u);
    EXPECT_EQ(list->brushesControllers()[0]->className(), "BrushContrastController");
    EXPECT_EQ(interface->brushActionButton->state(), 0);
}

// A stroke across the middle with the pointer paints the selected brush's mask under the pen and
// nowhere else, and the picture on screen brightens there; undo gives the mask and the picture
// back, redo paints them again.
TEST_F(BrushWindow, PointerStrokePaintsMaskAndPictureWithUndo) {
    showMergedPicture();
    fire("addBrushExposureMenuItem");
    setPen(41, 0, 1);
    const auto layer = layerOf(0);
    const double before = screenGrey(300, 200), aside = screenGrey(300, 60);
    controller->undoManager()->removeAllActions();

    strokeAcross(150, 450);
    EXPECT_EQ(maskAt(*layer, 300, 200), 65535);
    EXPECT_EQ(maskAt(*layer, 150, 200), 65535) << "the press paints";
    EXPECT_EQ(maskAt(*layer, 300, 60), 0);
    EXPECT_EQ(maskAt(*layer, 100, 200), 0);
    EXPECT_GT(screenGrey(300, 200), before + 20);
    EXPECT_NEAR(screenGrey(300, 60), aside, 1);
    ASSERT_EQ(layer->shapeDescription().size(), 1u);
    EXPECT_FALSE(layer->isStroking());
    EXPECT_EQ(controller->undoManager()->undoActionName(), "Brush Stroke");

    controller->undo();
    EXPECT_EQ(maskAt(*layer, 300, 200), 0);
    EXPECT_TRUE(layer->shapeDescription().empty());
    EXPECT_NEAR(screenGrey(300, 200), before, 1);
    ASSERT_TRUE(controller->undoManager()->canRedo());
    controller->redo();
    EXPECT_EQ(maskAt(*layer, 300, 200), 65535);
    EXPECT_GT(screenGrey(300, 200), before + 20);
}

// A tablet pen paints with its pressure; with the automatic switch on, turning the pen to its
// eraser end selects erase, and the same stroke takes the paint away again. With the switch off the
// pen's ends change nothing.
TEST_F(BrushWindow, TabletPressureAndEraserEnd) {
    showMergedPicture();
    fire("addBrushExposureMenuItem");
    setPen(41, 0, 1);
    const auto layer = layerOf(0);

    strokeAcross(150, 450, 0.5, platform::ui::PointingDevicePen);
    EXPECT_NEAR(maskAt(*layer, 300, 200), 65535 * 0.5, 2) << "half pressure, half the weight";
    const double painted = screenGrey(300, 200);

    view->setFocus();
    events.tabletProximity(true, platform::ui::PointingDeviceEraser);
    EXPECT_TRUE(interface->stencilSelection->selection()) << "the eraser end selects erase";
    strokeAcross(150, 450, 1, platform::ui::PointingDeviceEraser);
    ASSERT_EQ(layer->shapeDescription().size(), 2u);
    EXPECT_LT(layer->shapeDescription()[1].strength, 0);
    EXPECT_EQ(maskAt(*layer, 300, 200), 0);
    EXPECT_LT(screenGrey(300, 200), painted - 10);
    events.tabletProximity(true, platform::ui::PointingDevicePen);
    EXPECT_FALSE(interface->stencilSelection->selection());

    fire("pencilAutoSwitchMenuItem");
    EXPECT_EQ(interface->menuItem("pencilAutoSwitchMenuItem")->state(), 0);
    EXPECT_FALSE(platform::userDefaultsValueForKey("autoSwitchPencil").toBool(true));
    controller->pointingDeviceChanged(platform::ui::PointingDeviceEraser);
    EXPECT_FALSE(interface->stencilSelection->selection()) << "switch off: the end changes nothing";
}

// The pen the stroke opens with, from the three sliders and the paint or erase switch.
TEST_F(BrushWindow, PenFromTheSliders) {
    showMergedPicture();
    fire("addBrushExposureMenuItem");
    struct Case {
        double diameter, softness, strength;
        bool erase;
        std::uint64_t outer, inner;
        float opened;
    };
    const Case cases[] = {
        {300, 0.3, 1, false, 301, 210, 1},
        {10, 0, 1, false, 11, 11, 1},
        {300, 0.3, 1, true, 301, 210, -1},
        {51, 0.75, 0.5, false, 51, 12, 0.5f},
    };
    const auto layer = layerOf(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diameter);
        setPen(c.diameter, c.softness, c.strength);
        interface->stencilSelection->setSelection(c.erase);
        controller->pointingDeviceDownAtLocation(viewPoint(300, 200), 1);
        controller->pointingDeviceUpAtLocation(viewPoint(300, 200), 1);
        ASSERT_FALSE(layer->shapeDescription().empty());
        const BrushShape s = layer->shapeDescription().back();
        EXPECT_EQ(s.outerSize, c.outer);
        EXPECT_EQ(s.innerSize, c.inner);
        EXPECT_FLOAT_EQ(s.strength, c.opened);
    }
}

// Where a press lands in the picture: fitted, through the fitted rectangle's scale; one to one,
// at the picture pixel the view reports. A picture fitted to nothing takes no point at all.
TEST_F(BrushWindow, PressPositionInThePicture) {
    showMergedPicture();
    fire("addBrushExposureMenuItem");
    const auto layer = layerOf(0);
    const Rect r = view->adjustedImageRect();
    const double g = kWidth / r.size.width;
    controller->pointingDeviceDownAtLocation({r.origin.x + 10, r.origin.y + 20}, 1);
    controller->pointingDeviceUpAtLocation({r.origin.x + 10, r.origin.y + 20}, 1);
    ASSERT_EQ(layer->shapeDescription().size(), 1u);
    const Point p = layer->shapeDescription()[0].points.at(0).location;
    EXPECT_NEAR(p.x, 10 * g, 1e-9);
    EXPECT_NEAR(p.y, 20 * g, 1e-9);

    view->setFrameSize({12, 12});
    ASSERT_LE(view->adjustedImageRect().size.width, 0);
    controller->pointingDeviceDownAtLocation({5, 5}, 1);
    controller->pointingDeviceUpAtLocation({5, 5}, 1);
    for (const BrushShape& s : layer->shapeDescription())
        for (const BrushPoint& q : s.points) EXPECT_TRUE(std::isfinite(q.location.x) && std::isfinite(q.location.y));
    EXPECT_EQ(layer->shapeDescription().size(), 1u) << "no point, no stroke";
    controller->stencilPropertyChanged();
    EXPECT_FALSE(view->brushOutline()) << "no pen drawn over nothing";
}

// A stroke paints only on the merged picture: not while the main view shows a photograph in its
// place, and not while the anchor points of manual alignment are edited (that press still marks
// the project as changed).
TEST_F(BrushWindow, StrokesPaintOnlyOnTheMergedPicture) {
    showMergedPicture();
    fire("addBrushExposureMenuItem");
    const auto layer = layerOf(0);
    controller->undoManager()->removeAllActions();
    auto photograph = greyMergedPicture(folder + "/photo", 40);
    view->setImageSlicerProjection(photograph);
    strokeAcross(150, 450);
    EXPECT_TRUE(layer->shapeDescription().empty());
    EXPECT_EQ(maskAt(*layer, 300, 200), 0);
    EXPECT_FALSE(controller->undoManager()->canUndo());

    view->setImageSlicerProjection(merged);
    view->setEnableAnchorPoints(true);
    AppControllerTestProbe(*controller).setProjectNeedsToBeSaved(false);
    controller->pointingDeviceDownAtLocation(viewPoint(300, 200), 1);
    controller->pointingDeviceUpAtLocation(viewPoint(300, 200), 1);
    EXPECT_TRUE(layer->shapeDescription().empty());
    EXPECT_TRUE(controller->projectNeedsToBeSaved());
    view->setEnableAnchorPoints(false);

    // Without a selected brush nothing is painted either.
    controller->closeBrushMenu();
    EXPECT_FALSE(list->selectedBrushController());
    EXPECT_FALSE(controller->upToolbarIsOpen());
    strokeAcross(150, 450);
    EXPECT_TRUE(layer->shapeDescription().empty());
}

// Closing the middle brush of three (confirmed) takes its layer out and is one undo step; undo puts
// block and layer back between the other two, selected, and the picture looks as before; redo
// removes it again. Removing the last brush hides the box and the preview button.
TEST_F(BrushWindow, RemovingTheMiddleBrushIsUndoable) {
    showMergedPicture();
    for (const char* kind : {"addBrushExposureMenuItem", "addBrushSaturationMenuItem", "addBrushContrastMenuItem"}) {
        fire(kind);
        settle();
        setPen(81, 0, 1);
        strokeAcross(200, 400);
        settle();
    }
    ASSERT_EQ(list->brushesCount(), 3u);
    const auto a = list->brushesControllers()[0], b = list->brushesControllers()[1], c = list->brushesControllers()[2];
    const std::vector<std::shared_ptr<BrushLayer>> all{a->brushLayer(), b->brushLayer(), c->brushLayer()};
    EXPECT_EQ(merged->brushLayers(), all);
    const double picture = screenGrey(300, 200);

    auto blockOf = [&](const std::shared_ptr<BrushRetouchController>& brush) -> workflow::WorkflowBlockView* {
        for (workflow::WorkflowBlockView* block : list->workflowBlockView()->blocks())
            if (block->controller() == brush.get()) return block;
        return nullptr;
    };
    presenter.answerAlert(1);   // Delete
    blockOf(b)->closeButton()->performClick();
    settle();
    EXPECT_EQ(list->brushesCount(), 2u);
    EXPECT_EQ(merged->brushLayers(), (std::vector<std::shared_ptr<BrushLayer>>{a->brushLayer(), c->brushLayer()}));
    EXPECT_FALSE(controller->upToolbarIsOpen());
    EXPECT_EQ(controller->undoManager()->undoActionName(), "Remove Saturation Brush");

    controller->undo();
    settle();
    EXPECT_EQ(list->brushesControllers(), (WorkflowController::BrushControllerList{a, b, c}));
    EXPECT_EQ(merged->brushLayers(), all);
    EXPECT_EQ(list->selectedBrushController(), b);
    EXPECT_TRUE(b->brushLayer()->selected()) << "the block brought back tells its layer";
    EXPECT_FALSE(a->brushLayer()->selected());
    EXPECT_TRUE(controller->upToolbarIsOpen());
    EXPECT_NEAR(screenGrey(300, 200), picture, 1);

    controller->redo();
    settle();
    EXPECT_EQ(merged->brushLayers(), (std::vector<std::shared_ptr<BrushLayer>>{a->brushLayer(), c->brushLayer()}));

    presenter.answerAlert(1);
    blockOf(a)->closeButton()->performClick();
    presenter.answerAlert(1);
    blockOf(c)->closeButton()->performClick();
    EXPECT_EQ(list->brushesCount(), 0u);
    EXPECT_TRUE(interface->brushEditionBox->isHidden());
    EXPECT_TRUE(tools().quickLookBrushButton->isHidden());
}

// The mask check box shows the selected brush's painted part in red, the menu item inverts it at
// once (and is stored); holding the preview button shows the picture without its brushes.
TEST_F(BrushWindow, MaskDisplayAndPreview) {
    EXPECT_EQ(tools().displayMaskBrushButton->state(), 0) << "off without a merged picture";
    showMergedPicture();
    fire("addBrushExposureMenuItem");
    setPen(41, 0, 1);
    strokeAcross(150, 450);
    const double painted = screenGrey(300, 200), plain = screenGrey(300, 60);

    tools().displayMaskBrushButton->performClick();
    EXPECT_TRUE(merged->redLayer());
    auto red = [&](double x, double y) {
        const QColor c = RenderedView(*view).pixel(viewPoint(x, y));
        return c.red() - (c.green() + c.blue()) / 2;
    };
    EXPECT_GT(red(300, 200), 30) << "the painted part tinted";
    EXPECT_LT(red(300, 60), 5);
    fire("invertedMasksLayerDisplayMenuItem");
    EXPECT_TRUE(merged->invertedRedLayer());
    EXPECT_TRUE(platform::userDefaultsValueForKey("InvertedLayerMasksDisplay").toBool());
    EXPECT_GT(red(300, 60), 30) << "the unpainted part tinted instead";
    EXPECT_LT(red(300, 200), 5);
    tools().displayMaskBrushButton->performClick();
    EXPECT_FALSE(merged->redLayer());

    UpDownButton* preview = tools().quickLookBrushButton;
    ASSERT_TRUE(preview);
    events.mouseDown(*preview, {10, 10});
    EXPECT_FALSE(merged->applyBrushLayers());
    EXPECT_NEAR(screenGrey(300, 200), plain, 1);
    events.mouseUp(*preview, {10, 10});
    EXPECT_TRUE(merged->applyBrushLayers());
    EXPECT_NEAR(screenGrey(300, 200), painted, 1);
}

// The brush cursor: a 300-pixel pen's full-size picture is 302 x 302; fitted, the main view and
// the two pen sliders get the scaled picture with its hot spot at the pen's centre; one to one,
// the picture is too large for a cursor and the view draws the pen's circles itself. Without a
// selected brush there is no brush cursor.
TEST_F(BrushWindow, BrushCursor) {
    showMergedPicture();
    fire("addBrushExposureMenuItem");
    setPen(300, 0.3, 1);
    ASSERT_TRUE(tools().fullsizeImageBrush);
    EXPECT_EQ(tools().fullsizeImageBrush->size(), (platform::Size{302, 302}));
    setPen(100, 0.3, 1);
    const double s = view->adjustedImageRect().size.width / kWidth;
    ASSERT_TRUE(view->brushCursor());
    EXPECT_FALSE(view->brushOutline());
    EXPECT_EQ(view->brushCursor()->image(), tools().adjustedsizeImageBrush);
    EXPECT_EQ(tools().adjustedsizeImageBrush->size().width, std::ceil(102 * s));
    EXPECT_EQ(view->brushCursor()->qcursor().hotSpot(), QPoint(int(50 * s), int(50 * s)));
    EXPECT_EQ(tools().diameterStencilSlider->brushCursor(), view->brushCursor());
    setPen(300, 0.3, 1);

    // A fitted view of a picture larger than the view shows it one to one.
    view->setFrameSize({300, 200});
    view->setSelectedDisplay(1);
    ASSERT_TRUE(view->isFullSizeDisplay());
    controller->stencilPropertyChanged();
    ASSERT_TRUE(view->brushOutline());
    EXPECT_EQ(*view->brushOutline(), 300);
    EXPECT_FALSE(view->brushCursor()->image());

    controller->closeBrushMenu();
    EXPECT_FALSE(tools().fullsizeImageBrush);
    EXPECT_FALSE(view->brushCursor());
    EXPECT_FALSE(view->brushOutline());
}

// A change made in a brush's panel selects that brush and opens the closed tool bar.
TEST_F(BrushWindow, PanelChangeSelectsItsBrush) {
    showMergedPicture();
    fire("addBrushExposureMenuItem");
    fire("addBrushContrastMenuItem");
    controller->closeBrushMenu();
    ASSERT_FALSE(controller->upToolbarIsOpen());
    const auto exposure = std::dynamic_pointer_cast<BrushQuantityController>(list->brushesControllers()[0]);
    ASSERT_TRUE(exposure && exposure->quantitySlider());
    exposure->quantitySlider()->setDoubleValue(1.2);
    exposure->quantitySliderChanged(exposure->quantitySlider());
    EXPECT_EQ(list->selectedBrushController(), exposure);
    EXPECT_TRUE(controller->upToolbarIsOpen());
}

// A new merged picture (after a photograph was deleted, say) takes the listed brushes' layers in
// block order, and strokes land on it.
TEST_F(BrushWindow, ANewMergedPictureTakesTheListedBrushes) {
    showMergedPicture();
    fire("addBrushExposureMenuItem");
    fire("addBrushSaturationMenuItem");
    const std::vector<std::shared_ptr<BrushLayer>> layers{layerOf(0), layerOf(1)};
    const auto old = merged;
    merged = greyMergedPicture(folder + "/again", 90);
    controller->setStackSlicer(merged);
    view->setImageSlicerProjection(merged);
    AppControllerTestProbe(*controller).reapplyBrushes();
    EXPECT_EQ(merged->brushLayers(), layers);
    EXPECT_EQ(layers[0]->mainLayer(), merged.get());
    setPen(41, 0, 1);
    strokeAcross(150, 450);
    EXPECT_EQ(maskAt(*layers[1], 300, 200), 65535);
}
