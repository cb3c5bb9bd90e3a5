// The document reset over a merged image shown in the real window: every effect of the reset seen
// from outside (menus, views, controls, caches), and what it leaves alone (the project, the unsaved
// flag, the folders, the undo history). Then the start-up steps that change what the window shows:
// the top tool bar closed, a picture change redrawing the main view, the double-click defaults.
#include "MergedImageSupport.h"

#include "app/classes/brushes/ui/BrushExposureController.h"
#include "app/classes/brushes/ui/WorkflowController.h"
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowContainerView.h"
#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageSlicerCacheLoader.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"

#include <QCoreApplication>

using namespace tonkara;
using mergedtest::MergedImageTest;
using platform::Value;

namespace {

class Reset : public MergedImageTest {
protected:
    // As the program starts, over the fixture's merged image and tone controls.
    void launch() {
        controller->setTerminateHandler([] {});
        controller->setExitHandler([](int) {});
        ASSERT_TRUE(controller->awakeFromNib());
        controller->applicationDidFinishLaunching();
    }
    std::shared_ptr<platform::ui::MenuItem> item(const char* outlet) { return interface->menuItem(outlet); }
    AppControllerTestProbe probe() { return AppControllerTestProbe(*controller); }
};

// Each effect of the reset, after a document that touched all of them.
TEST_F(Reset, EmptiesTheDocumentAndEveryViewThatShowedIt) {
    launch();
    // The merged image as the merge run leaves it: listed photographs, picture shown one to one,
    // sliders moved, a title, a crop box, the export items, an undo step, cached tiles.
    StackView* list = interface->stackView;
    list->setProjectPath(folder + "/bracketed");
    ASSERT_EQ(list->stackObjectList().size(), 3u);
    controller->setStackObjectListSource([list] { return list->stackObjectList(); });
    controller->reloadBracketedImageExportMenuItems();
    ASSERT_EQ(item("stackListExportMenuItem")->submenu()->numberOfItems(), 3);
    interface->mainView->setImageSlicerProjection(merged);
    interface->mainView->setSelectedDisplay(1);
    controller->setBoundingBox(platform::makeRect(4, 4, 100, 100));
    controller->setCompensateExposure(true);
    interface->bottomToolbar->setTitle("IMG_100 - IMG_102");
    interface->brushEditionBox->setHidden(false);
    for (auto& s : sliders) s->setDoubleValue(s->maxValue());
    controller->setProjectPath(folder + "/bracketed");
    probe().setProjectNeedsToBeSaved(true);
    probe().setLastImportDirectory(folder + "/photos");
    controller->magicWandForLumMinMax();
    platform::RunLoop::runOnce();
    ASSERT_TRUE(controller->undoManager()->canUndo());
    ASSERT_FALSE(histogramView->pixelArray().empty());

    Compress::enableCacheWithSize(0, folder);
    const platform::Bytes plane(4096, 7);
    ASSERT_TRUE(Compress::writeCompressedFile(plane, folder + "/plane.gz", true));
    ASSERT_TRUE(Compress::planeWithContentsOfCompressedFile(folder + "/plane.gz", plane.size()));
    ASSERT_GT(Compress::cachedFileCount(), 0u);
    WorkflowController* brushes = controller->workflowController();
    ASSERT_TRUE(brushes);
    EXPECT_EQ(brushes->undoManager(), controller->undoManager());
    auto brush = std::make_shared<BrushExposureController>();
    brush->setUndoManager(controller->undoManager());
    brush->setBrushLayer(brush->newBrushLayer());
    brushes->setAnimated(false);
    brushes->addBlockForBrushController(brush, false);
    brushes->setProjectPath(folder + "/bracketed");
    ASSERT_EQ(brushes->brushesCount(), 1u);
    ImageSlicerCacheLoader* loader = probe().cacheLoader();
    ASSERT_TRUE(loader);
    loader->restart();
    loader->addImageSlicer(merged);
    controller->setEnableMenus(false);

    controller->resetApplication();

    // caches and the busy flag
    EXPECT_EQ(Compress::cachedFileCount(), 0u);
    EXPECT_TRUE(loader->queuedImageSlicers().empty());
    EXPECT_TRUE(loader->isPaused());
    EXPECT_TRUE(controller->enableMenus());
    // what the opening and the runs left
    EXPECT_TRUE(probe().brushesPath().empty());
    EXPECT_TRUE(controller->defaultExifThumbnailPath().empty());
    // the list and the export items
    EXPECT_TRUE(list->stackObjectList().empty());
    EXPECT_EQ(item("stackListExportMenuItem")->submenu()->numberOfItems(), 0);
    EXPECT_FALSE(item("exportStackMenuItem")->isEnabled()) << "no merged picture to export";
    // crop box, exposure compensation, merged picture
    EXPECT_EQ(controller->boundingBox().size.width, 0);
    EXPECT_FALSE(controller->compensateExposure());
    EXPECT_FALSE(controller->stackSlicer());
    // main view and histogram
    EXPECT_FALSE(interface->mainView->imageSlicerProjection());
    EXPECT_EQ(interface->mainView->selectedDisplay(), 0u);
    EXPECT_TRUE(histogramView->pixelArray().empty());
    // sliders: exposure 1, contrast 0, saturation 1, the four light tones 0
    EXPECT_EQ(controls.exposureSlider->doubleValue(), 1);
    EXPECT_EQ(controls.contrastSlider->doubleValue(), 0);
    EXPECT_EQ(controls.saturationSlider->doubleValue(), 1);
    for (auto* s : {controls.hlSlider, controls.mlSlider, controls.slSlider, controls.blSlider})
        EXPECT_EQ(s->doubleValue(), 0);
    // bars, boxes and the tone controls with nothing listed
    EXPECT_EQ(interface->bottomToolbar->title(), "");
    EXPECT_TRUE(interface->upToolbarView->isHidden());
    EXPECT_TRUE(interface->brushEditionBox->isHidden());
    EXPECT_EQ(brushes->brushesCount(), 0u);
    EXPECT_TRUE(brushes->projectPath().empty());
    EXPECT_FALSE(controls.exposureSlider->isEnabled());
    EXPECT_TRUE(wand->isHidden());

    // left as they were
    EXPECT_EQ(controller->projectPath(), folder + "/bracketed");
    EXPECT_TRUE(controller->projectNeedsToBeSaved());
    EXPECT_EQ(probe().lastImportDirectory(), folder + "/photos");
    EXPECT_TRUE(controller->undoManager()->canUndo());
    Compress::enableCacheWithSize(0, "");
}

// The top tool bar starts closed and gives its band to the main view; the reset closes it again.
TEST_F(Reset, TopToolbarStartsClosedWithoutAnEmptyBand) {
    const platform::Rect bar = interface->upToolbarView->frame();
    const platform::Rect view = interface->mainView->frame();
    launch();
    EXPECT_TRUE(interface->upToolbarView->isHidden());
    EXPECT_EQ(interface->mainView->frame().size.height, view.size.height + bar.size.height);
    EXPECT_EQ(interface->mainView->frame().origin.y, view.origin.y);
    controller->resetApplication();
    EXPECT_EQ(interface->mainView->frame().size.height, view.size.height + bar.size.height) << "closed once only";
}

// "RefreshMainView" from anywhere and the colour panel's changes mark the main view for drawing: a
// tone change shows.
TEST_F(Reset, PictureChangesRedrawTheMainView) {
    launch();
    interface->mainView->setImageSlicerProjection(merged);
    platform::RunLoop::runOnce();
    QCoreApplication::processEvents();
    int redraws = 0;
    struct Counter : ImageSlicerProjectionDisplayViewDelegate {
        int& n;
        explicit Counter(int& count) : n(count) {}
        void imageSlicerDidChanged(const std::shared_ptr<ImageSlicerProjection>&) override {}
        void imageSlicerProjectionNeedsDisplay() override { ++n; }
    } counter(redraws);
    interface->mainView->setImageSlicerProjectionDisplayViewDelegate(&counter);
    platform::NotificationCenter::defaultCenter().post("RefreshMainView", nullptr);
    EXPECT_EQ(redraws, 1);
    auto& colorPanel = platform::ui::ColorPanel::shared();
    platform::NotificationCenter::defaultCenter().post(platform::ui::ColorPanel::didUpdateNotification, &colorPanel);
    EXPECT_EQ(redraws, 2) << "the colour panel's changes show";
    controls.exposureSlider->setDoubleValue(2);
    controller->exposureChanged(controls.exposureSlider);
    EXPECT_GE(redraws, 3) << "a tone change redraws the picture";
    interface->mainView->setImageSlicerProjectionDisplayViewDelegate(nullptr);
}

// A double click on a tone slider puts back the value it had when launching finished.
TEST_F(Reset, SlidersTakeTheirStartValuesAsDoubleClickDefaults) {
    controls.contrastSlider->setDoubleValue(0.25);
    launch();
    EXPECT_EQ(controls.contrastSlider->defaultValue(), 0.25);
    EXPECT_EQ(controls.exposureSlider->defaultValue(), 1);
}

} // namespace
