#pragma once
// A clock for tests: installed as Clock::current() while it lives, time moves only by advance().
#include "platform/ui/Clock.h"

namespace platform::ui {

class ManualClock : public Clock {
public:
    ManualClock();  // installs itself (nesting restores the previous one)
    ~ManualClock() override;

    double now() const override { return now_; }
    // Moves time forward by `seconds`, running every entry at its own due time, in order.
    // advance(0) runs what is due now (delayed performs of 0 s, answers of scripted panels).
    void advance(double seconds);
    // A blocking animation's frame: time moves, timers wait; Qt's posted events (paints) run.
    void waitFrame(double seconds) override;

private:
    double now_ = 0;
    Clock* previous_;
};

} // namespace platform::ui
