/*
 * Connects colour wells to the one shared colour panel. activeWell and the wells' active_ flags
 * record who holds the panel: activate takes it over from the previous well, and deactivate lets
 * it go after a click, another well's activation or destruction. Picks come back through the
 * panel's action, which updates the well and passes them on as the well's own action.
 */
#include "engine/ui/NSColorWellCustom.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/GraphicsContext.h"

namespace plexa {

using platform::ui::ColorPanel;

namespace {
NSColorWellCustom* activeWell = nullptr; // the well the shared panel serves (main thread)
}

NSColorWellCustom::NSColorWellCustom(const platform::Rect& frame) : Control(frame) {}

// The panel's action captures this well, so it has to be removed before the well is gone.
NSColorWellCustom::~NSColorWellCustom() { deactivate(); }

void NSColorWellCustom::setColor(const platform::ui::Color& c) {
    color_ = c;
    if (active_) ColorPanel::shared().setColor(c);
    setNeedsDisplay(true);
}

void NSColorWellCustom::activate(bool) {
    ColorPanel& panel = ColorPanel::shared();
    // The panel serves one well at a time: the previous one is told it is no longer active.
    if (activeWell && activeWell != this) activeWell->deactivate();
    panel.setShowsAlpha(allowOpacity_);
    panel.setColor(color_);
    panel.setTarget(this);
    panel.setAction([this](ColorPanel* p) {
        if (!active_) return;
        color_ = p->color();
        setNeedsDisplay(true);
        // A disabled well still takes on the picked colour but does not report it.
        if (isEnabled()) sendAction();
    });
    active_ = true;
    activeWell = this;
    panel.orderFront();
    setNeedsDisplay(true);
}

void NSColorWellCustom::deactivate() {
    if (!active_) return;
    active_ = false;
    if (activeWell == this) activeWell = nullptr;
    ColorPanel& panel = ColorPanel::shared();
    // If the panel has been given another target meanwhile, that target and its action are left in
    // place.
    if (panel.target() == this) {
        panel.setTarget(nullptr);
        panel.setAction({});
    }
    setNeedsDisplay(true);
}

void NSColorWellCustom::mouseUp(const platform::ui::Event& e) {
    if (!tracking()) return;
    setTracking(false);
    setHighlighted(false);
    // The press has ended in either case; only a release inside an enabled well toggles it.
    if (!isEnabled() || !platform::pointInRect(e.locationInView(*this), bounds())) return;
    if (active_) deactivate();
    else activate(true);
}

void NSColorWellCustom::drawRect(const platform::Rect&) {
    auto* ctx = platform::ui::GraphicsContext::current();
    if (!ctx) return;
    const platform::Rect b = bounds();
    ctx->setFillColor(active_ ? platform::ui::Color::gray(0.6) : platform::ui::Color::gray(0.85));
    ctx->fillRect(b);
    ctx->setStrokeColor(platform::ui::Color::gray(0.45));
    ctx->strokeRect(platform::insetRect(b, 0.5, 0.5));
    const platform::Rect swatch = platform::insetRect(b, 4.0, 4.0);
    ctx->setFillColor(color_);
    ctx->fillRect(swatch);
}

} // namespace plexa
