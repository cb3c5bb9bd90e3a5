// The dual-ISO entry through the application controller, headless, with a stand-in for the split:
// a split that fails imports nothing and says so; one that succeeds hands its two exposures to the
// ordinary loading, which cuts both into the untitled project.
#include "app/classes/application/AppController.h"
#include "app/classes/application/AppControllerTestProbe.h"
#include "ControllerTestSupport.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/dualiso/DualIsoImport.h"
#include "app/classes/view/MainInterface.h"
#include "PhotoTestSupport.h"
#include "app/classes/view/StackView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

using namespace tonkara;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// Fixture with a launched controller and a record of what it does: splits and asked hold the calls
// to the split, stages the document stages reported, presenter the alerts shown.
class DualIsoEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // The defaults file is switched first, so that the news marker lands in this test's own
        // file and is there when the launch looks for it.
        controllertest::useFreshDefaults("dualiso");
        controllertest::newsAlreadySeen();
        interface = std::make_unique<MainInterface>("Tonkara-HDR");
        controller = controllertest::connectedController(*interface);
        ASSERT_TRUE(controllertest::launch(*controller, *interface));
        list = std::make_unique<StackView>(platform::makeRect(0, 0, 240, 500));
        controller->setStackView(list.get());
        controller->setDocumentStageHandler([this](DocumentStage s) { stages.push_back(s); });
        // Clears what an earlier test imported, so that the folder's existence afterwards tells
        // whether this test's loading wrote a project.
        fs::remove_all(WorkFolder::bracketed());
        // The EV agrees with the other values: at ISO 100, log2(4.0 x 4.0 / 0.01) = log2(1600) =
        // 10.643856.
        raw = Value{{"Exposure", 0.01}, {"Aperture", 4.0}, {"Iso", 100.0}, {"EV", 10.643856f},
                    {"FilePath", photos.file("scene.CR2")}, {"Date", "2024:05:06 07:08:09"}};
    }
    void TearDown() override {
        // The controller goes first, because it was given plain pointers to the list and the
        // interface and both have to outlive it.
        controller.reset();
        list.reset();
        interface.reset();
        platform::UserDefaults::standard().useFile({});
    }
    // Records what the split was asked and answers `succeeds`; a succeeding one writes both
    // exposures first. A failing one still describes them: the entry must not load them.
    void standInSplit(bool succeeds) {
        AppControllerTestProbe(*controller).setDualIsoSplit([this, succeeds](const Value& d, const std::string& first,
                                                                              const std::string& second) {
            ++splits;
            asked = {d["FilePath"].toString(), first, second};
            if (succeeds) {
                // The two exposures share time and aperture and differ in ISO, 100 against 1600,
                // which is a factor of 16 or 4 stops.
                phototest::writePhoto(first, 400, 300, phototest::exposureTags("1/100", "4", "100", "2024:05:06 07:08:09"), 60);
                phototest::writePhoto(second, 400, 300, phototest::exposureTags("1/100", "4", "1600", "2024:05:06 07:08:09"), 190);
            }
            DualIsoImportResult result;
            result.descriptions = DualIsoImport::exposureDescriptions(d, first, second);
            result.split = succeeds;
            return result;
        });
    }
    std::vector<std::string> expectedRequest() const {
        return {raw["FilePath"].toString(), WorkFolder::dualIsoExposure("scene", 1), WorkFolder::dualIsoExposure("scene", 2)};
    }

    phototest::Folder photos;
    platform::ui::ScriptedPresenter presenter;
    std::unique_ptr<MainInterface> interface;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<StackView> list;
    std::vector<DocumentStage> stages;
    Value raw;
    // Atomic, so that the count stays well defined if the split runs on another thread than the
    // test.
    std::atomic<int> splits{0};
    std::vector<std::string> asked;
};

TEST_F(DualIsoEntry, AFailedSplitImportsNothingAndSaysSo) {
    standInSplit(false);
    controller->setEnableMenus(false); // busy, as the operation that hands over leaves it
    platform::LogCapture log;
    controller->loadDualIsoImages({raw});
    // Read straight after the call, before the main loops are turned, so the title has to be set
    // by loadDualIsoImages itself.
    EXPECT_EQ(AppControllerTestProbe(*controller).processingPanel()->titleField()->stringValue(),
              platform::localizedStringForKey("PreparingDualIsoImages"));
    ASSERT_TRUE(controllertest::pumpUntil([&] { return !presenter.alerts().empty(); }));
    EXPECT_EQ(presenter.alerts()[0].title, platform::localizedStringForKey("UnableToSplitDualIsoTitle"));
    EXPECT_NE(presenter.alerts()[0].message.find("scene.CR2"), std::string::npos) << presenter.alerts()[0].message;
    // Past the moment the loading would have started.
    controllertest::pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(splits, 1);
    EXPECT_EQ(asked, expectedRequest());
    EXPECT_TRUE(stages.empty());
    EXPECT_EQ(controller->imageProcessed(), 0);
    EXPECT_FALSE(fs::exists(WorkFolder::bracketed()));
    EXPECT_TRUE(list->stackObjectList().empty());
    // The menus were turned off before the call, so finding them on shows that the failure also
    // ended the busy state.
    EXPECT_TRUE(controller->enableMenus());
    EXPECT_FALSE(controller->projectNeedsToBeSaved());
    // This is the line the successful split is expected to log; a failed one must not claim an
    // extraction.
    EXPECT_FALSE(log.contains("Dual Iso extraction: "));
}

TEST_F(DualIsoEntry, ASplitHandsBothExposuresToTheLoading) {
    standInSplit(true);
    // A second raw file with another path gives the checks below their meaning: splits must stay
    // at 1 and asked must still name scene.CR2.
    Value other = raw;
    other.set("FilePath", photos.file("other.CR2"));
    platform::LogCapture log;
    controller->loadDualIsoImages({raw, other}); // only the first is split
    // Waits for the first document stage, which the failing case never reports. The limit is 60
    // seconds instead of the default 20, as two real picture files are loaded here.
    ASSERT_TRUE(controllertest::pumpUntil([&] { return !stages.empty(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(presenter.alerts().empty());
    EXPECT_EQ(splits, 1);
    EXPECT_EQ(asked, expectedRequest());
    EXPECT_TRUE(log.contains("Dual Iso extraction: "));
    EXPECT_EQ(controller->imageProcessed(), 2);
    EXPECT_EQ(controller->projectPath(), WorkFolder::bracketed());
    const char* names[] = {"scene_1.tif", "scene_2.tif"};
    for (int i = 0; i < 2; ++i) {
        // Each imported photograph has a numbered folder: i = 0 reads 01 and expects scene_1.tif,
        // i = 1 reads 02 and expects scene_2.tif. A folder 03 would mean that the second raw file
        // was imported too.
        const auto info = platform::readPlistFile(WorkFolder::bracketed() + "/0" + std::to_string(i + 1) + "/info.plist");
        ASSERT_TRUE(info.ok()) << info.error;
        EXPECT_EQ(info.value["FileName"].toString(), names[i]);
    }
    EXPECT_FALSE(fs::exists(WorkFolder::bracketed() + "/03"));
    EXPECT_EQ(list->stackObjectList().size(), 2u);
}

} // namespace
