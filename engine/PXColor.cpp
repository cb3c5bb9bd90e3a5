/*
 * Implements the colour value's comparison, text form and archiving, and registers its class with
 * a factory, so that an archive reader can make an empty colour and then fill it through
 * initWithCoder.
 */
#include "engine/PXColor.h"
#include <cstdio>

namespace plexa {

const PXClass& PXClass::NSColor() {
    static const PXClass& c = registerClass("NSColor", nullptr, [] { return std::make_shared<PXColor>(); });
    return c;
}

bool PXColor::isEqual(const PXObject& other) const {
    auto o = dynamic_cast<const PXColor*>(&other);
    return o && o->red_ == red_ && o->green_ == green_ && o->blue_ == blue_ && o->alpha_ == alpha_;
}

std::string PXColor::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "NSColor: %g %g %g %g", red_, green_, blue_, alpha_);
    return buf;
}

void PXColor::encodeWithCoder(platform::KeyedArchiver& coder) const {
    // Components are narrowed to single precision: 0.5 survives exactly, but 0.1 becomes the
    // nearest float, so isEqual can fail after a round trip.
    coder.encodeFloat(static_cast<float>(red_), "red");
    coder.encodeFloat(static_cast<float>(green_), "green");
    coder.encodeFloat(static_cast<float>(blue_), "blue");
    coder.encodeFloat(static_cast<float>(alpha_), "alpha");
}

void PXColor::initWithCoder(platform::KeyedUnarchiver& coder) {
    red_ = coder.decodeFloat("red");
    green_ = coder.decodeFloat("green");
    blue_ = coder.decodeFloat("blue");
    alpha_ = coder.containsValueForKey("alpha") ? coder.decodeFloat("alpha") : 1.0;
}

} // namespace plexa
