/*
 * Draws shapes, gradients, images and text with QPainter for spaces whose y axis may run up or
 * down. Two stacks carry the state: states_ holds transform, colours and clip, surfaces_ the base
 * painter with any transparency layers above it. A drawing method works out its bounds in base
 * device coordinates and hands paint a closure; paint sets the painter up from the top state, or
 * goes through an offscreen image and composite when a shadow is set. Saves and layers must nest,
 * since a restore inside a layer does not reach states saved before it.
 */
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/Image.h"
#include "platform/ui/PixelMath.h"
#include <QColorSpace>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace platform::ui {

// One entry of the save stack. The setters for colour, alpha, shadow and operation only write
// fields here; they take effect when the next draw reads the top entry.
struct GraphicsContext::State {
    QTransform ctm; // user -> base device
    Color fill = Color::black();
    Color stroke = Color::black();
    std::optional<Shadow> shadow;
    double alpha = 1;
    CompositingOperation op = CompositingOperation::SourceOver;
    ImageInterpolation interpolation = ImageInterpolation::Default;
    bool antialias = true;
    // False means no clip was set, which is not the same as a clip that has shrunk to nothing. The
    // clip path is read only when this is true.
    bool clipped = false;
    QPainterPath clip; // base device coordinates
    std::size_t surface = 0; // surface this state was saved in
    bool layerBase = false;  // the first state inside a transparency layer
};

// A drawing target: the context's base painter at the bottom of the stack, or the offscreen image
// of a transparency layer.
struct GraphicsContext::Surface {
    // For a layer this points at ownedPainter; for the base surface the painter is held elsewhere
    // and the two owning pointers stay null.
    QPainter* painter = nullptr;
    QPoint origin;          // top-left in base device coordinates
    QRect deviceRect;       // what the surface covers, base device coordinates
    std::unique_ptr<QImage> image;
    // Declared after image so it is destroyed first; a QPainter has to go before the image it
    // paints on.
    std::unique_ptr<QPainter> ownedPainter;
    // What the layer is composited with when it ends.
    std::optional<Shadow> shadow;
    CompositingOperation op = CompositingOperation::SourceOver;
    double alpha = 1;
    // Number of states before the layer pushed its own, the depth endTransparencyLayer unwinds to.
    std::size_t stateDepth = 0;
};

namespace {

// One per thread, so a Scope on one thread does not redirect drawing on another.
thread_local GraphicsContext* g_current = nullptr;

QPainter::CompositionMode mode(CompositingOperation op) {
    switch (op) {
    case CompositingOperation::SourceOver: return QPainter::CompositionMode_SourceOver;
    // Source replaces the destination, alpha included, so a transparent source erases what was
    // there instead of leaving it visible.
    case CompositingOperation::Copy: return QPainter::CompositionMode_Source;
    case CompositingOperation::Clear: return QPainter::CompositionMode_Clear;
    case CompositingOperation::SourceIn: return QPainter::CompositionMode_SourceIn;
    case CompositingOperation::SourceOut: return QPainter::CompositionMode_SourceOut;
    case CompositingOperation::SourceAtop: return QPainter::CompositionMode_SourceAtop;
    case CompositingOperation::DestinationOver: return QPainter::CompositionMode_DestinationOver;
    case CompositingOperation::DestinationIn: return QPainter::CompositionMode_DestinationIn;
    case CompositingOperation::DestinationOut: return QPainter::CompositionMode_DestinationOut;
    case CompositingOperation::DestinationAtop: return QPainter::CompositionMode_DestinationAtop;
    case CompositingOperation::Xor: return QPainter::CompositionMode_Xor;
    case CompositingOperation::PlusLighter: return QPainter::CompositionMode_Plus;
    case CompositingOperation::Multiply: return QPainter::CompositionMode_Multiply;
    }
    return QPainter::CompositionMode_SourceOver;
}

QRectF qrect(const Rect& r) { return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height); }
Rect rect(const QRectF& r) { return makeRect(r.x(), r.y(), r.width(), r.height()); }
bool finite(const Rect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// Separable Gaussian blur of an alpha mask (sigma in pixels), in place.
void blurMask(std::vector<float>& a, int w, int h, double sigma) {
    // The same limit as in shadowPad: where no padding is added, no blur is done.
    if (sigma <= 0.05 || w <= 0 || h <= 0) return;
    // Three sigmas hold nearly all the weight of a Gaussian. Sigma 2 gives radius 6 and a kernel
    // of 13 weights.
    int radius = int(std::ceil(3 * sigma));
    std::vector<float> k(2 * radius + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += k[i + radius] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    // Brings the sum to 1, so solid areas keep their alpha although the tails are cut off.
    for (auto& v : k) v /= sum;
    // The rows are blurred into tmp and the columns back into a; writing over the buffer being
    // read would feed blurred values to later pixels. Two passes with 13 weights read 26 values
    // per pixel, where a square kernel would read 169.
    std::vector<float> tmp(a.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int i = -radius; i <= radius; ++i) {
                int xx = x + i;
                // Pixels past the edge count as transparent and the weights are not rescaled, so
                // alpha falls off there.
                if (xx >= 0 && xx < w) acc += a[std::size_t(y) * w + xx] * k[i + radius];
            }
            tmp[std::size_t(y) * w + x] = acc;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int i = -radius; i <= radius; ++i) {
                int yy = y + i;
                if (yy >= 0 && yy < h) acc += tmp[std::size_t(yy) * w + x] * k[i + radius];
            }
            a[std::size_t(y) * w + x] = acc;
        }
}

// Pixels the blur needs on each side, one more than blurMask's radius. Blur radius 4 means sigma
// 2, so 6 + 1 = 7. A zero, negative or non-finite blur needs none.
int shadowPad(const Shadow& s) {
    double sigma = std::max(0.0, std::isfinite(s.blurRadius) ? s.blurRadius : 0.0) / 2;
    return sigma > 0.05 ? int(std::ceil(3 * sigma)) + 1 : 0;
}

// The shadow of `layer`'s alpha: blurred, tinted, `pad` pixels larger on every side.
QImage shadowImage(const QImage& layer, const Shadow& s, int pad) {
    const int w = layer.width() + 2 * pad, h = layer.height() + 2 * pad;
    std::vector<float> mask(std::size_t(w) * h, 0.f);
    for (int y = 0; y < layer.height(); ++y) {
        // Reading rows as QRgb requires a 32-bit ARGB layer, which is what paint and
        // beginTransparencyLayer create.
        auto* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < layer.width(); ++x) mask[std::size_t(y + pad) * w + x + pad] = qAlpha(row[x]) / 255.f;
    }
    blurMask(mask, w, h, std::max(0.0, s.blurRadius) / 2);
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const QColor c = s.color.toQColor();
    const float ca = float(c.alphaF());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float a = std::clamp(mask[std::size_t(y) * w + x] * ca, 0.f, 1.f);
            // The format is premultiplied, so the colour channels are scaled by alpha too: full
            // red at a = 0.25 is stored as red 64, alpha 64.
            row[x] = qRgba(int(std::lround(c.redF() * a * 255)), int(std::lround(c.greenF() * a * 255)),
                           int(std::lround(c.blueF() * a * 255)), int(std::lround(a * 255)));
        }
    }
    return out;
}

} // namespace

// ---- construction

GraphicsContext::GraphicsContext(QPainter& painter, const QTransform& userToDevice) { init(painter, userToDevice); }

// The image must outlive the context, whose own painter stays open on it until destruction.
GraphicsContext::GraphicsContext(QImage& image, bool flipped) {
    ownedPainter_ = std::make_unique<QPainter>(&image);
    // Unflipped puts y = 0 at the bottom edge: in an image 100 high, user y 0 maps to device y 100
    // and user y 100 to 0.
    QTransform t = flipped ? QTransform() : QTransform(1, 0, 0, -1, 0, image.height());
    init(*ownedPainter_, t);
}

// Creates the bottom entry of both stacks. state() and surface() take back() without a check, so
// these two entries must stay for the context's whole life.
void GraphicsContext::init(QPainter& painter, const QTransform& userToDevice) {
    auto s = std::make_unique<Surface>();
    s->painter = &painter;
    QRect device = painter.device() ? QRect(0, 0, painter.device()->width(), painter.device()->height()) : QRect();
    // A painter already translated (a widget's) keeps drawing where it would.
    QTransform base = painter.worldTransform();
    s->deviceRect = device;
    surfaces_.push_back(std::move(s));
    State st;
    // Qt applies the left factor first: the user transform, then the one the painter arrived with.
    st.ctm = userToDevice * base;
    // Takes over a clip already on the painter, mapped to base device coordinates like the later
    // ones, so that layers and clipBoundingBox take it into account.
    if (painter.hasClipping()) {
        st.clipped = true;
        st.clip = painter.clipPath() * painter.worldTransform();
    }
    states_.push_back(st);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// Closes what the caller left open. Layers go first: restoreGraphicsState does not pop a layer's
// base state, so the second loop would never finish with a layer still open.
GraphicsContext::~GraphicsContext() {
    while (surfaces_.size() > 1) endTransparencyLayer();
    while (states_.size() > 1) restoreGraphicsState();
    // Otherwise current() would hand out a pointer to a destroyed context.
    if (g_current == this) g_current = nullptr;
}

GraphicsContext* GraphicsContext::current() { return g_current; }
// Scopes must end in the reverse order of their start, because each puts back the context it
// found.
GraphicsContext::Scope::Scope(GraphicsContext& c) : previous_(g_current) { g_current = &c; }
GraphicsContext::Scope::~Scope() { g_current = previous_; }

GraphicsContext::State& GraphicsContext::state() { return states_.back(); }
const GraphicsContext::State& GraphicsContext::state() const { return states_.back(); }
GraphicsContext::Surface& GraphicsContext::surface() { return *surfaces_.back(); }

void GraphicsContext::applyTransform(QPainter& p) const {
    const auto& s = *surfaces_.back();
    // A surface's pixels start at its origin. In a layer with origin (40, 20), base device point
    // (50, 50) lands on pixel (10, 30).
    p.setWorldTransform(state().ctm * QTransform::fromTranslate(-s.origin.x(), -s.origin.y()));
}

// Gives direct access with the current transform set. The state's alpha, operation and shadow are
// not applied to what is drawn this way, as only paint does that.
QPainter& GraphicsContext::painter() {
    applyTransform(*surface().painter);
    return *surface().painter;
}

// The device has y down, so a positive determinant means user y runs down as well. The plain y-up
// transform scales y by -1 and has determinant -1.
bool GraphicsContext::isFlipped() const { return state().ctm.determinant() > 0; }

// ---- state

void GraphicsContext::saveGraphicsState() {
    State copy = state();
    // Records the surface the painter save below is made on, since the matching restore has to go
    // to the same painter.
    copy.surface = surfaces_.size() - 1;
    copy.layerBase = false;
    // The clip lives both in the painter and in State, so the two are saved and restored as a
    // pair.
    surface().painter->save();
    states_.push_back(std::move(copy));
}

void GraphicsContext::restoreGraphicsState() {
    if (states_.size() <= 1) return;
    const State& s = state();
    // A layer's base state has no painter save behind it and belongs to endTransparencyLayer;
    // surplus restores inside a layer therefore do nothing.
    if (s.layerBase || s.surface != surfaces_.size() - 1) return;
    surface().painter->restore();
    states_.pop_back();
}

void GraphicsContext::translate(double dx, double dy) { concat(QTransform::fromTranslate(dx, dy)); }
void GraphicsContext::scale(double sx, double sy) { concat(QTransform::fromScale(sx, sy)); }
void GraphicsContext::rotate(double degrees) { QTransform t; t.rotate(degrees); concat(t); }
// The newest transform goes on the left and so reaches points first. After translate(10, 0) and
// scale(2, 2), point (1, 1) becomes (2, 2) and then (12, 2).
void GraphicsContext::concat(const QTransform& t) { state().ctm = t * state().ctm; }
QTransform GraphicsContext::transform() const { return state().ctm; }
Point GraphicsContext::convertToDevice(Point p) const {
    QPointF d = state().ctm.map(QPointF(p.x, p.y));
    return {d.x(), d.y()};
}

void GraphicsContext::setFillColor(const Color& c) { state().fill = c; }
void GraphicsContext::setStrokeColor(const Color& c) { state().stroke = c; }
Color GraphicsContext::fillColor() const { return state().fill; }
Color GraphicsContext::strokeColor() const { return state().stroke; }
void GraphicsContext::setShadow(const std::optional<Shadow>& s) { state().shadow = s; }
std::optional<Shadow> GraphicsContext::shadow() const { return state().shadow; }
// NaN or infinity counts as fully opaque.
void GraphicsContext::setAlpha(double a) { state().alpha = std::isfinite(a) ? std::clamp(a, 0.0, 1.0) : 1.0; }
double GraphicsContext::alpha() const { return state().alpha; }
void GraphicsContext::setCompositingOperation(CompositingOperation op) { state().op = op; }
CompositingOperation GraphicsContext::compositingOperation() const { return state().op; }
void GraphicsContext::setImageInterpolation(ImageInterpolation i) { state().interpolation = i; }
void GraphicsContext::setShouldAntialias(bool on) { state().antialias = on; }

// ---- the drawing core

void GraphicsContext::paint(const QRectF& deviceBounds, double alphaFactor, std::optional<CompositingOperation> opOverride,
                            const std::function<void(QPainter&)>& fn) {
    // Shapes, images and text all pass through here. fn draws in user space on whichever painter
    // it is given, either the surface's or that of a temporary layer, so it must build on the
    // painter's own transform and not replace it. deviceBounds matters only when there is a
    // shadow.
    const State& s = state();
    const CompositingOperation op = opOverride.value_or(s.op);
    // The two factors multiply: state alpha 0.5 with an image fraction of 0.5 draws at 0.25.
    const double alpha = s.alpha * (std::isfinite(alphaFactor) ? std::clamp(alphaFactor, 0.0, 1.0) : 1.0);
    const bool smooth = s.interpolation != ImageInterpolation::None;
    if (!s.shadow || s.shadow->color.alpha <= 0) {
        QPainter& p = *surface().painter;
        // The save keeps hints, opacity, mode and anything fn sets, such as a text clip, from
        // leaking into the next draw.
        p.save();
        p.setRenderHint(QPainter::Antialiasing, s.antialias);
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        p.setOpacity(alpha);
        p.setCompositionMode(mode(op));
        applyTransform(p);
        fn(p);
        p.restore();
        return;
    }
    // With a shadow: draw into a layer, then composite its shadow and itself.
    const Shadow& sh = *s.shadow;
    const int pad = shadowPad(sh);
    // Farthest distance at which a shape can still throw shadow into view. Blur radius 4 with
    // offset (3, -3) gives 7 + 6 + 1 = 14.
    const int reach = pad + int(std::ceil(std::abs(sh.offset.width) + std::abs(sh.offset.height))) + 1;
    QRect area = deviceBounds.toAlignedRect().adjusted(-1, -1, 1, 1);
    // Grown by reach because a shape just outside the surface or clip may cast its shadow inside.
    // Cutting the area to this also bounds the size of the temporary image.
    QRect visible = surface().deviceRect.adjusted(-reach, -reach, reach, reach);
    if (s.clipped) visible &= s.clip.boundingRect().toAlignedRect().adjusted(-reach, -reach, reach, reach);
    area &= visible;
    if (area.isEmpty()) return;
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing, s.antialias);
        lp.setRenderHint(QPainter::TextAntialiasing, true);
        lp.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        // Shifts base device coordinates so that the area's corner is pixel (0, 0) of the layer.
        lp.setWorldTransform(s.ctm * QTransform::fromTranslate(-area.x(), -area.y()));
        // Drawn at full opacity with Qt's default blending; alpha and operation come in once, when
        // composite puts the result on the surface.
        fn(lp);
    }
    composite(layer, area.topLeft(), s.shadow, op, alpha);
}

void GraphicsContext::composite(const QImage& layer, QPoint topLeft, const std::optional<Shadow>& shadow,
                                CompositingOperation op, double alpha) {
    // Writes to whichever surface is on top, so a finished layer must be popped before this is
    // called. The clip on that surface's painter still applies.
    QPainter& p = *surface().painter;
    const QPoint origin = surface().origin;
    p.save();
    // The layer is already in device pixels; only the surface's origin is taken off, not the user
    // transform.
    p.setWorldTransform(QTransform::fromTranslate(-origin.x(), -origin.y()));
    p.setOpacity(alpha);
    p.setCompositionMode(mode(op));
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (shadow && shadow->color.alpha > 0) {
        // Must equal the padding built into the shadow image, or the shadow shifts. With the layer
        // at (20, 30), pad 7 and offset (3, -3), the shadow is drawn at (16, 26).
        int pad = shadowPad(*shadow);
        QImage sh = shadowImage(layer, *shadow, pad);
        // Offsets are on screen: y up.
        QPointF at(topLeft.x() - pad + shadow->offset.width, topLeft.y() - pad - shadow->offset.height);
        if (std::isfinite(at.x()) && std::isfinite(at.y())) p.drawImage(at, sh);
    }
    p.drawImage(topLeft, layer);
    p.restore();
}

// ---- fills and strokes

namespace {
QPen penFor(const BezierPath& path, const Color& c) {
    QPen pen(c.toQColor());
    // Negative widths become 0, which Qt draws as a one-pixel line at any scale; a non-finite
    // width becomes 1.
    double w = std::isfinite(path.lineWidth()) ? std::max(0.0, path.lineWidth()) : 1.0;
    pen.setWidthF(w);
    pen.setCapStyle(path.lineCap() == LineCap::Round ? Qt::RoundCap
                    : path.lineCap() == LineCap::Square ? Qt::SquareCap : Qt::FlatCap);
    pen.setJoinStyle(path.lineJoin() == LineJoin::Round ? Qt::RoundJoin
                     : path.lineJoin() == LineJoin::Bevel ? Qt::BevelJoin : Qt::MiterJoin);
    pen.setMiterLimit(path.miterLimit() / 2); // Qt measures the miter from the pen's half width
    return pen;
}
} // namespace

void GraphicsContext::fillRect(const Rect& r) { fillPath(BezierPath::rect(r)); }

// The given operation replaces the state's for this one fill, while alpha, shadow and clip still
// come from the state.
void GraphicsContext::fillRect(const Rect& r, CompositingOperation op) {
    if (!finite(r)) return;
    QRectF q = qrect(standardizedRect(r));
    Color c = state().fill;
    paint(state().ctm.mapRect(q), 1, op, [&](QPainter& p) { p.fillRect(q, c.toQColor()); });
}

void GraphicsContext::strokeRect(const Rect& r, double lineWidth) {
    BezierPath p = BezierPath::rect(r);
    p.setLineWidth(lineWidth);
    strokePath(p);
}

void GraphicsContext::fillPath(const BezierPath& path) {
    if (path.isEmpty()) return;
    Color c = state().fill;
    const QPainterPath& qp = path.qpath();
    // Maps the path itself and not its bounding box, which gives tighter bounds under rotation.
    paint(state().ctm.map(qp).boundingRect(), 1, std::nullopt, [&](QPainter& p) {
        p.fillPath(qp, c.toQColor());
    });
}

void GraphicsContext::strokePath(const BezierPath& path) {
    if (path.isEmpty()) return;
    QPen pen = penFor(path, state().stroke);
    const QPainterPath& qp = path.qpath();
    // Margin around the path's outline, in device pixels. A width of 3 at scale 2 has determinant
    // 4, so the margin is 3 * 2 * 2 + 1 = 13, while the line itself reaches 3 pixels to either
    // side.
    double grow = pen.widthF() * std::max(1.0, std::sqrt(std::abs(state().ctm.determinant()))) * 2 + 1;
    QRectF b = state().ctm.map(qp).boundingRect().adjusted(-grow, -grow, grow, grow);
    paint(b, 1, std::nullopt, [&](QPainter& p) { p.strokePath(qp, pen); });
}

// ---- gradients and patterns

namespace {
void setStops(QGradient& g, const Gradient& gradient) {
    QGradientStops stops;
    // QGradient accepts positions from 0 to 1 only, hence the clamped stops.
    for (const auto& s : gradient.clampedStops()) stops.push_back({s.location, s.color.toQColor()});
    g.setStops(stops);
    // Interpolates colour and alpha separately, without premultiplying, so a fade to a transparent
    // colour passes through that colour's hue.
    g.setInterpolationMode(QGradient::ComponentInterpolation);
}
} // namespace

void GraphicsContext::drawLinearGradient(const Gradient& g, const BezierPath& area, double angle) {
    Rect b = area.bounds();
    if (area.isEmpty() || isEmpty(b) || !finite(b) || !std::isfinite(angle)) return;
    // The angle is on screen: in a flipped space, y runs the other way.
    double rad = angle * M_PI / 180.0;
    double ux = std::cos(rad), uy = std::sin(rad) * (isFlipped() ? -1 : 1);
    // Half the length of the box projected on the gradient direction, so the first and last
    // colours fall on its extreme corners. A box of 100 by 50 gives 50 at 0 degrees, 25 at 90 and
    // about 53 at 45.
    double half = (std::abs(b.size.width * ux) + std::abs(b.size.height * uy)) / 2;
    if (!(half > 0)) return;
    QPointF c(midX(b), midY(b));
    QLinearGradient lg(c - QPointF(ux, uy) * half, c + QPointF(ux, uy) * half);
    setStops(lg, g);
    const QPainterPath& qp = area.qpath();
    paint(state().ctm.map(qp).boundingRect(), 1, std::nullopt, [&](QPainter& p) { p.fillPath(qp, QBrush(lg)); });
}

void GraphicsContext::drawRadialGradient(const Gradient& g, const BezierPath& area, Point rel) {
    Rect b = area.bounds();
    if (area.isEmpty() || isEmpty(b) || !finite(b)) return;
    QPointF c(midX(b), midY(b));
    // Each component of rel counts in half sizes: 0.5 on a box 60 wide moves the start 15 to the
    // right. Non-finite values leave it at the centre.
    QPointF start(c.x() + (std::isfinite(rel.x) ? rel.x : 0) * b.size.width / 2,
                  c.y() + (std::isfinite(rel.y) ? rel.y : 0) * b.size.height / 2);
    // Half the diagonal, so the end colour is reached at the corners: a box of 60 by 80 gives
    // radius 50.
    double radius = std::hypot(b.size.width, b.size.height) / 2;
    QRadialGradient rg(c, radius, start, 0);
    setStops(rg, g);
    const QPainterPath& qp = area.qpath();
    paint(state().ctm.map(qp).boundingRect(), 1, std::nullopt, [&](QPainter& p) { p.fillPath(qp, QBrush(rg)); });
}

void GraphicsContext::drawRadialGradient(const Gradient& g, Point c0, double r0, Point c1, double r1) {
    // One non-finite value makes the whole sum non-finite, so a single test covers all six.
    if (!std::isfinite(c0.x + c0.y + c1.x + c1.y + r0 + r1) || r1 <= 0) return;
    // Qt takes the end circle first and the start circle as the focal one.
    QRadialGradient rg(QPointF(c1.x, c1.y), r1, QPointF(c0.x, c0.y), std::max(0.0, r0));
    setStops(rg, g);
    BezierPath circle = BezierPath::oval(makeRect(c1.x - r1, c1.y - r1, 2 * r1, 2 * r1));
    const QPainterPath& qp = circle.qpath();
    paint(state().ctm.map(qp).boundingRect(), 1, std::nullopt, [&](QPainter& p) { p.fillPath(qp, QBrush(rg)); });
}

void GraphicsContext::fillWithPattern(const BezierPath& area, const Image& tile) {
    if (area.isEmpty() || !tile.isValid()) return;
    QBrush brush(tile.qimage());
    // Image rows run downwards, so in a y-up space the tile is turned over within its own height:
    // with 16 rows, the top edge goes to y = 16 and the bottom edge to 0.
    if (!isFlipped()) brush.setTransform(QTransform(1, 0, 0, -1, 0, tile.qimage().height()));
    const QPainterPath& qp = area.qpath();
    paint(state().ctm.map(qp).boundingRect(), 1, std::nullopt, [&](QPainter& p) { p.fillPath(qp, brush); });
}

// ---- clipping

void GraphicsContext::clipToPath(const BezierPath& path) {
    QPainterPath device = state().ctm.map(path.qpath());
    // The clip must use the same fill rule as the path, or even-odd holes would be clipped
    // differently from how they are filled.
    device.setFillRule(path.qpath().fillRule());
    State& s = state();
    // Clips only ever shrink; the way back to a larger one is restoreGraphicsState or the end of
    // the layer.
    s.clip = s.clipped ? s.clip.intersected(device) : device;
    s.clipped = true;
    QPainter& p = *surface().painter;
    const QPoint o = surface().origin;
    // The path is already in base device coordinates, so the painter must not apply the user
    // transform again. paint sets its own transform for each draw, so this one can stay.
    p.setWorldTransform(QTransform::fromTranslate(-o.x(), -o.y()));
    p.setClipPath(device, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void GraphicsContext::clipToRect(const Rect& r) {
    if (!finite(r)) return;
    clipToPath(BezierPath::rect(standardizedRect(r)));
}

void GraphicsContext::clipToCircle(Point c, double radius) {
    // A bad radius counts as 0 and still goes into the clip, whereas clipToRect ignores a
    // non-finite rectangle and leaves the clip alone.
    if (!std::isfinite(radius) || radius < 0) radius = 0;
    clipToPath(BezierPath::oval(makeRect(c.x - radius, c.y - radius, 2 * radius, 2 * radius)));
}

Rect GraphicsContext::clipBoundingBox() const {
    // Without a clip the answer is the base surface, even inside a layer, because the clip is kept
    // in base device coordinates too.
    QRectF device = state().clipped ? state().clip.boundingRect() : QRectF(surfaces_.front()->deviceRect);
    bool ok = false;
    QTransform inv = state().ctm.inverted(&ok);
    // A transform that flattens an axis, such as a scale by 0, has no inverse; the result is then
    // a default rectangle.
    if (!ok) return {};
    return rect(inv.mapRect(device));
}

// ---- images

void GraphicsContext::drawQImage(const QImage& img, const Rect& dest, const Rect& from, CompositingOperation op,
                                 double fraction, bool bottomRowFirst) {
    if (img.isNull() || !finite(dest) || !finite(from)) return;
    Rect d = standardizedRect(dest);
    if (isEmpty(d)) return;
    // A zero-sized source stands for the whole image.
    Rect src = (from.size.width == 0 && from.size.height == 0) ? makeRect(0, 0, img.width(), img.height()) : from;
    // A negative source size asks for mirroring. The signs have to be read before the rectangle is
    // standardized on the next line.
    const bool mirrorX = src.size.width < 0, mirrorY = src.size.height < 0;
    // The y conversion below needs the standardized form. In an image 100 high, a source at y 10
    // with height 20 starts at row 100 - 10 - 20 = 70.
    src = standardizedRect(src);
    if (isEmpty(src)) return;
    // Image space has y up; Qt's source rectangles y down.
    QRectF qsrc(src.origin.x, img.height() - src.origin.y - src.size.height, src.size.width, src.size.height);
    QRectF qd = qrect(d);
    // Turned over when an odd number of the three conditions hold: y-up space, mirrored source,
    // bottom row first. A bottom-first image in a y-up space needs no turn, since the two cancel.
    const bool flipY = (!isFlipped()) != mirrorY != bottomRowFirst;
    paint(state().ctm.mapRect(qd), fraction, op, [&](QPainter& p) {
        QTransform m;
        // Reflects about the middle of the destination, which stays in place: for y 10 and height
        // 20, y becomes 40 - y, so 10 and 30 swap.
        if (flipY) m = QTransform(1, 0, 0, -1, 0, 2 * qd.y() + qd.height());
        if (mirrorX) m = QTransform(-1, 0, 0, 1, 2 * qd.x() + qd.width(), 0) * m;
        // Put on the left so the reflection happens in user space, before the transform paint has
        // set.
        p.setWorldTransform(m * p.worldTransform());
        p.drawImage(qd, img, qsrc);
    });
}

void GraphicsContext::drawImage(const Image& image, const Rect& dest, const Rect& from, CompositingOperation op,
                                double fraction) {
    if (!image.isValid()) return;
    drawQImage(image.qimage(), dest, from, op, fraction, false);
}

void GraphicsContext::drawImageAtPoint(const Image& image, Point p, const Rect& from, CompositingOperation op,
                                       double fraction) {
    if (!image.isValid()) return;
    // Sizes are taken as positive because a negative source size means mirroring; its sign still
    // reaches drawQImage through from.
    Size s = (from.size.width == 0 && from.size.height == 0) ? image.size()
                                                             : Size{std::abs(from.size.width), std::abs(from.size.height)};
    drawImage(image, makeRect(p.x, p.y, s.width, s.height), from, op, fraction);
}

void GraphicsContext::drawBitmap(const BitmapImageRep& rep, const Rect& dest, bool bottomRowFirst,
                                 CompositingOperation op, double fraction) {
    const int spp = rep.samplesPerPixel(), bps = rep.bitsPerSample();
    const int w = rep.pixelsWide(), h = rep.pixelsHigh();
    if (w <= 0 || h <= 0) return;
    // The view wraps the bitmap's memory without copying it, so the rep's data must stay valid
    // until the draw below is done.
    QImage view;
    const auto bpl = qsizetype(rep.bytesPerRow());
    if (bps == 8 && spp == 3) view = QImage(rep.bitmapData(), w, h, bpl, QImage::Format_RGB888);
    else if (bps == 8 && spp == 4) view = QImage(rep.bitmapData(), w, h, bpl, QImage::Format_RGBA8888);
    else if (bps == 8 && spp == 1) view = QImage(rep.bitmapData(), w, h, bpl, QImage::Format_Grayscale8);
    else if (bps == 16 && spp == 4) view = QImage(rep.bitmapData(), w, h, bpl, QImage::Format_RGBA64);
    else if (bps == 16 && spp == 1) view = QImage(rep.bitmapData(), w, h, bpl, QImage::Format_Grayscale16);
    // Layouts with no direct match, such as 16-bit RGB, and bitmaps with a colour profile are
    // converted first. The conversion is given bottomRowFirst, so the draw that follows passes
    // false to avoid turning the image twice.
    if (view.isNull() || !rep.colorProfile().empty()) {
        auto img = Image::fromBitmap(rep, bottomRowFirst);
        if (img && img->isValid()) drawQImage(img->qimage(), dest, {}, op, fraction, false);
        return;
    }
    drawQImage(view, dest, {}, op, fraction, bottomRowFirst);
}

// ---- text

namespace {
int alignmentFlags(TextAlignment a) {
    switch (a) {
    case TextAlignment::Center: return Qt::AlignHCenter;
    case TextAlignment::Right: return Qt::AlignRight;
    case TextAlignment::Justified: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}
} // namespace

void GraphicsContext::drawString(const std::string& text, const Rect& r, const TextAttributes& attrs) {
    if (text.empty() || !finite(r)) return;
    Rect d = standardizedRect(r);
    if (isEmpty(d)) return;
    QString s = QString::fromStdString(text);
    QFontMetricsF fm(attrs.font.qfont());
    // Lines start at the top edge of the rectangle as seen on screen, whichever way y runs.
    int flags = alignmentFlags(attrs.alignment) | Qt::AlignTop;
    switch (attrs.lineBreak) {
    case LineBreakMode::WordWrap: flags |= Qt::TextWordWrap; break;
    case LineBreakMode::CharWrap: flags |= Qt::TextWrapAnywhere; break;
    case LineBreakMode::Clipping: flags |= Qt::TextSingleLine; break;
    // The text is shortened before drawing, measured in user units against the rectangle's width,
    // and then kept to one line.
    case LineBreakMode::TruncateHead: s = fm.elidedText(s, Qt::ElideLeft, d.size.width); flags |= Qt::TextSingleLine; break;
    case LineBreakMode::TruncateTail: s = fm.elidedText(s, Qt::ElideRight, d.size.width); flags |= Qt::TextSingleLine; break;
    case LineBreakMode::TruncateMiddle: s = fm.elidedText(s, Qt::ElideMiddle, d.size.width); flags |= Qt::TextSingleLine; break;
    }
    QRectF qd = qrect(d);
    const bool up = !isFlipped();
    const Color color = attrs.color;
    const QFont font = attrs.font.qfont();
    paint(state().ctm.mapRect(qd), 1, std::nullopt, [&](QPainter& p) {
        // Glyphs would come out upside down in a y-up space, so the text is reflected about the
        // middle of its rectangle, as drawQImage does with images.
        if (up) p.setWorldTransform(QTransform(1, 0, 0, -1, 0, 2 * qd.y() + qd.height()) * p.worldTransform());
        p.setFont(font);
        p.setPen(color.toQColor());
        // Cuts off lines and glyphs that do not fit; without it the text would run past the
        // rectangle.
        p.setClipRect(qd, Qt::IntersectClip);
        p.drawText(qd, flags, s);
    });
}

void GraphicsContext::drawString(const std::string& text, Point pt, const TextAttributes& attrs) {
    TextAttributes single = attrs;
    // There is no width to wrap to at a bare point, so wrapping modes become a single clipped
    // line.
    if (single.wraps()) single.lineBreak = LineBreakMode::Clipping;
    Size size = single.sizeOf(text);
    // The point becomes the rectangle's origin, which is the lower left corner in a y-up space.
    // The extra unit of width keeps rounding from cutting or shortening the last glyph.
    drawString(text, makeRect(pt.x, pt.y, size.width + 1, size.height), single);
}

// ---- transparency layers

void GraphicsContext::beginTransparencyLayer() {
    // A copy, because states_ grows further down and a reference could be left dangling.
    const State captured = state();
    QRect area = surface().deviceRect;
    // The layer covers only what the clip can show, which saves memory and compositing time.
    if (captured.clipped) area &= captured.clip.boundingRect().toAlignedRect();
    // Nothing is visible, but the layer is still pushed so that begin and end stay paired, and a
    // painter needs an image that is not empty.
    if (area.isEmpty()) area = QRect(surface().deviceRect.topLeft(), QSize(1, 1));
    auto layer = std::make_unique<Surface>();
    layer->image = std::make_unique<QImage>(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer->image->fill(Qt::transparent);
    layer->ownedPainter = std::make_unique<QPainter>(layer->image.get());
    layer->painter = layer->ownedPainter.get();
    layer->origin = area.topLeft();
    layer->deviceRect = area;
    layer->shadow = captured.shadow;
    layer->op = captured.op;
    layer->alpha = captured.alpha;
    layer->stateDepth = states_.size();
    layer->painter->setRenderHint(QPainter::Antialiasing, captured.antialias);
    layer->painter->setRenderHint(QPainter::TextAntialiasing, true);
    // The new painter has no clip of its own, so the current one is passed on, shifted from base
    // device coordinates to the layer's pixels.
    if (captured.clipped) layer->painter->setClipPath(captured.clip.translated(-area.x(), -area.y()));
    surfaces_.push_back(std::move(layer));
    State inside = captured;
    // Shadow, alpha and operation are stored in the layer and act once on the finished group. Kept
    // here, they would act on each shape as well: two overlapping shapes at alpha 0.5 would show a
    // darker overlap.
    inside.shadow.reset();
    inside.alpha = 1;
    inside.op = CompositingOperation::SourceOver;
    inside.surface = surfaces_.size() - 1;
    inside.layerBase = true;
    states_.push_back(std::move(inside));
}

void GraphicsContext::endTransparencyLayer() {
    if (surfaces_.size() <= 1) return;
    Surface& top = surface();
    // Undoes saves left open inside the layer. With 2 states before the layer, its own makes 3 and
    // an open save 4; the loop returns to 3 and the pop after it to 2.
    while (states_.size() > top.stateDepth + 1) {
        top.painter->restore();
        states_.pop_back();
    }
    states_.pop_back(); // the layer's own state
    // Takes ownership before the pop, which would otherwise destroy the image that composite still
    // has to read.
    std::unique_ptr<Surface> layer = std::move(surfaces_.back());
    surfaces_.pop_back();
    // Painting must be finished before the image is read.
    layer->ownedPainter->end();
    composite(*layer->image, layer->origin, layer->shadow, layer->op, layer->alpha);
}

// Paints the shadow colour where the shape's own blurred shadow does not cover the shape. The
// inner layer holds the filled shape, and ending it with SourceOut leaves the uncovered part in
// the outer layer.
void GraphicsContext::drawInnerShadow(const BezierPath& path, const Shadow& shadow) {
    if (path.isEmpty()) return;
    saveGraphicsState();
    // Limits both layers to the path's bounds, which also drops the part of the shadow that falls
    // outside them.
    clipToRect(path.bounds());
    setShadow(std::nullopt);
    // The shadow's alpha is applied once, when the outer layer ends, because the cut-out needs an
    // opaque shadow to remove the middle completely.
    setAlpha(shadow.color.alpha);
    beginTransparencyLayer();
    Shadow opaque = shadow;
    opaque.color.alpha = 1;
    setShadow(opaque);
    // The shadow goes onto an empty layer first and stays as it is; the shape then keeps only 1
    // minus the alpha under it. Where the shadow covers 0.3, 0.7 remains, and a shadow alpha of
    // 0.5 brings that to 0.35.
    setCompositingOperation(CompositingOperation::SourceOut);
    beginTransparencyLayer();
    setFillColor(opaque.color);
    fillPath(path);
    // Ends the inner layer, which does the cut-out; the next call puts the result on the surface
    // below with the alpha set earlier.
    endTransparencyLayer();
    endTransparencyLayer();
    restoreGraphicsState();
}

} // namespace platform::ui
