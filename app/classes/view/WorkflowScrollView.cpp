/*
 * Scrolls by asking the document view itself to show a point, after working out where its end
 * lies.
 */
#include "app/classes/view/WorkflowScrollView.h"
#include "platform/ui/ClipView.h"

namespace tonkara {

using namespace platform;

WorkflowScrollView::WorkflowScrollView(const Rect& frame) : ScrollView(frame) {}

void WorkflowScrollView::drawRect(const Rect&) {}

void WorkflowScrollView::scrollToBottom(void*) {
    platform::ui::View* doc = documentView();
    if (!doc) return;
    double y = 0;
    // A document 1000 high at y = 0 in a 300-high clip gives 700.
    if (doc->isFlipped()) y = doc->frame().origin.y + doc->frame().size.height - contentView()->bounds().size.height;
    doc->scrollPoint({0, y});
}

} // namespace tonkara
