/*
 * Runs a callback from a single pending clock entry at a time. The entry's closure holds a shared
 * pointer, which keeps the timer alive while it waits. A repeating timer arms its next entry
 * before the callback runs, so invalidate() called from inside the callback has an entry to
 * cancel.
 */
#include "platform/ui/Timer.h"
#include <cmath>

namespace platform::ui {

Timer::Timer(double interval, bool repeats, Callback fn)
    : interval_(std::isfinite(interval) && interval > 1e-4 ? interval : 1e-4), repeats_(repeats), fn_(std::move(fn)) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback fn) {
    // The timer must belong to a shared_ptr before arm() runs, because arm() calls
    // shared_from_this().
    std::shared_ptr<Timer> t(new Timer(interval, repeats, std::move(fn)));
    t->clock_ = &Clock::current();
    t->arm(t->clock_->now() + t->interval_);
    return t;
}

void Timer::arm(double due) {
    auto self = shared_from_this();
    entry_ = clock_->scheduleAt(due, [self, due] { self->tick(due); }, this);
}

void Timer::tick(double due) {
    entry_ = 0;
    if (!valid_) return;
    auto keep = shared_from_this();
    if (repeats_) {
        double next = due + interval_;
        double now = clock_->now();
        // Skips missed firings but stays on the original grid: due at 10 with interval 1 and now
        // 13.4, next is 11 + ceil(2.4) = 14.
        if (next <= now - 1e-9) next += interval_ * std::ceil((now - next) / interval_);
        arm(next);
    } else {
        valid_ = false;
    }
    if (fn_) {
        auto fn = fn_; // the callback may invalidate (and clear) the timer
        fn(*this);
    }
    // Frees whatever the callback captured once no firing can follow.
    if (!valid_) fn_ = nullptr;
}

void Timer::fire() {
    if (!valid_) return;
    auto keep = shared_from_this();
    if (fn_) {
        auto fn = fn_;
        fn(*this);
    }
    // For a one-shot timer this also cancels the pending entry, so the callback doesn't run a
    // second time.
    if (!repeats_) invalidate();
}

void Timer::invalidate() {
    valid_ = false;
    // clock_ is a plain pointer that may outlive its clock, so its existence is checked before
    // use.
    if (entry_ && clock_ && Clock::exists(clock_)) clock_->cancel(entry_);
    entry_ = 0;
    fn_ = nullptr;
}

} // namespace platform::ui
