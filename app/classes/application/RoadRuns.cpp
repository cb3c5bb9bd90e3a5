#include "app/classes/application/RoadRuns.h"

#include "platform/ui/Timer.h"

namespace tonkara {

RoadRuns::~RoadRuns() { endWatch(); }

void RoadRuns::cancel() {
    endWatch();
    alignment.cancel();
    merge.cancel();
}

void RoadRuns::watch(bool merging, std::function<void()> stalled) {
    endWatch();
    watchingMerge_ = merging;
    stalled_ = std::move(stalled);
    delivered();
    // The timer is kept by the clock: it must not call runs that have gone.
    std::weak_ptr<RoadRuns> alive = weak_from_this();
    watchdog_ = platform::ui::Timer::scheduled(1.0, true, [alive](platform::ui::Timer& timer) {
        auto runs = alive.lock();
        if (!runs) return timer.invalidate();
        runs->check();
    });
}

void RoadRuns::endWatch() {
    if (watchdog_) watchdog_->invalidate();
    watchdog_.reset();
}

void RoadRuns::check() {
    if (!isRunning()) return endWatch();
    // Every job shows a sign of life well within the limit (a progress step, a tile); a run that
    // shows none has lost a job or its unit.
    const auto last = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastDelivery_.load()));
    if (std::chrono::steady_clock::now() - last < stallTimeout_) return;
    if (auto stalled = stalled_) stalled();
}

} // namespace tonkara
