#pragma once
// The value descriptor of path outlets (NSString): a field with a "..." button that opens an open
// panel allowing files, folders and folder creation as its three flags say.
#include "engine/PXValueDescriptorString.h"

namespace plexa {

class PXValueDescriptorStringPath : public PXValueDescriptorString {
    PX_DECLARE_DESCRIPTOR_CLASS(PXValueDescriptorStringPath, "PXValueDescriptorStringPath", PXValueDescriptorString)
public:
    static constexpr const char* subtypePathDefault = "PXValueDescriptorSubtypeStringPathDefault";

    PXValueDescriptorStringPath(); // path subtype, all three flags on
    static std::shared_ptr<PXValueDescriptorStringPath> descriptorPath();

    bool canChooseFiles() const { return canChooseFiles_; }
    void setCanChooseFiles(bool on) { canChooseFiles_ = on; }
    bool canChooseDirectories() const { return canChooseDirectories_; }
    void setCanChooseDirectories(bool on) { canChooseDirectories_ = on; }
    bool canCreateDirectories() const { return canCreateDirectories_; }
    void setCanCreateDirectories(bool on) { canCreateDirectories_ = on; }

    std::shared_ptr<PXValueDescriptor> copyDescriptor() const override;
    // Writes the three flags, then the subtype; reads the subtype, then the flags (absent: off).
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

    // ---- Editors (engine/ui) ----
    // Only the path subtype builds controls; any other answers the empty container.
    platform::ui::View* viewWithWidth(int width) override;
    // The field's action: its text goes to the outlet.
    void updateDirectory(platform::ui::Control* sender);
    // Runs the open panel; a confirmed choice replaces the field's text and goes to the outlet.
    void openDirectory(platform::ui::Control* sender);

private:
    bool canChooseFiles_ = true, canChooseDirectories_ = true, canCreateDirectories_ = true;
};

} // namespace plexa
