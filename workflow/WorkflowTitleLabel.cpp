/*
 * Draws the control's string in the stored colour and sends the three mouse events straight to the
 * View implementations.
 */
#include "workflow/WorkflowTitleLabel.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextAttributes.h"

namespace workflow {

using namespace platform;
using namespace platform::ui;

WorkflowTitleLabel::WorkflowTitleLabel(const Rect& frame) : Control(frame) {}

void WorkflowTitleLabel::setTextColor(const Color& c) {
    textColor_ = c;
    // The colour is read only while drawing, so without this request the old one could stay on
    // screen.
    setNeedsDisplay(true);
}

void WorkflowTitleLabel::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    TextAttributes attrs;
    attrs.font = font();
    attrs.color = textColor_;
    attrs.alignment = TextAlignment::Center;
    attrs.lineBreak = LineBreakMode::TruncateTail;
    ctx->drawString(stringValue(), bounds(), attrs);
}

// Naming View explicitly bypasses any handling in Control; keep all three alike so a press, its
// drag and its release take the same route.
void WorkflowTitleLabel::mouseDown(const Event& e) { View::mouseDown(e); }
void WorkflowTitleLabel::mouseDragged(const Event& e) { View::mouseDragged(e); }
void WorkflowTitleLabel::mouseUp(const Event& e) { View::mouseUp(e); }

} // namespace workflow
