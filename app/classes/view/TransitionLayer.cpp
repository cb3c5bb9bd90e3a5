/*
 * Paints flat layers as if they stood in space and animates them. LayerAnimation::applyTo() sets a
 * layer's transform and opacity for an elapsed time; TransitionLayer::draw() then projects the
 * corners of its sublayers, carries them through its own transform and stretches each picture onto
 * the resulting quad. Points are row vectors multiplied from the left, so in a chain of concat()
 * calls the leftmost transform acts first.
 */
#include "app/classes/view/TransitionLayer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

// ---- Transform3D

Transform3D Transform3D::scale(double sx, double sy, double sz) {
    Transform3D t;
    t.m[0][0] = sx;
    t.m[1][1] = sy;
    t.m[2][2] = sz;
    return t;
}

Transform3D Transform3D::translation(double tx, double ty, double tz) {
    Transform3D t;
    t.m[3][0] = tx;
    t.m[3][1] = ty;
    t.m[3][2] = tz;
    return t;
}

// Axis 0 turns about x and any other value about y; the angle is in radians.
Transform3D Transform3D::rotation(double angle, int axis) {
    Transform3D t;
    const double c = std::cos(angle), s = std::sin(angle);
    if (axis == 0) { // y' = y c - z s, z' = y s + z c
        t.m[1][1] = c; t.m[1][2] = s;
        t.m[2][1] = -s; t.m[2][2] = c;
    } else {         // x' = x c + z s, z' = -x s + z c
        t.m[0][0] = c; t.m[0][2] = -s;
        t.m[2][0] = s; t.m[2][2] = c;
    }
    return t;
}

// Gives a point the divisor w = 1 - z / eyeDistance. With the eye at 500, a point at z = 100 gets
// 0.8 and appears 1.25 times as large; at z = 500 the divisor is zero. The distance must not be
// zero.
Transform3D Transform3D::perspective(double eyeDistance) {
    Transform3D t;
    t.m[2][3] = -1.0 / eyeDistance;
    return t;
}

Transform3D Transform3D::concat(const Transform3D& b) const {
    Transform3D r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double v = 0;
            for (int k = 0; k < 4; ++k) v += m[i][k] * b.m[k][j];
            r.m[i][j] = v;
        }
    return r;
}

// Returns x, y, z and w undivided, so that callers can test w before dividing by it.
std::array<double, 4> Transform3D::map(double x, double y, double z) const {
    std::array<double, 4> out{};
    for (int j = 0; j < 4; ++j) out[std::size_t(j)] = x * m[0][j] + y * m[1][j] + z * m[2][j] + m[3][j];
    return out;
}

// ---- TransitionLayer

namespace {
constexpr double kMinW = 1e-6; // a point at or behind the eye has no picture

// The sign tells the winding: corners in the order used here give a negative area with y running
// up, -12 for a flat 4 x 3 layer. A mirrored quad has the other sign.
double signedArea(const std::array<Point, 4>& q) {
    double a = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const Point& p = q[i];
        const Point& n = q[(i + 1) % 4];
        a += p.x * n.y - n.x * p.y;
    }
    return a / 2;
}
} // namespace

// Takes the corners through the sublayer's transform about its own centre, then through
// sublayerTransform about this layer's centre. The result is in this layer's coordinates, or empty
// when a single corner is at or behind the eye.
std::optional<std::array<Point, 4>> TransitionLayer::projectedCorners(const TransitionLayer& sub) const {
    const double sw = sub.frame.size.width, sh = sub.frame.size.height;
    const double cx = frame.size.width / 2, cy = frame.size.height / 2;
    const Point local[4] = {{0, sh}, {sw, sh}, {sw, 0}, {0, 0}};
    std::array<Point, 4> out;
    for (int i = 0; i < 4; ++i) {
        // The anchor depth moves the plane away from the turning axis. An anchorPointZ of -100
        // puts it 100 in front, so a rotation swings it like the face of a box.
        auto v = sub.transform.map(local[i].x - sw / 2, local[i].y - sh / 2, -sub.anchorPointZ);
        if (v[3] <= kMinW) return std::nullopt;
        const double qx = v[0] / v[3] + midX(sub.frame), qy = v[1] / v[3] + midY(sub.frame);
        const double qz = v[2] / v[3] + sub.zPosition;
        auto u = sublayerTransform.map(qx - cx, qy - cy, qz - anchorPointZ);
        if (u[3] <= kMinW) return std::nullopt;
        out[std::size_t(i)] = {cx + u[0] / u[3], cy + u[1] / u[3]};
    }
    return out;
}

Point TransitionLayer::pointInSuperlayer(Point p) const {
    const double w = frame.size.width, h = frame.size.height;
    auto v = transform.map(p.x - w / 2, p.y - h / 2, -anchorPointZ);
    // The divisor is held at a small positive value, so this step yields a point even where
    // projectedCorners() would give up.
    const double d = v[3] > kMinW ? v[3] : kMinW;
    return {v[0] / d + midX(frame), v[1] / d + midY(frame)};
}

// Paints one level: neither this layer's own contents nor the sublayers of its sublayers. List
// order decides what covers what, as zPosition affects the projection alone.
void TransitionLayer::draw(GraphicsContext& ctx) const {
    auto fillDebug = [&ctx](const std::array<Point, 4>& q, const Color& c) {
        QPainter& p = ctx.painter();
        QPolygonF poly;
        for (const Point& pt : q) poly << QPointF(pt.x, pt.y);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(c.withAlpha(0.5).toQColor());
        QPen pen(c.toQColor());
        pen.setWidthF(1);
        // A cosmetic pen keeps its width whatever scale the painter has.
        pen.setCosmetic(true);
        p.setPen(pen);
        p.drawPolygon(poly);
        p.restore();
    };
    for (const TransitionLayer& sub : sublayers) {
        auto corners = projectedCorners(sub);
        if (!corners) continue;
        std::array<Point, 4> q;
        for (std::size_t i = 0; i < 4; ++i) q[i] = pointInSuperlayer((*corners)[i]);
        const double sw = sub.frame.size.width, sh = sub.frame.size.height;
        const std::array<Point, 4> flat = {Point{0, sh}, Point{sw, sh}, Point{sw, 0}, Point{0, 0}};
        const double area = signedArea(q);
        if (std::abs(area) < 1e-9) continue; // seen edge-on
        // A winding different from the flat layer's means its back is showing.
        if (!sub.doubleSided && (area > 0) != (signedArea(flat) > 0)) continue;
        const double alpha = std::clamp(opacity * sub.opacity, 0.0, 1.0);
        if (alpha <= 0) continue;
        if (sub.contents && sub.contents->isValid()) {
            const QImage& img = sub.contents->qimage();
            QPolygonF from, to;
            // Image rows run downwards while layer coordinates run up, so the image's top left
            // goes to the corner at (0, sh).
            from << QPointF(0, 0) << QPointF(img.width(), 0) << QPointF(img.width(), img.height())
                 << QPointF(0, img.height());
            for (const Point& pt : q) to << QPointF(pt.x, pt.y);
            QTransform imageToUser;
            if (QTransform::quadToQuad(from, to, imageToUser)) {
                QPainter& p = ctx.painter();
                p.save();
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.setRenderHint(QPainter::Antialiasing);
                p.setOpacity(p.opacity() * alpha);
                // The image mapping acts first and the painter's current transform after it; this
                // call replaces the transform, so the current one has to be multiplied in.
                p.setTransform(imageToUser * p.transform());
                p.drawImage(QPointF(0, 0), img);
                p.restore();
            }
        }
        if (sub.debugColor) fillDebug(q, *sub.debugColor);
    }
}

// Passing no colour selects red; it does not switch the marking off.
void TransitionLayer::debugDisplayWithColor(const std::optional<Color>& color) {
    debugColor = color.value_or(Color::redColor());
}

// Searches upwards from 0 in steps of 0.001 for the smallest scale at which a layer of the
// container's size, seen through its sublayer transform, fills its width or height. If the
// perspective enlarges it 1.25 times, the answer is about 0.8. The trial layers are local, so the
// container stays unchanged.
float TransitionLayer::bestZoomToFitInLayer(const TransitionLayer& container) {
    const double W = container.frame.size.width, H = container.frame.size.height;
    // Written as negations so that a size that is not a number is refused too.
    if (!(W > 0) || !(H > 0)) return 1.0f;
    TransitionLayer outer;
    outer.frame = container.frame;
    outer.sublayerTransform = container.sublayerTransform;
    outer.anchorPointZ = container.anchorPointZ;
    outer.zPosition = container.zPosition;
    TransitionLayer inner;
    inner.frame = makeRect(0, 0, W, H);
    inner.anchorPointZ = container.anchorPointZ;
    inner.zPosition = container.zPosition;
    for (int i = 0; i < 3000; ++i) {
        const double s = i * 0.001;
        inner.transform = Transform3D::scale(s, s, 1);
        auto q = outer.projectedCorners(inner);
        if (!q) continue;
        double x0 = (*q)[0].x, x1 = x0, y0 = (*q)[0].y, y1 = y0;
        for (const Point& p : *q) {
            x0 = std::min(x0, p.x); x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y); y1 = std::max(y1, p.y);
        }
        // Truncation makes this true for ratios from 1 up to, but not including, 2.
        if (int((y1 - y0) / H) == 1 || int((x1 - x0) / W) == 1) return float(s);
    }
    return 1.0f;
}

// ---- LayerAnimation

LayerAnimation LayerAnimation::animationWithKeyPath(LayerKeyPath keyPath, double from, double to, double duration) {
    return {keyPath, from, to, duration, std::nullopt};
}

LayerAnimation LayerAnimation::animationWithKeyPath(LayerKeyPath keyPath, double from, double to, double duration,
                                                    double scaleFactor) {
    return {keyPath, from, to, duration, scaleFactor};
}

double LayerAnimation::fractionAt(double elapsed) const {
    // A zero or negative duration counts as finished, which avoids the division.
    const double t = duration > 0 ? std::clamp(elapsed / duration, 0.0, 1.0) : 1.0;
    // Eases in and out: a quarter of the time gives about 0.16 of the way, half gives 0.5.
    return t * t * (3 - 2 * t);
}

double LayerAnimation::valueAt(double elapsed) const {
    return fromValue + (toValue - fromValue) * fractionAt(elapsed);
}

double LayerAnimation::scaleAt(double elapsed) const {
    if (!scaleFactor) return 1;
    // The scale runs to the factor over the first half of the group's time and back over the second.
    const double u = fractionAt(elapsed);
    // With factor 0.8 the scale is 0.9 at a quarter of the eased way, 0.8 half-way and 1 again at
    // the end.
    return 1 + (*scaleFactor - 1) * (1 - std::abs(2 * u - 1));
}

// The transform is rebuilt from `base` on each call, so steps do not add up and may come in any
// order. The scale acts first, about the layer's anchor. A translation comes last, so it moves the
// layer by exactly v, whatever the scale or base.
void LayerAnimation::applyTo(TransitionLayer& layer, const Transform3D& base, double elapsed) const {
    const double v = valueAt(elapsed), s = scaleAt(elapsed);
    const Transform3D scaled = Transform3D::scale(s, s, s);
    switch (keyPath) {
    case LayerKeyPath::RotationX: layer.transform = scaled.concat(Transform3D::rotation(v, 0)).concat(base); break;
    case LayerKeyPath::RotationY: layer.transform = scaled.concat(Transform3D::rotation(v, 1)).concat(base); break;
    case LayerKeyPath::Opacity: layer.opacity = v; layer.transform = scaled.concat(base); break;
    case LayerKeyPath::TranslationX: layer.transform = scaled.concat(base).concat(Transform3D::translation(v, 0, 0)); break;
    case LayerKeyPath::TranslationY: layer.transform = scaled.concat(base).concat(Transform3D::translation(0, v, 0)); break;
    }
}

} // namespace tonkara
