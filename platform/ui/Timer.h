#pragma once
// A timer on the UI clock (main thread). A repeating timer fires every `interval` seconds after
// its first firing, skipping firings it missed. The clock keeps a scheduled timer alive; invalidate
// it to stop (safe from inside its own callback).
#include <functional>
#include <memory>
#include "platform/ui/Clock.h"

namespace platform::ui {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;
    // Schedules on Clock::current(); `interval` in seconds (values below 0.0001 s become 0.0001 s).
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback fn);

    void invalidate();
    bool isValid() const { return valid_; }
    // Runs the callback now; a non-repeating timer is then invalid, a repeating one keeps its schedule.
    void fire();
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    ~Timer();

private:
    Timer(double interval, bool repeats, Callback fn);
    void arm(double due);
    void tick(double due);
    Clock* clock_ = nullptr;
    double interval_;
    bool repeats_;
    bool valid_ = true;
    Callback fn_;
    Clock::Id entry_ = 0;
};

} // namespace platform::ui
