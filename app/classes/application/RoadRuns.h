#pragma once
// The application controller's runs of the road: the alignment and merge runs of the core, and the
// stall watchdog over whichever is in progress. A run that delivers nothing (no result, tile or
// progress step) for the stall timeout is reported as stalled rather than leaving the sheet up for
// ever. Main thread, except delivered().
#include "app/classes/alignment/AutoAlignRun.h"
#include "app/classes/imaging/MergeRun.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace platform::ui {
class Timer;
}

namespace tonkara {

class RoadRuns : public std::enable_shared_from_this<RoadRuns> {
public:
    ~RoadRuns();

    AutoAlignRun alignment;
    MergeRun merge;

    // The alignment or the merge has its engine units on.
    bool isRunning() const { return alignment.isRunning() || merge.isRunning(); }
    // Stops both runs and the watch.
    void cancel();

    // Checks the runs every second: `stalled` is called (main thread) once nothing was delivered
    // for the stall timeout; the watch ends by itself when no run is on.
    void watch(bool merging, std::function<void()> stalled);
    void endWatch();
    // Whether the watch is over the merge (else over the alignment).
    bool watchingMerge() const { return watchingMerge_; }
    // A run showed a sign of life (any thread).
    void delivered() { lastDelivery_.store(std::chrono::steady_clock::now().time_since_epoch().count()); }
    void setStallTimeout(std::chrono::milliseconds timeout) { stallTimeout_ = timeout; }

private:
    void check();

    std::shared_ptr<platform::ui::Timer> watchdog_;
    std::function<void()> stalled_;
    bool watchingMerge_ = false;
    std::atomic<std::chrono::steady_clock::rep> lastDelivery_{0};
    std::chrono::milliseconds stallTimeout_{std::chrono::seconds(300)};
};

} // namespace tonkara
