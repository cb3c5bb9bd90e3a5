#pragma once
// The value descriptor of NSString outlets: a one-line field or, in the paragraph kind, a "..."
// button that opens a sheet with a multi-line text view. The editor members are defined in
// engine/ui/.
#include "engine/PXValueDescriptor.h"

namespace platform::ui { class Control; class TextView; class Window; }

namespace plexa {

class PXValueDescriptorString : public PXValueDescriptor {
    PX_DECLARE_DESCRIPTOR_CLASS(PXValueDescriptorString, "PXValueDescriptorString", PXValueDescriptor)
public:
    static constexpr const char* subtypeDefault = "PXValueDescriptorSubtypeStringDefault";
    static constexpr const char* subtypeParagraph = "PXValueDescriptorSubtypeStringParagraph";

    PXValueDescriptorString();
    ~PXValueDescriptorString() override;
    static std::shared_ptr<PXValueDescriptorString> descriptorString();
    static std::shared_ptr<PXValueDescriptorString> descriptorParagraph();

    const PXClass* datatype() const override { return &PXClass::NSString(); }

    // ---- Editors (engine/ui) ----
    platform::ui::View* viewWithWidth(int width) override;
    // Shows a string in the one-line field, or in the open sheet's text view for the paragraph kind.
    void updateViewWithValue(platform::ui::View* view, const PXRef& value) override;
    // The field's action: its text goes to the outlet.
    void updateString(platform::ui::Control* sender);
    // Opens the paragraph sheet on the application's main window (or on its own when there is none).
    void showParagraphPanel(platform::ui::Control* sender);
    // Closes the sheet and sends its whole text to the outlet.
    void hideParagraphPanel(platform::ui::Control* sender = nullptr);
    // The field of the last built editor, the open sheet and its text view (nullptr when none).
    platform::ui::Control* textField() const;
    platform::ui::Window* advancedPanel() const;
    platform::ui::TextView* textView() const;

    struct Editor; // the last field and the sheet, held without owning the field (engine/ui)
protected:
    // The text shown for the outlet's current value ("" when there is none or it cannot be read).
    std::string outletText() const;
    // The field of the last editor, replacing any previous one.
    void rememberField(platform::ui::Control* field);
    std::shared_ptr<Editor> editor_;
};

} // namespace plexa
