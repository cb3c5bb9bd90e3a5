/*
 * Draws the handles, guides and arrows over a projected photograph and turns presses and drags on
 * them into corner, offset, rotation and zoom values. Drawing stores each handle's outline in
 * anchorPath_, and a press is tested against those outlines, so a handle that was not drawn cannot
 * be hit. The press records the start values and each drag is computed from them, not from the
 * previous drag, until the release clears the selection. The panel methods at the end share the
 * same selection but write their values without the drag's limits. Stored outlines and mouse
 * points include the frame's origin, which the projection's own results lack.
 */
#include "app/classes/alignment/ui/ImageSlicerProjectionAnchorPointDisplay.h"

#include "app/classes/imaging/PolyBezier.h"

#include "platform/ui/GraphicsContext.h"

#include <QCursor>
#include <QGuiApplication>

#include <cfloat>
#include <climits>
#include <cmath>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {

constexpr double kDegreesPerRadian = 180.0 / M_PI;
constexpr double kDash = 5;
const Color kSelectedColor = Color::rgb(1, 0.5, 0);
const Color kArrowColor = Color::rgb(0.16796875, 0.3671875, 0.515625);

// The larger-then-smaller clamp: a NaN ends at the lower bound, never stored as a NaN.
double bounded(double v, double lo, double hi) {
    // The order of the operands matters: any comparison with a NaN is false, so this form falls
    // back to lo, whereas v < lo ? lo : v would let the NaN through.
    const double up = v > lo ? v : lo;
    return up < hi ? up : hi;
}

// Toward zero, held within the int range (a NaN gives 0).
int truncated(double v) {
    // Without this test bounded would turn a NaN into INT_MIN. The range is applied before the
    // cast because converting an out-of-range double to int is undefined: -3.7 gives -3 and 1e12
    // gives 2147483647.
    if (!(v == v)) return 0;
    return int(bounded(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

bool finitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Point offsetPoint(Point p, Point by) { return {p.x + by.x, p.y + by.y}; }

// The polyline through `points` (closed when asked) cut into dashes of kDash on and kDash off.
BezierPath dashedPolyline(const std::vector<Point>& points, bool closed) {
    // The dash phase carries over from one segment to the next. A first segment of 12 gets a dash
    // from 0 to 5, a gap to 10 and a dash to 12, and the next segment begins with the remaining 3
    // of that dash. Fewer than two points give an empty path.
    BezierPath dashes;
    if (points.size() < 2) return dashes;
    std::vector<Point> pts = points;
    if (closed) pts.push_back(points.front());
    bool on = true;
    double left = kDash; // of the current dash or gap
    for (std::size_t i = 1; i < pts.size(); ++i) {
        Point a = pts[i - 1];
        const Point b = pts[i];
        double length = std::hypot(b.x - a.x, b.y - a.y);
        // A repeated point has length 0 and would divide by zero below; a NaN length fails this
        // test too.
        if (!(length > 0)) continue;
        const double ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
        if (on) dashes.moveTo(a);
        while (length > 0) {
            const double step = std::min(left, length);
            const Point next{a.x + ux * step, a.y + uy * step};
            if (on) dashes.lineTo(next);
            a = next;
            length -= step;
            left -= step;
            if (left <= 0) {
                on = !on;
                left = kDash;
                // A dash that starts exactly at the end of a segment is left to the moveTo at the
                // head of the next segment.
                if (on && length > 0) dashes.moveTo(a);
            }
        }
    }
    return dashes;
}

void strokeLine(GraphicsContext& ctx, Point from, Point to, bool dashed) {
    BezierPath line = dashed ? dashedPolyline({from, to}, false) : BezierPath::line(from, to);
    line.setLineWidth(1);
    ctx.strokePath(line);
}

} // namespace

// Qt's override cursor applies to the whole application, so a display destroyed in mid-drag would
// otherwise leave the pointer blank everywhere.
ImageSlicerProjectionAnchorPointDisplay::~ImageSlicerProjectionAnchorPointDisplay() { showPointer(); }

void ImageSlicerProjectionAnchorPointDisplay::setImageSlicerProjection(ImageSlicerProjection* projection) {
    // The outlines were computed with the previous projection. Once dropped, presses hit nothing
    // until the next drawing.
    if (projection != imageSlicerProjection_) dropAnchorPaths();
    imageSlicerProjection_ = projection;
}

// The result points into anchorPath_ and is valid only until the next drawing or change of
// projection. A handle that is not drawn gives nullptr, like an index out of range.
const BezierPath* ImageSlicerProjectionAnchorPointDisplay::anchorPath(std::uint64_t index) const {
    if (index >= anchorCount || !anchorPath_[index]) return nullptr;
    return &*anchorPath_[index];
}

void ImageSlicerProjectionAnchorPointDisplay::dropAnchorPaths() {
    for (auto& p : anchorPath_) p.reset();
}

// Dereferences the projection unchecked, so callers test it first.
Point ImageSlicerProjectionAnchorPointDisplay::projected(Point imagePoint) const {
    return offsetPoint(imageSlicerProjection_->project(imagePoint), frame_.origin);
}

// ---- drawing

void ImageSlicerProjectionAnchorPointDisplay::drawControlPoints() {
    GraphicsContext* ctx = GraphicsContext::current();
    ImageSlicerProjection* prj = imageSlicerProjection_;
    // Hit areas of an earlier drawing would no longer match what is shown.
    dropAnchorPaths();
    // Leaving here keeps the outlines dropped, so with editing off no handle can be pressed.
    if (!ctx || !editionEnabled_ || !prj) return;
    const Size size = prj->imageSize();
    const double W = size.width, H = size.height;
    if (!(W > 0 && H > 0)) return;
    const Point centre{W / 2, H / 2};
    if (!finitePoint(projected(centre))) return; // no usable mapping

    // The inset of the arrows from the picture's edges, taken from the height on both axes: 150
    // pixels for a height of 3000.
    const int m = int(0.05 * H);
    const float rotation = prj->rotation();
    const Point origin = frame_.origin;

    ctx->saveGraphicsState();
    BezierPath outline;
    outline.moveTo(projected({0, 0}));
    outline.lineTo(projected({W, 0}));
    outline.lineTo(projected({W, H}));
    outline.lineTo(projected({0, H}));
    outline.closePath();
    outline.setLineWidth(2);
    ctx->setStrokeColor(Color::white().withAlpha(0.4));
    ctx->strokePath(outline);
    // The clip limits drawing only. A corner handle shows just the part inside the picture, but
    // its stored outline is the full circle and can be pressed outside the picture as well.
    ctx->clipToPath(outline);

    // The order must match the control point constants, because one index picks the centre here,
    // the slot in anchorPath_ and the highlight. The rotation handle sits up and to the right on
    // the guide circle: a 4000 × 3000 picture puts it at about (2530, 970), 750 pixels from the
    // centre (2000, 1500).
    const std::array<Point, anchorCount> centres = {
        Point{W / 2, 0}, Point{W, H / 2}, Point{W / 2, H}, Point{0, H / 2},
        Point{0, 0},     Point{W, 0},     Point{W, H},     Point{0, H},     centre,
        Point{double(float(W / 2 + 0.25 * H * std::cos(M_PI / 4))), double(float(H / 2 - 0.25 * H * std::sin(M_PI / 4)))},
        Point{0.75 * W, 0.75 * H}};
    auto radiusOf = [H](std::uint64_t i) {
        // Radii are in image pixels, cut to whole numbers. For a height of 3000 the edge middles
        // get 300, the corners and centre 375, rotation and zoom 187.
        if (i < 4) return int(0.1 * H);
        if (i <= centerControlPoint) return int(0.125 * H);
        return int(0.0625 * H);
    };
    auto drawHandle = [&](std::uint64_t i) {
        anchorPath_[i] = drawProjetedCircleWithCenterPoint(centres[i], radiusOf(i), size, true, false, int(i));
    };

    if (distortionAnchorPointsEnabled_) {
        // The edge middles hold the indices below upLeftControlPoint, so the starting index alone
        // decides whether they are drawn.
        for (std::uint64_t i = middleAnchorPointsEnabled_ ? 0 : upLeftControlPoint; i <= centerControlPoint; ++i)
            drawHandle(i);
    } else {
        drawHandle(centerControlPoint);
    }
    const Point viewCentre = projected(centre);
    if (rotationAnchorPointEnabled_) {
        // The rotation circle is a guide, not a handle: it is never selected and never hit.
        drawProjetedCircleWithCenterPoint(centre, int(0.25 * H), size, false, true, -1);
        drawHandle(rotationControlPoint);
        // Kept without the frame origin, because drawXYArrowsAroundPoint adds the origin itself;
        // the line above it needs the origin added by hand.
        const Point handle = imageSlicerProjection_->project(centres[rotationControlPoint]);
        strokeLine(*ctx, viewCentre, offsetPoint(handle, origin), true);
        drawXYArrowsAroundPoint(handle, 45.0f - rotation, horizontalArrows, origin);
    }
    if (zoomAnchorPointEnabled_) {
        drawHandle(zoomControlPoint);
        const Point handle = imageSlicerProjection_->project(centres[zoomControlPoint]);
        strokeLine(*ctx, viewCentre, offsetPoint(handle, origin), false);
        drawXYArrowsAroundPoint(handle, 45.0f - rotation, horizontalArrows, origin);
    }
    // Ends the clip, so the arrows drawn from here on may reach beyond the picture's outline.
    ctx->restoreGraphicsState();

    ctx->saveGraphicsState();
    auto arrowsAt = [&](Point imagePoint, unsigned mask, float degrees) {
        drawXYArrowsAroundPoint(prj->project(imagePoint), degrees, mask, origin);
    };
    if (distortionAnchorPointsEnabled_) {
        // Opposite corners share a mask: after the 45 degree turn the horizontal arrows lie along
        // one diagonal and the vertical ones along the other. Subtracting the rotation turns them
        // with the picture.
        arrowsAt({double(m), double(m)}, horizontalArrows, 45.0f - rotation);
        arrowsAt({double(m), H - m}, verticalArrows, 45.0f - rotation);
        arrowsAt({W - m, H - m}, horizontalArrows, 45.0f - rotation);
        arrowsAt({W - m, double(m)}, verticalArrows, 45.0f - rotation);
    }
    arrowsAt(centre, horizontalArrows | verticalArrows, 0);
    if (middleAnchorPointsEnabled_) {
        arrowsAt({double(m), H / 2}, horizontalArrows, -rotation);
        arrowsAt({W - m, H / 2}, horizontalArrows, -rotation);
        arrowsAt({W / 2, double(m)}, verticalArrows, -rotation);
        arrowsAt({W / 2, H - m}, verticalArrows, -rotation);
    }
    ctx->restoreGraphicsState();
}

BezierPath ImageSlicerProjectionAnchorPointDisplay::drawProjetedCircleWithCenterPoint(Point c, int radius, Size,
                                                                                       bool fill, bool dashed,
                                                                                       int index) {
    BezierPath path;
    if (!imageSlicerProjection_) return path;
    // The circle is built from eight points, 45 degrees apart, in image coordinates; for a radius
    // of 300 the diagonal ones are 212.1 away on each axis.
    const double r = radius, d = r * std::sqrt(0.5);
    PolyBezier curve;
    curve.setSmoothFactor(0.75f);
    curve.setResamplingCount(10);
    curve.closePath(true);
    for (Point p : {Point{c.x - r, c.y}, Point{c.x - d, c.y + d}, Point{c.x, c.y + r}, Point{c.x + d, c.y + d},
                    Point{c.x + r, c.y}, Point{c.x + d, c.y - d}, Point{c.x, c.y - r}, Point{c.x - d, c.y - d}})
        curve.addPoint(p);
    // Smoothing happens before the projection, so the finished curve is what gets distorted and
    // the handle follows the picture's perspective.
    const std::vector<Point> smoothed = curve.smoothedPointList();
    std::vector<Point> points;
    for (std::size_t i = 1; i < smoothed.size(); ++i) points.push_back(projected(smoothed[i]));
    if (points.empty()) return path;
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    path.closePath();

    // Without a graphics context nothing is painted, but the caller still gets the outline.
    GraphicsContext* ctx = GraphicsContext::current();
    if (!ctx) return path;
    // The sign is tested first because the guide's -1 would become a huge unsigned number in the
    // cast.
    const bool selected = index >= 0 && std::uint64_t(index) == selectedAnchorPoint_;
    const Color fillColor = selected ? kSelectedColor.withAlpha(0.2) : Color::lightGray().withAlpha(0.2);
    const Color strokeColor = selected ? kSelectedColor.withAlpha(0.4) : Color::white().withAlpha(0.4);
    // The colours stay set: the lines drawn after a handle take its outline colour.
    ctx->setFillColor(fillColor);
    ctx->setStrokeColor(strokeColor);
    if (fill) ctx->fillPath(path);
    // Dashing affects only what is stroked; the returned path stays the closed outline, which
    // containsPoint needs.
    BezierPath stroke = dashed ? dashedPolyline(points, true) : path;
    stroke.setLineWidth(selected ? 2 : 1);
    ctx->strokePath(stroke);
    return path;
}

void ImageSlicerProjectionAnchorPointDisplay::drawXYArrowsAroundPoint(Point p, float degrees, unsigned arrows,
                                                                     Point origin) {
    GraphicsContext* ctx = GraphicsContext::current();
    if (!ctx) return;
    const Point c = offsetPoint(p, origin);
    if (!finitePoint(c) || !std::isfinite(degrees)) return;
    const bool both = (arrows & horizontalArrows) && (arrows & verticalArrows);
    // With both pairs drawn, each arrow starts 3 points from the centre. The widest shaft reaches
    // 2.5 to either side, so the four shafts stay apart.
    const double g = both ? 3 : 0;
    ctx->saveGraphicsState();
    // Arrows are built around a local origin in view units, so their size does not depend on the
    // projection or the zoom.
    ctx->translate(c.x, c.y);
    ctx->rotate(degrees);
    auto arrow = [&](double ux, double uy) {
        const Point start{ux * g, uy * g};
        const Point tip{ux * (20 + g), uy * (20 + g)};
        const Point beyond{ux * (22 + g), uy * (22 + g)};
        // The grey arrow is 2 points longer and its shaft 1 point wider on each side, which leaves
        // a rim around the coloured one. Each must be filled before the next is built, because
        // building an arrow sets the fill colour.
        BezierPath under = bezierPathWithArrowFromPoint(start, beyond, 5, 12, 13, Color::lightGray());
        ctx->fillPath(under);
        BezierPath over = bezierPathWithArrowFromPoint(start, tip, 3, 10, 10, kArrowColor);
        ctx->fillPath(over);
    };
    if (arrows & horizontalArrows) {
        arrow(1, 0);
        arrow(-1, 0);
    }
    if (arrows & verticalArrows) {
        arrow(0, -1);
        arrow(0, 1);
    }
    ctx->restoreGraphicsState();
}

BezierPath ImageSlicerProjectionAnchorPointDisplay::bezierPathWithArrowFromPoint(Point from, Point to, float tailWidth,
                                                                               float headWidth, float headLength,
                                                                               const Color& color) {
    if (GraphicsContext* ctx = GraphicsContext::current()) ctx->setFillColor(color);
    BezierPath path;
    const float dx = float(to.x - from.x), dy = float(to.y - from.y);
    const float length = std::hypot(dx, dy);
    // A zero length has no direction and would divide by zero below, so the caller gets an empty
    // path; infinite and NaN lengths end here too.
    if (!(length > 0) || !std::isfinite(length)) return path;
    const auto points = getAxisAlignedArrowPoints(length, tailWidth, headWidth, headLength);
    path.moveTo(points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    path.closePath();
    const double cosine = dx / length, sine = dy / length;
    // Turns the arrow from the x axis onto the line and moves its tail to the start, with no need
    // for an angle. From (0, 0) to (0, 20) the cosine is 0 and the sine 1, so the tip (20, 0)
    // lands on (0, 20).
    path.transform(QTransform(cosine, sine, -sine, cosine, from.x, from.y));
    return path;
}

std::array<Point, 7> ImageSlicerProjectionAnchorPointDisplay::getAxisAlignedArrowPoints(float length, float tailWidth,
                                                                                      float headWidth,
                                                                                      float headLength) {
    // For length 20, tail 3, head 10 and head length 10 the shaft runs to x = 10 at ±1.5, the head
    // widens there to ±5 and the tip is (20, 0). A head longer than the arrow would put the neck
    // behind the tail.
    const double L = length, tail = tailWidth / 2.0, head = headWidth / 2.0, neck = double(length - headLength);
    return {Point{0, tail}, Point{neck, tail}, Point{neck, head}, Point{L, 0},
            Point{neck, -head}, Point{neck, -tail}, Point{0, -tail}};
}

void ImageSlicerProjectionAnchorPointDisplay::drawAnchorPointAtLocation(Point p) {
    GraphicsContext* ctx = GraphicsContext::current();
    if (!ctx) return;
    BezierPath disc = BezierPath::oval(makeRect(p.x - 8, p.y - 8, 16, 16));
    disc.setLineWidth(2);
    ctx->setFillColor(Color::rgb(143 / 255.0, 186 / 255.0, 112 / 255.0, 0.5));
    ctx->fillPath(disc);
    ctx->setStrokeColor(Color::rgb(0.12890625, 0.328125, 0.4765625));
    ctx->strokePath(disc);
}

// ---- pointer

void ImageSlicerProjectionAnchorPointDisplay::mouseDownAtLocation(Point p) {
    ImageSlicerProjection* prj = imageSlicerProjection_;
    if (!editionEnabled_ || !prj) return;
    // A projection that cannot be inverted makes the press do nothing, and the current selection
    // stays.
    const std::optional<PerspectiveCoefficients> inverse = prj->cunprj();
    if (!inverse) return;

    std::uint64_t hit = noControlPoint;
    // Where outlines overlap, the lowest index wins.
    for (std::uint64_t i = 0; i < anchorCount; ++i)
        if (anchorPath_[i] && anchorPath_[i]->containsPoint(p)) {
            hit = i;
            break;
        }
    selectedAnchorPoint_ = hit;
    // A miss has already deselected the earlier handle, but it neither hides the pointer nor calls
    // the delegate.
    if (hit == noControlPoint) return;

    // The inverse is frozen at the press. A corner drag changes the projection itself, so using
    // the live inverse would make every drag measure against a moving scale.
    cunprjCoefs_ = *inverse;
    const Size size = prj->imageSize();
    const Point centre{size.width / 2, size.height / 2};
    if (hit >= upLeftControlPoint && hit <= bottomLeftControlPoint) {
        startCorner_ = cornerValue(hit);
    } else if (hit == centerControlPoint) {
        startOffset_ = {double(prj->xOffset()), double(prj->yOffset())};
    } else if (hit == rotationControlPoint) {
        const Point c = offsetPoint(prj->projectWithType(centre, 0), frame_.origin);
        const int dx = truncated(p.x - c.x), dy = truncated(p.y - c.y);
        // A press exactly on the centre has no direction: it keeps the rotation as its reference.
        const double turn = (dx == 0 && dy == 0) ? 0.0 : std::atan(double(dy) / double(dx)) * kDegreesPerRadian;
        // Rotation plus the direction of the press, from which a drag subtracts its own direction.
        // With a rotation of 10 and a press at 45 degrees this is 55, and dragging to 30 degrees
        // gives a rotation of 25.
        startAngleFactor_ = float(double(prj->rotation()) + turn);
    } else if (hit == zoomControlPoint) {
        const Point c = projected(centre);
        const int dx = truncated(p.x - c.x), dy = truncated(p.y - c.y);
        const double distance = std::sqrt(double(dx) * dx + double(dy) * dy);
        // Zoom per point of distance. A zoom of 1.5 pressed 300 points from the centre stores
        // 0.005, and a drag to 400 points then gives 2.0. A press on the centre divides by 1
        // instead of 0.
        startZoomFactor_ = float(prj->zoom() / (distance > 0 ? distance : 1.0));
    }
    hidePointer();
    startMousePoint_ = p;
    if (delegate_) delegate_->controlPointSelectionDidchange(hit);
}

void ImageSlicerProjectionAnchorPointDisplay::mouseDraggedAtLocation(Point p) {
    ImageSlicerProjection* prj = imageSlicerProjection_;
    const std::uint64_t sel = selectedAnchorPoint_;
    // Ends the drag when nothing is selected and also for the edge middles, which can be selected
    // but carry no value to change.
    if (!prj || sel < upLeftControlPoint || sel > zoomControlPoint) return;
    const Size size = prj->imageSize();
    const double W = size.width, H = size.height;
    const Point centre{W / 2, H / 2};

    if (sel <= bottomLeftControlPoint) {
        // The coefficients work on points without the frame origin, so it is taken off before
        // unprojecting.
        const Point from{startMousePoint_.x - frame_.origin.x, startMousePoint_.y - frame_.origin.y};
        const Point to{p.x - frame_.origin.x, p.y - frame_.origin.y};
        const Point s0 = ImageSlicerProjection::unprojectWithCoefs(from, cunprjCoefs_);
        const Point s1 = ImageSlicerProjection::unprojectWithCoefs(to, cunprjCoefs_);
        // The corner moves by the distance dragged in image space and does not jump to the
        // pointer: a drag from image point (20, 30) to (70, 10) shifts it by (50, -20).
        Point corner{startCorner_.x + (s1.x - s0.x), startCorner_.y + (s1.y - s0.y)};
        const bool right = sel == upRightControlPoint || sel == bottomRightControlPoint;
        const bool bottom = sel == bottomRightControlPoint || sel == bottomLeftControlPoint;
        // For a width of 4000 a left corner stays within -1600 to 1600 and a right one within 2400
        // to 5600, so the two sides cannot cross and remain at least 800 apart.
        corner.x = right ? bounded(corner.x, 0.6 * W, 1.4 * W) : bounded(corner.x, -0.4 * W, 0.4 * W);
        corner.y = bottom ? bounded(corner.y, 0.6 * H, 1.4 * H) : bounded(corner.y, -0.4 * H, 0.4 * H);
        setCornerValue(sel, corner);
    } else if (sel == centerControlPoint) {
        if (!(frame_.size.width > 0)) return;
        const int dx = truncated(p.x - startMousePoint_.x), dy = truncated(p.y - startMousePoint_.y);
        // Image pixels per view point: a picture 4000 wide in a frame of 800 gives 5, so dragging
        // by (10, 10) adds 50 to the x offset and takes 50 from the y offset.
        const float s = float(W / frame_.size.width);
        prj->setXOffset(truncated(float(startOffset_.x) + float(dx) * s));
        prj->setYOffset(truncated(float(startOffset_.y) - float(dy) * s));
    } else if (sel == rotationControlPoint) {
        const Point c = offsetPoint(prj->projectWithType(centre, 0), frame_.origin);
        const float dx = float(p.x - c.x), dy = float(p.y - c.y);
        // Left of the centre the quotient is infinite (±90°) or, level with it, NaN: the clamp decides.
        const float angle = startAngleFactor_ - float(std::atan(dy / std::max(dx, 0.0f)) * kDegreesPerRadian);
        // Here a NaN ends at -45, the lower bound.
        prj->setRotation(float(bounded(angle, -45, 45)));
    } else {
        const Point c = projected(centre);
        // Negative distances count as 0, so a drag past the centre on both axes gives a zoom of 0,
        // which the clamp raises to 0.4.
        const int dx = std::max(truncated(p.x - c.x), 0), dy = std::max(truncated(p.y - c.y), 0);
        const float zoom = float(std::sqrt(double(dx) * dx + double(dy) * dy)) * startZoomFactor_;
        prj->setZoom(float(bounded(zoom, 0.4, 5)));
    }
}

void ImageSlicerProjectionAnchorPointDisplay::mouseUpAtLocation(Point) {
    if (selectedAnchorPoint_ >= noControlPoint) return;
    startMousePoint_ = {};
    showPointer();
    // Cleared before the delegate is told, so a delegate that asks for the selection finds none.
    selectedAnchorPoint_ = noControlPoint;
    if (delegate_) delegate_->controlPointSelectionDidchange(noControlPoint);
}

void ImageSlicerProjectionAnchorPointDisplay::hidePointer() {
    // Qt stacks override cursors, so each one set needs exactly one restore; the flag keeps the
    // two in step however often either method is called.
    if (pointerHidden_) return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    pointerHidden_ = true;
}

void ImageSlicerProjectionAnchorPointDisplay::showPointer() {
    if (!pointerHidden_) return;
    QGuiApplication::restoreOverrideCursor();
    pointerHidden_ = false;
}

// ---- panel access

Point ImageSlicerProjectionAnchorPointDisplay::cornerValue(std::uint64_t index) const {
    // No null check here or in setCornerValue: the callers have already tested the projection.
    const ImageSlicerProjection* prj = imageSlicerProjection_;
    switch (index) {
    case upLeftControlPoint: return prj->upLeftCorner();
    case upRightControlPoint: return prj->upRightCorner();
    case bottomRightControlPoint: return prj->bottomRightCorner();
    case bottomLeftControlPoint: return prj->bottomLeftCorner();
    default: return {};
    }
}

void ImageSlicerProjectionAnchorPointDisplay::setCornerValue(std::uint64_t index, Point p) {
    ImageSlicerProjection* prj = imageSlicerProjection_;
    // Stores the point as given. A drag limits it beforehand, while a value from the panel arrives
    // unlimited.
    switch (index) {
    case upLeftControlPoint: prj->setUpLeftCorner(p); break;
    case upRightControlPoint: prj->setUpRightCorner(p); break;
    case bottomRightControlPoint: prj->setBottomRightCorner(p); break;
    case bottomLeftControlPoint: prj->setBottomLeftCorner(p); break;
    default: break;
    }
}

Point ImageSlicerProjectionAnchorPointDisplay::pointForSelectedControlPoint() const {
    const ImageSlicerProjection* prj = imageSlicerProjection_;
    if (!prj) return {};
    if (selectedAnchorPoint_ >= upLeftControlPoint && selectedAnchorPoint_ <= bottomLeftControlPoint)
        return cornerValue(selectedAnchorPoint_);
    // Offsets are read here and written below for the same handles. Rotation and zoom have no
    // point and give (0, 0), as does no selection.
    if (selectedAnchorPoint_ == centerControlPoint) return {double(prj->xOffset()), double(prj->yOffset())};
    return {};
}

void ImageSlicerProjectionAnchorPointDisplay::updateSelectedControlPointWithPoint(Point p) {
    ImageSlicerProjection* prj = imageSlicerProjection_;
    if (!prj) return;
    if (selectedAnchorPoint_ >= upLeftControlPoint && selectedAnchorPoint_ <= bottomLeftControlPoint) {
        setCornerValue(selectedAnchorPoint_, p);
    } else if (selectedAnchorPoint_ == centerControlPoint) {
        // Offsets are whole pixels: 12.9 becomes 12, and a NaN becomes 0.
        prj->setXOffset(truncated(p.x));
        prj->setYOffset(truncated(p.y));
    }
}

double ImageSlicerProjectionAnchorPointDisplay::angleForSelectedControlPoint() const {
    if (!imageSlicerProjection_ || selectedAnchorPoint_ != rotationControlPoint) return 0;
    return imageSlicerProjection_->rotation();
}

void ImageSlicerProjectionAnchorPointDisplay::updateSelectedControlPointWithAngle(double degrees) {
    if (!imageSlicerProjection_ || selectedAnchorPoint_ != rotationControlPoint) return;
    // Tested before the clamp, which would pass a NaN on to the projection.
    if (std::isnan(degrees)) return;
    // A double beyond the float range cannot be converted with a defined result, hence these
    // limits. The ±45 degrees of a drag are not applied here.
    imageSlicerProjection_->setRotation(float(std::clamp(degrees, double(-FLT_MAX), double(FLT_MAX))));
}

} // namespace tonkara
