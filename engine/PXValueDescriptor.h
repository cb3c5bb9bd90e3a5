#pragma once
// The base of value descriptors: how an outlet's value is shown and edited in the property panel.
// Outlets keep their own copy of a descriptor and tell it which outlet it describes. The concrete
// descriptors (number, string, path, colour, no display) derive from it.
#include "platform/foundation/KeyedArchive.h"
#include <memory>

namespace plexa {

class PXOutlet;

class PXValueDescriptor : public platform::Coding {
public:
    ~PXValueDescriptor() override = default;
    // A new descriptor equal to this one, describing no outlet yet.
    virtual std::shared_ptr<PXValueDescriptor> copyDescriptor() const = 0;
    virtual bool isEqualToValueDescriptor(const PXValueDescriptor& other) const = 0;
    // The outlet described (not owned); set by the outlet that keeps the descriptor.
    PXOutlet* outlet() const { return outlet_; }
    void setOutlet(PXOutlet* outlet) { outlet_ = outlet; }
private:
    PXOutlet* outlet_ = nullptr;
};

} // namespace plexa
