#include "app/classes/application/base/TonkUndoManager.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

using namespace tonkara;
using platform::Value;

namespace {

// A tone setting that registers its own inverse before each change, as the controllers do.
struct Exposure {
    TonkUndoManager* undo;
    double value = 1;
    void setExposure(Value v) {
        undo->registerUndoWithTarget(this, &Exposure::setExposure, "setExposure:", Value(value));
        if (!undo->isUndoing() && !undo->isRedoing()) undo->setActionName("Exposure change");
        value = v.toDouble();
    }
};

// Ends the current turn of the main loop (closes the event's undo group).
void nextEvent() { platform::RunLoop::runOnce(); }

} // namespace

TEST(TonkUndoManager, UndoAndRedoRestoreValues) {
    TonkUndoManager um;
    Exposure e{&um};
    e.setExposure(Value(2.0));
    nextEvent();
    e.setExposure(Value(3.0));
    nextEvent();
    EXPECT_TRUE(um.canUndo());
    EXPECT_EQ(um.undoMenuItemTitle(), "Undo Exposure change");

    um.undo();
    EXPECT_DOUBLE_EQ(e.value, 2.0);
    um.undo();
    EXPECT_DOUBLE_EQ(e.value, 1.0);
    EXPECT_FALSE(um.canUndo());
    um.undo(); // nothing left: no change
    EXPECT_DOUBLE_EQ(e.value, 1.0);

    ASSERT_TRUE(um.canRedo());
    EXPECT_EQ(um.redoActionName(), "Exposure change");
    um.redo();
    EXPECT_DOUBLE_EQ(e.value, 2.0);
    um.redo();
    EXPECT_DOUBLE_EQ(e.value, 3.0);
    EXPECT_FALSE(um.canRedo());

    // Undo again, then a new change: the redo steps are gone.
    um.undo();
    EXPECT_DOUBLE_EQ(e.value, 2.0);
    e.setExposure(Value(5.0));
    EXPECT_FALSE(um.canRedo());
    um.undo();
    EXPECT_DOUBLE_EQ(e.value, 2.0);
}

TEST(TonkUndoManager, ChangesOfOneEventFormOneStep) {
    TonkUndoManager um;
    Exposure e{&um};
    e.setExposure(Value(2.0));
    e.setExposure(Value(3.0));
    nextEvent();
    e.setExposure(Value(4.0));
    nextEvent();
    um.undo();
    EXPECT_DOUBLE_EQ(e.value, 3.0);
    um.undo(); // both changes of the first event at once
    EXPECT_DOUBLE_EQ(e.value, 1.0);
    um.redo();
    EXPECT_DOUBLE_EQ(e.value, 3.0);
}

TEST(TonkUndoManager, LogsEachRegistrationOnlyWhenAsked) {
    TonkUndoManager um;
    Exposure e{&um};
    {
        platform::LogCapture log;
        e.setExposure(Value(2.0));
        EXPECT_TRUE(log.lines().empty());
    }
    nextEvent();
    um.setDisplayLogs(true);
    platform::LogCapture log;
    e.setExposure(Value(3.0));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Undo manager regsitering: NSNumber setExposure:"), std::string::npos) << log.lines()[0];
    // The registration is the same as without the log: undo restores the value.
    nextEvent();
    um.undo();
    EXPECT_DOUBLE_EQ(e.value, 2.0);
    // The undo's own registration (the redo step) is logged too; other argument classes by name.
    ASSERT_EQ(log.lines().size(), 2u);
    um.registerUndoWithTarget(&e, &Exposure::setExposure, "setExposure:", Value("text"));
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_NE(log.lines()[2].find("Undo manager regsitering: NSString setExposure:"), std::string::npos);
}

TEST(TonkUndoManager, RemovingATargetDropsItsStepsOnly) {
    TonkUndoManager um;
    Exposure a{&um}, b{&um};
    a.setExposure(Value(2.0));
    nextEvent();
    b.setExposure(Value(7.0));
    nextEvent();
    um.removeAllActionsWithTarget(&b);
    um.undo();
    EXPECT_DOUBLE_EQ(a.value, 1.0);
    EXPECT_DOUBLE_EQ(b.value, 7.0);
    EXPECT_FALSE(um.canUndo());
}

TEST(TonkUndoManager, DisabledRegistrationAndLevels) {
    TonkUndoManager um;
    Exposure e{&um};
    um.disableUndoRegistration();
    e.setExposure(Value(2.0));
    um.enableUndoRegistration();
    EXPECT_FALSE(um.canUndo());
    um.setLevelsOfUndo(2);
    for (double v : {3.0, 4.0, 5.0}) {
        e.setExposure(Value(v));
        nextEvent();
    }
    um.undo();
    um.undo();
    EXPECT_DOUBLE_EQ(e.value, 3.0);
    EXPECT_FALSE(um.canUndo()); // the oldest step fell off
}
