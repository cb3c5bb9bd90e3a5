/*
 * Both calls use the clock current at that moment, with the target as the entries' owner.
 */
#include "platform/ui/DelayedPerform.h"

namespace platform::ui {

Clock::Id performAfterDelay(const void* target, double delay, std::function<void()> fn) {
    return Clock::current().schedule(delay, std::move(fn), target);
}

void cancelPreviousPerformRequests(const void* target) { Clock::current().cancelAll(target); }

} // namespace platform::ui
