/*
 * Draws and runs a round magnifying lens that lies over its superview, shows the picture beneath
 * it, and can be dragged, zoomed and selected. drawRect paints the background and picture afresh,
 * then lays a cached front image with the rim, crosshair and controls on top. State changes go
 * through setNeedsDisplay, which drops that cache and tells the delegate. The position is held
 * both as the frame and as center_ in image coordinates, with the delegate converting between
 * them; without a delegate no picture is drawn. Sibling lenses keep a single selection through a
 * notification.
 */
#include "app/classes/alignment/ui/AlignmentMagnifierView.h"

#include "app/classes/imaging/ImageSlicerProjection.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextAttributes.h"

#include <QRegion>

#include <cmath>
#include <mutex>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {

constexpr double kSide = AlignmentMagnifierView::lensSide;
// This and the other literal coordinates below do not follow lensSide; changing the side means
// changing them too.
const Point kLensCentre{110, 110};
// Both the clip radius of the picture and the radius of the rim, so the rim line covers the
// picture's cut edge.
constexpr double kPictureRadius = 107;
const Color kBlue = Color::rgb(0.169, 0.369, 0.518);
const Shadow kInnerShadow{{0.1, 1.1}, 3, Color::black().withAlpha(0.2)};
const Rect kZoomLabelRect = makeRect(125, 10, 38, 22);

BezierPath triangle(Point a, Point b, Point c) {
    BezierPath p;
    p.moveTo(a);
    p.lineTo(b);
    p.lineTo(c);
    p.closePath();
    return p;
}

// The control bar: a lens-shaped area from x 47.23 to 172.77 whose arcs peak at y 39.5 and 3.5.
BezierPath controlBarPath() {
    // mid is 21.5 and reach 18, so the control points lie 24 from mid and the arcs peak at 21.5 ±
    // 0.75 × 24.
    const double left = 47.23, right = 172.77, mid = (3.5 + 39.5) / 2, reach = (39.5 - 3.5) / 2;
    // A cubic whose two control points share a height peaks at three quarters of it.
    const double control = reach / 0.75;
    const double third = (right - left) / 3;
    BezierPath p;
    p.moveTo({left, mid});
    p.curveTo({right, mid}, {left + third, mid + control}, {right - third, mid + control});
    p.curveTo({left, mid}, {right - third, mid - control}, {left + third, mid - control});
    p.closePath();
    return p;
}

// Zoom counts from 0, so 0 reads 100%; values above 3 show the last label instead of reading past
// the table.
const char* zoomLabel(unsigned zoom) {
    static const char* labels[] = {"100%", "200%", "300%", "400%"};
    return labels[zoom < 4 ? zoom : 3];
}

} // namespace

AlignmentMagnifierView::AlignmentMagnifierView() : View(makeRect(0, 0, kSide, kSide)) {
    // No delegate is set yet, so this only moves the frame; center_ gets its image location from a
    // later call or a drag.
    setCenter({0, 0});
    zoomLessPath_ = triangle({101.6, 20}, {121.4, 20}, {111.5, 10.1});
    zoomMorePath_ = triangle({101.6, 22.05}, {121.4, 22.05}, {111.5, 31.95});
    // Presses in the square's corners, off the disc, reach whatever lies below the lens.
    QWidget::setMask(QRegion(0, 0, int(kSide), int(kSide), QRegion::Ellipse));
    NotificationCenter::defaultCenter().addObserver(this, AlignmentMagnifierViewSelectionChangedNotification, nullptr,
                                                    [this](const Notification& n) {
                                                        selectionChangedNotification(n.object);
                                                    });
    colorWell_ = new NSColorWellAlignmentMagnifierCustom(makeRect(78, 14, 14, 14));
    addSubview(colorWell_);
}

AlignmentMagnifierView::~AlignmentMagnifierView() {
    // The observer's callback captures this, so it must be gone before the lens is.
    removeObserver();
    imageSlicer_ = nullptr;
    delegate_ = nullptr;
}

void AlignmentMagnifierView::removeObserver() { NotificationCenter::defaultCenter().removeObserver(this); }

// Does not ask for a redraw. With a null projection drawRect leaves the picture out.
void AlignmentMagnifierView::setImageSlicer(ImageSlicerProjection* projection) { imageSlicer_ = projection; }

// ---- placement

void AlignmentMagnifierView::setCenter(Point p) {
    // p is in the superview's coordinates: for a frame of 220 by 220, p = (300, 200) puts the
    // origin at (190, 90).
    const Size size = frame().size;
    setFrameOrigin({p.x - size.width / 2, p.y - size.height / 2});
    center_ = delegate_ ? delegate_->imageLocationForPoint(p) : Point{};
}

// The reverse of setCenter: moves the frame to where center_ now appears in the adjusted picture.
// center_ itself is left alone, so repeated calls do not make it drift.
void AlignmentMagnifierView::adjustFrameWithCurrentCenter() {
    if (!delegate_) return;
    const Point at = delegate_->adjustedImageLocationForPoint(center_);
    const Rect picture = delegate_->adjustedImageRect();
    const Size size = frame().size;
    setFrameOrigin({at.x + picture.origin.x - size.width / 2, at.y + picture.origin.y - size.height / 2});
}

// The part of the image under the lens, centred on the frame's present middle rather than on
// center_, and of the frame's own size whatever the zoom; drawRect does the enlarging.
Rect AlignmentMagnifierView::cropRect() {
    const Rect f = frame();
    const Point c = delegate_ ? delegate_->imageLocationForPoint({midX(f), midY(f)}) : Point{};
    return makeRect(c.x - f.size.width / 2, c.y - f.size.height / 2, f.size.width, f.size.height);
}

bool AlignmentMagnifierView::containsLensPoint(Point p) const {
    return BezierPath::oval(makeRect(0, 0, kSide, kSide)).containsPoint(p);
}

// ---- state

void AlignmentMagnifierView::setZoom(unsigned zoom) {
    // An unchanged zoom causes no redraw and no message to the delegate. The range is not checked
    // here; mouseDown keeps it within 0 to 3.
    if (zoom == zoom_) return;
    zoom_ = zoom;
    setNeedsDisplay(true);
}

void AlignmentMagnifierView::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    setNeedsDisplay(true);
    if (View* s = superview()) s->setNeedsDisplay(true);
    // A newly selected lens takes over an open colour panel, so the panel edits this lens's
    // colour.
    if (selected_ && ColorPanel::shared().isVisible()) colorWell_->targetColorPanel();
}

void AlignmentMagnifierView::selectionChangedNotification(const void* object) {
    // Every lens observes the notification, but only the one that posted it acts: it selects
    // itself and deselects the other lenses in the same superview.
    if (object != static_cast<const void*>(this)) return;
    setSelected(true);
    if (View* s = superview())
        for (View* v : s->subviews())
            if (auto* lens = dynamic_cast<AlignmentMagnifierView*>(v); lens && lens != this) lens->setSelected(false);
}

// The front image shows the zoom label, the selection ring and the held buttons, so it has to be
// dropped before a repaint or the old state would stay visible.
void AlignmentMagnifierView::setNeedsDisplay(bool flag) {
    if (flag) {
        frontRep_.reset();
        if (delegate_) delegate_->alignmentMagnifierUpdated();
    }
    View::setNeedsDisplay(flag);
}

// ---- pointer

void AlignmentMagnifierView::mouseDown(const Event& e) {
    const Point p = e.locationInView(*this);
    if (!containsLensPoint(p)) {
        View::mouseDown(e); // off the disc: not the lens's press
        return;
    }
    // In the lens's own coordinates; mouseDragged measures against it.
    mouseDown_ = p;
    if (zoomLessPath_.containsPoint(p)) {
        zoomLessPressed_ = true;
    } else if (zoomMorePath_.containsPoint(p)) {
        zoomMorePressed_ = true;
    }
    // Lets the code below notice a press at the end of the range: at zoom 3 the larger button
    // changes nothing, so setZoom asks for no redraw and the held look needs its own. Calling the
    // base class keeps the delegate from being told.
    const unsigned before = zoom_;
    if (zoomLessPressed_ && zoom_ > 0) setZoom(zoom_ - 1);
    if (zoomMorePressed_ && zoom_ < 3) setZoom(zoom_ + 1);
    if ((zoomLessPressed_ || zoomMorePressed_) && zoom_ == before) {
        // Nothing changed but the held button's look.
        frontRep_.reset();
        View::setNeedsDisplay(true);
    }
    isDragging_ = true;
    if (View* s = superview()) s->addSubview(this); // to the front of its siblings
    // The lens is not selected directly; its own observer does that and clears its siblings.
    if (!selected_) NotificationCenter::defaultCenter().post(AlignmentMagnifierViewSelectionChangedNotification, this);
}

void AlignmentMagnifierView::mouseDragged(const Event& e) {
    // A press that began on a zoom button never moves the lens.
    if (zoomLessPressed_ || zoomMorePressed_ || !isDragging_) return;
    const Point q = e.locationInView(*this);
    // The press point is not updated, because the lens moves along and brings it back under the
    // pointer. Pressed at (50, 60) and now at (53, 56), delta is (-3, 4), so the origin moves by
    // +3 in x and +4 in y.
    delta_ = {std::round(mouseDown_.x - q.x), std::round(mouseDown_.y - q.y)};
    const Rect f = frame();
    // The superview's y grows downward, the lens's upward.
    setFrame(makeRect(std::round(f.origin.x - delta_.x), std::round(f.origin.y + delta_.y), std::round(f.size.width),
                      std::round(f.size.height)));
    const Rect moved = frame();
    // Keeps the image location in step with the drag, so adjustFrameWithCurrentCenter does not put
    // the lens back where it was.
    if (delegate_) center_ = delegate_->imageLocationForPoint({midX(moved), midY(moved)});
    if (View* s = superview()) s->setNeedsDisplay(true);
}

void AlignmentMagnifierView::mouseUp(const Event&) {
    // Cleared before the redraw request below, so the rebuilt front image shows both buttons
    // released.
    zoomLessPressed_ = zoomMorePressed_ = false;
    mouseDown_ = {};
    delta_ = {};
    isDragging_ = false;
    setNeedsDisplay(true);
}

// ---- drawing

void AlignmentMagnifierView::drawRect(const Rect&) {
    GraphicsContext* ctx = GraphicsContext::current();
    if (!ctx) return;
    const Rect b = bounds();
    const BezierPath disc = BezierPath::oval(makeRect(0, 0, kSide, kSide));
    // The gradient runs from y 1.48 (bottom) to y 218.52 (top) of the disc.
    Gradient background({{Color::gray(0.274), 1.48 / kSide}, {Color::gray(0.295), 218.52 / kSide}});
    ctx->drawLinearGradient(background, disc, 90);

    if (imageSlicer_ && delegate_) {
        const Rect r = cropRect();
        // Held while the picture is rendered and drawn, and released before the front. The crop is
        // worked out beforehand, so that call to the delegate is made without the lock.
        std::lock_guard<ImageSlicerProjection> imageLock(*imageSlicer_);
        if (auto rep = imageSlicer_->imageRepForRectWithType(r, 8, 1)) {
            ctx->saveGraphicsState();
            ctx->clipToCircle(kLensCentre, kPictureRadius);
            // Enlarged pixels stay hard-edged squares instead of being blurred together.
            ctx->setImageInterpolation(ImageInterpolation::None);
            // Enlarged (zoom + 1) times about the centre; the render's rows are bottom row first,
            // which the bitmap drawing turns upright.
            const double half = zoom_ / 2.0;
            // At zoom 1 with bounds of 220, half is 0.5 and the target runs from -110 to 330:
            // twice the size, still centred on 110. The circular clip cuts off the rest.
            const Rect target = makeRect(b.origin.x - half * b.size.width, b.origin.y - half * b.size.height,
                                         (zoom_ + 1) * b.size.width, (zoom_ + 1) * b.size.height);
            ctx->drawBitmap(*rep, target, true);
            ctx->restoreGraphicsState();
        }
    }
    // Drawn even when there is no picture, so the controls stay visible.
    drawFront();
}

void AlignmentMagnifierView::drawFront() {
    GraphicsContext* ctx = GraphicsContext::current();
    if (!ctx) return;
    // Built on first use and after each reset; dragging alone keeps it, as nothing in it depends
    // on the position.
    if (!frontRep_)
        frontRep_ = Image::drawn({kSide, kSide}, [this](GraphicsContext& c) { drawFrontInto(c); });
    if (frontRep_) ctx->drawImage(*frontRep_, makeRect(0, 0, kSide, kSide));
}

// Later shapes cover earlier ones, so the control bar hides the lower part of the crosshair and of
// the selection ring.
void AlignmentMagnifierView::drawFrontInto(GraphicsContext& ctx) {
    GraphicsContext::Scope scope(ctx);

    BezierPath rim = BezierPath::oval(makeRect(kLensCentre.x - kPictureRadius, kLensCentre.y - kPictureRadius,
                                               2 * kPictureRadius, 2 * kPictureRadius));
    rim.setLineWidth(1);
    ctx.setStrokeColor(Color::gray(0.16));
    ctx.strokePath(rim);

    const Point cross{111.65, 107.01};
    BezierPath hair;
    for (Point end : {Point{14.71, 107.01}, Point{205.52, 107.01}, Point{111.65, 199.79}, Point{111.65, 14.23}}) {
        hair.moveTo(cross);
        hair.lineTo(end);
    }
    hair.setLineWidth(0.5);
    hair.setLineCap(LineCap::Square);
    ctx.setStrokeColor(color());
    ctx.strokePath(hair);

    // The glass highlight; its gradient line runs from y 205.71 down to y 150.19, placed on the
    // area's own top-to-bottom span (y 215 to 125.19).
    const Rect glass = makeRect(34.67, 125.19, 185.61 - 34.67, 215 - 125.19);
    const BezierPath highlight = BezierPath::oval(glass);
    const Color white = Color::white().withAlpha(0.851);
    const Color clearWhite = Color::white().withAlpha(0);
    // Turns a height into a gradient position, 0 at the top of the area and 1 at the bottom: y
    // 205.71 gives about 0.10 and y 150.19 about 0.72.
    auto along = [&](double y) { return (maxY(glass) - y) / glass.size.height; };
    const double from = 205.71, to = 150.19;
    Gradient sheen({{white, along(from)},
                    {white.blended(0.5, clearWhite), along(from + 0.33 * (to - from))},
                    {clearWhite, along(to)}});
    ctx.drawLinearGradient(sheen, highlight, -90);

    if (selected_) {
        BezierPath ring = BezierPath::oval(makeRect(2, 2, 216, 216));
        ring.setLineWidth(3);
        ctx.setStrokeColor(kBlue);
        ctx.strokePath(ring);
    }

    const BezierPath bar = controlBarPath();
    const Color barColor = selected_ ? kBlue : Color::gray(0.149);
    ctx.setFillColor(barColor);
    ctx.fillPath(bar);
    const Color barWhite = Color::white().withAlpha(selected_ ? 0.784 : 0.4);
    const Color clearBlue = kBlue.withAlpha(0);
    ctx.saveGraphicsState();
    ctx.setShadow(kInnerShadow);
    // A sheen over the solid fill, clear at the bottom and whitest at the top, and stronger when
    // the lens is selected.
    ctx.drawLinearGradient(Gradient({{clearBlue, 0}, {clearBlue.blended(0.5, barWhite), 0.5}, {barWhite, 1}}), bar,
                           90);
    ctx.restoreGraphicsState();
    ctx.drawInnerShadow(bar, kInnerShadow);

    TextAttributes label;
    label.font = Font::systemFont(Font::smallSystemFontSize());
    label.color = Color::white();
    label.alignment = TextAlignment::Left;
    label.lineBreak = LineBreakMode::Clipping;
    const double lineHeight = label.font.lineHeight();
    ctx.saveGraphicsState();
    ctx.clipToRect(kZoomLabelRect);
    ctx.drawString(zoomLabel(zoom_),
                   makeRect(kZoomLabelRect.origin.x, kZoomLabelRect.origin.y + (kZoomLabelRect.size.height - lineHeight) / 2,
                            kZoomLabelRect.size.width, lineHeight),
                   label);
    ctx.restoreGraphicsState();

    // The same paths that mouseDown tests, so the drawn buttons and their press areas coincide.
    for (const auto& [path, held] : {std::pair{&zoomLessPath_, zoomLessPressed_}, std::pair{&zoomMorePath_, zoomMorePressed_}}) {
        ctx.setFillColor(held ? Color::lightGray() : Color::white());
        ctx.fillPath(*path);
        ctx.drawInnerShadow(*path, kInnerShadow);
    }
}

} // namespace tonkara
