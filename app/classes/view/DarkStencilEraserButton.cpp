/*
 * Draws a two-part switch and flips it on mouse presses. The painter lays down a dark sunken body,
 * raises the half that is not selected, then puts both icons on top. Drawing and hit testing both
 * measure from the left edge and maxY of the bounds with the same 51 by 18 size, so a change to
 * the geometry has to be made in both. The selection is the only state, and it decides which half
 * is raised.
 */
#include "app/classes/view/DarkStencilEraserButton.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include <cmath>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

DarkStencilEraserButton::DarkStencilEraserButton(const Rect& frame) : View(frame) {}

void DarkStencilEraserButton::setSelection(bool eraser) {
    if (selection_ == eraser) return;
    selection_ = eraser;
    setNeedsDisplay(true);
}

Rect DarkStencilEraserButton::switchRect() const {
    const Rect b = bounds();
    return makeRect(b.origin.x, maxY(b) - switchHeight, switchWidth, switchHeight);
}

void DarkStencilEraserButton::drawRect(const Rect&) { drawStencilEraserWithFrame(bounds()); }

void DarkStencilEraserButton::drawStencilEraserWithFrame(const Rect& frame) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    const double x = frame.origin.x, T = maxY(frame);

    BezierPath body = BezierPath::roundedRect(makeRect(x, T - 18, 51, 18), 4, 4);
    ctx->drawLinearGradient(Gradient(Color::gray(0.046), Color::gray(0.406)), body, -90);
    ctx->drawInnerShadow(body, Shadow{{0.1, -3.1}, 3, Color::black()});

    // The segment not selected stands raised; the selected one stays sunk in the body.
    BezierPath raised;
    // Eraser selected, so the left half is raised. Its outline runs from the split at 26 to 1
    // point inside the body's left edge, rounded on the outer side only; the other branch does the
    // same on the right, ending at 50.
    if (selection_) {
        raised.moveTo({x + 26, T - 17});
        raised.lineTo({x + 4.85, T - 17});
        raised.curveTo({x + 1, T - 13.44}, {x + 2.72, T - 17}, {x + 1, T - 15.41});
        raised.lineTo({x + 1, T - 4.56});
        raised.curveTo({x + 4.85, T - 1}, {x + 1, T - 2.59}, {x + 2.72, T - 1});
        raised.lineTo({x + 26, T - 1});
        raised.closePath();
    } else {
        raised.moveTo({x + 50, T - 4.56});
        raised.lineTo({x + 50, T - 13.44});
        raised.curveTo({x + 46.16, T - 17}, {x + 50, T - 15.41}, {x + 48.28, T - 17});
        raised.lineTo({x + 26, T - 17});
        raised.lineTo({x + 26, T - 1});
        raised.lineTo({x + 46.16, T - 1});
        raised.curveTo({x + 50, T - 4.56}, {x + 48.28, T - 1}, {x + 50, T - 2.59});
        raised.closePath();
    }
    ctx->drawLinearGradient(Gradient(Color::gray(0.821), Color::gray(0.157)), raised, -90);
    // Only the raised right half gets this extra inner shadow.
    if (!selection_) ctx->drawInnerShadow(raised, Shadow{{0.1, -1.1}, 1, Color::gray(0.821)});

    if (auto stencil = Image::named("Stencil.png"); stencil && stencil->isValid()) {
        ctx->saveGraphicsState();
        // The clip below is given in the moved and scaled coordinates, so it has to follow both
        // calls. Its range of 1 to 19 becomes x + 5 to x + 23 across and, after the 0.9 scale, T -
        // 17.1 to T - 0.9 in height.
        ctx->translate(x + 4, T - 18);
        ctx->scale(1, 0.9);
        ctx->clipToRect(makeRect(1, 1, 18, 18));
        ctx->drawImageAtPoint(*stencil, {0, 0});
        ctx->restoreGraphicsState();
    }
    if (auto eraser = Image::named("Eraser.png"); eraser && eraser->isValid()) {
        ctx->saveGraphicsState();
        ctx->clipToRect(makeRect(x + 29, T - 17, 20, 16));
        // Rounding puts the image on whole points: x = 0 and T = 18 give (28, 0). The clip cuts
        // off what would spill past the right half.
        ctx->drawImageAtPoint(*eraser, {std::floor(x + 28.5), std::ceil(T - 18.5)});
        ctx->restoreGraphicsState();
    }
}

void DarkStencilEraserButton::mouseDown(const Event& e) {
    const Point p = e.locationInView(*this);
    const Rect area = switchRect();
    if (!pointInRect(p, area)) return;
    setSelection(p.x > area.origin.x + segmentSplit);
    // Requests a redraw even when the same half was clicked again, a case in which setSelection
    // returns early.
    setNeedsDisplay(true);
}

} // namespace tonkara
