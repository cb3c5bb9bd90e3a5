#include "app/classes/view/VerticalLine.h"
#include "app/classes/view/DarkTheme.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

VerticalLine::VerticalLine(const Rect& frame) : View(frame) {}

double VerticalLine::lineX() const {
    const Rect b = bounds();
    // Bounds 7 wide from x = 0 have their centre at 3.5, which gives 3.
    return DarkTheme::integerPart(b.size.width * 0.5 + b.origin.x);
}

void VerticalLine::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    const Rect b = bounds();
    BezierPath line = BezierPath::line({lineX(), 0}, {lineX(), b.origin.y + b.size.height});
    line.setLineWidth(0.5);
    ctx->setStrokeColor(Color::darkGray());
    ctx->strokePath(line);
}

} // namespace tonkara
