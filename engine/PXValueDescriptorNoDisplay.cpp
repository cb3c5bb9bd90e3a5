/*
 * Registers the descriptor class for hidden outlets at load and gives each new instance its one
 * subtype.
 */
#include "engine/PXValueDescriptorNoDisplay.h"
#include "engine/PXDebug.h"

namespace plexa {

PX_REGISTER_DESCRIPTOR(PXValueDescriptorNoDisplay)

PXValueDescriptorNoDisplay::PXValueDescriptorNoDisplay() { setSubtype(std::string(subtypeDefault)); }
PXValueDescriptorNoDisplay::~PXValueDescriptorNoDisplay() { deallocControl("PXValueDescriptorNoDisplay", {}); }

} // namespace plexa
