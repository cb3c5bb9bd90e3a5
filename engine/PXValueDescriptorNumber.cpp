/*
 * Adds optional bounds and a snapping step to the number descriptor, and turns a raw slider
 * position into the value to use. The factories share one maker, which picks the subtype and gives
 * the two slider kinds the range 0 to 1. Comparing, copying and archiving each handle the bounds
 * here and leave the subtype to the base class.
 */
#include "engine/PXValueDescriptorNumber.h"
#include "engine/PXDebug.h"
#include <climits>
#include <cmath>

namespace plexa {

PX_REGISTER_DESCRIPTOR(PXValueDescriptorNumber)

PXValueDescriptorNumber::PXValueDescriptorNumber() { setSubtype(std::string(subtypeDefault)); }

PXValueDescriptorNumber::~PXValueDescriptorNumber() {
    minValue_.reset();
    maxValue_.reset();
    editor_.reset();
    deallocControl("PXValueDescriptorNumber", {{"minValue", minValue_.has_value()},
                                               {"maxValue", maxValue_.has_value()},
                                               {"control1", fieldIsSet(editor_)}});
}

std::shared_ptr<PXValueDescriptorNumber> PXValueDescriptorNumber::make(const char* subtype, bool unitRange) {
    auto d = std::make_shared<PXValueDescriptorNumber>();
    d->setSubtype(std::string(subtype));
    if (unitRange) {
        d->setMinValue(0);
        d->setMaxValue(1);
    }
    return d;
}

std::shared_ptr<PXValueDescriptorNumber> PXValueDescriptorNumber::descriptorNumber() { return make(subtypeDefault, false); }
std::shared_ptr<PXValueDescriptorNumber> PXValueDescriptorNumber::descriptorNumberInteger() { return make(subtypeInteger, false); }
std::shared_ptr<PXValueDescriptorNumber> PXValueDescriptorNumber::descriptorNumberSlider() { return make(subtypeSlider, true); }
std::shared_ptr<PXValueDescriptorNumber> PXValueDescriptorNumber::descriptorNumberSliderCircular() {
    return make(subtypeSliderCircular, true);
}
std::shared_ptr<PXValueDescriptorNumber> PXValueDescriptorNumber::descriptorNumberBooleanCheckBox() {
    return make(subtypeBooleanCheckBox, false);
}
std::shared_ptr<PXValueDescriptorNumber> PXValueDescriptorNumber::descriptorNumberBooleanPopUp() {
    return make(subtypeBooleanPopUp, false);
}
std::shared_ptr<PXValueDescriptorNumber> PXValueDescriptorNumber::descriptorNumberBooleanPopUpCustom() {
    return make(subtypeBooleanPopUpCustom, false);
}

// Not symmetric: a bound unset here matches any bound in `other`, while a bound set here needs the
// same value there.
bool PXValueDescriptorNumber::isEqualToValueDescriptorNumber(const PXValueDescriptorNumber& other) const {
    if (maxValue_ && maxValue_ != other.maxValue()) return false;
    if (minValue_ && minValue_ != other.minValue()) return false;
    return isEqualToValueDescriptor(other);
}

std::shared_ptr<PXValueDescriptor> PXValueDescriptorNumber::copyDescriptor() const {
    auto c = PXValueDescriptor::copyDescriptor();
    // The base builds the object through the class registry; if that fails, the cast yields null
    // and the null copy is returned as is.
    if (auto n = std::dynamic_pointer_cast<PXValueDescriptorNumber>(c)) {
        n->setMinValue(minValue_);
        n->setMaxValue(maxValue_);
    }
    return c;
}

namespace {
// A bound of 1.0 is archived as integer 1, while 0.5 stays a real. The magnitude limit keeps the
// cast to long long within range and exact; infinities and NaN also stay reals.
platform::Value boundValue(const std::optional<double>& v) {
    if (!v) return {};
    // Whole bounds stay integer numbers in the archive, as the factory operations make them.
    if (std::isfinite(*v) && std::trunc(*v) == *v && std::fabs(*v) < 9.0e15) return platform::Value(static_cast<long long>(*v));
    return platform::Value(*v);
}
std::optional<double> readBound(const platform::Value& v) {
    // An unset bound is archived as an empty value, so whatever is not a number reads back as no
    // bound.
    if (!v.isNumber()) return std::nullopt;
    return v.toDouble();
}
} // namespace

void PXValueDescriptorNumber::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeValue(boundValue(minValue_), "minValue");
    coder.encodeValue(boundValue(maxValue_), "maxValue");
    PXValueDescriptor::encodeWithCoder(coder);
}

void PXValueDescriptorNumber::initWithCoder(platform::KeyedUnarchiver& coder) {
    minValue_ = readBound(coder.decodeValue("minValue"));
    maxValue_ = readBound(coder.decodeValue("maxValue"));
    // The archive carries no step, so one set before reading must not survive it.
    step_ = 0;
    PXValueDescriptor::initWithCoder(coder);
}

double PXValueDescriptorNumber::sliderValue(double v, bool* clamped) const {
    if (clamped) *clamped = false;
    if (step_ != 0) {
        // Truncation of the quotient into 32 bits; quotients beyond that saturate rather than
        // wrap (the conversion of an out-of-range double is undefined).
        double q = std::trunc(v / step_);
        // A NaN `v` would otherwise reach the integer cast below, which is undefined for NaN.
        if (std::isnan(q)) q = 0;
        q = std::fmax(double(INT_MIN), std::fmin(double(INT_MAX), q));
        // With step 0.25, 0.6 gives the quotient 2.4, cut to 2, hence 0.5; -0.6 gives -0.5.
        v = step_ * static_cast<std::int32_t>(q);
    }
    // Bounds apply after snapping, so a result may lie off the step grid: step 0.4 and minimum 0.5
    // turn 0.6 into 0.4, then 0.5.
    if (minValue_ && *minValue_ > v) {
        v = *minValue_;
        if (clamped) *clamped = true;
    }
    // Tested last so that the maximum wins: with minimum 5 and maximum 2, 3 becomes 5 and then 2.
    if (maxValue_ && v > *maxValue_) {
        v = *maxValue_;
        if (clamped) *clamped = true;
    }
    return v;
}

} // namespace plexa
