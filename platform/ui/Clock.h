#pragma once
// The UI layer's time source and scheduler. Timers, delayed performs and frame animations are
// scheduled here, on the main thread only. The system clock follows real time and is driven by
// the Qt event loop; a ManualClock (tests) replaces it while it exists and moves only when told.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform::ui {

class Clock {
public:
    using Id = std::uint64_t;

    // The installed manual clock, else the system clock.
    static Clock& current();
    // Whether `clock` is still alive (a timer may outlive the manual clock it was scheduled on).
    static bool exists(const Clock* clock);

    // Seconds on a monotonic scale.
    virtual double now() const = 0;

    // Runs `fn` once `delay` seconds from now (negative delays count as 0). `owner` groups entries
    // for cancelAll (never dereferenced). Answers an id for cancel().
    Id schedule(double delay, std::function<void()> fn, const void* owner = nullptr);
    // Same, at an absolute time on this clock.
    Id scheduleAt(double time, std::function<void()> fn, const void* owner = nullptr);
    void cancel(Id id);
    void cancelAll(const void* owner);
    bool isScheduled(Id id) const;
    std::size_t pendingCount() const { return entries_.size(); }

    // Runs every entry due now, earliest first (ties in scheduling order); entries scheduled by
    // a callback for a time already due run in the same pass. Answers how many ran. Runs nothing
    // while dispatch is suspended.
    int runDue();

    // A blocking animation holds the main loop in a mode of its own: timers wait until it ends.
    void suspendDispatch() { ++suspended_; }
    void resumeDispatch();
    bool dispatchSuspended() const { return suspended_ > 0; }

    // Lets roughly `seconds` pass while a blocking animation runs: the system clock runs the Qt
    // event loop without user input for that long; a manual clock just moves its time.
    virtual void waitFrame(double seconds) = 0;

    virtual ~Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

protected:
    Clock();
    // The set of entries changed; the system clock re-arms its Qt timer.
    virtual void entriesChanged() {}
    std::optional<double> nextDue() const;
    static void setManual(Clock* clock);
    static Clock* manual();

private:
    struct Entry {
        double due;
        Id id;
        std::function<void()> fn;
        const void* owner;
    };
    std::vector<Entry> entries_; // sorted by (due, id)
    Id nextId_ = 1;
    int suspended_ = 0;
};

} // namespace platform::ui
