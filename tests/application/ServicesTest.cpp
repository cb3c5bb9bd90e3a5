/*
 * Exercises the helpers that the rest of the application leans on: alert panels, stored
 * preferences, working-folder paths and the plain state of a TonkController. Alerts go to a
 * scripted presenter, which hands out its queued answers in order and records what each panel
 * showed, so nothing waits for a user.
 */
#include "app/classes/application/AppServices.h"
#include "app/classes/application/base/TonkController.h"

#include "platform/foundation/FileSystem.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

using namespace tonkara;
using platform::Value;

TEST(AppServices, AlertAnswersFollowTheButtonsAndShowTextsAsGiven) {
    platform::ui::ScriptedPresenter p;
    p.answerAlert(1);
    p.answerAlert(0);
    p.answerAlert(-1);
    // The percent sequences are bait: a panel that used the message as a format string would alter
    // them.
    const std::string message = "Cannot read 100%d %@ night.tif";
    EXPECT_EQ(runAlertPanel("Warning", message, "Save", "Continue", "Cancel"), 1);
    EXPECT_EQ(runAlertPanel("Warning", message, "Save", "Continue", "Cancel"), 0);
    EXPECT_EQ(runAlertPanel("Warning", message, "Save", "Continue", "Cancel"), -1);
    ASSERT_EQ(p.alerts().size(), 3u);
    EXPECT_EQ(p.alerts()[0].message, message);
    EXPECT_EQ(p.alerts()[0].buttons, (std::vector<std::string>{"Save", "Continue", "Cancel"}));

    // Keys are looked up; a key without text shows as itself.
    runLocalizedAlertPanel("Sorry", "NoSuchKeyInTheTable", "Ok");
    // Index 3, as the three panels above are already recorded.
    EXPECT_EQ(p.alerts()[3].title, platform::localizedStringForKey("Sorry"));
    EXPECT_EQ(p.alerts()[3].message, "NoSuchKeyInTheTable");
    // Button names are looked up too: the key "Ok" appears as "OK".
    EXPECT_EQ(p.alerts()[3].buttons, std::vector<std::string>{"OK"});
}

TEST(AppServices, StoringNothingRemovesAPreference) {
    platform::setUserDefaultsValueForKey(Value("/photos"), "LastImportDirectory");
    EXPECT_EQ(platform::userDefaultsValueForKey("LastImportDirectory").toString(), "/photos");
    // A null Value acts as the removal request.
    platform::setUserDefaultsValueForKey(Value(), "LastImportDirectory");
    EXPECT_TRUE(platform::userDefaultsValueForKey("LastImportDirectory").isNull());
}

TEST(AppServices, WorkFolderLayout) {
    const std::string tmp = tmpDirectory();
    ASSERT_FALSE(tmp.empty());
    EXPECT_EQ(tmp, platform::applicationTemporaryDirectory() + "/tonkara-hdr");
    EXPECT_EQ(WorkFolder::bracketed(), tmp + "/bracketed");
    EXPECT_EQ(WorkFolder::stack(), tmp + "/stack");
    EXPECT_EQ(WorkFolder::alignmentReport(3), tmp + "/003.txt");
    EXPECT_EQ(WorkFolder::exportFile(), tmp + "/tonkaraexport");
    EXPECT_EQ(WorkFolder::batch(), tmp + "/tmp_tnkara");
    // The base name's own %d must survive; only "_2.tif" is appended.
    EXPECT_EQ(WorkFolder::dualIsoExposure("IMG_%d_1", 2), tmp + "/IMG_%d_1_2.tif");

    EXPECT_TRUE(pathIsInside(tmp + "/bracketed", tmp));
    EXPECT_TRUE(pathIsInside(tmp + "/", tmp));
    // This sibling begins with the same characters as tmp, so a bare prefix comparison would
    // wrongly accept it; the match has to end at a slash.
    EXPECT_FALSE(pathIsInside(tmp + "-other/bracketed", tmp));
    EXPECT_FALSE(pathIsInside("", tmp));
}

TEST(TonkController, HoldsProjectPathAndUndoManager) {
    TonkController c;
    EXPECT_TRUE(c.projectPath().empty());
    EXPECT_EQ(c.undoManager(), nullptr);
    auto um = std::make_shared<TonkUndoManager>();
    c.setUndoManager(um);
    c.setProjectPath("/p/a.tnkrahdrprj");
    EXPECT_EQ(c.undoManager(), um);
    EXPECT_EQ(c.projectPath(), "/p/a.tnkrahdrprj");
}
