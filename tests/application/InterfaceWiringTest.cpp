// The program's own hook-up, headless: the window holds the main image view and the photograph
// list where its columns are, the controller takes both from the interface, and after start-up a
// document operation goes on to the run its stage names without anything set by hand.
#include "app/classes/application/AppController.h"
#include "app/classes/application/AppControllerTestProbe.h"
#include "ControllerTestSupport.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/MainInterface.h"
#include "PhotoTestSupport.h"
#include "app/classes/view/StackView.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace tonkara;
using platform::Value;
namespace fs = std::filesystem;

namespace {

class InterfaceWiring : public ::testing::Test {
protected:
    void SetUp() override {
        controllertest::useFreshDefaults("wiring");
        controllertest::newsAlreadySeen();
        interface = std::make_unique<MainInterface>("Tonkara-HDR");
        controller = controllertest::connectedController(*interface);
    }
    void TearDown() override {
        controller.reset();
        interface.reset();
        platform::UserDefaults::standard().useFile({});
    }
    static bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        return controllertest::pumpUntil(done, timeout);
    }

    platform::ui::ScriptedPresenter presenter;
    std::unique_ptr<MainInterface> interface;
    std::unique_ptr<AppController> controller;
};

} // namespace

TEST_F(InterfaceWiring, TheViewsFillTheirColumnsAndReachTheController) {
    ASSERT_TRUE(interface->mainView);
    ASSERT_TRUE(interface->stackView);
    EXPECT_EQ(controller->mainView(), interface->mainView);
    EXPECT_EQ(controller->stackView(), interface->stackView);

    // Both live in the window, the picture between the list and the brush column, the list under
    // its title bar; neither is covered by the bars. The list is the first page of its column.
    EXPECT_EQ(interface->stackView->superview(), interface->stackContainerView);
    EXPECT_EQ(interface->stackView->frame(), interface->stackContainerView->bounds());
    const platform::Rect picture = interface->mainView->frame(), list = interface->stackContainerView->frame();
    const platform::Rect listBar = interface->stackTitlebar->frame(), brushes = interface->workflowScrollView->frame();
    const platform::Rect top = interface->upToolbarView->frame(), bottom = interface->bottomToolbar->frame();
    EXPECT_EQ(interface->mainView->superview(), interface->window()->contentView());
    EXPECT_EQ(interface->stackContainerView->superview(), interface->window()->contentView());
    EXPECT_DOUBLE_EQ(list.origin.x, 0);
    EXPECT_DOUBLE_EQ(list.origin.x + list.size.width, picture.origin.x);
    EXPECT_DOUBLE_EQ(picture.origin.x + picture.size.width, brushes.origin.x);
    EXPECT_DOUBLE_EQ(list.origin.y + list.size.height, listBar.origin.y);
    EXPECT_DOUBLE_EQ(picture.origin.y + picture.size.height, top.origin.y);
    EXPECT_DOUBLE_EQ(picture.origin.y, bottom.origin.y + bottom.size.height);
    EXPECT_DOUBLE_EQ(list.origin.y, bottom.origin.y + bottom.size.height);

    // A wider and taller window gives the picture all the room; the list only grows in height.
    const platform::Size before = interface->mainView->frame().size, listBefore = list.size;
    platform::Size content = interface->window()->contentView()->frame().size;
    content.width += 100, content.height += 60;
    interface->window()->contentView()->setFrameSize(content);
    EXPECT_DOUBLE_EQ(interface->mainView->frame().size.width, before.width + 100);
    EXPECT_DOUBLE_EQ(interface->mainView->frame().size.height, before.height + 60);
    EXPECT_DOUBLE_EQ(interface->stackView->frame().size.width, listBefore.width);
    EXPECT_DOUBLE_EQ(interface->stackView->frame().size.height, listBefore.height + 60);

    // The runs list what the list shows.
    auto object = StackObject::make();
    interface->stackView->setStackObjectList({object});
    ASSERT_EQ(controller->stackObjectList().size(), 1u);
    EXPECT_EQ(controller->stackObjectList().front(), object);
}

// Photographs opened without alignment go straight to the merge and end shown in the window's
// own main view, listed by its own list; a project of this version ends the operation (its
// upgrade has no run). Nothing is set on the controller by hand.
TEST_F(InterfaceWiring, StartUpRoutesTheDocumentStagesToTheRuns) {
    ASSERT_TRUE(controller->awakeFromNib());
    interface->window()->makeKeyAndOrderFront();
    controller->applicationDidFinishLaunching();
    phototest::Folder photos;
    const std::vector<std::string> paths = {
        phototest::writePhoto(photos.file("dark.jpg"), 600, 520, phototest::exposureTags("1/1000", "8", "100", "2024:05:06 07:08:09"), 40),
        phototest::writePhoto(photos.file("bright.jpg"), 600, 520, phototest::exposureTags("1/60", "8", "100", "2024:05:06 07:08:10"), 200)};
    {
        platform::LogCapture log;
        presenter.answerAlert(0);   // automatic alignment: no
        controller->applicationOpenFiles(paths);
        EXPECT_FALSE(controller->enableMenus());
        ASSERT_TRUE(pumpUntil([&] { return controller->stackSlicer() && controller->enableMenus() && !controller->runInProgress(); },
                              std::chrono::seconds(120)));
        EXPECT_TRUE(log.contains("HDR execution: "));
        EXPECT_FALSE(log.contains("Auto align execution: "));
        EXPECT_EQ(interface->mainView->imageSlicerProjection(), controller->stackSlicer());
        EXPECT_EQ(interface->stackView->stackObjectList().size(), 2u);
    }

    // The zoom switch is there once photographs are: on, the main view is one to one with its
    // navigator over the merged picture; off, fitted again.
    platform::ui::Button* zoom = interface->zoomSwitchButton;
    ASSERT_TRUE(zoom);
    EXPECT_TRUE(zoom->isEnabled());
    zoom->performClick();
    EXPECT_EQ(zoom->state(), 1);
    EXPECT_EQ(interface->mainView->selectedDisplay(), 1u);
    EXPECT_EQ(interface->mainView->zoomView()->superview(), interface->mainView);
    EXPECT_EQ(interface->mainView->zoomView()->imageSlicerProjection(), controller->stackSlicer().get());
    zoom->performClick();
    EXPECT_EQ(interface->mainView->selectedDisplay(), 0u);
    EXPECT_EQ(interface->mainView->zoomView()->superview(), nullptr);
    zoom->performClick();

    AppControllerTestProbe(*controller).setProjectNeedsToBeSaved(false);
    const std::string project = photos.file("old.tnkrahdrprj");
    fs::create_directories(project);
    platform::writePlistFile(Value{{"version", std::string("1.0.0")}}, project + "/adjustment.plist");
    platform::LogCapture log;
    controller->applicationOpenFiles({project});
    EXPECT_FALSE(controller->enableMenus());
    // Both upgrades run, then the project opens again at this version, with nothing to merge.
    ASSERT_TRUE(pumpUntil([&] { return controller->enableMenus() && log.contains("No images for HDR generation"); }));
    EXPECT_TRUE(log.contains("Project freed space (L2C optimization): 0"));
    // The document reset turned the switch off with the view.
    EXPECT_EQ(zoom->state(), 0);
    EXPECT_EQ(interface->mainView->selectedDisplay(), 0u);
}
