/*
 * Lays a floating-point coordinate system, y up or flipped, over QWidget and routes Qt's input
 * through it. frame_ and boundsOrigin_ are the authority; applyGeometry() derives the widget's
 * whole pixels from them, and a change runs on to subviews, tracking areas and observers. Pointer
 * and key events become an Event, go through dispatch() to an overridable handler, and are
 * accepted unless the handler passed them on, in which case Qt offers them to the parent widget.
 * Painting sets up a transform that matches toWidget() and calls drawRect().
 */
#include "platform/ui/View.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PixelMath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTabletEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
Size sanitized(Size s) {
    // Sizes can't go below zero, whereas the overload for points lets negative coordinates
    // through.
    return {std::max(0.0, finiteOr(s.width)), std::max(0.0, finiteOr(s.height))};
}
Point sanitized(Point p) { return {finiteOr(p.x), finiteOr(p.y)}; }

unsigned modifiers(Qt::KeyboardModifiers m) {
    unsigned f = 0;
    if (m & Qt::ShiftModifier) f |= ShiftKeyMask;
    if (m & Qt::ControlModifier) f |= CommandKeyMask; // the platform's command key is Ctrl here
    if (m & Qt::MetaModifier) f |= ControlKeyMask;
    if (m & Qt::AltModifier) f |= AlternateKeyMask;
    return f;
}

// Converts to window coordinates with the origin at the bottom left: in a window 600 high, a point
// 100 below the top gets y = 500. The top-level widget is handed back through `window`.
Point baseLocation(QWidget* receiver, QPointF local, QWidget** window) {
    QWidget* top = receiver->window();
    QPointF w = receiver->mapTo(top, local);
    *window = top;
    return {w.x(), top->height() - w.y()};
}

unsigned pointerKind(const QPointingDevice* d) {
    if (!d) return PointingDeviceUnknown;
    switch (d->pointerType()) {
    case QPointingDevice::PointerType::Pen: return PointingDevicePen;
    case QPointingDevice::PointerType::Cursor: return PointingDeviceCursor;
    case QPointingDevice::PointerType::Eraser: return PointingDeviceEraser;
    default: return PointingDeviceUnknown;
    }
}
} // namespace

// A null source view stands for window coordinates, the form in which baseLocation() stored the
// point.
Point Event::locationInView(const View& view) const { return view.convertPointFromView(d_.locationInWindow, nullptr); }

View::View(const Rect& frame) : QWidget(nullptr) {
    Application::install();
    frame_ = {sanitized(frame.origin), sanitized(frame.size)};
    setAttribute(Qt::WA_TabletTracking, false);
    applyGeometry();
}

View::~View() {
    // Delayed calls and the tracking registry refer to this view by pointer, so both must let go
    // of it before it is gone.
    cancelPreviousPerformRequests(this);
    Application::unregisterTracking(this);
    // Areas are shared and may outlive the view, so those in its list that name it as owner lose
    // that pointer.
    for (auto& a : trackingAreas_) if (a->owner() == this) a->clearOwner();
}

// ---- geometry

View* View::superview() const { return dynamic_cast<View*>(parentWidget()); }

QPointF View::toWidget(Point p) const {
    double x = p.x - boundsOrigin_.x, y = p.y - boundsOrigin_.y;
    // Qt counts y from the top, so an unflipped view mirrors it. With height 100 and a bounds
    // origin of y = 20, the point y = 50 is 30 above the bottom edge and lands at 70. fromWidget()
    // must stay the exact inverse.
    return isFlipped() ? QPointF(x, y) : QPointF(x, height() - y);
}

Point View::fromWidget(QPointF q) const {
    double y = isFlipped() ? q.y() : height() - q.y();
    return {q.x() + boundsOrigin_.x, y + boundsOrigin_.y};
}

QRectF View::toWidget(const Rect& r) const {
    QPointF a = toWidget(r.origin), b = toWidget(Point{maxX(r), maxY(r)});
    // Mirroring swaps top and bottom corners; normalizing restores a positive height.
    return QRectF(a, b).normalized();
}

void View::applyGeometry() {
    // Tells resizeEvent() that the size comes from frame_, so the rounded pixel size isn't read
    // back into it.
    placing_ = true;
    QWidget* p = parentWidget();
    const double x0 = frame_.origin.x, y0 = frame_.origin.y;
    const double x1 = x0 + frame_.size.width, y1 = y0 + frame_.size.height;
    double qx0, qx1, qy0, qy1;
    // Inside another View the frame is in that view's coordinates; inside a plain widget it is
    // measured up from the bottom edge; without a parent only the size is applied.
    if (auto* sv = dynamic_cast<View*>(p)) {
        QPointF a = sv->toWidget(Point{x0, y0}), b = sv->toWidget(Point{x1, y1});
        qx0 = std::min(a.x(), b.x()); qx1 = std::max(a.x(), b.x());
        qy0 = std::min(a.y(), b.y()); qy1 = std::max(a.y(), b.y());
    } else if (p) {
        qx0 = x0; qx1 = x1; qy0 = p->height() - y1; qy1 = p->height() - y0;
    } else {
        qx0 = 0; qx1 = frame_.size.width; qy0 = 0; qy1 = frame_.size.height;
    }
    // The edges are rounded, not the width and height, so two frames that share an edge at 10.5
    // get the same pixel there, with no gap or overlap.
    int left = toPixel(qx0), top = toPixel(qy0);
    int w = std::max(0, toPixel(qx1) - left), h = std::max(0, toPixel(qy1) - top);
    if (p) setGeometry(left, top, w, h);
    else resize(w, h);
    placing_ = false;
}

void View::placeSubviews() {
    // A child's pixels depend on this view's height and bounds origin, so they need recomputing
    // even when the child's frame hasn't changed.
    for (View* v : subviews()) v->applyGeometry();
}

void View::setFrame(const Rect& frame) {
    // Origin and size are applied one after the other, so a change of both posts two
    // notifications, and observers of the first see the old size.
    setFrameOrigin(frame.origin);
    setFrameSize(frame.size);
}

void View::setFrameOrigin(Point origin) {
    origin = sanitized(origin);
    // Setting an equal value stops here without a notification, which also ends loops between
    // observers that set each other's frames.
    if (origin == frame_.origin) return;
    frame_.origin = origin;
    applyGeometry();
    updateTrackingAreas();
    postFrameChanged();
}

void View::setFrameSize(Size size) {
    size = sanitized(size);
    if (size == frame_.size) return;
    Size old = frame_.size;
    frame_.size = size;
    // The widget takes its new size first, because placing the subviews reads its height().
    applyGeometry();
    frameSizeChanged(old);
}

void View::frameSizeChanged(Size old) {
    // Autoresizing changes the frames of flexible subviews; the placement after it also covers
    // those whose frames stayed the same.
    if (autoresizesSubviews_) resizeSubviewsWithOldSize(old);
    placeSubviews();
    updateTrackingAreas();
    postFrameChanged();
}

void View::postFrameChanged() {
    if (postsFrame_) platform::NotificationCenter::defaultCenter().post(frameDidChangeNotification, this);
    // A clip view has to hear of its document's new frame even when notifications are off.
    if (auto* clip = dynamic_cast<ClipView*>(superview()); clip && clip->documentView() == this) clip->documentFrameChanged();
}

void View::setBoundsOrigin(Point origin) {
    origin = sanitized(origin);
    if (origin == boundsOrigin_) return;
    boundsOrigin_ = origin;
    // Scrolling works by placing the subviews again against the new origin; their frames stay as
    // they are.
    placeSubviews();
    setNeedsDisplay(true);
    if (postsBounds_) platform::NotificationCenter::defaultCenter().post(boundsDidChangeNotification, this);
}

void View::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Sizes set by applyGeometry(), or on a view inside another View, already come from frame_ and
    // must not overwrite it.
    if (placing_ || superview()) return;
    // Sized by Qt (a window's content): take the new size as the frame's.
    Size size{double(width()), double(height())};
    if (size == frame_.size) return;
    Size old = frame_.size;
    frame_.size = size;
    frameSizeChanged(old);
}

Rect View::visibleRect() const {
    Rect r = bounds();
    const View* v = this;
    while (View* s = v->superview()) {
        // Each ancestor's bounds are brought into this view's coordinates and cut away from the
        // result; hidden ancestors have no effect.
        r = intersectionRect(r, convertRectFromView(s->bounds(), s));
        v = s;
    }
    return r;
}

void View::resizeSubviewsWithOldSize(Size oldSize) {
    for (View* v : subviews()) v->resizeWithOldSuperviewSize(oldSize);
}

void View::resizeWithOldSuperviewSize(Size oldSize) {
    View* s = superview();
    // The mask only has meaning relative to a superview.
    if (!s || autoresizingMask_ == ViewNotSizable) return;
    Size now = s->bounds().size;
    Rect f = frame_;
    // Splits the change evenly among the flexible parts. If the width grows from 100 to 130 with a
    // flexible left margin and width, each gets 15. The third part counts in the split but needs
    // no assignment, since the far margin is whatever remains.
    auto share = [](double delta, bool a, bool b, bool c, double& pos, double& len) {
        int n = int(a) + int(b) + int(c);
        if (n == 0) return;
        double part = delta / n;
        if (a) pos += part;
        if (b) len += part;
    };
    share(now.width - oldSize.width, autoresizingMask_ & ViewMinXMargin, autoresizingMask_ & ViewWidthSizable,
          autoresizingMask_ & ViewMaxXMargin, f.origin.x, f.size.width);
    share(now.height - oldSize.height, autoresizingMask_ & ViewMinYMargin, autoresizingMask_ & ViewHeightSizable,
          autoresizingMask_ & ViewMaxYMargin, f.origin.y, f.size.height);
    // A superview that shrinks by more than the view's size would otherwise leave a negative
    // length.
    f.size.width = std::max(0.0, f.size.width);
    f.size.height = std::max(0.0, f.size.height);
    setFrame(f);
}

// ---- hierarchy

std::vector<View*> View::subviews() const {
    std::vector<View*> out;
    // Qt keeps child widgets in stacking order, so the result runs from back to front; hitTest()
    // relies on that.
    for (QObject* o : children())
        if (auto* v = dynamic_cast<View*>(o)) out.push_back(v);
    return out;
}

void View::addSubview(View* view) { addSubview(view, WindowOrderingMode::Above, nullptr); }

void View::addSubview(View* view, WindowOrderingMode place, View* relativeTo) {
    // Adding a view to itself or to one of its own descendants would close a loop in the
    // hierarchy.
    if (!view || view == this || isDescendantOf(view)) return;
    if (view->parentWidget() != this) {
        if (View* old = view->superview()) old->setNeedsDisplay(true);
        view->setParent(this);
    }
    view->applyGeometry();
    // Qt hides a widget when its parent changes, so visibility is restored from hidden_.
    view->QWidget::setVisible(!view->hidden_);
    if (relativeTo && relativeTo->parentWidget() == this && relativeTo != view) {
        // stackUnder() puts the view directly below its sibling; for Above, the second call swaps
        // the two, leaving the view directly on top of it.
        view->stackUnder(relativeTo);
        if (place == WindowOrderingMode::Above) relativeTo->stackUnder(view);
    } else if (place == WindowOrderingMode::Below) {
        view->lower();
    } else {
        view->raise();
    }
    view->viewDidMoveToSuperview();
    // The whole subtree is updated, as each descendant moved along with this view.
    view->updateTrackingAreasRecursively();
    setNeedsDisplay(true);
}

void View::updateTrackingAreasRecursively() {
    updateTrackingAreas();
    for (View* v : subviews()) v->updateTrackingAreasRecursively();
}

void View::removeFromSuperview() {
    View* old = superview();
    if (!parentWidget()) return;
    // The view is detached, not deleted: from here on Qt no longer destroys it with the old
    // parent, and someone else has to own it.
    setParent(nullptr);
    if (old) old->setNeedsDisplay(true);
}

void View::bringToFront() {
    if (parentWidget()) raise();
}

bool View::isDescendantOf(const View* other) const {
    for (const View* v = this; v; v = v->superview())
        if (v == other) return true;
    return false;
}

Window* View::window() const { return dynamic_cast<Window*>(QWidget::window()); }

View* View::hitTest(Point p) {
    // The point is given in the superview's coordinates, and a hidden view takes its whole subtree
    // out of the search.
    if (hidden_) return nullptr;
    Point local = superview() ? convertPointFromView(p, superview()) : Point{p.x - frame_.origin.x + boundsOrigin_.x,
                                                                            p.y - frame_.origin.y + boundsOrigin_.y};
    // Children are not asked about points outside these bounds, even where they stick out.
    if (!pointInRect(local, bounds())) return nullptr;
    auto subs = subviews();
    // Walks from front to back, so the topmost child under the point wins and this view is the
    // answer only when no child is hit.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (View* hit = (*it)->hitTest(local)) return hit;
    return this;
}

void View::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    // Showing a widget without a parent would open it as a window of its own; addSubview() applies
    // the flag later instead.
    if (parentWidget()) QWidget::setVisible(!hidden);
    if (View* s = superview()) s->setNeedsDisplay(true);
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview())
        if (v->hidden_) return true;
    return false;
}

// ---- conversion

Point View::convertPointFromView(Point p, const View* from) const {
    QPointF global;
    if (from) {
        // Going through screen coordinates lets the two views lie in different branches of the
        // hierarchy.
        global = from->mapToGlobal(from->toWidget(p));
    } else {
        QWidget* top = QWidget::window();
        global = top->mapToGlobal(QPointF(p.x, top->height() - p.y));
    }
    return fromWidget(mapFromGlobal(global));
}

Point View::convertPointToView(Point p, const View* to) const {
    QPointF global = mapToGlobal(toWidget(p));
    if (to) return to->fromWidget(to->mapFromGlobal(global));
    QWidget* top = QWidget::window();
    QPointF w = top->mapFromGlobal(global);
    return {w.x(), top->height() - w.y()};
}

Rect View::convertRectFromView(const Rect& r, const View* from) const {
    Point a = convertPointFromView(r.origin, from), b = convertPointFromView({maxX(r), maxY(r)}, from);
    // Between a flipped and an unflipped view the second corner can come out above the first,
    // giving a negative height that needs standardizing.
    return standardizedRect(makeRect(a.x, a.y, b.x - a.x, b.y - a.y));
}

Rect View::convertRectToView(const Rect& r, const View* to) const {
    Point a = convertPointToView(r.origin, to), b = convertPointToView({maxX(r), maxY(r)}, to);
    return standardizedRect(makeRect(a.x, a.y, b.x - a.x, b.y - a.y));
}

Point View::mouseLocation() const { return fromWidget(mapFromGlobal(Application::lastPointerPosition())); }

// ---- display

void View::setNeedsDisplay(bool flag) {
    // Passing false clears just this flag; a repaint already requested from Qt still happens.
    needsDisplay_ = flag;
    if (flag) update();
}

void View::setNeedsDisplayInRect(const Rect& r) {
    needsDisplay_ = true;
    QRectF q = toWidget(r);
    // The aligned rectangle rounds outwards, so partly covered pixels are repainted too.
    if (q.isValid()) update(q.toAlignedRect());
}

void View::display() {
    if (isVisible()) repaint();
}

void View::drawRect(const Rect&) {}

void View::paintEvent(QPaintEvent* e) {
    if (hidden_) return;
    QPainter painter(this);
    // The same mapping as toWidget(), as a matrix: in an unflipped view of height 100 with bounds
    // origin 0, y = 30 is drawn at 70. If the two differ, drawing and hit testing no longer agree.
    QTransform ctm = isFlipped() ? QTransform::fromTranslate(-boundsOrigin_.x, -boundsOrigin_.y)
                                 : QTransform(1, 0, 0, -1, -boundsOrigin_.x, height() + boundsOrigin_.y);
    GraphicsContext ctx(painter, ctm);
    GraphicsContext::Scope scope(ctx);
    // Qt reports the damaged area in widget pixels, while drawRect() expects view coordinates.
    QRectF dirty = ctm.inverted().mapRect(QRectF(e->rect()));
    // Cleared before drawing, so that a request made inside drawRect() isn't lost.
    needsDisplay_ = false;
    drawRect(makeRect(dirty.x(), dirty.y(), dirty.width(), dirty.height()));
}

std::shared_ptr<Image> View::snapshot(const Rect* r) {
    Rect area = r ? *r : bounds();
    // The area is cut to the widget; if nothing is left, the caller gets an empty Image, not null.
    QRect q = toWidget(area).toAlignedRect() & rect();
    if (q.isEmpty()) return std::make_shared<Image>();
    QImage img(q.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // Leaving out the flag for the window background keeps undrawn pixels transparent.
    render(&img, QPoint(), QRegion(q), QWidget::DrawChildren);
    return std::make_shared<Image>(img);
}

// ---- events

void View::mouseDown(const Event& e) { e.passToNextResponder(); }
void View::mouseDragged(const Event& e) { e.passToNextResponder(); }
void View::mouseUp(const Event& e) { e.passToNextResponder(); }
void View::rightMouseDown(const Event& e) {
    if (menu_) Menu::popUpContextMenu(*menu_, e, this);
    else e.passToNextResponder();
}
void View::rightMouseDragged(const Event& e) { e.passToNextResponder(); }
void View::rightMouseUp(const Event& e) { e.passToNextResponder(); }
void View::otherMouseDown(const Event& e) { e.passToNextResponder(); }
void View::otherMouseDragged(const Event& e) { e.passToNextResponder(); }
void View::otherMouseUp(const Event& e) { e.passToNextResponder(); }
// Hover events stop at the view that receives them; unlike presses and keys they are not passed
// on.
void View::mouseMoved(const Event&) {}
void View::mouseEntered(const Event&) {}
void View::mouseExited(const Event&) {}
void View::cursorUpdate(const Event&) {}
// Climbs the superviews by direct calls instead of the passed flag, and ends quietly at the
// topmost view.
void View::scrollWheel(const Event& e) {
    if (View* s = superview()) s->scrollWheel(e);
}
void View::tabletProximity(const Event& e) {
    if (View* s = superview()) s->tabletProximity(e);
}
void View::keyDown(const Event& e) { e.passToNextResponder(); }
void View::keyUp(const Event& e) { e.passToNextResponder(); }

void View::dispatch(const Event& e) {
    // Clears the mark of an earlier dispatch, so wasPassed() afterwards tells what this view's
    // handler did.
    e.resetPassed();
    switch (e.type()) {
    case EventType::LeftMouseDown: mouseDown(e); break;
    case EventType::LeftMouseUp: mouseUp(e); break;
    case EventType::LeftMouseDragged: mouseDragged(e); break;
    case EventType::RightMouseDown: rightMouseDown(e); break;
    case EventType::RightMouseUp: rightMouseUp(e); break;
    case EventType::RightMouseDragged: rightMouseDragged(e); break;
    case EventType::OtherMouseDown: otherMouseDown(e); break;
    case EventType::OtherMouseUp: otherMouseUp(e); break;
    case EventType::OtherMouseDragged: otherMouseDragged(e); break;
    case EventType::MouseMoved: mouseMoved(e); break;
    case EventType::MouseEntered: mouseEntered(e); break;
    case EventType::MouseExited: mouseExited(e); break;
    case EventType::CursorUpdate: cursorUpdate(e); break;
    case EventType::ScrollWheel: scrollWheel(e); break;
    case EventType::TabletProximity: tabletProximity(e); break;
    case EventType::KeyDown: keyDown(e); break;
    case EventType::KeyUp: keyUp(e); break;
    }
}

namespace {
enum class Phase { Down, Drag, Up };
EventType typeFor(Qt::MouseButton b, Phase ph) {
    if (b == Qt::LeftButton) return ph == Phase::Down ? EventType::LeftMouseDown : ph == Phase::Up ? EventType::LeftMouseUp : EventType::LeftMouseDragged;
    if (b == Qt::RightButton) return ph == Phase::Down ? EventType::RightMouseDown : ph == Phase::Up ? EventType::RightMouseUp : EventType::RightMouseDragged;
    // Buttons besides left and right share the Other events.
    return ph == Phase::Down ? EventType::OtherMouseDown : ph == Phase::Up ? EventType::OtherMouseUp : EventType::OtherMouseDragged;
}
// A move event has a set of held buttons rather than one, so the drag is credited by priority:
// left and right together count as a left drag.
Qt::MouseButton dragButton(Qt::MouseButtons bs) {
    if (bs & Qt::LeftButton) return Qt::LeftButton;
    if (bs & Qt::RightButton) return Qt::RightButton;
    return Qt::MiddleButton;
}
} // namespace

static void deliverPointer(View* v, QInputEvent* qe, Qt::MouseButton button, Phase phase, QPointF local, QPointF global,
                           float pressure, unsigned kind) {
    // Recorded before the handler runs, so mouseLocation() called from it is up to date.
    Application::notePointerPosition(global);
    Event::Init init;
    init.type = typeFor(button, phase);
    init.locationInWindow = baseLocation(v, local, &init.window);
    // Only a press can advance the click count; drags and releases report the count of the press
    // they belong to.
    init.clickCount = phase == Phase::Down ? Application::clickCountForPress(int(button), global, qe->timestamp())
                                           : Application::currentClickCount();
    init.pressure = pressure;
    init.pointingDeviceType = kind;
    init.modifierFlags = modifiers(qe->modifiers());
    // Qt's timestamps are in milliseconds, the event's in seconds.
    init.timestamp = qe->timestamp() / 1000.0;
    // Focus moves before the handler runs, so the handler can still send it elsewhere.
    if (phase == Phase::Down && v->acceptsFirstResponder()) v->setFocus(Qt::MouseFocusReason);
    Event e(init);
    v->dispatch(e);
    // An ignored event is what makes Qt try the parent widget; for an ignored tablet event Qt may
    // also synthesize a mouse event.
    qe->setAccepted(!e.wasPassed());
}

void View::mousePressEvent(QMouseEvent* e) {
    deliverPointer(this, e, e->button(), Phase::Down, e->position(), e->globalPosition(), 1.f, PointingDeviceUnknown);
}
// Qt sends this in place of the second press, so without forwarding it a double click would lack
// its second mouse down.
void View::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }
void View::mouseMoveEvent(QMouseEvent* e) {
    // Moves without a button are no drags and are left unhandled here.
    if (e->buttons() == Qt::NoButton) {
        e->ignore();
        return;
    }
    deliverPointer(this, e, dragButton(e->buttons()), Phase::Drag, e->position(), e->globalPosition(), 1.f, PointingDeviceUnknown);
}
void View::mouseReleaseEvent(QMouseEvent* e) {
    deliverPointer(this, e, e->button(), Phase::Up, e->position(), e->globalPosition(), 0.f, PointingDeviceUnknown);
}

void View::tabletEvent(QTabletEvent* e) {
    const unsigned kind = pointerKind(e->pointingDevice());
    // Keeps handlers from seeing a pressure outside 0..1, whatever the driver reports.
    const float pressure = float(std::clamp(finiteOr(e->pressure()), 0.0, 1.0));
    switch (e->type()) {
    case QEvent::TabletPress:
        deliverPointer(this, e, e->button(), Phase::Down, e->position(), e->globalPosition(), pressure, kind);
        break;
    case QEvent::TabletMove:
        if (e->buttons() == Qt::NoButton) { e->ignore(); return; }
        deliverPointer(this, e, dragButton(e->buttons()), Phase::Drag, e->position(), e->globalPosition(), pressure, kind);
        break;
    case QEvent::TabletRelease:
        deliverPointer(this, e, e->button(), Phase::Up, e->position(), e->globalPosition(), pressure, kind);
        break;
    default: e->ignore(); break;
    }
}

void View::wheelEvent(QWheelEvent* e) {
    Application::notePointerPosition(e->globalPosition());
    Event::Init init;
    init.type = EventType::ScrollWheel;
    init.locationInWindow = baseLocation(this, e->position(), &init.window);
    // A standard wheel notch is 120 units in Qt, so a delta of 240 becomes 2.
    init.deltaX = e->angleDelta().x() / 120.0;
    init.deltaY = e->angleDelta().y() / 120.0;
    init.modifierFlags = modifiers(e->modifiers());
    init.timestamp = e->timestamp() / 1000.0;
    // Called directly and then accepted without regard to the passed flag: the default handler
    // climbs the superviews itself, and Qt's own propagation would deliver the same turn twice.
    scrollWheel(Event(init));
    e->accept();
}

static void deliverKey(View* v, QKeyEvent* e, EventType type) {
    Event::Init init;
    init.type = type;
    init.characters = e->text().toStdString();
    init.keyCode = e->key();
    init.modifierFlags = modifiers(e->modifiers());
    init.window = v->windowWidget();
    Event ev(init);
    v->dispatch(ev);
    // As with the pointer, a key the handler passed on is left to the parent widget.
    e->setAccepted(!ev.wasPassed());
}

void View::keyPressEvent(QKeyEvent* e) { deliverKey(this, e, EventType::KeyDown); }
void View::keyReleaseEvent(QKeyEvent* e) { deliverKey(this, e, EventType::KeyUp); }

// ---- tracking and cursors

void View::addTrackingArea(std::shared_ptr<TrackingArea> area) {
    if (!area) return;
    trackingAreas_.push_back(std::move(area));
    Application::registerTracking(this);
}

void View::removeTrackingArea(const std::shared_ptr<TrackingArea>& area) {
    // Removes each entry that holds this same area, so an area added twice is gone after one call.
    std::erase(trackingAreas_, area);
    // Remaining cursor rects keep the view registered even without tracking areas.
    if (trackingAreas_.empty() && cursorRects_.empty()) Application::unregisterTracking(this);
}

void View::addCursorRect(const Rect& r, const Cursor& cursor) { cursorRects_.emplace_back(r, cursor); }

// ---- scrolling

ClipView* View::enclosingClipView() const {
    // The search starts at the superview, so a clip view asking for its own enclosing clip gets
    // the next one out.
    for (View* v = superview(); v; v = v->superview())
        if (auto* c = dynamic_cast<ClipView*>(v)) return c;
    return nullptr;
}

ScrollView* View::enclosingScrollView() const {
    for (View* v = superview(); v; v = v->superview())
        if (auto* s = dynamic_cast<ScrollView*>(v)) return s;
    return nullptr;
}

void View::scrollPoint(Point p) {
    ClipView* clip = enclosingClipView();
    if (!clip) return;
    // The point is converted because the clip scrolls in its own coordinates.
    clip->scrollToPoint(clip->convertPointFromView(p, this));
    // The clip doesn't have to sit in a ScrollView; when it does, that view is told about the new
    // position.
    if (auto* sv = dynamic_cast<ScrollView*>(clip->superview())) sv->reflectScrolledClipView(clip);
}

bool View::scrollRectToVisible(const Rect& r) {
    ClipView* clip = enclosingClipView();
    if (!clip) return false;
    Rect target = clip->convertRectFromView(r, this);
    Rect vis = clip->bounds();
    Point o = vis.origin;
    if (minX(target) < minX(vis)) o.x = minX(target);
    else if (maxX(target) > maxX(vis)) o.x = std::min(minX(target), maxX(target) - vis.size.width);
    if (minY(target) < minY(vis)) o.y = minY(target);
    else if (maxY(target) > maxY(vis)) o.y = std::min(minY(target), maxY(target) - vis.size.height);
    // False means that no scrolling was needed, or that there is no clip view to scroll.
    if (o == vis.origin) return false;
    clip->scrollToPoint(o);
    if (auto* sv = dynamic_cast<ScrollView*>(clip->superview())) sv->reflectScrolledClipView(clip);
    return true;
}

} // namespace platform::ui
