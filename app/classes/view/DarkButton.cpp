/*
 * Draws a button as a gradient body, a black outline and a centred image, in that order. Disabling
 * it halves the alpha of the gradient and the image, while the outline stays fully black. With no
 * valid image the body stands alone.
 */
#include "app/classes/view/DarkButton.h"
#include "app/classes/view/DarkTheme.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

DarkButton::DarkButton(const Rect& frame) : Button(frame) {}

// A width of 25 with a 16-wide image gives 9 / 2 = 4. The result is a whole number, so the image
// does not start between points; an image larger than the bounds gets a negative origin and
// overhangs both sides.
Point DarkButton::imageOrigin(Size b, Size image) {
    return {double(DarkTheme::integerPart(b.width - image.width) / 2),
            double(DarkTheme::integerPart(b.height - image.height) / 2)};
}

void DarkButton::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    const double alpha = isEnabled() ? 1.0 : 0.5;
    const Rect b = bounds();
    // The half-point inset lets the 1-point outline, centred on the path, cover the outermost
    // point in full instead of being cut by the bounds.
    BezierPath body = BezierPath::roundedRect(makeRect(b.origin.x + 0.5, b.origin.y + 0.5, b.size.width - 1,
                                                       b.size.height - 1), 3, 3);
    Gradient gradient(Color::gray(0.178, alpha), Color::gray(0.826, alpha));
    ctx->drawLinearGradient(gradient, body, state() == 1 ? 90 : -90);
    ctx->setStrokeColor(Color::black());
    body.setLineWidth(1);
    ctx->strokePath(body);
    if (auto img = image(); img && img->isValid()) {
        const Point o = imageOrigin(b.size, img->size());
        ctx->drawImage(*img, makeRect(o.x, o.y, img->size().width, img->size().height), {},
                       CompositingOperation::SourceOver, alpha);
    }
}

} // namespace tonkara
