#pragma once
// "Perform after a delay" and its cancellation, per target, on the UI clock (main thread).
#include "platform/ui/Clock.h"
#include <functional>

namespace platform::ui {

// Runs `fn` after `delay` seconds on the main loop. `target` identifies the requests of one object
// (never dereferenced). Answers the request's id.
Clock::Id performAfterDelay(const void* target, double delay, std::function<void()> fn);
// Cancels every pending request made for `target` (cancelPreviousPerformRequestsWithTarget:).
void cancelPreviousPerformRequests(const void* target);

} // namespace platform::ui
