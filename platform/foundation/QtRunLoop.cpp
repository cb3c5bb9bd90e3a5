/*
 * Turns RunLoop wake-ups and timer deadlines into Qt events. wake() queues at most one pending
 * drain() on the application object's thread. drain() runs the work through RunLoop::runOnce() and
 * re-arms a single-shot timer for the next deadline, whose timeout drains again.
 */
#include "platform/foundation/QtRunLoop.h"

#include "platform/foundation/RunLoop.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <limits>

namespace platform {

namespace {

// One queued drain at a time: a burst of posts from workers costs one Qt event, not one each.
std::atomic<bool> drainPending{false};
QPointer<QTimer> deadlineTimer;

void drain() {
    // Cleared before runOnce(), so a post made while it runs queues another drain instead of being
    // missed.
    drainPending = false;
    RunLoop::runOnce();
    if (!deadlineTimer) return;
    auto next = RunLoop::timeUntilNextTimer();
    if (next.count() < 0) {
        deadlineTimer->stop();
        return;
    }
    // QTimer takes an int: a longer wait is cut short, and that early drain just re-arms the
    // timer.
    auto ms = next.count() > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                            : static_cast<int>(next.count());
    deadlineTimer->start(ms);
}

void wake() {
    if (drainPending.exchange(true)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        drainPending = false;
        return;
    }
    QMetaObject::invokeMethod(app, &drain, Qt::QueuedConnection);
}

} // namespace

void installQtRunLoopAdapter() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || deadlineTimer) return;
    MainThread::markCurrentThread();
    auto* timer = new QTimer(app);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [] { drain(); });
    QObject::connect(timer, &QObject::destroyed, [] { RunLoop::setWakeHandler(nullptr); });
    deadlineTimer = timer;
    RunLoop::setWakeHandler(&wake);
    // Picks up work and timers that were queued before the handler was set.
    wake();
}

} // namespace platform
