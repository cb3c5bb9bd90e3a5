/*
 * Draws a one-line label between fixed side margins and hands mouse events straight to the plain
 * view behaviour. Measuring and drawing both build their attributes afresh from the current font,
 * colour and alignment, so the frame found by sizeToFit fits what drawRect paints.
 */
#include "app/classes/brushes/ui/BrushTextField.h"

#include "platform/ui/GraphicsContext.h"

#include <cmath>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {
constexpr double kMargin = 2; // the text cell's inset on the left and right
}

BrushTextField::BrushTextField(const Rect& frame) : Control(frame) {}

void BrushTextField::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay(true);
}

void BrushTextField::setAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay(true);
}

TextAttributes BrushTextField::attributes() const {
    TextAttributes attrs;
    attrs.font = font();
    attrs.color = textColor_;
    attrs.alignment = alignment_;
    attrs.lineBreak = LineBreakMode::Clipping;
    return attrs;
}

void BrushTextField::sizeToFit() {
    const Size text = attributes().sizeOf(stringValue());
    // Rounding up keeps the last glyph from being clipped: a text 30.2 wide gives 31 + 2 x 2 = 35.
    setFrameSize({std::ceil(text.width) + 2 * kMargin, std::ceil(text.height)});
}

void BrushTextField::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx || stringValue().empty()) return;
    const Rect b = bounds();
    ctx->drawString(stringValue(), makeRect(kMargin, 0, std::max(0.0, b.size.width - 2 * kMargin), b.size.height),
                    attributes());
}

// Naming View explicitly skips whatever Control would do with the press.
void BrushTextField::mouseDown(const Event& e) { View::mouseDown(e); }
void BrushTextField::mouseDragged(const Event& e) { View::mouseDragged(e); }
void BrushTextField::mouseUp(const Event& e) { View::mouseUp(e); }

} // namespace tonkara
