// The photograph list of the window as the controller drives it, headless, with synthetic pointer
// events on the list's cells: a press on a photograph shows it and names it in the bottom bar, the
// release shows the merged picture again; the delete button's rules (three photographs at least,
// never while busy, nor while a brush paints the photograph back, the user's confirmation, the
// saved project's trash and its failure); the magnifier strip joined to the list; shown
// photographs are queued for pre-rendering and rendered once the loader runs, hidden ones get a
// fresh projection; the shutter labels of the bottom bar.
#include "MergedImageSupport.h"
#include "ControllerTestSupport.h"
#include "view/ViewTestSupport.h"

#include "app/classes/brushes/ui/BrushExposureBlendingController.h"
#include "app/classes/brushes/ui/WorkflowController.h"
#include "app/classes/imaging/ImageSlicerCacheLoader.h"
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowContainerView.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/view/StackThumbnailSubview.h"
#include "app/classes/view/StackView.h"
#include "app/classes/view/StackViewMagnifier.h"

#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/Localization.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tonkara;
using mergedtest::MergedImageTest;
using platform::Value;
namespace fs = std::filesystem;

namespace {

TEST(ShutterLabel, UsualStopsAreFractionsAndTheRestTenthsOfASecond) {
    const struct {
        float seconds;
        const char* label;
    } cases[] = {
        {1.0f / 320, "1/320s"}, {2.5f, "2.5s"},     {1.0f / 3, "0.3s"},       {0.4f, "0.4s"},
        {1.0f / 4, "1/4s"},     {1.0f / 13, "1/13s"}, {1.0f / 8000, "1/8000s"}, {1.0f, "1.0s"},
        {1.0f / 7, "0.1s"},     {30.0f, "30.0s"},   {0.001f, "1/1000s"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppController::fractionWithFloat(c.seconds), c.label) << c.seconds;
}

class PhotographList : public MergedImageTest {
protected:
    void SetUp() override {
        MergedImageTest::SetUp();
        if (HasFatalFailure()) return;
        launch();
        if (HasFatalFailure()) return;
        list = interface->stackView;
        controller->setStackObjectListSource([l = list] { return l->stackObjectList(); });
        interface->mainView->setImageSlicerProjection(merged);
    }
    // The window's list over the sliced photographs (all three, or without the third).
    void scan(bool withThird = true) {
        if (!withThird) fs::remove_all(folder + "/bracketed/03");
        list->setProjectPath(folder + "/bracketed");
    }
    StackThumbnailSubview* cellOf(const std::string& folderName) const {
        for (StackThumbnailSubview* cell : list->cells())
            if (fs::path(cell->stackObject()->directory()).filename() == folderName) return cell;
        return nullptr;
    }
    // A press and release on the cell's delete button.
    static void clickDelete(StackThumbnailSubview& cell) {
        const platform::Rect b = cell.deleteButtonFrame();
        const platform::Point p{platform::midX(b), platform::midY(b)};
        viewtest::press(cell, p);
        viewtest::release(cell, p);
    }
    std::string bottomTitle() const { return interface->bottomToolbar->title(); }

    StackView* list = nullptr;
};

TEST_F(PhotographList, APressShowsThePhotographAndTheReleaseTheMergedPictureAgain) {
    scan();
    ASSERT_EQ(list->cells().size(), 3u);
    StackThumbnailSubview* cell = list->cells()[0];
    const std::shared_ptr<StackObject> photo = cell->stackObject();
    photo->setFileName("IMG_100.jpg");
    photo->setExposure(1.0 / 320);
    photo->setAperture(5.6);
    photo->setIso(200);

    viewtest::press(*cell, {120, 60});
    EXPECT_EQ(interface->mainView->imageSlicerProjection(), photo->imageSlicer());
    EXPECT_EQ(bottomTitle(), "IMG_100.jpg 1/320s f/5.6 Iso 200");

    viewtest::release(*cell, {120, 60});
    EXPECT_EQ(interface->mainView->imageSlicerProjection(), merged);
    EXPECT_EQ(bottomTitle(), controller->mergedImageTitle(merged->imageSize()));
    EXPECT_NE(bottomTitle(), "");

    // Selecting the photograph already shown changes nothing, not even the title.
    interface->mainView->setImageSlicerProjection(list->stackObjectList()[1]->imageSlicer());
    interface->bottomToolbar->setTitle("unchanged");
    list->selectObjectAtIndex(1);
    EXPECT_EQ(bottomTitle(), "unchanged");
    // Clearing the selection shows the merged picture with its summary.
    list->selectObjectAtIndex(-1);
    EXPECT_EQ(interface->mainView->imageSlicerProjection(), merged);
    EXPECT_EQ(bottomTitle(), controller->mergedImageTitle(merged->imageSize()));
}

TEST_F(PhotographList, DeletionNeedsThreePhotographsAnIdleProjectAndTheUsersWord) {
    {
        SCOPED_TRACE("two photographs");
        scan(false);
        ASSERT_EQ(list->cells().size(), 2u);
        clickDelete(*list->cells()[0]);
        ASSERT_EQ(presenter.alerts().size(), 1u);
        EXPECT_EQ(presenter.alerts()[0].title, localizedFormat("StackNeedsAtLeastTwoPictures", {std::string("HDR")}));
        EXPECT_EQ(list->stackObjectList().size(), 2u);
    }
    mergedtest::slice(folder + "/photos/IMG_102.jpg", folder + "/bracketed/03");
    scan();
    ASSERT_EQ(list->cells().size(), 3u);
    {
        SCOPED_TRACE("busy");
        controller->setEnableMenus(false);
        clickDelete(*list->cells()[0]);
        ASSERT_EQ(presenter.alerts().size(), 2u);
        EXPECT_EQ(presenter.alerts()[1].title, platform::localizedStringForKey("DeleteRefusedWhileBusy"));
        EXPECT_EQ(list->stackObjectList().size(), 3u);
        controller->setEnableMenus(true);
    }
    StackThumbnailSubview* cell = cellOf("02");
    ASSERT_NE(cell, nullptr);
    const std::shared_ptr<StackObject> victim = cell->stackObject();
    {
        SCOPED_TRACE("painted back by a brush");
        auto brush = std::make_shared<BrushExposureBlendingController>();
        brush->setUndoManager(controller->undoManager());
        brush->setBrushLayer(brush->newBrushLayer());
        brush->setStackObjectList(list->stackObjectList());
        brush->blockContentView();   // chooses the middle photograph
        ASSERT_NE(brush->imageSlicer(), nullptr);
        ASSERT_EQ(brush->imageSlicer()->slicesPath(), victim->imageSlicer()->slicesPath());
        controller->workflowController()->addBlockForBrushController(brush, false);
        clickDelete(*cell);
        ASSERT_EQ(presenter.alerts().size(), 3u);
        EXPECT_EQ(presenter.alerts()[2].title, platform::localizedStringForKey("ImageInUseWithABrush") + " \"" +
                                                   platform::localizedStringForKey("BrushExposureBlendingController") +
                                                   "\"");
        EXPECT_EQ(list->stackObjectList().size(), 3u);
        controller->workflowController()->removeAll();
    }
    {
        SCOPED_TRACE("cancelled");
        presenter.answerAlert(1);
        clickDelete(*cell);
        ASSERT_EQ(presenter.alerts().size(), 4u);
        EXPECT_EQ(presenter.alerts()[3].title, localizedFormat("DeleteImage", {victim->fileName()}));
        EXPECT_EQ(presenter.alerts()[3].buttons,
                  (std::vector<std::string>{platform::localizedStringForKey("Cancel"),
                                            platform::localizedStringForKey("Delete")}));
        EXPECT_EQ(list->stackObjectList().size(), 3u);
    }
    {
        SCOPED_TRACE("deleted from the untitled project");
        presenter.answerAlert(0);
        clickDelete(*cell);
        const auto remaining = list->stackObjectList();
        ASSERT_EQ(remaining.size(), 2u);
        EXPECT_EQ(std::count(remaining.begin(), remaining.end(), victim), 0);
        EXPECT_FALSE(fs::exists(victim->directory()));
        EXPECT_FALSE(controller->projectNeedsToBeSaved());
        // The merge of the rest follows as a document operation: busy until it ends.
        EXPECT_FALSE(controller->enableMenus());
        EXPECT_TRUE(AppControllerTestProbe(*controller).cacheLoader()->isPaused());
    }
}

TEST_F(PhotographList, ASavedProjectMovesTheFolderIntoItsTrashAndAFailedMoveKeepsThePhotograph) {
    // Beside the temporary folder, its name beginning with the temporary folder's: saved all the same.
    const std::string project = tmpDirectory() + "-saved";
    fs::remove_all(project);
    fs::create_directories(project);
    controller->setProjectPath(project);
    ASSERT_FALSE(controller->projectIsUntitled());
    scan();
    ASSERT_EQ(list->cells().size(), 3u);
    ImageSlicerCacheLoader* loader = AppControllerTestProbe(*controller).cacheLoader();

    // Something already in the trash under the folder's name: the move fails.
    fs::create_directories(project + "/trash/01");
    std::ofstream(project + "/trash/01/kept.txt") << "kept";
    StackThumbnailSubview* first = cellOf("01");
    ASSERT_NE(first, nullptr);
    presenter.answerAlert(0);
    clickDelete(*first);
    ASSERT_EQ(presenter.alerts().size(), 2u);
    EXPECT_EQ(presenter.alerts()[1].title, localizedFormat("TrashFailed", {first->stackObject()->fileName()}));
    EXPECT_EQ(list->stackObjectList().size(), 3u);
    EXPECT_TRUE(fs::exists(folder + "/bracketed/01/info.plist"));
    EXPECT_FALSE(controller->projectNeedsToBeSaved());
    EXPECT_FALSE(loader->isPaused());
    const auto queued = loader->queuedImageSlicers();
    EXPECT_EQ(std::count(queued.begin(), queued.end(), first->stackObject()->imageSlicer()), 1);

    StackThumbnailSubview* second = cellOf("02");
    ASSERT_NE(second, nullptr);
    presenter.answerAlert(0);
    clickDelete(*second);
    EXPECT_EQ(list->stackObjectList().size(), 2u);
    EXPECT_FALSE(fs::exists(folder + "/bracketed/02"));
    EXPECT_TRUE(fs::exists(project + "/trash/02/info.plist"));
    EXPECT_TRUE(controller->projectNeedsToBeSaved());
    EXPECT_TRUE(loader->isPaused());
    fs::remove_all(project);
}

TEST_F(PhotographList, TheMagnifierStripMirrorsTheListAndTheResetEmptiesBoth) {
    StackViewMagnifier* strip = interface->stackViewMagnifier;
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->stackViewDataManager(), list);
    EXPECT_EQ(strip->stackViewMagnifierDelegate(), controller.get());
    scan();
    strip->setProjectPath(folder + "/bracketed");
    ASSERT_EQ(strip->cells().size(), 3u);
    EXPECT_EQ(strip->cells()[1]->stackObject(), list->stackObjectList()[1]);
    // The strip's selection shows its photograph too.
    strip->selectObjectAtIndex(1);
    EXPECT_EQ(interface->mainView->imageSlicerProjection(), list->stackObjectList()[1]->imageSlicer());
    controller->resetApplication();
    EXPECT_TRUE(list->cells().empty());
    EXPECT_TRUE(strip->cells().empty());
}

TEST_F(PhotographList, ShownPhotographsArePreRenderedAndHiddenOnesGetAFreshProjection) {
    scan();
    ASSERT_EQ(list->cells().size(), 3u);
    ImageSlicerCacheLoader* loader = AppControllerTestProbe(*controller).cacheLoader();
    // Launching leaves the loader paused: the shown photographs wait in its queue.
    EXPECT_TRUE(loader->isPaused());
    EXPECT_EQ(loader->queuedImageSlicers().size(), 3u);
    EXPECT_EQ(loader->adjustedImageSize(), interface->mainView->adjustedImageRect().size);
    for (const auto& photo : list->stackObjectList())
        EXPECT_EQ(photo->imageSlicer()->objectForKey("Cached"), Value(false));

    loader->restart();
    ASSERT_TRUE(controllertest::pumpUntil([&] {
        for (const auto& photo : list->stackObjectList())
            if (photo->imageSlicer()->objectForKey("Cached") != Value(true)) return false;
        return !loader->loaderIsRunning();
    }));

    // A hidden cell's photograph leaves the loader and gets a projection of its folder without
    // buffers, to be rendered again.
    StackThumbnailSubview* cell = list->cells()[2];
    const std::shared_ptr<ImageSlicerProjection> before = cell->stackObject()->imageSlicer();
    const Value alignment = before->alignmentDictio();
    cell->setHidden(true);
    const std::shared_ptr<ImageSlicerProjection> after = cell->stackObject()->imageSlicer();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->slicesPath(), before->slicesPath());
    EXPECT_EQ(after->objectForKey("Cached"), Value(false));
    EXPECT_EQ(after->alignmentDictio(), alignment);
    // Shown again, it is queued once more.
    cell->setHidden(false);
    const auto queued = loader->queuedImageSlicers();
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.back(), std::static_pointer_cast<ImageSlicer>(after));
}

} // namespace
