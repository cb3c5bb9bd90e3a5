/*
 * Makes the shadow current by handing the whole value to whichever graphics context is active.
 */
#include "platform/ui/Shadow.h"
#include "platform/ui/GraphicsContext.h"

namespace platform::ui {

void Shadow::set() const {
    if (auto* c = GraphicsContext::current()) c->setShadow(*this);
}

} // namespace platform::ui
