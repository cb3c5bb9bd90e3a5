/*
 * Watches the whole application's events through one filter and turns them into view events.
 * Pointer moves and window leaves are matched against the tracking areas and cursor rectangles of
 * views, and tablet proximity is passed to a single view. User input that arrives during a
 * blocking animation is cloned into a queue, which flushDeferredInput() sends again in its old
 * order. All of this shares one static State without locks, so it belongs to the GUI thread.
 */
#include "platform/ui/Application.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QTabletEvent>
#include <algorithm>
#include <memory>
#include <vector>

namespace platform::ui {

namespace {

// tracking holds plain pointers that are dereferenced on pointer moves, so a view has to
// unregister before it dies. Event receivers and cursorWindow are guarded and turn null instead.
// While flushing is set, the filter lets resent events through rather than queuing them again.
struct State {
    QPointF pointer;
    int lastButton = -1;
    QPointF lastPressPosition;
    unsigned long lastPressTime = 0;
    int clickCount = 0;
    std::vector<View*> tracking;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> deferred;
    bool flushing = false;
    QPointer<QWidget> cursorWindow;
};

State& st() {
    static State s;
    return s;
}

bool isUserInput(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: case QEvent::TabletPress: case QEvent::TabletRelease: case QEvent::TabletMove:
    case QEvent::Wheel: case QEvent::KeyPress: case QEvent::KeyRelease:
        return true;
    default: return false;
    }
}

View* viewAtOrAbove(QWidget* w) {
    for (; w; w = w->parentWidget())
        if (auto* v = dynamic_cast<View*>(w)) return v;
    return nullptr;
}

void deliverProximity(QTabletEvent* e) {
    Event::Init init;
    init.type = EventType::TabletProximity;
    init.enteringProximity = e->type() == QEvent::TabletEnterProximity;
    switch (e->pointerType()) {
    case QPointingDevice::PointerType::Pen: init.pointingDeviceType = PointingDevicePen; break;
    case QPointingDevice::PointerType::Cursor: init.pointingDeviceType = PointingDeviceCursor; break;
    case QPointingDevice::PointerType::Eraser: init.pointingDeviceType = PointingDeviceEraser; break;
    default: init.pointingDeviceType = PointingDeviceUnknown; break;
    }
    init.timestamp = e->timestamp() / 1000.0;
    // The focused view comes first, then the view under the last noted pointer position; with
    // neither, the event is dropped.
    View* target = viewAtOrAbove(QApplication::focusWidget());
    if (!target) target = viewAtOrAbove(QApplication::widgetAt(st().pointer.toPoint()));
    if (!target) return;
    init.window = target->windowWidget();
    target->tabletProximity(Event(init));
}

class Filter final : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        const QEvent::Type t = e->type();
        // The receiver here is the application object, not a widget, so this test has to come
        // before the cast below.
        if (t == QEvent::TabletEnterProximity || t == QEvent::TabletLeaveProximity) {
            deliverProximity(static_cast<QTabletEvent*>(e));
            return false;
        }
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) return false;
        // A clone is queued because Qt keeps ownership of e and may destroy it after this call.
        // Returning true keeps the event from its receiver, and a held-back move leaves the
        // pointer position and tracking areas unchanged until it is resent.
        if (isUserInput(t) && Animation::isBlockingAnimationRunning() && !st().flushing) {
            st().deferred.emplace_back(QPointer<QObject>(o), std::unique_ptr<QEvent>(e->clone()));
            return true;
        }
        if (t == QEvent::MouseMove || t == QEvent::TabletMove) {
            QPointF g = static_cast<QSinglePointEvent*>(e)->globalPosition();
            Application::notePointerPosition(g);
            Application::pointerMoved(w->window(), g);
        } else if (t == QEvent::Leave && w->isWindow()) {
            Application::pointerLeft(w);
        }
        return false;
    }
};

} // namespace

void Application::install() {
    static bool installed = false;
    // The flag is set only once an application object exists, so a call made too early does
    // nothing and a later one can still install the filter.
    if (installed || !QCoreApplication::instance()) return;
    installed = true;
    QCoreApplication::instance()->installEventFilter(new Filter);
}

QPointF Application::lastPointerPosition() { return st().pointer; }
void Application::notePointerPosition(QPointF g) { st().pointer = g; }

int Application::clickCountForPress(int button, QPointF g, unsigned long ts) {
    State& s = st();
    if (button == s.lastButton && ts == s.lastPressTime && g == s.lastPressPosition) return s.clickCount; // same press, seen again
    const unsigned long interval = unsigned(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const double dist = QLineF(g, s.lastPressPosition).length();
    // With an interval of 400 ms, presses of one button at 1000 and 1200 ms count 1 and then 2 if
    // they are 3 units apart, but 1 and 1 if they are 5 apart. The time order is tested first
    // because the unsigned subtraction would wrap for an older timestamp.
    if (button == s.lastButton && ts >= s.lastPressTime && ts - s.lastPressTime <= interval && dist <= 4)
        ++s.clickCount;
    else
        s.clickCount = 1;
    s.lastButton = button;
    s.lastPressTime = ts;
    s.lastPressPosition = g;
    return s.clickCount;
}

int Application::currentClickCount() { return st().clickCount; }

void Application::registerTracking(View* v) {
    if (std::find(st().tracking.begin(), st().tracking.end(), v) == st().tracking.end()) st().tracking.push_back(v);
}

void Application::unregisterTracking(View* v) { std::erase(st().tracking, v); }

void Application::pointerMoved(QWidget* window, QPointF g) {
    // Tracking areas of every view of the window.
    std::vector<QPointer<View>> views;
    // Handlers called below may delete views or change the registered list, so the loop runs over
    // guarded copies.
    for (View* v : st().tracking)
        if (v->windowWidget() == window) views.emplace_back(v);
    for (auto& vp : views) {
        if (!vp) continue;
        View* v = vp.data();
        // A hidden view counts as not containing the pointer, so an area that was inside gets its
        // exit on the next move.
        const bool active = !v->isHiddenOrHasHiddenAncestor() && v->isVisible();
        const Point p = v->fromWidget(v->mapFromGlobal(g));
        auto areas = v->trackingAreas();
        for (auto& a : areas) {
            const bool inside = active && pointInRect(p, a->rect());
            Event::Init init;
            init.window = window;
            // Flips y to count from the bottom: in a window 600 high, a point 100 below the top
            // gets y = 500.
            init.locationInWindow = {window->mapFromGlobal(g).x(), window->height() - window->mapFromGlobal(g).y()};
            init.trackingArea = a.get();
            if (inside != a->pointerInside()) {
                // Stored before the dispatch, so a handler that causes another pointer move does
                // not get the same crossing twice.
                a->setPointerInside(inside);
                if (View* owner = a->owner(); owner && (a->options() & TrackingMouseEnteredAndExited)) {
                    init.type = inside ? EventType::MouseEntered : EventType::MouseExited;
                    owner->dispatch(Event(init));
                }
                if (View* owner = a->owner(); owner && inside && (a->options() & TrackingCursorUpdate)) {
                    init.type = EventType::CursorUpdate;
                    owner->dispatch(Event(init));
                }
            }
            if (!vp) break;
            if (View* owner = a->owner(); owner && inside && (a->options() & TrackingMouseMoved)) {
                init.type = EventType::MouseMoved;
                owner->dispatch(Event(init));
            }
            if (!vp) break;
        }
    }
    // Cursor rectangles: the innermost view under the pointer that has one there.
    QWidget* under = window->childAt(window->mapFromGlobal(g).toPoint());
    for (View* v = viewAtOrAbove(under ? under : window); v; v = v->superview()) {
        if (v->isHiddenOrHasHiddenAncestor()) continue;
        const Point p = v->fromWidget(v->mapFromGlobal(g));
        const auto& rects = v->cursorRects();
        // Walked backwards, so where rectangles overlap the last one in the list wins.
        for (auto it = rects.rbegin(); it != rects.rend(); ++it)
            if (pointInRect(p, it->first)) {
                it->second.setOn(window);
                st().cursorWindow = window;
                return;
            }
    }
    // No rectangle matched. The cursor is reset only if this window was the last to get one from a
    // rectangle.
    if (st().cursorWindow == window) {
        Cursor::arrow().setOn(window);
        window->unsetCursor();
        st().cursorWindow = nullptr;
    }
}

// Once the pointer is outside, moves may stop coming; areas left marked as inside would then miss
// their next entry.
void Application::pointerLeft(QWidget* window) {
    std::vector<QPointer<View>> views;
    for (View* v : st().tracking)
        if (v->windowWidget() == window) views.emplace_back(v);
    for (auto& vp : views) {
        if (!vp) continue;
        auto areas = vp->trackingAreas();
        for (auto& a : areas) {
            if (!a->pointerInside()) continue;
            a->setPointerInside(false);
            if (View* owner = a->owner(); owner && (a->options() & TrackingMouseEnteredAndExited)) {
                Event::Init init;
                init.type = EventType::MouseExited;
                init.window = window;
                init.trackingArea = a.get();
                owner->dispatch(Event(init));
            }
        }
    }
}

void Application::flushDeferredInput() {
    State& s = st();
    if (s.flushing) return;
    s.flushing = true;
    // Each event leaves the queue before it is sent, as its handler may call this function again;
    // the nested call returns at once and this loop goes on. Events whose receiver has been
    // deleted are dropped.
    while (!s.deferred.empty()) {
        auto item = std::move(s.deferred.front());
        s.deferred.erase(s.deferred.begin());
        if (item.first) QCoreApplication::sendEvent(item.first.data(), item.second.get());
    }
    s.flushing = false;
}

} // namespace platform::ui
