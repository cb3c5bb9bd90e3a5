/*
 * Keeps callbacks in a list sorted by due time and runs them on real or manual time. Scheduling
 * and cancelling call entriesChanged(), where the system clock arms one Qt timer for the first
 * entry; when it fires, runDue() runs what is due and the timer is armed again. A manual clock
 * takes the system clock's place while it is installed, and its time moves only through advance()
 * and waitFrame().
 */
#include "platform/ui/Clock.h"
#include "platform/ui/ManualClock.h"
#include "platform/foundation/Log.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>

namespace platform::ui {

namespace {

Clock* g_manual = nullptr;
// Lets exists() be asked about a pointer whose clock may be gone: addresses are compared, nothing
// is dereferenced.
std::vector<const Clock*>& liveClocks() {
    static std::vector<const Clock*> clocks;
    return clocks;
}

// Real time, dispatched by a single-shot Qt timer armed for the earliest entry.
class SystemClock final : public Clock {
public:
    SystemClock() { elapsed_.start(); }
    double now() const override { return double(elapsed_.nsecsElapsed()) * 1e-9; }
    void waitFrame(double seconds) override {
        if (!QCoreApplication::instance()) return;
        QEventLoop loop;
        QTimer::singleShot(std::max(1, int(std::lround(seconds * 1000))), Qt::PreciseTimer, &loop,
                           [&loop] { loop.quit(); });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

protected:
    void entriesChanged() override {
        if (!QCoreApplication::instance()) return;
        if (!timer_) {
            timer_ = new QTimer(QCoreApplication::instance());
            timer_->setSingleShot(true);
            timer_->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
                runDue();
                entriesChanged();
            });
        }
        auto next = nextDue();
        if (!next || dispatchSuspended()) {
            timer_->stop();
            return;
        }
        double wait = std::max(0.0, *next - now());
        // Rounded up, since a timer firing early would find nothing due: 10.2 ms becomes 11. The
        // cap keeps the value within int.
        timer_->start(int(std::min(std::ceil(wait * 1000), 1e9)));
    }

private:
    QElapsedTimer elapsed_;
    QTimer* timer_ = nullptr;
};

SystemClock& systemClock() {
    static SystemClock* clock = new SystemClock; // lives for the process; its timer belongs to the app
    return *clock;
}

} // namespace

Clock& Clock::current() { return g_manual ? *g_manual : static_cast<Clock&>(systemClock()); }
void Clock::setManual(Clock* clock) { g_manual = clock; }
Clock* Clock::manual() { return g_manual; }

Clock::Clock() { liveClocks().push_back(this); }
Clock::~Clock() { std::erase(liveClocks(), this); }
bool Clock::exists(const Clock* clock) {
    return std::find(liveClocks().begin(), liveClocks().end(), clock) != liveClocks().end();
}

Clock::Id Clock::schedule(double delay, std::function<void()> fn, const void* owner) {
    if (!std::isfinite(delay) || delay < 0) delay = 0;
    return scheduleAt(now() + delay, std::move(fn), owner);
}

Clock::Id Clock::scheduleAt(double time, std::function<void()> fn, const void* owner) {
    if (!std::isfinite(time)) time = now();
    Entry e{time, nextId_++, std::move(fn), owner};
    auto pos = std::upper_bound(entries_.begin(), entries_.end(), e, [](const Entry& a, const Entry& b) {
        // Ids grow with each call, so entries due at the same time run in the order they were
        // scheduled.
        return a.due < b.due || (a.due == b.due && a.id < b.id);
    });
    Id id = e.id;
    entries_.insert(pos, std::move(e));
    entriesChanged();
    return id;
}

void Clock::cancel(Id id) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return;
    entries_.erase(it);
    entriesChanged();
}

void Clock::cancelAll(const void* owner) {
    // Entries without an owner hold null and would otherwise all be removed.
    if (!owner) return;
    auto n = entries_.size();
    std::erase_if(entries_, [owner](const Entry& e) { return e.owner == owner; });
    if (n != entries_.size()) entriesChanged();
}

bool Clock::isScheduled(Id id) const {
    return std::any_of(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
}

std::optional<double> Clock::nextDue() const {
    if (entries_.empty()) return std::nullopt;
    return entries_.front().due;
}

int Clock::runDue() {
    int ran = 0;
    while (!dispatchSuspended() && !entries_.empty() && entries_.front().due <= now()) {
        // Taken out before the call, so the callback may itself schedule or cancel entries. Time
        // and list are read afresh on each pass, so entries that have just come due run too.
        Entry e = std::move(entries_.front());
        entries_.erase(entries_.begin());
        ++ran;
        try {
            if (e.fn) e.fn();
        } catch (const std::exception& ex) {
            platform::logf("Timer callback failed: %s", ex.what());
        } catch (...) {
            platform::log("Timer callback failed");
        }
    }
    return ran;
}

void Clock::resumeDispatch() {
    // Suspensions nest: only the last resume arms the timer again, and a surplus resume is
    // ignored.
    if (suspended_ > 0 && --suspended_ == 0) entriesChanged();
}

// ---- ManualClock

ManualClock::ManualClock() : previous_(manual()) { setManual(this); }
// Nested manual clocks must go in reverse order of creation, or a destroyed one could be put back.
ManualClock::~ManualClock() { setManual(previous_); }

void ManualClock::advance(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const double target = now_ + seconds;
    for (;;) {
        auto next = nextDue();
        if (!next || *next > target || dispatchSuspended()) break;
        // Time stops at each due entry, so a callback sees its own due time. From 0 with entries
        // at 1 and 3, advance(2) runs the first at 1 and ends at 2. An overdue entry does not turn
        // time back.
        now_ = std::max(now_, *next);
        runDue();
    }
    now_ = std::max(now_, target);
    runDue();
}

void ManualClock::waitFrame(double seconds) {
    // Only moves the time; entries that come due wait for the next runDue().
    if (std::isfinite(seconds) && seconds > 0) now_ += seconds;
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace platform::ui
