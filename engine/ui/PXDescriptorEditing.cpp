/*
 * Holds what the descriptors' editors have in common: their font, a container of fixed height and
 * a guarded read of the outlet's value.
 */
#include "engine/ui/PXDescriptorEditing.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Font.h"
#include <exception>

namespace plexa {

platform::ui::Font PXValueDescriptor::textFont() { return platform::ui::Font::named("Lucida Grande", 11); }

namespace editing {

platform::ui::View* makeContainer(int width) {
    return new platform::ui::View(platform::makeRect(0, 0, width, 22));
}

PXRef guardedValue(PXOutlet* outlet) {
    if (!outlet) return nullptr;
    try {
        return outlet->value();
    } catch (const std::exception& e) {
        platform::log(e.what());
        return nullptr;
    }
}

} // namespace editing
} // namespace plexa
