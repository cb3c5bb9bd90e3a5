/*
 * Strokes a half-point dark grey line from x 0 to the far end of the bounds, at the height lineY
 * takes from the current bounds.
 */
#include "app/classes/view/HorizontalLine.h"
#include "app/classes/view/DarkTheme.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

HorizontalLine::HorizontalLine(const Rect& frame) : View(frame) {}

// Bounds 5 high at y 0 have their centre at 2.5, so the line lies at 2.
double HorizontalLine::lineY() const {
    const Rect b = bounds();
    return DarkTheme::integerPart(b.size.height * 0.5 + b.origin.y);
}

void HorizontalLine::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    const Rect b = bounds();
    BezierPath line = BezierPath::line({0, lineY()}, {b.origin.x + b.size.width, lineY()});
    line.setLineWidth(0.5);
    ctx->setStrokeColor(Color::darkGray());
    ctx->strokePath(line);
}

} // namespace tonkara
