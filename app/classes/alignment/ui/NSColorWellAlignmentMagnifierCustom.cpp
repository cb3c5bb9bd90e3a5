/*
 * Ties a small colour swatch to the one shared colour panel. A press raises the lens, then points
 * the panel at this well and shows it; a picked colour comes back through the panel's action to
 * setColor, which marks both well and lens for redraw. The panel is left holding a raw pointer to
 * the well, so the destructor has to undo that link.
 */
#include "app/classes/alignment/ui/NSColorWellAlignmentMagnifierCustom.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/GraphicsContext.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

NSColorWellAlignmentMagnifierCustom::NSColorWellAlignmentMagnifierCustom(const Rect& frame) : View(frame) {
    // A panel left open from elsewhere would change a colour nobody expects.
    static const bool closedOnce = [] {
        if (ColorPanel::shared().isVisible()) ColorPanel::shared().close();
        return true;
    }();
    (void)closedOnce;
}

NSColorWellAlignmentMagnifierCustom::~NSColorWellAlignmentMagnifierCustom() {
    ColorPanel& panel = ColorPanel::shared();
    // Another well may have taken the panel over since, and clearing it then would cut off that
    // well's colour changes.
    if (panel.target() == this) {
        panel.setTarget(nullptr);
        // The action captures this well, so it has to go together with the target.
        panel.setAction({});
    }
}

void NSColorWellAlignmentMagnifierCustom::setColor(const Color& c) {
    color_ = c;
    setNeedsDisplay(true);
    if (View* lens = superview()) lens->setNeedsDisplay(true);
}

void NSColorWellAlignmentMagnifierCustom::colorChanded(ColorPanel* sender) {
    if (sender) setColor(sender->color());
}

void NSColorWellAlignmentMagnifierCustom::targetColorPanel() {
    ColorPanel& panel = ColorPanel::shared();
    panel.setTarget(this);
    panel.setAction([this](ColorPanel* sender) { colorChanded(sender); });
    panel.setColor(color_);
}

void NSColorWellAlignmentMagnifierCustom::drawRect(const Rect&) {
    GraphicsContext* ctx = GraphicsContext::current();
    if (!ctx) return;
    ctx->setFillColor(Color::white());
    ctx->fillRect(makeRect(0, 0, 14, 14));
    // An inset of 1 point on each side leaves a white border: 14 - 2 × 1 = 12.
    const BezierPath inner = BezierPath::rect(makeRect(1, 1, 12, 12));
    ctx->setFillColor(color_);
    ctx->fillPath(inner);
    ctx->drawInnerShadow(inner, Shadow{{0.1, 1.1}, 3, Color::black().withAlpha(0.2)});
}

void NSColorWellAlignmentMagnifierCustom::mouseDown(const Event&) {
    View* lens = superview();
    if (lens && lens->superview()) lens->superview()->addSubview(lens); // to the front
    targetColorPanel();
    ColorPanel::shared().orderFront();
    if (lens && lens->superview()) lens->superview()->display();
}

} // namespace tonkara
