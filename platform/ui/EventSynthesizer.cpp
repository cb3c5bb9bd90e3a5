/*
 * Turns presses, drags, wheel turns and tablet strokes given in a view's coordinates into Qt
 * events. target() finds the widget under the point, and the send loops offer the event to it and
 * then its parents until one accepts. The widget that accepts a press is kept in grab_ and
 * receives the moves and release that follow. time_ is a simulated millisecond clock stamped on
 * mouse, wheel and tablet events, so their spacing does not depend on real time.
 */
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/View.h"
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QStyleHints>
#include <QTabletEvent>
#include <QWheelEvent>
#include <map>
#include <memory>

namespace platform::ui {

namespace {
Qt::KeyboardModifiers qtModifiers(unsigned m) {
    Qt::KeyboardModifiers q;
    if (m & ShiftKeyMask) q |= Qt::ShiftModifier;
    // Command becomes Qt's Control and Control becomes Qt's Meta, the same swap Qt makes by
    // default on macOS.
    if (m & CommandKeyMask) q |= Qt::ControlModifier;
    if (m & ControlKeyMask) q |= Qt::MetaModifier;
    if (m & AlternateKeyMask) q |= Qt::AltModifier;
    return q;
}
} // namespace

EventSynthesizer::EventSynthesizer() = default;
EventSynthesizer::~EventSynthesizer() = default;

const QPointingDevice* EventSynthesizer::device(unsigned kind) {
    // Shared by all synthesizers and kept for the life of the process, because events hold only a
    // pointer to their device.
    static std::map<unsigned, std::unique_ptr<QPointingDevice>> devices;
    auto& d = devices[kind];
    if (!d) {
        auto type = kind == PointingDeviceEraser ? QPointingDevice::PointerType::Eraser
                    : kind == PointingDeviceCursor ? QPointingDevice::PointerType::Cursor
                    : kind == PointingDevicePen ? QPointingDevice::PointerType::Pen : QPointingDevice::PointerType::Unknown;
        d = std::make_unique<QPointingDevice>(QStringLiteral("synthetic tablet"), qint64(1000 + kind),
                                              QInputDevice::DeviceType::Stylus, type,
                                              QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    }
    return d.get();
}

QWidget* EventSynthesizer::target(View& view, Point p, QPointF* local, QPointF* global) {
    *global = view.mapToGlobal(view.toWidget(p));
    // The view must already be in a window, since the top-level widget is used at once.
    QWidget* top = view.windowWidget();
    QWidget* w = top->childAt(top->mapFromGlobal(*global).toPoint());
    // childAt() answers null where no child covers the point, also outside the window.
    if (!w) w = top;
    *local = w->mapFromGlobal(*global);
    return w;
}

void EventSynthesizer::sendMouse(int type, View& view, Point p, int button, int buttons, unsigned modifiers) {
    QPointF local, global;
    QWidget* w = target(view, p, &local, &global);
    // A press goes to the widget under the point; moves and releases go to the grabbing widget
    // even after the pointer has left it. grab_ is a QPointer, so it reads as null once that
    // widget is destroyed.
    if (type != QEvent::MouseButtonPress && grab_) {
        w = grab_;
        local = w->mapFromGlobal(global);
    }
    // Qt hands an ignored press on to the parent widget; sendEvent does not, so walk up here.
    for (QWidget* r = w; r; r = r->parentWidget()) {
        // Built anew for each widget because the local position changes on the way up while the
        // global one stays.
        QMouseEvent copy(QEvent::Type(type), r->mapFromGlobal(global), r->mapFromGlobal(global), global,
                         Qt::MouseButton(button), Qt::MouseButtons(buttons), qtModifiers(modifiers));
        copy.setTimestamp(time_);
        QApplication::sendEvent(r, &copy);
        if (copy.isAccepted()) {
            if (type == QEvent::MouseButtonPress) grab_ = r;
            break;
        }
        // An ignored move without buttons stops at the first widget; an ignored drag goes on to
        // the parents.
        if (type == QEvent::MouseMove && !(buttons)) break;
    }
    // With left and right both down, releasing one leaves the other in `buttons`, so the grab
    // lasts until the last release.
    if (type == QEvent::MouseButtonRelease && buttons == 0) grab_ = nullptr;
}

void EventSynthesizer::mouseDown(View& view, Point p, unsigned modifiers) {
    buttons_ |= Qt::LeftButton;
    sendMouse(QEvent::MouseButtonPress, view, p, Qt::LeftButton, buttons_, modifiers);
}

void EventSynthesizer::mouseDragged(View& view, Point p) {
    time_ += 16;
    sendMouse(QEvent::MouseMove, view, p, Qt::NoButton, buttons_, 0);
}

void EventSynthesizer::mouseUp(View& view, Point p) {
    time_ += 16;
    // Cleared before sending, because Qt's button state on a release excludes the released button,
    // while on a press it includes the pressed one.
    buttons_ &= ~Qt::LeftButton;
    sendMouse(QEvent::MouseButtonRelease, view, p, Qt::LeftButton, buttons_, 0);
}

void EventSynthesizer::click(View& view, Point p, int count) {
    // With an interval of 400 ms this skips 500 ms, so the first press starts a new series. Each
    // round then adds 16 ms in mouseUp() and 30 ms below, putting presses 46 ms apart.
    pause(unsigned(QGuiApplication::styleHints()->mouseDoubleClickInterval()) + 100);
    for (int i = 0; i < count; ++i) {
        mouseDown(view, p);
        mouseUp(view, p);
        time_ += 30;
    }
}

void EventSynthesizer::rightMouseDown(View& view, Point p) {
    buttons_ |= Qt::RightButton;
    sendMouse(QEvent::MouseButtonPress, view, p, Qt::RightButton, buttons_, 0);
}

void EventSynthesizer::rightMouseUp(View& view, Point p) {
    time_ += 16;
    buttons_ &= ~Qt::RightButton;
    sendMouse(QEvent::MouseButtonRelease, view, p, Qt::RightButton, buttons_, 0);
}

void EventSynthesizer::mouseMoved(View& view, Point p) {
    time_ += 16;
    sendMouse(QEvent::MouseMove, view, p, Qt::NoButton, Qt::NoButton, 0);
}

void EventSynthesizer::mouseExitedWindow(View& view) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.windowWidget(), &leave);
}

void EventSynthesizer::scrollWheel(View& view, Point p, double dx, double dy) {
    QPointF local, global;
    QWidget* w = target(view, p, &local, &global);
    // Qt counts 120 units to a wheel notch: 0.5 gives 60, and fractions of a unit are dropped.
    QPoint angle(int(dx * 120), int(dy * 120));
    for (QWidget* r = w; r; r = r->parentWidget()) {
        QWheelEvent e(r->mapFromGlobal(global), global, QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Time advances for each widget offered the event, so climbing through three widgets adds
        // 48 ms.
        e.setTimestamp(time_ += 16);
        QApplication::sendEvent(r, &e);
        if (e.isAccepted()) break;
    }
}

void EventSynthesizer::sendTablet(int type, View& view, Point p, double pressure, unsigned kind, int button, int buttons) {
    QPointF local, global;
    QWidget* w = target(view, p, &local, &global);
    if (type != QEvent::TabletPress && grab_) w = grab_;
    for (QWidget* r = w; r; r = r->parentWidget()) {
        QTabletEvent e(QEvent::Type(type), device(kind), r->mapFromGlobal(global), global, pressure, 0, 0, 0, 0, 0,
                       Qt::NoModifier, Qt::MouseButton(button), Qt::MouseButtons(buttons));
        e.setTimestamp(time_);
        QApplication::sendEvent(r, &e);
        if (e.isAccepted()) {
            if (type == QEvent::TabletPress) grab_ = r;
            break;
        }
    }
    // Unlike sendMouse(), any release ends the grab. grab_ is shared with the mouse, so finish one
    // kind of press before starting the other.
    if (type == QEvent::TabletRelease) grab_ = nullptr;
}

void EventSynthesizer::tabletDown(View& view, Point p, double pressure, unsigned kind) {
    // Makes each pen press a new click; mouseDown() leaves the time alone, so there the caller
    // uses pause().
    pause(unsigned(QGuiApplication::styleHints()->mouseDoubleClickInterval()) + 100);
    sendTablet(QEvent::TabletPress, view, p, pressure, kind, Qt::LeftButton, Qt::LeftButton);
}

void EventSynthesizer::tabletDragged(View& view, Point p, double pressure, unsigned kind) {
    time_ += 16;
    sendTablet(QEvent::TabletMove, view, p, pressure, kind, Qt::NoButton, Qt::LeftButton);
}

void EventSynthesizer::tabletUp(View& view, Point p, unsigned kind) {
    time_ += 16;
    sendTablet(QEvent::TabletRelease, view, p, 0, kind, Qt::LeftButton, Qt::NoButton);
}

void EventSynthesizer::tabletProximity(bool entering, unsigned kind) {
    // Proximity concerns the device, not a place, so both positions stay at the origin and grab_
    // is not consulted.
    QTabletEvent e(entering ? QEvent::TabletEnterProximity : QEvent::TabletLeaveProximity, device(kind), QPointF(),
                   QPointF(), 0, 0, 0, 0, 0, 0, Qt::NoModifier, Qt::NoButton, Qt::NoButton);
    e.setTimestamp(time_ += 16);
    QApplication::sendEvent(QCoreApplication::instance(), &e);
}

} // namespace platform::ui
