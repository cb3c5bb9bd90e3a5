#pragma once
#include "engine/PXValueDescriptor.h"

namespace plexa {

// The descriptor of outlets that the property panel does not show. It declares no data type, so
// it accepts no outlet (setOutlet logs the refusal) and builds no editor.
class PXValueDescriptorNoDisplay : public PXValueDescriptor {
    PX_DECLARE_DESCRIPTOR_CLASS(PXValueDescriptorNoDisplay, "PXValueDescriptorNoDisplay", PXValueDescriptor)
public:
    static constexpr const char* subtypeDefault = "PXValueDescriptorSubtypeNoDisplayDefault";
    PXValueDescriptorNoDisplay();
    ~PXValueDescriptorNoDisplay() override;
};

} // namespace plexa
