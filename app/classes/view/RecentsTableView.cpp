/*
 * Draws the selected row's highlight in place of the table's own: a stroked rounded box, then a
 * gradient fill over it, skipped without a graphics context, a selection or an overlap with the
 * clip.
 */
#include "app/classes/view/RecentsTableView.h"
#include "app/classes/view/DarkTheme.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

RecentsTableView::RecentsTableView(const Rect& frame) : TableView(frame) {}

Rect RecentsTableView::selectionRect(const Rect& row) {
    // A 300 x 40 row at (0, 40) gives (1, 42, 296, 36): 1 point free on the left, 3 on the right,
    // 2 above and below.
    return makeRect(row.origin.x + 1, row.origin.y + 2, row.size.width - 4, row.size.height - 4);
}

void RecentsTableView::highlightSelectionInClipRect(const Rect& clip) {
    auto* ctx = GraphicsContext::current();
    const int row = selectedRow();
    if (!ctx || row < 0) return;
    const Rect r = rectOfRow(row);
    if (isEmpty(intersectionRect(r, clip))) return;
    BezierPath box = BezierPath::roundedRect(selectionRect(r), 4, 4);
    box.setLineWidth(2);
    ctx->saveGraphicsState();
    ctx->setStrokeColor(Color::gray(150.0 / 255.0));
    ctx->strokePath(box);
    // 90 degrees in the table's top-down space: the opaque end is at the top on screen.
    const Color blue = DarkTheme::selectionBlue();
    ctx->drawLinearGradient(Gradient({{blue.withAlpha(1.0), 0}, {blue.withAlpha(0.5), 1}}), box, -90);
    ctx->restoreGraphicsState();
}

} // namespace tonkara
