// The editor of the colour descriptor.
#include "engine/PXColor.h"
#include "engine/PXValueDescriptorColor.h"
#include "platform/foundation/Log.h"
#include "engine/ui/NSColorWellCustom.h"
#include "engine/ui/PXDescriptorEditing.h"

namespace plexa {

// Builds a container with one colour well. The well is tagged 1 and not stored, so
// updateViewWithValue finds it again by searching the subviews.
platform::ui::View* PXValueDescriptorColor::viewWithWidth(int width) {
    platform::ui::View* container = editing::makeContainer(width);
    auto* well = new NSColorWellCustom(platform::makeRect(0, 0, 30, 22));
    well->setTag(1);
    // An absent subtype compares unequal to subtypeOpaque, so opacity can be chosen unless the
    // subtype asks for opaque colours.
    well->setAllowOpacity(subtype() != std::optional<std::string>(subtypeOpaque));
    PXRef v = editing::guardedValue(outlet());
    if (auto c = as<PXColor>(v)) {
        well->setColor(platform::ui::Color::rgb(c->red(), c->green(), c->blue(), c->alpha()));
    } else {
        // A missing value shows white without a message; a value of another type shows white too,
        // but is logged.
        if (v) platform::log("Value " + describe(v) + " of outlet '" + outlet()->name() + "' is not a colour.");
        well->setColor(platform::ui::Color::white());
    }
    editing::bind(well, this, &PXValueDescriptorColor::updateColor);
    container->addSubview(well);
    well->setEnabled(!editing::isConnected(outlet()));
    return container;
}

void PXValueDescriptorColor::updateViewWithValue(platform::ui::View* view, const PXRef& value) {
    auto c = as<PXColor>(value);
    // A value that is not a colour, null included, leaves the well as it was.
    if (!c || !view) return;
    for (platform::ui::View* sub : view->subviews()) {
        auto* well = dynamic_cast<NSColorWellCustom*>(sub);
        if (well && well->tag() == 1) {
            well->setColor(platform::ui::Color::rgb(c->red(), c->green(), c->blue(), c->alpha()));
            return;
        }
    }
}

// The well's action: its current colour, alpha included, is wrapped in a new PXColor and handed to
// the outlet.
void PXValueDescriptorColor::updateColor(platform::ui::Control* sender) {
    auto* well = dynamic_cast<NSColorWellCustom*>(sender);
    if (!well) return;
    const platform::ui::Color c = well->color();
    updateOutletWithValue(PXColor::color(c.red, c.green, c.blue, c.alpha));
}

} // namespace plexa
