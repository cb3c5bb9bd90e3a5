/*
 * Fills the view's whole bounds with flat dark grey, then lays an inner shadow over the same
 * rectangle; without a current graphics context it draws nothing.
 */
#include "app/classes/view/DarkUpToolbar.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

DarkUpToolbar::DarkUpToolbar(const Rect& frame) : View(frame) {}

void DarkUpToolbar::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    ctx->setFillColor(Color::gray(0.1));
    ctx->fillRect(bounds());
    ctx->drawInnerShadow(BezierPath::rect(bounds()), Shadow{{0.1, -3.1}, 2.5, Color::gray(0.1)});
}

} // namespace tonkara
