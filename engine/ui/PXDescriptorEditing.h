#pragma once
// Helpers shared by the descriptors' editors (engine-internal).
#include "engine/PXOutlet.h"
#include "engine/PXValueDescriptor.h"
#include "platform/ui/Control.h"
#include "platform/ui/View.h"
#include <memory>

namespace plexa::editing {

// Makes `method` of `descriptor` the action of `control`. The action does nothing once the
// descriptor is gone (a removed editor may outlive it until Qt deletes it).
template <class D>
void bind(platform::ui::Control* control, D* descriptor, void (D::*method)(platform::ui::Control*)) {
    std::weak_ptr<const int> alive = descriptor->lifeToken();
    control->setTarget(descriptor);
    control->setAction([alive, descriptor, method](platform::ui::Control* sender) {
        if (alive.expired()) return;
        (descriptor->*method)(sender);
    });
}

// The editor's container, (0, 0, width, 22).
platform::ui::View* makeContainer(int width);

// The outlet's value read under a guard: an exception is logged and answers nullptr.
PXRef guardedValue(PXOutlet* outlet);

// True when the outlet is fed or feeds a pipeline: its editor is then disabled.
inline bool isConnected(const PXOutlet* outlet) { return outlet && outlet->connected(); }

} // namespace plexa::editing
