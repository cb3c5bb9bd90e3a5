/*
 * Supplies the two kinds of colour descriptor, which differ only in subtype, and enters their
 * class in the descriptor list at load.
 */
#include "engine/PXValueDescriptorColor.h"
#include "engine/PXDebug.h"

namespace plexa {

PX_REGISTER_DESCRIPTOR(PXValueDescriptorColor)

PXValueDescriptorColor::PXValueDescriptorColor() { setSubtype(std::string(subtypeDefault)); }
PXValueDescriptorColor::~PXValueDescriptorColor() { deallocControl("PXValueDescriptorColor", {}); }

std::shared_ptr<PXValueDescriptorColor> PXValueDescriptorColor::descriptorColor() {
    return std::make_shared<PXValueDescriptorColor>();
}

std::shared_ptr<PXValueDescriptorColor> PXValueDescriptorColor::descriptorOpaqueColor() {
    auto d = std::make_shared<PXValueDescriptorColor>();
    // Replaces the default subtype that the constructor has just set.
    d->setSubtype(std::string(subtypeOpaque));
    return d;
}

} // namespace plexa
