/*
 * Makes string descriptors of either subtype and reads the text their editors show. The
 * constructor sets the default subtype, which descriptorParagraph then replaces; outletText turns
 * the outlet's current value into plain text.
 */
#include "engine/PXValueDescriptorString.h"
#include "engine/PXDebug.h"
#include "engine/PXOutlet.h"
#include "engine/PXValue.h"
#include "platform/foundation/Log.h"
#include <exception>

namespace plexa {

PX_REGISTER_DESCRIPTOR(PXValueDescriptorString)

PXValueDescriptorString::PXValueDescriptorString() { setSubtype(std::string(subtypeDefault)); }

PXValueDescriptorString::~PXValueDescriptorString() {
    editor_.reset(); // closes an open sheet
    // Comes after the reset, so the report describes editor_ as already released.
    deallocControl("PXValueDescriptorString", {{"textField", fieldIsSet(editor_)}});
}

std::shared_ptr<PXValueDescriptorString> PXValueDescriptorString::descriptorString() {
    return std::make_shared<PXValueDescriptorString>();
}

std::shared_ptr<PXValueDescriptorString> PXValueDescriptorString::descriptorParagraph() {
    auto d = std::make_shared<PXValueDescriptorString>();
    d->setSubtype(std::string(subtypeParagraph));
    return d;
}

std::string PXValueDescriptorString::outletText() const {
    PXOutlet* o = outlet();
    if (!o) return {};
    try {
        auto v = as<PXValue>(o->value());
        // A value that holds no string gives "" rather than a converted text, so a number is not
        // shown here.
        return v && v->value().isString() ? v->value().toString() : std::string();
    } catch (const std::exception& e) {
        platform::log(e.what());
        return {};
    }
}

} // namespace plexa
