#pragma once
// The value descriptor of NSColor outlets: a colour well whose colour panel shows opacity, or, in
// the opaque kind, hides it. The editor members are defined in engine/ui/.
#include "engine/PXValueDescriptor.h"

namespace platform::ui { class Control; }

namespace plexa {

class PXValueDescriptorColor : public PXValueDescriptor {
    PX_DECLARE_DESCRIPTOR_CLASS(PXValueDescriptorColor, "PXValueDescriptorColor", PXValueDescriptor)
public:
    static constexpr const char* subtypeDefault = "PXValueDescriptorSubtypeColorDefault";
    static constexpr const char* subtypeOpaque = "PXValueDescriptorSubtypeColorOpaque";

    PXValueDescriptorColor();
    ~PXValueDescriptorColor() override;
    static std::shared_ptr<PXValueDescriptorColor> descriptorColor();
    static std::shared_ptr<PXValueDescriptorColor> descriptorOpaqueColor();

    const PXClass* datatype() const override { return &PXClass::NSColor(); }

    // ---- Editors (engine/ui) ----
    platform::ui::View* viewWithWidth(int width) override;
    // A colour value goes to the view's subview with tag 1; anything else is ignored.
    void updateViewWithValue(platform::ui::View* view, const PXRef& value) override;
    // The well's action: its colour goes to the outlet.
    void updateColor(platform::ui::Control* well);
};

} // namespace plexa
