/*
 * Builds a path from lines, curves and closed shapes on top of a QPainterPath, converting points
 * and rectangles on the way in and out. The factories start from an empty path and use the same
 * point and append methods as callers do, so input is treated alike. Filling, stroking and
 * clipping hand the whole object, stroke attributes included, to the current graphics context.
 */
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
QPointF q(Point p) { return {p.x, p.y}; }
QRectF q(const Rect& r) { return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height); }
// Guards the append methods: a rectangle with a NaN or infinite part adds nothing to the path.
bool finite(const Rect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}
} // namespace

BezierPath::BezierPath() = default;

const QPainterPath& BezierPath::qpath() const {
    Qt::FillRule want = rule_ == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill;
    if (path_.elementCount() > 0 && path_.fillRule() != want) path_.setFillRule(want);
    return path_;
}

BezierPath BezierPath::rect(const Rect& r) { BezierPath p; p.appendRect(r); return p; }
BezierPath BezierPath::oval(const Rect& r) { BezierPath p; p.appendOval(r); return p; }
BezierPath BezierPath::roundedRect(const Rect& r, double xr, double yr) {
    BezierPath p;
    p.appendRoundedRect(r, xr, yr);
    return p;
}
BezierPath BezierPath::line(Point from, Point to) {
    BezierPath p;
    p.moveTo(from);
    p.lineTo(to);
    return p;
}

void BezierPath::moveTo(Point p) { path_.moveTo(q(p)); }
void BezierPath::lineTo(Point p) { path_.lineTo(q(p)); }
void BezierPath::curveTo(Point end, Point c1, Point c2) { path_.cubicTo(q(c1), q(c2), q(end)); }
void BezierPath::closePath() { path_.closeSubpath(); }

void BezierPath::appendRect(const Rect& r) {
    if (!finite(r)) return;
    path_.addRect(q(standardizedRect(r)));
}

void BezierPath::appendOval(const Rect& r) {
    if (!finite(r)) return;
    path_.addEllipse(q(standardizedRect(r)));
}

void BezierPath::appendRoundedRect(const Rect& r, double xr, double yr) {
    if (!finite(r)) return;
    Rect s = standardizedRect(r);
    // A non-finite radius becomes 0, and a zero radius on either axis gives square corners. In a
    // 10 by 4 rectangle, radii of 3 and 3 become 3 and 2.
    xr = std::clamp(std::isfinite(xr) ? xr : 0.0, 0.0, s.size.width / 2);
    yr = std::clamp(std::isfinite(yr) ? yr : 0.0, 0.0, s.size.height / 2);
    if (xr <= 0 || yr <= 0) {
        path_.addRect(q(s));
        return;
    }
    path_.addRoundedRect(q(s), xr, yr, Qt::AbsoluteSize);
}

void BezierPath::appendArc(Point c, double radius, double start, double end, bool clockwise) {
    // Qt's arcs run counter-clockwise in a y-down space; our angles are y-up, so negate them and
    // let the y-up caller's flip bring them back.
    QRectF box(c.x - radius, c.y - radius, 2 * radius, 2 * radius);
    // From 350 to 10 the difference is -340; counter-clockwise it becomes 20, clockwise it stays
    // -340. Equal angles give a sweep of 0.
    double sweep = end - start;
    if (!clockwise) { while (sweep < 0) sweep += 360; }
    else { while (sweep > 0) sweep -= 360; }
    QPointF startPoint(c.x + radius * std::cos(start * M_PI / 180), c.y + radius * std::sin(start * M_PI / 180));
    if (path_.elementCount() == 0) path_.moveTo(startPoint);
    else path_.lineTo(startPoint);
    // At -start Qt's y-down formula gives the same point as startPoint, so arcTo needs no joining
    // line of its own.
    path_.arcTo(box, -start, -sweep);
}

void BezierPath::appendPath(const BezierPath& other) { path_.addPath(other.path_); }
// Only the points go; stroke attributes and the winding rule stay for the next shape.
void BezierPath::removeAllPoints() { path_ = QPainterPath(); }

void BezierPath::setWindingRule(WindingRule r) {
    rule_ = r;
}

Point BezierPath::currentPoint() const {
    QPointF p = path_.currentPosition();
    return {p.x(), p.y()};
}

Rect BezierPath::bounds() const {
    if (path_.isEmpty()) return {};
    QRectF r = path_.boundingRect();
    return makeRect(r.x(), r.y(), r.width(), r.height());
}

bool BezierPath::containsPoint(Point p) const {
    if (qpath().contains(q(p))) return true;
    // Qt leaves out points exactly on some edges; count the outline as inside.
    QPainterPathStroker stroker;
    stroker.setWidth(1e-6);
    return stroker.createStroke(path_).contains(q(p));
}

void BezierPath::transform(const QTransform& t) {
    path_ = t.map(path_);
}

void BezierPath::rotate(double degrees, Point about) {
    QTransform t;
    // Qt applies the last call first: a point moves by -about, turns, and moves back. Turning (2,
    // 0) by 90 degrees around (1, 0) gives (1, 1).
    t.translate(about.x, about.y);
    t.rotate(degrees);
    t.translate(-about.x, -about.y);
    transform(t);
}

void BezierPath::fill() const { if (auto* c = GraphicsContext::current()) c->fillPath(*this); }
void BezierPath::stroke() const { if (auto* c = GraphicsContext::current()) c->strokePath(*this); }
void BezierPath::addClip() const { if (auto* c = GraphicsContext::current()) c->clipToPath(*this); }

} // namespace platform::ui
