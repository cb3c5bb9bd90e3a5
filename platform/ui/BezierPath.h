#pragma once
// A path of lines and cubic curves with its stroke attributes and fill rule, in the coordinates of
// the view (or image) it is drawn in.
#include "platform/graphics/Geometry.h"
#include <QPainterPath>
#include <QTransform>

namespace platform::ui {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class WindingRule { NonZero, EvenOdd };

class BezierPath {
public:
    BezierPath();
    static BezierPath rect(const Rect& r);
    static BezierPath oval(const Rect& r);
    static BezierPath roundedRect(const Rect& r, double xRadius, double yRadius);
    static BezierPath line(Point from, Point to);

    void moveTo(Point p);
    void lineTo(Point p);
    // A cubic curve to `end` with control points `c1` (near the start) and `c2` (near the end).
    void curveTo(Point end, Point c1, Point c2);
    void closePath();
    void appendRect(const Rect& r);
    void appendOval(const Rect& r);
    // Radii are clamped to half the rectangle's sides.
    void appendRoundedRect(const Rect& r, double xRadius, double yRadius);
    // Arc around `center` from `startAngle` to `endAngle` (degrees, counter-clockwise in y-up terms).
    void appendArc(Point center, double radius, double startAngle, double endAngle, bool clockwise = false);
    void appendPath(const BezierPath& other);
    void removeAllPoints();

    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w) { lineWidth_ = w; }
    LineCap lineCap() const { return cap_; }
    void setLineCap(LineCap c) { cap_ = c; }
    LineJoin lineJoin() const { return join_; }
    void setLineJoin(LineJoin j) { join_ = j; }
    double miterLimit() const { return miterLimit_; }
    void setMiterLimit(double m) { miterLimit_ = m; }
    WindingRule windingRule() const { return rule_; }
    void setWindingRule(WindingRule r);

    bool isEmpty() const { return path_.isEmpty(); }
    Point currentPoint() const;
    // Bounds of the curves themselves (not of the control points); zero rect when empty.
    Rect bounds() const;
    // Hit test with the fill rule; points on the outline count as inside.
    bool containsPoint(Point p) const;

    void transform(const QTransform& t);
    void translate(double dx, double dy) { transform(QTransform::fromTranslate(dx, dy)); }
    // Rotates by `degrees` (counter-clockwise in a y-up space) around `about`.
    void rotate(double degrees, Point about);

    // Drawing into the current graphics context (nothing without one).
    void fill() const;
    void stroke() const;
    void addClip() const;

    // The Qt path with the winding rule applied.
    const QPainterPath& qpath() const;

private:
    // The rule is applied only once the path has elements: setting it on an empty QPainterPath
    // plants an implicit move to (0, 0), which a first arc would then join with a line.
    mutable QPainterPath path_;
    double lineWidth_ = 1;
    LineCap cap_ = LineCap::Butt;
    LineJoin join_ = LineJoin::Miter;
    double miterLimit_ = 10;
    WindingRule rule_ = WindingRule::NonZero;
};

} // namespace platform::ui
