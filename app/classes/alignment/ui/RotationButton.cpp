/*
 * Draws a ring-shaped knob and turns vertical drags of its handle into an angle. A press on the
 * handle sets selected_, which lets drags and the release through and picks the pressed look. The
 * delegate hears of the start and the end, the selector also of each drag step. The angle does not
 * move the handle, so dragging asks for no redraw.
 */
#include "app/classes/alignment/ui/RotationButton.h"

#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {

// The centre is (150.5, 79.5), 71 points right of the ring's centre and so midway between its
// radii 66 and 76.
const Rect kHandleOval = makeRect(143, 72, 15, 15);
const Rect kPressedOval = makeRect(143.5, 72.5, 15, 15);
const Color kHandleOutline = Color::gray(0.196);
const Color kBlue = Color::rgb(0.169, 0.369, 0.518);
const Shadow kHandleShadow{{0.1, -2.1}, 3, Color::black().withAlpha(0.2)};

// The oval filled with a radial gradient between two circles (extended both ways), with a shadow
// cast by the oval, then outlined 2 points wide.
void drawKnobHandle(GraphicsContext& ctx, const Rect& oval, const Gradient& gradient, Point startCentre,
                    Point endCentre, bool shadow) {
    BezierPath path = BezierPath::oval(oval);
    // The shadow needs its own pass, because the clip used for the gradient below would cut off
    // whatever falls outside the oval.
    if (shadow) {
        ctx.saveGraphicsState();
        ctx.setShadow(kHandleShadow);
        ctx.setFillColor(gradient.stops().back().color);
        ctx.fillPath(path);
        ctx.restoreGraphicsState();
    }
    ctx.saveGraphicsState();
    ctx.clipToPath(path);
    ctx.drawRadialGradient(gradient, startCentre, 3.1, endCentre, 24.56);
    ctx.restoreGraphicsState();
    path.setLineWidth(2);
    ctx.setStrokeColor(kHandleOutline);
    ctx.strokePath(path);
}

void drawArrow(GraphicsContext& ctx, const Image& arrow, Point at, double degrees) {
    ctx.saveGraphicsState();
    ctx.translate(at.x, at.y);
    ctx.rotate(degrees);
    ctx.scale(0.8, 0.7);
    // The clip is in scaled units, so the arrow covers at most 11.2 × 9.8 points.
    ctx.clipToRect(makeRect(-7, -7, 14, 14));
    ctx.drawImage(arrow, {{-7, -7}, arrow.size()});
    ctx.restoreGraphicsState();
}

} // namespace

RotationButton::RotationButton(const Rect& frame)
    : View(frame), centerButtonButtonPath_(BezierPath::oval(kHandleOval)) {}

void RotationButton::drawRect(const Rect&) { drawRotationWithRotationPressed(selected_); }

void RotationButton::drawRotationWithRotationPressed(bool pressed) {
    GraphicsContext* ctx = GraphicsContext::current();
    if (!ctx) return;
    BezierPath ring;
    ring.appendOval(makeRect(79.5 - 76, 79.5 - 76, 152, 152));
    ring.appendOval(makeRect(79.5 - 66, 79.5 - 66, 132, 132));
    // Even-odd leaves the inner oval as a hole, giving a band 10 points wide.
    ring.setWindingRule(WindingRule::EvenOdd);
    ctx->setFillColor(Color::gray(0.133, 0.4));
    ctx->fillPath(ring);
    ring.setLineWidth(1);
    ctx->setStrokeColor(Color::gray(0.116));
    ctx->strokePath(ring);

    drawKnobHandle(*ctx, kHandleOval, Gradient(Color::gray(0.269), Color::black()), {150.5, 79.5}, {148.95, 77.95},
                   true);
    if (pressed)
        drawKnobHandle(*ctx, kPressedOval, Gradient(kBlue, Color::gray(0.149)), {151, 80}, {149.45, 78.45}, false);

    if (auto arrow = Image::named("arrow.png"); arrow && arrow->isValid()) {
        drawArrow(*ctx, *arrow, {149.18, 65.68}, 75);
        drawArrow(*ctx, *arrow, {149.18, 93.68}, -79);
    }
}

void RotationButton::performAction() {
    if (target_ && selector_) selector_(this);
}

void RotationButton::mouseDown(const Event& e) {
    mouseDownLocation_ = e.locationInView(*this);
    if (!centerButtonButtonPath_.containsPoint(mouseDownLocation_)) return;
    selected_ = true;
    // The delegate runs before the start angle is recorded, so an angle it sets here becomes the
    // start of the drag.
    if (delegate_) delegate_->rotationButtonWillUpdate(this);
    angleValueAtMouseDown_ = angle_;
    performAction();
    setNeedsDisplay(true);
}

void RotationButton::mouseDragged(const Event& e) {
    if (!selected_) return;
    const double travel = e.locationInView(*this).y - mouseDownLocation_.y;
    // Measured from the press rather than added up step by step: from 30, a rise of 50 points
    // gives 30.5, or 29.5 when flipped.
    angle_ = angleValueAtMouseDown_ + travel * (flipAngle_ ? -0.01 : 0.01);
    performAction();
}

void RotationButton::mouseUp(const Event&) {
    if (!selected_) return;
    // Cleared before the action, so the selector can tell the last call by selected() being false.
    selected_ = false;
    performAction();
    if (delegate_) delegate_->rotationButtonFinishUpdate(this);
    setNeedsDisplay(true);
}

} // namespace tonkara
