#pragma once
// The value descriptor of NSNumber outlets. One class, seven editors chosen by the subtype: a
// number field, a digits-only (integer) field, a linear or a circular slider each beside a number
// field, a check box, and two yes/no pop-ups. Optional bounds limit the sliders; an optional step
// snaps slider values. The editor members are defined in engine/ui/.
#include "engine/PXValueDescriptor.h"
#include <optional>
#include <string>

namespace platform::ui { class Control; }

namespace plexa {

class PXValueDescriptorNumber : public PXValueDescriptor {
    PX_DECLARE_DESCRIPTOR_CLASS(PXValueDescriptorNumber, "PXValueDescriptorNumber", PXValueDescriptor)
public:
    static constexpr const char* subtypeDefault = "PXValueDescriptorSubtypeNumberDefault";
    static constexpr const char* subtypeInteger = "PXValueDescriptorSubtypeNumberInteger";
    static constexpr const char* subtypeSlider = "PXValueDescriptorSubtypeNumberSlider";
    static constexpr const char* subtypeSliderCircular = "PXValueDescriptorSubtypeNumberSliderCircular";
    static constexpr const char* subtypeBooleanCheckBox = "PXValueDescriptorSubtypeNumberBooleanCheckBox";
    static constexpr const char* subtypeBooleanPopUp = "PXValueDescriptorSubtypeNumberBooleanPopUp";
    static constexpr const char* subtypeBooleanPopUpCustom = "PXValueDescriptorSubtypeNumberBooleanPopUpCustom";

    PXValueDescriptorNumber(); // default subtype, no bounds, step 0
    ~PXValueDescriptorNumber() override;

    // New descriptors of each kind (the slider kinds with bounds 0 and 1).
    static std::shared_ptr<PXValueDescriptorNumber> descriptorNumber();
    static std::shared_ptr<PXValueDescriptorNumber> descriptorNumberInteger();
    static std::shared_ptr<PXValueDescriptorNumber> descriptorNumberSlider();
    static std::shared_ptr<PXValueDescriptorNumber> descriptorNumberSliderCircular();
    static std::shared_ptr<PXValueDescriptorNumber> descriptorNumberBooleanCheckBox();
    static std::shared_ptr<PXValueDescriptorNumber> descriptorNumberBooleanPopUp();
    static std::shared_ptr<PXValueDescriptorNumber> descriptorNumberBooleanPopUpCustom();

    const PXClass* datatype() const override { return &PXClass::NSNumber(); }

    // Bounds of the sliders; unset means none.
    const std::optional<double>& minValue() const { return minValue_; }
    void setMinValue(std::optional<double> v) { minValue_ = v; }
    const std::optional<double>& maxValue() const { return maxValue_; }
    void setMaxValue(std::optional<double> v) { maxValue_ = v; }
    // Snapping step of the sliders; 0 means none. Neither copied, archived nor compared.
    double step() const { return step_; }
    void setStep(double s) { step_ = s; }

    // The bounds (when this descriptor has them) equal the other's, and the base test holds.
    bool isEqualToValueDescriptorNumber(const PXValueDescriptorNumber& other) const;
    std::shared_ptr<PXValueDescriptor> copyDescriptor() const override;
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

    // A slider value snapped to the step (quotient truncated toward zero) and then kept within
    // the bounds (the maximum wins over a minimum above it). `clamped` tells whether a bound moved
    // it, in which case the moved control must show the answer.
    double sliderValue(double v, bool* clamped = nullptr) const;
    // The text a number field keeps while it is typed: digits, a leading minus and, except in the
    // integer kind, one decimal separator ("." or ","); everything else is removed.
    std::string filteredText(const std::string& text) const;
    bool isIntegerKind() const { return subtype() == std::optional<std::string>(subtypeInteger); }

    // ---- Editors (engine/ui) ----
    platform::ui::View* viewWithWidth(int width) override;
    // Shows a number in the remembered controls (empties them for a null value); other values and
    // the boolean kinds are left alone.
    void updateViewWithValue(platform::ui::View* view, const PXRef& value) override;
    // Control actions: the check box's or pop-up's state, a slider pair's value, a field's number.
    void booleanValidated(platform::ui::Control* sender);
    void sliderChanded(platform::ui::Control* sender);
    void textFieldValidated(platform::ui::Control* sender);
    // Observer of the number field's typing: keeps only what filteredText keeps.
    void textFieldChanged(platform::ui::Control* field);
    // The remembered controls of the last editor (nullptr when none or destroyed).
    platform::ui::Control* control1() const;
    platform::ui::Control* control2() const;

    struct Editor; // the last editor's controls, held without owning them (engine/ui)
private:
    static std::shared_ptr<PXValueDescriptorNumber> make(const char* subtype, bool unitRange);
    std::optional<double> minValue_, maxValue_;
    double step_ = 0;
    std::shared_ptr<Editor> editor_;
};

} // namespace plexa
