/*
 * Paints a titled panel in layers: a dark rounded body with an inner glow and border, a gradient
 * header along the maxY edge, then the title on top. setTitle stores the text and requests a
 * redraw; drawRect hands the bounds and that text to a static painter which uses no member state,
 * so other code can call it for its own frame. Without a current graphics context nothing is
 * drawn.
 */
#include "app/classes/view/DarkBox.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

DarkBox::DarkBox(const Rect& frame) : View(frame) {}

void DarkBox::setTitle(const std::string& title) {
    title_ = title;
    setNeedsDisplay(true);
}

void DarkBox::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    ctx->saveGraphicsState();
    drawCustomPanelWithFrame(bounds(), title_);
    ctx->restoreGraphicsState();
}

// Horizontal positions scale with the width while vertical ones are fixed points. At a width of
// 217 the band starts about 1 point in from each side, at 434 about 2; it stays 19 points high in
// both.
BezierPath DarkBox::headerPath(const Rect& f) {
    const double X = f.origin.x, W = f.size.width, T = maxY(f);
    BezierPath p;
    p.moveTo({X + 0.99539 * W, T - 4.65});
    p.lineTo({X + 0.99539 * W, T - 20});
    p.lineTo({X + 0.00461 * W, T - 20});
    p.lineTo({X + 0.00461 * W, T - 4.65});
    p.curveTo({X + 0.02744 * W, T - 1}, {X + 0.00461 * W, T - 2.64}, {X + 0.01483 * W, T - 1});
    p.lineTo({X + 0.97256 * W, T - 1});
    p.curveTo({X + 0.99539 * W, T - 4.65}, {X + 0.98517 * W, T - 1}, {X + 0.99539 * W, T - 2.64});
    p.closePath();
    return p;
}

void DarkBox::drawCustomPanelWithFrame(const Rect& f, const std::string& title) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    BezierPath panel = BezierPath::roundedRect(f, 5, 5);
    ctx->setFillColor(Color::gray(0.09));
    ctx->fillPath(panel);
    ctx->drawInnerShadow(panel, Shadow{{0.1, 0.1}, 2, Color::white().withAlpha(0.6)});
    ctx->setStrokeColor(Color::gray(0.118));
    panel.setLineWidth(1);
    ctx->strokePath(panel);

    ctx->drawLinearGradient(Gradient(Color::rgb(0.21, 0.211, 0.21), Color::gray(0.07)), headerPath(f), -90);

    if (title.empty()) return;
    TextAttributes attrs;
    attrs.font = Font::systemFont(Font::smallSystemFontSize());
    attrs.color = Color::white();
    attrs.alignment = TextAlignment::Center;
    attrs.lineBreak = LineBreakMode::TruncateTail;
    // Leaves 5 points free on the left and 7 on the right, so a frame 12 points wide or less gets
    // no title.
    const Rect area = makeRect(f.origin.x + 5, maxY(f) - 18, f.size.width - 12, 18);
    if (isEmpty(area)) return;
    const double h = attrs.boundingSize(title, area.size).height;
    ctx->saveGraphicsState();
    ctx->clipToRect(area);
    // Centres the line vertically: with h = 14 it starts 2 points into the 18-point area. A taller
    // line gets a negative offset and the clip trims both edges equally.
    ctx->drawString(title, makeRect(area.origin.x, area.origin.y + (area.size.height - h) / 2, area.size.width, h), attrs);
    ctx->restoreGraphicsState();
}

} // namespace tonkara
