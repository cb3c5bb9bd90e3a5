/*
 * Paints a pop-up button from back to front: light body, selected item's title, blue arrow tab,
 * highlight, two white arrows. The order matters because the title's area reaches under the tab
 * and the highlight lies over the tab's fill. The tab and arrows are placed from the top right
 * corner with fixed offsets, which suit a height of 14 points.
 */
#include "app/classes/view/DarkPopupButton.h"
#include "app/classes/view/DarkTheme.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {
const Shadow kInnerShadow{{0.1, 0.1}, 2, Color::black()};

void fillTriangle(GraphicsContext& ctx, Point a, Point b, Point c) {
    BezierPath p;
    p.moveTo(a);
    p.lineTo(b);
    p.lineTo(c);
    p.closePath();
    ctx.fillPath(p);
}
} // namespace

DarkPopupButton::DarkPopupButton(const Rect& frame) : PopUpButton(frame) {}

// Only the right corners are rounded; the left side is square where the tab meets the body. At a
// height of 14 the lower curve starts 4 points above the bottom and mirrors the upper one; a
// taller rectangle stretches the lower curve, since its start stays 10 points below the top. The
// highlight's offsets are the plain ones times about 13/14, and its bottom lies one point lower.
BezierPath DarkPopupButton::arrowTabPath(const Rect& r, bool highlight) {
    const double R = maxX(r), T = maxY(r), B = minY(r) - (highlight ? 1 : 0);
    const double top = highlight ? 9.29 : 10, upper = highlight ? 3.71 : 4;
    const double ctl = highlight ? 1.66 : 1.79, low = highlight ? 11.34 : 12.21;
    BezierPath p;
    p.moveTo({R, T - top});
    p.lineTo({R, T - upper});
    p.curveTo({R - 4, T}, {R, T - ctl}, {R - 1.79, T});
    p.lineTo({R - 18, T});
    p.lineTo({R - 18, B});
    p.lineTo({R - 4, B});
    p.curveTo({R, T - top}, {R - 1.79, B}, {R, T - low});
    p.closePath();
    return p;
}

void DarkPopupButton::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    const Rect r = bounds();
    const double R = maxX(r), T = maxY(r);

    // Body.
    const Color bodyLow = Color::gray(0.98), bodyHigh = Color::rgb(0.947, 0.948, 0.947);
    BezierPath body = BezierPath::roundedRect(r, 4, 4);
    Gradient bodyGradient({{bodyLow, 0}, {bodyLow.blended(0.5, bodyHigh), 0.47}, {bodyHigh, 1}});
    ctx->drawLinearGradient(bodyGradient, body, 90);
    ctx->drawInnerShadow(body, kInnerShadow);

    // Title.
    TextAttributes attrs;
    attrs.font = Font::systemFont(Font::labelFontSize());
    attrs.color = Color::black();
    attrs.alignment = TextAlignment::Left;
    attrs.lineBreak = LineBreakMode::TruncateTail;
    // At a width of 100 the title spans 7 to 85 while the tab starts at 82, so its last 3 points
    // are painted over. The shift of 1 in y raises the text by a point.
    const Rect titleRect = makeRect(r.origin.x + 7, r.origin.y + 1, r.size.width - 22, r.size.height);
    const std::string title = titleOfSelectedItem();
    if (!title.empty() && !isEmpty(titleRect)) {
        const double h = attrs.boundingSize(title, titleRect.size).height;
        ctx->saveGraphicsState();
        ctx->clipToRect(titleRect);
        ctx->drawString(title, makeRect(titleRect.origin.x, titleRect.origin.y + (titleRect.size.height - h) / 2,
                                        titleRect.size.width, h),
                        attrs);
        ctx->restoreGraphicsState();
    }

    // Arrow tab and its highlight.
    BezierPath tab = arrowTabPath(r, false);
    ctx->setFillColor(DarkTheme::selectionBlue());
    ctx->fillPath(tab);
    ctx->drawInnerShadow(tab, kInnerShadow);
    // The transparent end keeps the tab's own blue, so the blend towards white does not pass
    // through another hue.
    const Color clearBlue = DarkTheme::selectionBlue().withAlpha(0), shine = Color::white().withAlpha(0.784);
    Gradient highlight({{clearBlue, 0}, {clearBlue.blended(0.5, shine), 0.5}, {shine, 1}});
    ctx->drawLinearGradient(highlight, arrowTabPath(r, true), -90);

    // Arrows.
    ctx->setFillColor(Color::white());
    // The first triangle points down and the second up. They mirror each other about T - 7, the
    // middle of a 14-point height.
    fillTriangle(*ctx, {R - 8.5, T - 11.5}, {R - 6.77, T - 7.75}, {R - 10.23, T - 7.75});
    fillTriangle(*ctx, {R - 8.5, T - 2.5}, {R - 10.23, T - 6.25}, {R - 6.77, T - 6.25});
}

} // namespace tonkara
