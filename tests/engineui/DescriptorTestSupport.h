#pragma once
// Shared by the descriptor and panel tests: a recorder of "PXPropertyAndInputViewDidUpdateUnit".
#include "engine/PXValueDescriptor.h"
#include "platform/foundation/NotificationCenter.h"

// Counts the notifications posted while alive and keeps the last one's sender and unit.
struct Posted {
    int count = 0;
    const void* object = nullptr;
    const void* unit = nullptr;
    Posted() {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, plexa::PXValueDescriptor::didUpdateUnitNotification, nullptr, [this](const platform::Notification& n) {
                ++count;
                object = n.object;
                unit = plexa::PXValueDescriptor::unitOfNotification(n);
            });
    }
    ~Posted() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    Posted(const Posted&) = delete;
    Posted& operator=(const Posted&) = delete;
};
