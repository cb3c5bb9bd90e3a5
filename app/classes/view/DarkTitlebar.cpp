/*
 * Keeps a title string and, whenever a redraw finds a current graphics context, passes it with the
 * view's present size to the shared bar painter.
 */
#include "app/classes/view/DarkTitlebar.h"
#include "app/classes/view/DarkTheme.h"
#include "platform/ui/GraphicsContext.h"

namespace tonkara {

DarkTitlebar::DarkTitlebar(const platform::Rect& frame) : View(frame) {}

void DarkTitlebar::setTitle(const std::string& title) {
    title_ = title;
    setNeedsDisplay(true);
}

void DarkTitlebar::drawRect(const platform::Rect&) {
    if (auto* ctx = platform::ui::GraphicsContext::current())
        DarkTheme::drawBar(*ctx, title_, bounds().size.width, bounds().size.height);
}

} // namespace tonkara
