/*
 * Holds drawing helpers shared by the dark controls: a clamped conversion to whole numbers, and a
 * bar painter that fills a gradient and then sets a centred white title in the top 22 points.
 */
#include "app/classes/view/DarkTheme.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextAttributes.h"
#include <cmath>

namespace tonkara::DarkTheme {

using namespace platform::ui;

int integerPart(double v) {
    if (std::isnan(v)) return 0;
    // Converting a double outside int's range is undefined, so values are held to plus or minus
    // 2^30 first; NaN has already become 0. In between, 2.7 gives 2 and -2.7 gives -2.
    constexpr double limit = double(1 << 30);
    if (v >= limit) return 1 << 30;
    if (v <= -limit) return -(1 << 30);
    return int(std::trunc(v));
}

void drawTitleBand(GraphicsContext& ctx, const std::string& title, double width, double height, const Font& font) {
    if (title.empty()) return;
    TextAttributes attrs;
    attrs.font = font;
    attrs.color = Color::white();
    attrs.alignment = TextAlignment::Center;
    attrs.lineBreak = LineBreakMode::TruncateTail;
    const double h = attrs.boundingSize(title).height;
    // The band ends up exactly as high as the text: h = 14 gives an inset of 4 and a height of 22
    // - 8 = 14. With 22 points kept free on each side, a width of 44 or less shows no title.
    const double inset = (22 - h) / 2;
    const platform::Rect band = platform::makeRect(22, height - 22 + inset, width - 44, 22 - 2 * inset);
    if (band.size.width <= 0 || band.size.height <= 0) return;
    ctx.drawString(title, band, attrs);
}

void drawBar(GraphicsContext& ctx, const std::string& title, double width, double height) {
    ctx.drawLinearGradient(Gradient(barTop(), barBottom()), BezierPath::rect(platform::makeRect(0, 0, width, height)), 270);
    drawTitleBand(ctx, title, width, height, Font::systemFont(Font::systemFontSizeForControlSize(ControlSize::Small)));
}

} // namespace tonkara::DarkTheme
