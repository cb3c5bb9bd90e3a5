/*
 * Redraws the triangle from the button's current state, highlight and enabled flag on every pass,
 * keeping no drawing state of its own.
 */
#include "workflow/WorkflowDisclosureButton.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include <algorithm>

namespace workflow {

using namespace platform;
using namespace platform::ui;

WorkflowDisclosureButton::WorkflowDisclosureButton(const Rect& frame) : Button(frame) {
    setButtonType(ButtonType::PushOnPushOff);
    setBordered(false);
}

void WorkflowDisclosureButton::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    // Controls are flipped: y grows downward.
    const Rect b = bounds();
    const double s = std::min(b.size.width, b.size.height);
    // Centres a square of side s in the bounds, so the triangle keeps its proportions in any
    // frame: 40 by 20 gives s = 20, with x0 10 right of the origin and y0 on it.
    const double x0 = b.origin.x + (b.size.width - s) / 2, y0 = b.origin.y + (b.size.height - s) / 2;
    BezierPath triangle;
    if (state() == 1) {
        triangle.moveTo({x0 + 0.1 * s, y0 + 0.25 * s});
        triangle.lineTo({x0 + 0.9 * s, y0 + 0.25 * s});
        triangle.lineTo({x0 + 0.5 * s, y0 + 0.85 * s});
    } else {
        // Any state other than 1 is drawn as off.
        triangle.moveTo({x0 + 0.25 * s, y0 + 0.1 * s});
        triangle.lineTo({x0 + 0.85 * s, y0 + 0.5 * s});
        triangle.lineTo({x0 + 0.25 * s, y0 + 0.9 * s});
    }
    triangle.closePath();
    const double grey = isHighlighted() ? 1.0 : 0.75;
    // Disabling halves only the alpha, so the highlight grey still applies.
    ctx->setFillColor(Color::gray(grey, isEnabled() ? 1.0 : 0.5));
    ctx->fillPath(triangle);
}

} // namespace workflow
