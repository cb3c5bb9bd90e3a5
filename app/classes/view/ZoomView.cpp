/*
 * Draws a thumbnail of the whole picture with the part outside the main view's visible area
 * dimmed, and turns drags into scrolling or into moving the panel. The visible area comes from the
 * delegate; zoomRect scales it down to the thumbnail and mouseDragged scales movements back up.
 * mouseDown picks one of the two drags, mouseDragged carries it out, and mouseUp ends it, snapping
 * a moved panel to a corner. During that snap snapping_ makes the three mouse handlers return at
 * once.
 */
#include "app/classes/view/ZoomView.h"
#include "app/classes/view/ZoomViewDelegate.h"

#include "app/classes/imaging/ImageSlicerProjection.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ViewAnimation.h"

#include <cmath>
#include <mutex>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {
constexpr int kNavigatorSlot = 2;   // its own render slot: main-view redraws leave it alone
}

ZoomView::ZoomView(const Rect& frame) : View(frame) {}

ZoomView::~ZoomView() {
    imageSlicerProjection_ = nullptr;
    delegate_ = nullptr;
}

bool ZoomView::geometry(Size& T, Size& I) const {
    if (!imageSlicerProjection_) return false;
    T = imageSlicerProjection_->fullImageRepSizeForSize({thumbnailSide, thumbnailSide});
    I = imageSlicerProjection_->imageSize();
    return T.width > 0 && T.height > 0 && I.width > 0 && I.height > 0;
}

Rect ZoomView::delegateVisibleRect() const { return delegate_ ? delegate_->documentVisibleRect() : Rect{}; }

void ZoomView::setImageSlicerProjection(ImageSlicerProjection* projection) {
    if (projection == imageSlicerProjection_) return;
    imageSlicerProjection_ = projection;
    zoomRep_.reset();
    const Size T = projection ? projection->fullImageRepSizeForSize({thumbnailSide, thumbnailSide}) : Size{};
    // The size must be set before anchoring, since anchoredFrame places the right and bottom
    // corners from the current frame size. Without a projection the panel shrinks to its insets.
    setFrameSize({T.width + 2 * inset, T.height + 2 * inset});
    // Anchoring against an empty superview would put a 200-wide panel in a right corner at x =
    // -220, so it waits for real bounds.
    if (superview() && superview()->bounds() != Rect{}) adjustFrameToAnchorPointAnimate(false);
    setNeedsDisplay(true);
}

void ZoomView::setAnchorPoint(std::uint64_t corner) {
    anchorPoint_ = corner;
    if (superview() && superview()->bounds() != Rect{}) adjustFrameToAnchorPointAnimate(false);
}

Rect ZoomView::anchoredFrame() const {
    const Rect S = superview() ? superview()->bounds() : Rect{};
    const Size F = frame().size;
    // 20 points from the right and bottom edges clear the main view's 15-point scroller bands.
    const double left = S.origin.x + inset, top = S.origin.y + inset;
    // In an 800 × 600 superview at the origin, a 200 × 150 panel gets right = 580 and bottom =
    // 430.
    const double right = S.origin.x + S.size.width - F.width - 20;
    const double bottom = S.origin.y + S.size.height - F.height - 20;
    switch (anchorPoint_) {
    case TopLeft: return {{left, top}, F};
    case BottomLeft: return {{left, bottom}, F};
    case TopRight: return {{right, top}, F};
    case BottomRight: return {{right, bottom}, F};
    default: return {};
    }
}

void ZoomView::adjustFrameToAnchorPointAnimate(bool animate) {
    const Rect target = anchoredFrame();
    // The panel keeps its corner when the main view is resized: the margins on the far sides
    // stretch (the main view is flipped, so the minimum y margin is the top one).
    static constexpr unsigned kFollow[] = {ViewMaxXMargin | ViewMaxYMargin, ViewMaxXMargin | ViewMinYMargin,
                                           ViewMinXMargin | ViewMaxYMargin, ViewMinXMargin | ViewMinYMargin};
    // The table is indexed by the corner value, so the corners must be numbered from 0 as
    // top-left, bottom-left, top-right, bottom-right.
    setAutoresizingMask(anchorPoint_ <= BottomRight ? kFollow[anchorPoint_] : ViewNotSizable);
    if (!animate) {
        setFrame(target);
        return;
    }
    // The animation runs frames on the main loop: a press delivered meanwhile must not start a
    // second drag or a nested snap.
    snapping_ = true;
    ViewAnimation animation({{this, target, std::nullopt}}, snapDuration);
    // Blocking keeps startAnimation from returning before the panel has arrived; otherwise
    // snapping_ would be cleared while it still moves.
    animation.setAnimationBlockingMode(AnimationBlockingMode::Blocking);
    animation.startAnimation();
    snapping_ = false;
}

void ZoomView::setFrameOrigin(Point origin) {
    View::setFrameOrigin(origin);
    superviewNeedsDisplay();
}

void ZoomView::setFrameSize(Size size) {
    View::setFrameSize(size);
    superviewNeedsDisplay();
}

void ZoomView::superviewNeedsDisplay() {
    if (View* s = superview()) s->setNeedsDisplay(true);
}

void ZoomView::forceImageRefresh() {
    if (imageSlicerProjection_) imageSlicerProjection_->forceRefreshForRefreshForType(kNavigatorSlot);
}

Rect ZoomView::zoomRect() const {
    Size T, I;
    if (!geometry(T, I)) return {};
    const Rect R = delegateVisibleRect();
    // A 4000 × 3000 image with a 200 × 150 thumbnail, seen from (1000, 600) at 2000 × 1500, gives
    // a 100 × 75 rectangle at (50, 30) plus the inset.
    double x = std::round(R.origin.x * T.width / I.width + inset);
    double y = std::round(R.origin.y * T.height / I.height + inset);
    const double w = std::round(R.size.width * T.width / I.width);
    const double h = std::round(R.size.height * T.height / I.height);
    // Rounding or a view past the picture's edge can push the rectangle outside the thumbnail; it
    // is moved back, its size unchanged.
    if (x < inset) x = inset;
    else if (x + w > inset + T.width) x = T.width - w + inset;
    if (y < inset) y = inset;
    else if (y + h > inset + T.height) y = T.height - h + inset;
    return makeRect(x, y, w, h);
}

void ZoomView::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    const Rect b = bounds();
    const Rect B = makeRect(std::round(b.origin.x), std::round(b.origin.y), std::round(b.size.width),
                            std::round(b.size.height));
    if (!ctx || B == Rect{} || !superview()) return;
    ctx->saveGraphicsState();
    BezierPath panel = BezierPath::roundedRect(B, 5, 5);
    ctx->setFillColor(Color::gray(30.0 / 255.0));
    ctx->fillPath(panel);
    ctx->setStrokeColor(Color::gray(100.0 / 255.0));
    ctx->strokePath(panel);

    if (imageSlicerProjection_) {
        ImageSlicerProjection& projection = *imageSlicerProjection_;
        if (!zoomRep_ || projection.needsRefreshForType(kNavigatorSlot)) {
            zoomRep_.reset();
            // The lock covers the rendering alone and is released before the bitmap is drawn.
            std::lock_guard imageLock(projection);
            zoomRep_ = projection.fullImageRepForSizeWithType({thumbnailSide, thumbnailSide}, kNavigatorSlot);
        }
    }
    if (zoomRep_ && zoomRep_->pixelsWide() > 0 && zoomRep_->pixelsHigh() > 0) {
        const Rect thumbnail = makeRect(inset, inset, zoomRep_->pixelsWide(), zoomRep_->pixelsHigh());
        ctx->drawBitmap(*zoomRep_, thumbnail, true);
        ctx->clipToRect(thumbnail);
        const Rect Z = zoomRect();
        const double zBottom = Z.origin.y + Z.size.height, zRight = Z.origin.x + Z.size.width;
        ctx->setFillColor(Color::black().withAlpha(0.6));
        // Four bands surround the visible part. The first two run the full width and the side ones
        // only the height of Z, so no corner is darkened twice by the translucent fill.
        ctx->fillRect(makeRect(inset, inset, B.size.width - 2 * inset, Z.origin.y - inset));
        ctx->fillRect(makeRect(inset, zBottom, B.size.width - 2 * inset, B.size.height - zBottom - inset));
        ctx->fillRect(makeRect(inset, Z.origin.y, Z.origin.x - inset, Z.size.height));
        ctx->fillRect(makeRect(zRight, Z.origin.y, B.size.width - zRight - inset, Z.size.height));
        ctx->setStrokeColor(Color::gray(100.0 / 255.0));
        ctx->strokeRect(Z);
    }
    ctx->restoreGraphicsState();
}

void ZoomView::mouseDown(const Event& e) {
    if (snapping_) return;
    mouseDown_ = e.locationInView(*this);
    if (pointInRect(mouseDown_, zoomRect())) {
        // Kept from the press because mouseDragged measures the whole movement since then; adding
        // that to the already scrolled area would count it twice.
        mouseDownDocumentVisisbleRect_ = delegateVisibleRect();
        draggingZoomFrame_ = true;
    } else {
        draggingView_ = true;
    }
    bringToFront();
}

void ZoomView::mouseDragged(const Event& e) {
    if (snapping_) return;
    const Point current = e.locationInView(*this);
    delta_ = {std::round(mouseDown_.x - current.x), std::round(mouseDown_.y - current.y)};
    if (draggingZoomFrame_) {
        Size T, I;
        if (!geometry(T, I)) return;   // nothing to scale by: nothing scrolls
        const Rect R0 = mouseDownDocumentVisisbleRect_;
        const float rx = static_cast<float>(I.width) / static_cast<float>(T.width);
        const float ry = static_cast<float>(I.height) / static_cast<float>(T.height);
        // With rx = 20, a drag 10 points to the right makes delta_.x = -10 and moves the visible
        // area 200 image units right.
        double x = R0.origin.x - rx * delta_.x, y = R0.origin.y - ry * delta_.y;
        if (x < 0) x = 0;
        else if (x > I.width - R0.size.width) x = I.width - R0.size.width;
        if (y < 0) y = 0;
        else if (y > I.height - R0.size.height) y = I.height - R0.size.height;
        setNeedsDisplay(true);
        if (delegate_) delegate_->zoomViewScrolled({{x, y}, R0.size});
    } else if (draggingView_) {
        View* s = superview();
        if (!s) return;
        const Rect S = s->bounds();
        const Size F = frame().size;
        // Unlike the scroll above, this starts from the current frame: mouse positions are in the
        // panel's own coordinates, which move with it, so delta_ holds just the step since the
        // last move.
        double x = frame().origin.x - delta_.x, y = frame().origin.y - delta_.y;
        // The panel may come within 15 points of the right and bottom edges: in an 800-wide
        // superview a 200-wide one stops at x = 585, 5 past its snapped place.
        if (x < S.origin.x) x = S.origin.x;
        else if (x + F.width > S.origin.x + S.size.width - 15) x = S.origin.x + S.size.width - F.width - 15;
        if (y < S.origin.y) y = S.origin.y;
        else if (y > S.origin.y + S.size.height - F.height - 15) y = S.origin.y + S.size.height - F.height - 15;
        setFrame(makeRect(std::round(x), std::round(y), std::round(F.width), std::round(F.height)));
    }
}

void ZoomView::mouseUp(const Event&) {
    if (snapping_) return;
    if (draggingZoomFrame_) {
        draggingZoomFrame_ = false;
        mouseDownDocumentVisisbleRect_ = {};
        if (delegate_) delegate_->zoomViewDidFinishScroll();
        setNeedsDisplay(true);
    } else if (draggingView_) {
        const Rect f = frame();
        const Rect S = superview() ? superview()->bounds() : Rect{};
        const Point C{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
        // A panel centred at (500, 200) in an 800 × 600 superview, whose middle is (400, 300),
        // goes to TopRight.
        const Point M{S.origin.x + S.size.width / 2, S.origin.y + S.size.height / 2};
        // A tie on y goes to the top corners, a tie on x to the right ones.
        if (C.y > M.y) anchorPoint_ = M.x <= C.x ? BottomRight : BottomLeft;
        else anchorPoint_ = M.x <= C.x ? TopRight : TopLeft;
        adjustFrameToAnchorPointAnimate(true);
        draggingView_ = false;
        // Sent after the blocking snap, so the delegate sees the final frame and corner.
        if (delegate_) delegate_->zoomViewDidMove();
    }
    mouseDown_ = {};
    delta_ = {};
}

} // namespace tonkara
