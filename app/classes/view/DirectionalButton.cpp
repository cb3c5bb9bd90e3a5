/*
 * Turns presses, holds and drags on a square pad into changes of `point_`, and lights the pressed
 * areas with the same paths that hit testing uses. A real press and a repeat tick both go through
 * pressStep, which sets the flags in `pressed_`, moves the point, performs the action and, unless
 * the knob is held, arms the repeat. A release, hiding and window deactivation all end the press
 * in mouseUp, where `selected_` keeps one press from ending twice. Destruction only cancels the
 * pending callbacks.
 */
#include "app/classes/alignment/ui/DirectionalButton.h"
#include "app/classes/view/DarkTheme.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Timer.h"
#include <QEvent>
#include <cmath>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {

// The quarters meet at (36.5, 35.5), slightly off the drawing centre (36, 36), so the left ones
// are 36 wide and the right ones 35.
constexpr double kSplitX = 36.5, kSplitY = 35.5;
constexpr double kRepeatDelay = 0.2, kRepeatInterval = 0.1;
const Rect kPadSquare = makeRect(0.5, 0.5, 71, 71);
constexpr double kCornerRadius = 15;
const Color kOutline = Color::gray(0.197);
const Shadow kSoftShadow{{0.1, -2.1}, 3, Color::black().withAlpha(0.2)};

// One quarter of the pad's rounded square: the part on the given sides of the two split lines.
BezierPath quarter(bool right, bool top) {
    // The usual factor for drawing a quarter circle as one cubic curve; with radius 15 the control
    // points lie about 8.28 from the arc's ends.
    const double k = 0.5522847498 * kCornerRadius;
    const double x0 = right ? kSplitX : minX(kPadSquare), x1 = right ? maxX(kPadSquare) : kSplitX;
    const double y0 = top ? kSplitY : minY(kPadSquare), y1 = top ? maxY(kPadSquare) : kSplitY;
    // The corner of the rounded square this quarter holds.
    const double cx = right ? x1 : x0, cy = top ? y1 : y0;
    // The signs let one set of formulas serve all four corners. For the top right quarter the
    // corner is (71.5, 71.5) and both signs are -1, so the arc runs from (71.5, 56.5) to (56.5,
    // 71.5).
    const double sx = right ? -1 : 1, sy = top ? -1 : 1; // from the corner inwards
    const Point alongY{cx, cy + sy * kCornerRadius}, alongX{cx + sx * kCornerRadius, cy};
    BezierPath p;
    // Each quarter starts at the split point, runs out to the side, along it to the arc, and back
    // along the top or bottom edge.
    p.moveTo({right ? x0 : x1, top ? y0 : y1}); // the pad's centre side
    p.lineTo({cx, top ? y0 : y1});
    p.lineTo(alongY);
    p.curveTo(alongX, {cx, alongY.y - sy * k}, {alongX.x - sx * k, cy});
    p.lineTo({right ? x0 : x1, cy});
    p.closePath();
    return p;
}

// A petal: straight edges through the listed points, the outermost edge a convex curve whose
// two control points lie on the line `bulge` (x for the side petals, y for the others).
BezierPath petal(std::initializer_list<Point> points, std::size_t outerFrom, double bulge, bool bulgeInX) {
    std::vector<Point> pts(points);
    BezierPath p;
    p.moveTo(pts[0]);
    // Runs one step past the last point so that the closing edge, back to the first point, can
    // also be the curved one, as it is for the up petal. A straight closing edge is left to
    // closePath.
    for (std::size_t i = 1; i <= pts.size(); ++i) {
        const Point& a = pts[i - 1];
        const Point& b = pts[i % pts.size()];
        if (i - 1 == outerFrom) {
            // The control points sit at one and two thirds of the edge. For the down petal, from x
            // 44.2 to 29.29, they are (39.23, 6.08) and (34.26, 6.08).
            const Point c1 = bulgeInX ? Point{bulge, a.y + (b.y - a.y) / 3} : Point{a.x + (b.x - a.x) / 3, bulge};
            const Point c2 = bulgeInX ? Point{bulge, a.y + 2 * (b.y - a.y) / 3} : Point{a.x + 2 * (b.x - a.x) / 3, bulge};
            p.curveTo(b, c1, c2);
        } else if (i < pts.size()) {
            p.lineTo(b);
        }
    }
    p.closePath();
    return p;
}

// The shadow comes from a flat fill in the gradient's last colour. The state is restored before
// the gradient covers that fill, so the gradient casts no second shadow.
void fillWithShadow(GraphicsContext& ctx, const BezierPath& path, const Gradient& radial) {
    ctx.saveGraphicsState();
    ctx.setShadow(kSoftShadow);
    ctx.setFillColor(radial.stops().back().color);
    ctx.fillPath(path);
    ctx.restoreGraphicsState();
    ctx.drawRadialGradient(radial, path, {0, 0});
}

// Moves the origin to `centre` before turning and scaling, so the picture turns about its own
// middle. A missing or invalid image draws nothing.
void drawImageCentred(GraphicsContext& ctx, const std::shared_ptr<Image>& image, Point centre, double degrees,
                      double scale) {
    if (!image || !image->isValid()) return;
    const Size s = image->size();
    ctx.saveGraphicsState();
    ctx.translate(centre.x, centre.y);
    ctx.rotate(degrees);
    ctx.scale(scale, scale);
    ctx.drawImage(*image, makeRect(-s.width / 2, -s.height / 2, s.width, s.height));
    ctx.restoreGraphicsState();
}

} // namespace

DirectionalButton::DirectionalButton(const Rect& frame) : View(frame) { loadBezierPath(); }

DirectionalButton::~DirectionalButton() {
    // Nothing may call back into a pad that is going away; the delegate is not told.
    cancelPreviousPerformRequests(this);
    if (scheduledMouseEvent_) scheduledMouseEvent_->invalidate();
}

// Points are in bottom-up pad coordinates. The number after each list is the index of the point
// where the curved outer edge starts, so it must be adjusted when points are added or removed
// before it.
void DirectionalButton::loadBezierPath() {
    pressedDownButtonPath_ = petal({{36.5, 35.44}, {53.47, 18.47}, {44.2, 9.2}, {29.29, 8.71}, {19.53, 18.47}}, 2, 6.08, false);
    pressedLeftButtonPath_ = petal({{34.92, 35.99}, {17.97, 19}, {9.49, 27.48}, {8.75, 28.22}, {10.9, 45.25}, {18.28, 52.63},
                                    {34.94, 35.97}},
                                   3, 5.79, true);
    pressedUpButtonPath_ = petal({{42.34, 64.57}, {52.94, 53.97}, {35.97, 37}, {24.55, 48.42}, {19, 53.97}, {28.6, 63.57}},
                                 5, 66.52, false);
    pressedRightButtonPath_ = petal({{54.97, 52.52}, {61.58, 46.25}, {61.58, 26.46}, {54.56, 19.81}, {37.5, 35.97}}, 1,
                                    67.35, true);
    pressedUpRightButtonPath_ = quarter(true, true);
    pressedDownRightButtonPath_ = quarter(true, false);
    pressedDownLeftButtonPath_ = quarter(false, false);
    pressedUpLeftButtonPath_ = quarter(false, true);
    centerButtonButtonPath_ = BezierPath::oval(makeRect(28.5, 28.5, 15, 15));
}

// Adds flags without clearing old ones first; mouseUp empties the set between presses. The order
// matters: the quarters cover the pad, a petal then replaces the two quarters on its side, and the
// knob replaces everything. A press at (36, 20) first sets downLeft, then ends as down alone,
// while (65, 65) stays upRight.
void DirectionalButton::hitTest(Point p) {
    Pressed& f = pressed_;
    if (pressedUpRightButtonPath_.containsPoint(p)) f.upRight = true;
    if (pressedDownRightButtonPath_.containsPoint(p)) f.downRight = true;
    if (pressedDownLeftButtonPath_.containsPoint(p)) f.downLeft = true;
    if (pressedUpLeftButtonPath_.containsPoint(p)) f.upLeft = true;
    if (pressedDownButtonPath_.containsPoint(p)) { f.down = true; f.downRight = f.downLeft = false; }
    if (pressedLeftButtonPath_.containsPoint(p)) { f.left = true; f.downLeft = f.upLeft = false; }
    if (pressedUpButtonPath_.containsPoint(p)) { f.up = true; f.upRight = f.upLeft = false; }
    if (pressedRightButtonPath_.containsPoint(p)) { f.right = true; f.upRight = f.downRight = false; }
    if (centerButtonButtonPath_.containsPoint(p)) {
        f = Pressed{};
        f.center = true;
    }
}

// Needs both a target and a selector. The target pointer only enables the call; the selector
// receives the pad, not the target.
void DirectionalButton::performAction() {
    if (target_ && selector_) selector_(this);
}

void DirectionalButton::mouseDown(const Event& e) { pressStep(&e); }

// A repeat tick passes no event and so tests the stored press location again, which gives the same
// areas even if the pointer has moved since. The delegate is told after the hit test but before
// the point changes.
void DirectionalButton::pressStep(const Event* e) {
    selected_ = true;
    if (e) mouseDownLocation_ = e->locationInView(*this);
    hitTest(mouseDownLocation_);
    if (delegate_) delegate_->directionalButtonWillUpdate(this);

    // A flipped axis reverses the step. Pressing down-right at (10, 10) gives (11, 9), or (11, 11)
    // with flipY on.
    const double sx = flipX_ ? -1 : 1, sy = flipY_ ? -1 : 1;
    const Pressed& f = pressed_;
    if (f.down || f.downLeft || f.downRight) point_.y -= sy;
    if (f.up || f.upLeft || f.upRight) point_.y += sy;
    if (f.right || f.downRight || f.upRight) point_.x += sx;
    if (f.left || f.downLeft || f.upLeft) point_.x -= sx;
    // A knob press moves nothing yet; it records the value that mouseDragged adds the pointer's
    // travel to.
    if (f.center) pointValueAtMouseDown_ = point_;

    // Comes after the point has moved, so the selector can read the new value from the pad, and
    // before the repeat is armed, so a press that ends inside the action leaves no launch pending.
    performAction();
    // The press may have ended inside the action (the target hid the pad, say).
    if (!selected_) return;
    if (!pressed_.center) {
        // While ticks keep coming, each one pushes the launch back, so the timer runs undisturbed.
        cancelPreviousPerformRequests(this);
        performAfterDelay(this, kRepeatDelay, [this] { launchScheduledMouseEvent(); });
    }
    setNeedsDisplay(true);
}

// Invalidates a running timer before replacing it. Otherwise both would step the point, and
// stopRepeat could reach only the newer one.
void DirectionalButton::launchScheduledMouseEvent() {
    if (scheduledMouseEvent_) scheduledMouseEvent_->invalidate();
    scheduledMouseEvent_ = Timer::scheduled(kRepeatInterval, true, [this](Timer&) { pressStep(nullptr); });
}

// Dragging matters only for a press on the knob. The travel is measured from the press, not from
// the last event, so rounding errors do not add up: from x 10, a drag of 2.6 with flipX on gives
// round(7.4) = 7.
void DirectionalButton::mouseDragged(const Event& e) {
    if (!pressed_.center) return;
    const Point p = e.locationInView(*this);
    const double sx = flipX_ ? -1 : 1, sy = flipY_ ? -1 : 1;
    const double dx = p.x - mouseDownLocation_.x, dy = p.y - mouseDownLocation_.y;
    // std::round rounds half away from zero.
    point_ = {std::round(pointValueAtMouseDown_.x + sx * dx), std::round(pointValueAtMouseDown_.y + sy * dy)};
    performAction();
}

// Stops both stages, the delayed launch and the running timer; clearing the pointer is what makes
// isRepeating() false.
void DirectionalButton::stopRepeat() {
    cancelPreviousPerformRequests(this);
    if (scheduledMouseEvent_) scheduledMouseEvent_->invalidate();
    scheduledMouseEvent_.reset();
}

void DirectionalButton::mouseUp(const Event&) {
    // A release whose press was already ended (lost) is not a second end.
    if (!selected_) return;
    // Cleared before the action, so the selector sees selected() false on this last call, and an
    // action that hides the pad does not end the press again. `pressed_` still holds the areas
    // during that call and is emptied before the delegate hears of the finish.
    selected_ = false;
    performAction();
    stopRepeat();
    pressed_ = Pressed{};
    if (delegate_) delegate_->directionalButtonFinishUpdate(this);
    setNeedsDisplay(true);
}

// The empty event is harmless because mouseUp reads nothing from it.
void DirectionalButton::losePress() {
    if (!selected_) return;
    mouseUp(Event{});
}

// Ends the press while the pad is still shown; the hide event that may follow then finds no press
// left to end.
void DirectionalButton::setHidden(bool hidden) {
    if (hidden) losePress();
    View::setHidden(hidden);
}

// Covers hiding that does not pass through setHidden, such as when a parent widget is hidden.
void DirectionalButton::hideEvent(QHideEvent* e) {
    losePress();
    View::hideEvent(e);
}

bool DirectionalButton::event(QEvent* e) {
    if (e->type() == QEvent::WindowDeactivate) losePress();
    return View::event(e);
}

void DirectionalButton::drawRect(const Rect&) { drawDirectionalButton(pressed_); }

// Paints from back to front: pad, lit quarters, hairlines, diamond, lit petals, arrows, knob. The
// quarters reach in to the split point, so the diamond must come after them to cover their inner
// parts.
void DirectionalButton::drawDirectionalButton(const Pressed& f) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    const Color blue = DarkTheme::selectionBlue();
    const Point centre{36, 36};

    BezierPath pad = BezierPath::roundedRect(kPadSquare, kCornerRadius, kCornerRadius);
    ctx->drawLinearGradient(Gradient(Color::gray(0.153), Color::gray(0.092)), pad, -90);
    ctx->setStrokeColor(kOutline);
    ctx->strokePath(pad);

    const std::pair<bool, const BezierPath*> diagonals[] = {{f.upRight, &pressedUpRightButtonPath_},
                                                            {f.downRight, &pressedDownRightButtonPath_},
                                                            {f.downLeft, &pressedDownLeftButtonPath_},
                                                            {f.upLeft, &pressedUpLeftButtonPath_}};
    for (const auto& [on, path] : diagonals) {
        if (!on) continue;
        ctx->drawLinearGradient(Gradient(blue, Color::gray(0.149)), *path, -90);
        ctx->setStrokeColor(kOutline);
        ctx->strokePath(*path);
    }

    // The diagonal hairlines run to the corners of the 72-point square, past the pad's rounded
    // corners, hence the clip. Restoring the state lifts it before the diamond and its shadow are
    // drawn.
    ctx->saveGraphicsState();
    ctx->clipToPath(pad);
    BezierPath hairs;
    hairs.moveTo({minX(kPadSquare), centre.y});
    hairs.lineTo({maxX(kPadSquare), centre.y});
    hairs.moveTo({centre.x, minY(kPadSquare)});
    hairs.lineTo({centre.x, maxY(kPadSquare)});
    hairs.moveTo({0, 0});
    hairs.lineTo({72, 72});
    hairs.moveTo({0, 72});
    hairs.lineTo({72, 0});
    ctx->setStrokeColor(blue.withAlpha(0.3));
    ctx->strokePath(hairs);
    ctx->restoreGraphicsState();

    // A square of side 50 turned by 45 degrees; with its corners rounded by 14 it reaches about
    // 29.6 from the centre, from 6.4 to 65.6 on each axis.
    BezierPath diamond = BezierPath::roundedRect(makeRect(11, 11, 50, 50), 14, 14);
    diamond.rotate(45, centre);
    fillWithShadow(*ctx, diamond, Gradient(Color::gray(0.181), Color::gray(0.115)));

    const std::pair<bool, const BezierPath*> petals[] = {{f.down, &pressedDownButtonPath_},
                                                         {f.left, &pressedLeftButtonPath_},
                                                         {f.up, &pressedUpButtonPath_},
                                                         {f.right, &pressedRightButtonPath_}};
    for (const auto& [on, path] : petals)
        if (on) fillWithShadow(*ctx, *path, Gradient(blue, Color::gray(0.149)));

    // The arrow picture points left; the diagonal one up-left.
    auto arrow = Image::named("arrow.png");
    drawImageCentred(*ctx, arrow, {15, 36}, 0, 1);
    // Positive angles turn counterclockwise, so 90 degrees makes the left arrow point down and -90
    // makes it point up.
    drawImageCentred(*ctx, arrow, {36, 15}, 90, 1);
    drawImageCentred(*ctx, arrow, {57, 36}, 180, 1);
    drawImageCentred(*ctx, arrow, {36, 57}, -90, 1);
    auto diagonal = Image::named("diagonal_arrow.png");
    drawImageCentred(*ctx, diagonal, {59.92, 59.92}, -90, 0.8);
    drawImageCentred(*ctx, diagonal, {11.92, 59.92}, 0, 0.8);
    drawImageCentred(*ctx, diagonal, {11.92, 11.92}, 90, 0.8);
    drawImageCentred(*ctx, diagonal, {59.92, 11.92}, 180, 0.8);

    // Drawn last, so that the knob covers the hairlines and the inner tips of the petals.
    BezierPath knob = centerButtonButtonPath_;
    ctx->drawRadialGradient(f.center ? Gradient(blue, Color::gray(0.149)) : Gradient(Color::gray(0.269), Color::black()),
                            knob, {0, 0});
    knob.setLineWidth(2);
    ctx->setStrokeColor(kOutline);
    ctx->strokePath(knob);
}

} // namespace tonkara
