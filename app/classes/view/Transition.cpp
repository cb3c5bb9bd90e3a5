/*
 * Turns two view snapshots into a short blocking page change. start() builds one or two effects
 * from the snapshots and the style, then runs the animation, whose steps make the delegate view
 * display; the view's drawing leads back through draw() to drawFrame(). There the effect's inputs
 * are set for the current curve value, and renderFilter() paints the result into an off-screen
 * canvas that goes to the current graphics context. The style and both pictures must be set before
 * start(), because the effects take them over at that point and reset() drops pictures, effects
 * and animation at the end.
 */
#include "app/classes/view/Transition.h"
#include "engine/PXDebug.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kDuration = 0.5;

// Canvas pixels have a top-left origin; effect inputs a bottom-left one, as the effects take them.
QPointF toCanvas(Point p, double height) { return {p.x, height - p.y}; }

// Draws at the canvas's top-left corner without scaling. A missing or invalid picture draws
// nothing, so callers can pass an effect's inputs on without checking them.
void drawImageAt(QPainter& p, const std::shared_ptr<Image>& img, double opacity = 1) {
    if (!img || !img->isValid() || opacity <= 0) return;
    p.save();
    // The given opacity multiplies the one already set on the painter instead of replacing it.
    p.setOpacity(p.opacity() * std::min(1.0, opacity));
    p.drawImage(QPointF(0, 0), img->qimage());
    p.restore();
}

// Draws `img` mapped onto the quad (top left, top right, bottom right, bottom left, canvas
// coordinates); nothing when the quad is flat or turned away (mirrored).
void drawOnQuad(QPainter& p, const std::shared_ptr<Image>& img, const std::array<QPointF, 4>& q) {
    if (!img || !img->isValid()) return;
    // A face seen from behind shows its right edge left of its left edge.
    if (q[1].x() - q[0].x() <= 0.5 && q[2].x() - q[3].x() <= 0.5) return;
    const QImage& im = img->qimage();
    QPolygonF from, to;
    // The corners run in the same order as the quad's, clockwise from the top left; another order
    // would turn or mirror the picture.
    from << QPointF(0, 0) << QPointF(im.width(), 0) << QPointF(im.width(), im.height()) << QPointF(0, im.height());
    for (const QPointF& pt : q) to << pt;
    QTransform t;
    // Fails when no projective mapping joins the two shapes; the picture is then left out.
    if (!QTransform::quadToQuad(from, to, t)) return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(t, true);
    p.drawImage(QPointF(0, 0), im);
    p.restore();
}

// A small integer hash giving each mosaic cell its place in the reveal order.
double cellNoise(int i, int j) {
    // The value depends on the cell indices alone, so a cell keeps its place in the order from
    // frame to frame and does not flicker. Unsigned arithmetic makes the overflow in these
    // products well defined.
    std::uint32_t h = std::uint32_t(i) * 73856093u ^ std::uint32_t(j) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The low 16 bits are scaled to 0..1, both ends included.
    return (h & 0xffff) / 65535.0;
}
} // namespace

// The view is held through a QPointer, which becomes null when the view is destroyed, so its
// bounds are read only after a test.
Transition::Transition(View* delegate, std::shared_ptr<Image> shadingImage)
    : delegate_(delegate), inputShadingImage_(std::move(shadingImage)) {}

Transition::~Transition() {
    // The fields are cleared before the report below, so its flags describe what is still held
    // after the clean-up.
    reset();
    inputShadingImage_.reset();
    delegate_.clear();
    plexa::deallocControl("Transition",
                          {{"finalImage", plexa::fieldIsSet(finalImage_)},
                           {"initialImage", plexa::fieldIsSet(initialImage_)},
                           {"transitionFilter", plexa::fieldIsSet(transitionFilter_)},
                           {"transitionFilter2", plexa::fieldIsSet(transitionFilter2_)},
                           {"animation", plexa::fieldIsSet(animation_)},
                           {"delegate", !delegate_.isNull()},
                           {"inputShadingImage", plexa::fieldIsSet(inputShadingImage_)}});
}

// Both values are read again while frames are drawn, and the style must match the effects built by
// createFilters(), so neither should change during a run.
void Transition::setStyle(int style, float direction) {
    style_ = style;
    direction_ = direction;
}

std::shared_ptr<Image> Transition::createCoreImage(View* view) {
    if (!view) return nullptr;
    return view->snapshot();
}

// The picture shows the view as it is at the moment of this call; later changes to the view do not
// reach it. A null view clears the picture, and start() then runs no animation.
void Transition::setInitialView(View* view) { initialImage_ = createCoreImage(view); }
void Transition::setFinalView(View* view) { finalImage_ = createCoreImage(view); }

// Builds the effects from the pictures held now. Only the cube and the zoom blur use a second
// effect; an unknown style creates none.
bool Transition::createFilters() {
    chaining_ = false;
    const Rect B = delegate_ ? delegate_->bounds() : Rect{};
    const Point c{B.origin.x + B.size.width / 2, B.origin.y + B.size.height / 2};
    auto make = [&](TransitionFilter::Kind kind) {
        auto f = std::make_unique<TransitionFilter>();
        f->kind = kind;
        f->inputImage = initialImage_;
        f->inputTargetImage = finalImage_;
        return f;
    };
    switch (style_) {
    case 0: transitionFilter_ = make(TransitionFilter::CopyMachine); transitionFilter_->inputExtent = B; break;
    case 1: transitionFilter_ = make(TransitionFilter::Dissolve); break;
    case 2:
        transitionFilter_ = make(TransitionFilter::Flash);
        transitionFilter_->inputCenter = c;
        transitionFilter_->inputExtent = B;
        break;
    case 3: transitionFilter_ = make(TransitionFilter::Mod); transitionFilter_->inputCenter = c; break;
    case 4:
        transitionFilter_ = make(TransitionFilter::PageCurl);
        // The angle points to the bottom right corner, since its cosine is positive and its sine
        // negative with y running up. The curl therefore starts there.
        transitionFilter_->inputAngle = -kPi / 4;
        transitionFilter_->inputBacksideImage = initialImage_;
        transitionFilter_->inputShadingImage = inputShadingImage_;
        transitionFilter_->inputExtent = B;
        break;
    case 5:
        transitionFilter_ = make(TransitionFilter::Ripple);
        transitionFilter_->inputCenter = c;
        transitionFilter_->inputExtent = makeRect(B.origin.x / 2, B.origin.y / 2, B.size.width / 2, B.size.height / 2);
        transitionFilter_->inputShadingImage = inputShadingImage_;
        // Half the width of the shaded ring: it reaches 10 units to either side of the spreading
        // circle.
        transitionFilter_->inputScale = 10;
        break;
    case 6: transitionFilter_ = make(TransitionFilter::Swipe); break;
    case 7:
        // The flip needs no target picture here, because drawFrame() swaps the effect's input
        // picture at the half-way point.
        transitionFilter_ = make(TransitionFilter::PerspectiveTransform);
        transitionFilter_->inputTargetImage.reset();
        break;
    case 8:
        transitionFilter_ = make(TransitionFilter::PerspectiveTransform);
        transitionFilter_->inputTargetImage.reset();
        // The cube shows two faces at once, so the new page gets an effect of its own beside the
        // one for the old page.
        transitionFilter2_ = make(TransitionFilter::PerspectiveTransform);
        transitionFilter2_->inputImage = finalImage_;
        transitionFilter2_->inputTargetImage.reset();
        break;
    case 9:
        transitionFilter_ = make(TransitionFilter::ZoomBlur);
        transitionFilter_->inputCenter = c;
        transitionFilter_->inputTargetImage.reset();
        // The dissolve fades from the blurred picture to the new page. Its input stays empty here
        // because drawFrame() fills it with the blur's output on each frame.
        transitionFilter2_ = make(TransitionFilter::Dissolve);
        transitionFilter2_->inputImage.reset();
        chaining_ = true;
        break;
    default: return false;
    }
    // Perspective effects start as the identity: corners at the image's own corners.
    const double W = B.size.width, H = B.size.height;
    for (auto* f : {transitionFilter_.get(), transitionFilter2_.get()})
        if (f && f->kind == TransitionFilter::PerspectiveTransform)
            f->corners = {Point{0, H}, Point{W, H}, Point{W, 0}, Point{0, 0}};
    return true;
}

// The final reset() also runs when no animation took place, so pictures set for a style without an
// effect do not linger.
void Transition::start() {
    if (createFilters() && initialImage_) {
        animation_ = std::make_unique<TransitionAnimation>(kDuration, AnimationCurve::EaseInOut);
        animation_->setDelegate(delegate_.data());
        // Blocking mode holds startAnimation() until the run is over. If it returned earlier, the
        // reset() below would drop the effects and the animation while frames were still due.
        animation_->setAnimationBlockingMode(AnimationBlockingMode::Blocking);
        frames_ = 0;
        animation_->startAnimation();
    }
    reset();
}

// Style, direction, shading picture and frame count are kept, so the count of the last run can
// still be read and the object can be used again.
void Transition::reset() {
    initialImage_.reset();
    finalImage_.reset();
    transitionFilter_.reset();
    transitionFilter2_.reset();
    animation_.reset();
}

// Projects two vertical edges by similar triangles: an edge at depth pz is scaled by dist / pz.
// With dist 500 and height 50, an edge at depth 500 reaches 50 above and below the centre, and one
// at depth 400 reaches 62.5. The callers pass half the view's size as width and height, which puts
// the centre in the middle of the view. Depths must not be zero.
void Transition::updatePerspectiveFilter(TransitionFilter& f, float px1, float pz1, float px2, float pz2, float dist,
                                         float width, float height) {
    const float a1 = dist * height / pz1, a2 = dist * height / pz2;
    const float x1 = px1 * dist / pz1 + width, x2 = px2 * dist / pz2 + width;
    f.corners = {Point{x2, height + a2}, Point{x1, height + a1}, Point{x1, height - a1}, Point{x2, height - a2}};
}

void Transition::draw(const Rect& pageBounds) {
    drawFrame(pageBounds, currentValue());
}

void Transition::drawFrame(const Rect& R, float t) {
    ++frames_;
    auto* ctx = GraphicsContext::current();
    if (!transitionFilter_ || !ctx) return;
    const Rect B = delegate_ ? delegate_->bounds() : Rect{};
    const float W = float(B.size.width), H = float(B.size.height);

    switch (style_) {
    case 7: {
        // The eye stands five half-widths away, so the turning edges stay between 4w and 6w deep
        // and never reach it.
        const float w = W / 2, h = H / 2, dist = 5 * w;
        const float theta = t * direction_ * float(kPi);
        const float c = std::cos(theta), s = std::sin(theta);
        if (t <= 0.5f) {
            updatePerspectiveFilter(*transitionFilter_, w * c, dist + w * s, -w * c, dist - w * s, dist, w, h);
        } else {
            // Clearing finalImage_ marks the swap as done, so it happens once per run. Without a
            // final picture the old page stays on the turning sheet.
            if (finalImage_) { // the back of the page from the half-way point on
                transitionFilter_->inputImage = finalImage_;
                finalImage_.reset();
            }
            // Left and right edges change places, because the cosine is negative now and the new
            // page would otherwise appear mirrored. At t = 1 the cosine is -1, so the right edge
            // is at +w and the page lies flat at full size.
            updatePerspectiveFilter(*transitionFilter_, -w * c, dist - w * s, w * c, dist + w * s, dist, w, h);
        }
        break;
    }
    case 8: {
        // The faces turn about a vertical axis at depth zc, with r the distance from that axis to
        // a face's edge. With a equal to w, the edges of the old page start at 45 and 135 degrees,
        // which gives x = w and x = -w at depth dist: flat and at full size.
        const float a = float(R.size.width) / 2, w = W / 2, h = H / 2;
        const float r = std::sqrt(a * a + w * w);
        const float phi = t * -direction_ * float(kPi) / 2;
        float a1 = std::asin(a / r) + phi, a2 = std::acos(a / r) + phi + float(kPi) / 2;
        const float dist = 5 * w, zc = a + dist;
        updatePerspectiveFilter(*transitionFilter_, r * std::cos(a1), zc - r * std::sin(a1), r * std::cos(a2),
                                zc - r * std::sin(a2), dist, w, h);
        // The new page sits a quarter turn from the old one. At t = 1 this cancels phi, so it ends
        // exactly where the old page began. drawOnQuad() leaves out a face while it is turned
        // away.
        a1 += direction_ * float(kPi) / 2;
        a2 += direction_ * float(kPi) / 2;
        if (transitionFilter2_)
            updatePerspectiveFilter(*transitionFilter2_, r * std::cos(a1), zc - r * std::sin(a1), r * std::cos(a2),
                                    zc - r * std::sin(a2), dist, w, h);
        break;
    }
    case 9:
        // The blur grows while the dissolve advances, so the old page is most blurred when the new
        // one has fully replaced it.
        transitionFilter_->inputAmount = 20 * t;
        if (transitionFilter2_) transitionFilter2_->inputTime = t;
        chaining_ = true;
        break;
    default: transitionFilter_->inputTime = t; break;
    }

    const int cw = int(std::lround(W)), ch = int(std::lround(H));
    // Empty bounds leave nothing to paint, and a canvas without size could not be painted on.
    if (cw <= 0 || ch <= 0) return;
    auto output = [&](const TransitionFilter& f) {
        QImage canvas(cw, ch, QImage::Format_ARGB32_Premultiplied);
        // The ground is transparent so that areas a perspective face does not cover keep what is
        // already in the context, including the other face of the cube.
        canvas.fill(Qt::transparent);
        renderFilter(f, canvas);
        return canvas;
    };
    QImage first = output(*transitionFilter_);
    // When chaining, the first result becomes the input of the second effect and is not drawn
    // itself. Otherwise both results are drawn, the second over the first.
    if (chaining_ && transitionFilter2_) {
        transitionFilter2_->inputImage = std::make_shared<Image>(first);
    } else {
        ctx->drawImage(Image(first), B);
    }
    if (transitionFilter2_) ctx->drawImage(Image(output(*transitionFilter2_)), B);
}

// Paints one effect from its inputs alone and changes neither the effect nor the transition. The
// painter ends on return, before the caller uses the canvas.
void Transition::renderFilter(const TransitionFilter& f, QImage& canvas) const {
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double W = canvas.width(), H = canvas.height();
    const Rect B = delegate_ ? delegate_->bounds() : Rect{};
    // Inputs are given in the delegate's bounds; the canvas covers them with a top-left origin.
    const QPointF centre = toCanvas({f.inputCenter.x - B.origin.x, f.inputCenter.y - B.origin.y}, H);
    const double t = std::clamp(f.inputTime, 0.0, 1.0);
    // Distance from the centre to the farthest corner, so a circle of this radius covers the
    // canvas. On a 400 x 300 canvas with the centre in the middle it is 250.
    const double maxRadius = std::hypot(std::max(centre.x(), W - centre.x()), std::max(centre.y(), H - centre.y()));

    switch (f.kind) {
    case TransitionFilter::Dissolve:
        drawImageAt(p, f.inputImage);
        drawImageAt(p, f.inputTargetImage, t);
        break;
    case TransitionFilter::CopyMachine: {
        // A light bar crosses from left to right; the new page lies behind it.
        const double bar = std::min(200.0, W / 2), edge = t * (W + bar);
        drawImageAt(p, f.inputImage);
        p.save();
        // The new page's edge runs under the middle of the bar. With W = 800 and t = 0.5 the bar
        // spans 300 to 500 and the new page ends at 400. The extra bar width in the travel puts
        // the bar just outside the canvas at both ends of the run.
        p.setClipRect(QRectF(0, 0, std::max(0.0, edge - bar / 2), H));
        drawImageAt(p, f.inputTargetImage);
        p.restore();
        QLinearGradient g(edge - bar, 0, edge, 0);
        g.setColorAt(0, QColor::fromRgbF(0.6f, 1, 0.8f, 0));
        g.setColorAt(0.75, QColor::fromRgbF(0.6f, 1, 0.8f, 0.8f));
        g.setColorAt(1, QColor::fromRgbF(0.6f, 1, 0.8f, 0));
        p.fillRect(QRectF(edge - bar, 0, bar, H), g);
        break;
    }
    case TransitionFilter::Flash: {
        // The new page fades in under a flash that spreads from the centre and dies away.
        drawImageAt(p, f.inputImage);
        drawImageAt(p, f.inputTargetImage, t);
        // Zero at both ends of the run and 1 half-way, so the flash leaves no tint on the first or
        // last frame.
        const double strength = std::sin(kPi * t);
        // The radius is kept at 1 or more because it would be zero at t = 0.
        QRadialGradient g(centre, std::max(1.0, 1.5 * maxRadius * t));
        g.setColorAt(0, QColor::fromRgbF(1, 0.8f, 0.6f, float(0.9 * strength)));
        g.setColorAt(1, QColor::fromRgbF(1, 0.8f, 0.6f, 0));
        p.fillRect(QRectF(0, 0, W, H), g);
        break;
    }
    case TransitionFilter::Mod: {
        // Cells of the new page appear, nearer the centre first, in an irregular order.
        drawImageAt(p, f.inputImage);
        const double cell = 24;
        QPainterPath revealed;
        for (int j = 0; j * cell < H; ++j)
            for (int i = 0; i * cell < W; ++i) {
                const double d = std::hypot((i + 0.5) * cell - centre.x(), (j + 0.5) * cell - centre.y());
                // Distance and noise count half each. With noise 0.4, a cell at the centre gets
                // 0.2 and one at the full radius 0.7, so they appear just after those times.
                const double key = 0.5 * d / std::max(1.0, maxRadius) + 0.5 * cellNoise(i, j);
                // The test for t >= 1 completes the page: a key can reach 1 or, for a cell
                // overhanging the canvas, slightly more.
                if (t >= 1 || key < t) revealed.addRect(QRectF(i * cell, j * cell, cell, cell));
            }
        p.save();
        // Hard clip edges keep neighbouring cells from showing seams between them.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setClipPath(revealed);
        drawImageAt(p, f.inputTargetImage);
        p.restore();
        break;
    }
    case TransitionFilter::PageCurl: {
        // The page lifts from the corner the angle points to; its back (the old page mirrored) is
        // laid over the flat part, shaded; the new page shows where it has lifted off.
        const double ax = std::cos(f.inputAngle), ay = -std::sin(f.inputAngle); // canvas y runs down
        // Position of a point along the lift direction. The canvas corners give its range, 0 to
        // about 495 for 400 x 300 at this style's angle.
        auto proj = [&](double x, double y) { return x * ax + y * ay; };
        const double lo = std::min({proj(0, 0), proj(W, 0), proj(0, H), proj(W, H)});
        const double hi = std::max({proj(0, 0), proj(W, 0), proj(0, H), proj(W, H)});
        // The fold line travels from the far corner at t = 0 to the opposite one at t = 1.
        const double fold = hi - t * (hi - lo);
        // Longer than any line across the canvas, so the bands below have no visible ends.
        const double big = 4 * (W + H);
        auto halfPlane = [&](double from, double to) { // the band from ≤ proj ≤ to
            QPainterPath path;
            const QPointF n(ax, ay), tg(-ay, ax);
            QPolygonF poly;
            poly << n * from + tg * big << n * to + tg * big << n * to - tg * big << n * from - tg * big;
            path.addPolygon(poly);
            return path;
        };
        drawImageAt(p, f.inputTargetImage);
        p.save();
        // The old page remains only on the side of the fold that has not lifted; the new page
        // drawn before shows on the other.
        p.setClipPath(halfPlane(lo - big, fold));
        drawImageAt(p, f.inputImage);
        p.restore();
        if (fold < hi) {
            // Mirrors points across the fold line: a point at position s lands at 2 * fold - s.
            // With hi = 495 and fold = 400 the lifted corner comes to rest at 305, which is where
            // the clip band begins.
            QTransform reflect(1 - 2 * ax * ax, -2 * ax * ay, -2 * ax * ay, 1 - 2 * ay * ay, 2 * fold * ax, 2 * fold * ay);
            p.save();
            // The clip is set before the mirroring transform because it is given in canvas
            // coordinates; set afterwards, it would be mirrored too.
            p.setClipPath(halfPlane(2 * fold - hi, fold));
            p.setTransform(reflect, true);
            drawImageAt(p, f.inputBacksideImage);
            p.restore();
            if (f.inputShadingImage && f.inputShadingImage->isValid()) {
                p.save();
                p.setClipPath(halfPlane(2 * fold - hi, fold));
                p.setOpacity(0.6);
                p.drawImage(QRectF(0, 0, W, H), f.inputShadingImage->qimage());
                p.restore();
            }
        }
        break;
    }
    case TransitionFilter::Ripple: {
        // A ring spreads from the centre; the new page lies inside it.
        const double radius = t * maxRadius * 1.05, ring = std::max(2.0, f.inputScale);
        // The radius ends 5% beyond the farthest corner, so at t = 1 the new page fills the
        // canvas.
        drawImageAt(p, f.inputImage);
        QPainterPath inside;
        inside.addEllipse(centre, radius, radius);
        p.save();
        p.setClipPath(inside);
        drawImageAt(p, f.inputTargetImage);
        p.restore();
        if (f.inputShadingImage && f.inputShadingImage->isValid() && t > 0 && t < 1) {
            QPainterPath band;
            band.addEllipse(centre, radius + ring, radius + ring);
            QPainterPath hole;
            // While the radius is smaller than the ring, the hole closes to nothing: at radius 6
            // with ring 10 the shading is a full disc of radius 16.
            hole.addEllipse(centre, std::max(0.0, radius - ring), std::max(0.0, radius - ring));
            p.save();
            p.setClipPath(band.subtracted(hole));
            p.setOpacity(0.7);
            p.drawImage(QRectF(0, 0, W, H), f.inputShadingImage->qimage());
            p.restore();
        }
        break;
    }
    case TransitionFilter::Swipe: {
        // A soft edge sweeps from left to right and leaves the new page behind it.
        const double width = std::min(300.0, W), edge = t * (W + width);
        drawImageAt(p, f.inputImage);
        if (f.inputTargetImage && f.inputTargetImage->isValid()) {
            // The fade is worked into a separate layer with an alpha channel, so the page's own
            // picture stays unchanged.
            QImage layer = f.inputTargetImage->qimage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter lp(&layer);
            // This mode multiplies the layer by the gradient's alpha. With W = 800, a soft edge of
            // 300 and t = 0.5, the new page is opaque up to 250 and has faded out at 550.
            lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QLinearGradient g(edge - width, 0, edge, 0);
            g.setColorAt(0, QColor(0, 0, 0, 255));
            g.setColorAt(1, QColor(0, 0, 0, 0));
            lp.fillRect(layer.rect(), g);
            // Painting on the layer must be finished before the layer is drawn as an image.
            lp.end();
            p.drawImage(QPointF(0, 0), layer);
        }
        break;
    }
    case TransitionFilter::PerspectiveTransform: {
        std::array<QPointF, 4> q;
        for (std::size_t i = 0; i < 4; ++i) q[i] = toCanvas(f.corners[i], H);
        drawOnQuad(p, f.inputImage, q);
        break;
    }
    case TransitionFilter::ZoomBlur: {
        // The mean of the picture zoomed about the centre by up to `inputAmount` points at its rim.
        if (!f.inputImage || !f.inputImage->isValid()) break;
        // Below half a point the blur would not be visible, so a single unscaled pass is enough.
        const int samples = f.inputAmount > 0.5 ? 10 : 1;
        const double reach = std::max(1.0, 0.5 * std::hypot(W, H));
        for (int i = 0; i < samples; ++i) {
            // A point at distance `reach` moves outwards by the amount's share for this pass. With
            // amount 20 and reach 250 the last of ten passes has scale 1.072, a shift of 18.
            const double s = 1 + f.inputAmount * (double(i) / samples) / reach;
            p.save();
            // These opacities form a running mean: the second pass covers half of the first, the
            // third a third of both, so ten opaque passes end with a tenth each.
            p.setOpacity(1.0 / (i + 1));
            p.translate(centre);
            p.scale(s, s);
            p.translate(-centre);
            p.drawImage(QPointF(0, 0), f.inputImage->qimage());
            p.restore();
        }
        break;
    }
    }
}

} // namespace tonkara
