/*
 * Checks timers, delayed performs and clock entries by moving a ManualClock forward by hand. The
 * clock comes first in each test, because performAfterDelay and Timer::scheduled take no clock yet
 * run on its time.
 */
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/ManualClock.h"
#include "platform/ui/Timer.h"
#include <gtest/gtest.h>
#include <vector>

using namespace platform::ui;

TEST(Timer, DelayedLaunchThenRepeatingTicksOnTheManualClock) {
    // A press steps at once; 0.2 s later a 0.1 s repeating timer starts: steps at 0, 0.3, 0.4, 0.5.
    ManualClock clock;
    std::vector<double> steps{clock.now()};
    std::shared_ptr<Timer> timer;
    int owner = 0;
    performAfterDelay(&owner, 0.2, [&] {
        timer = Timer::scheduled(0.1, true, [&](Timer&) { steps.push_back(clock.now()); });
    });
    // Stops between the ticks at 0.5 and 0.6, so rounding cannot change the count.
    clock.advance(0.55);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_NEAR(steps[1], 0.3, 1e-9);
    EXPECT_NEAR(steps[3], 0.5, 1e-9);
    timer->invalidate();
    clock.advance(1);
    EXPECT_EQ(steps.size(), 4u);
}

TEST(Timer, CancelledPerformsDoNotRunAndOthersDo) {
    ManualClock clock;
    int a = 0, b = 0;
    performAfterDelay(&a, 0.1, [&] { ++a; });
    performAfterDelay(&a, 0.2, [&] { ++a; });
    performAfterDelay(&b, 0.1, [&] { ++b; });
    // Requests are grouped by owner address: both of a's go, b's stays.
    cancelPreviousPerformRequests(&a);
    clock.advance(1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST(Timer, InvalidateFromInsideItsCallbackAndFire) {
    ManualClock clock;
    int ticks = 0;
    auto t = Timer::scheduled(0.1, true, [&](Timer& self) { if (++ticks == 2) self.invalidate(); });
    clock.advance(1);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(t->isValid());
    int once = 0;
    auto single = Timer::scheduled(5, false, [&](Timer&) { ++once; });
    // Runs the callback at once, 5 seconds early, and uses up the single shot, so advancing later
    // adds nothing.
    single->fire();
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(single->isValid());
    clock.advance(10);
    EXPECT_EQ(once, 1);
}

TEST(Timer, EntriesDueTogetherRunInSchedulingOrder) {
    ManualClock clock;
    std::vector<int> order;
    clock.schedule(0.5, [&] { order.push_back(1); });
    // The nested entry is due at once, at 0.2, so it runs in the same advance and before both
    // entries at 0.5.
    clock.schedule(0.2, [&] { order.push_back(0); clock.schedule(0, [&] { order.push_back(2); }); });
    clock.schedule(0.5, [&] { order.push_back(3); });
    clock.advance(0.5);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1, 3}));
}
