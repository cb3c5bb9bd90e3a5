/*
 * Adds three open-panel flags to the string descriptor and carries them through copying and keyed
 * archiving. Each of those steps leaves the inherited state to the base class and handles the
 * flags itself, so a new flag has to be added to copyDescriptor, encodeWithCoder and initWithCoder
 * alike.
 */
#include "engine/PXValueDescriptorStringPath.h"

namespace plexa {

PX_REGISTER_DESCRIPTOR(PXValueDescriptorStringPath)

PXValueDescriptorStringPath::PXValueDescriptorStringPath() { setSubtype(std::string(subtypePathDefault)); }

std::shared_ptr<PXValueDescriptorStringPath> PXValueDescriptorStringPath::descriptorPath() {
    return std::make_shared<PXValueDescriptorStringPath>();
}

std::shared_ptr<PXValueDescriptor> PXValueDescriptorStringPath::copyDescriptor() const {
    auto c = PXValueDescriptorString::copyDescriptor();
    // The base call answers a plain descriptor pointer, so the flags can be set only after this
    // cast.
    if (auto p = std::dynamic_pointer_cast<PXValueDescriptorStringPath>(c)) {
        p->setCanChooseFiles(canChooseFiles_);
        p->setCanChooseDirectories(canChooseDirectories_);
        p->setCanCreateDirectories(canCreateDirectories_);
    }
    return c;
}

void PXValueDescriptorStringPath::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeBool(canChooseFiles_, "canChooseFiles");
    coder.encodeBool(canChooseDirectories_, "canChooseDirectories");
    coder.encodeBool(canCreateDirectories_, "canCreateDirectories");
    PXValueDescriptorString::encodeWithCoder(coder);
}

void PXValueDescriptorStringPath::initWithCoder(platform::KeyedUnarchiver& coder) {
    PXValueDescriptorString::initWithCoder(coder);
    // The keys must match those in encodeWithCoder. What is decoded replaces the constructor's
    // true.
    canChooseFiles_ = coder.decodeBool("canChooseFiles");
    canChooseDirectories_ = coder.decodeBool("canChooseDirectories");
    canCreateDirectories_ = coder.decodeBool("canCreateDirectories");
}

} // namespace plexa
