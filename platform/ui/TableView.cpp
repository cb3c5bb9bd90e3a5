/*
 * Draws a table from a data source that is asked for cell contents again at each paint; only the
 * row count, the selection and the last clicked row are kept here. reloadData() fetches the count
 * and sizes the view, and hit testing, row rectangles and drawing all derive from rows_ and
 * rowHeight_. After the data changes, reloadData() has to run before these agree with it. Painting
 * goes from background to selection to rows, so text lies over the highlight.
 */
#include "platform/ui/TableView.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/PixelMath.h"
#include <algorithm>
#include <cmath>

namespace platform::ui {

TableView::TableView(const Rect& frame) : Control(frame) {}

void TableView::addTableColumn(Column c) {
    columns_.push_back(std::move(c));
    setNeedsDisplay(true);
}

void TableView::setRowHeight(double h) {
    // A height of at least 1 keeps the divisions by rowHeight_ valid; other input falls back to
    // 17.
    rowHeight_ = std::isfinite(h) && h >= 1 ? h : 17;
    reloadData();
}

void TableView::reloadData() {
    rows_ = source_ ? std::max(0, source_->numberOfRowsInTableView(*this)) : 0;
    // The selection is kept by index, not by content: it survives a reload as long as that row
    // number still exists.
    if (selected_ >= rows_) selected_ = -1;
    double h = rows_ * rowHeight_;
    // Filling the clip lets presses below the last row reach the table. Three rows of 17 need 51
    // points, but in a clip 200 high the view becomes 200 high.
    if (auto* clip = dynamic_cast<ClipView*>(superview())) h = std::max(h, clip->bounds().size.height);
    double w = frame().size.width;
    if (auto* clip = dynamic_cast<ClipView*>(superview())) w = std::max(w, clip->bounds().size.width);
    setFrameSize({w, h});
    setNeedsDisplay(true);
}

void TableView::selectRow(int row) {
    selected_ = (row >= 0 && row < rows_) ? row : -1;
    setNeedsDisplay(true);
}

int TableView::rowAtPoint(Point p) const {
    // NaN and infinity are refused because converting them to int is undefined. With rows of 17, y
    // = 40 gives row 2.
    if (!std::isfinite(p.y) || p.y < 0) return -1;
    int r = int(std::floor(p.y / rowHeight_));
    return r < rows_ ? r : -1;
}

Rect TableView::rectOfRow(int row) const {
    if (row < 0 || row >= rows_) return {};
    return makeRect(0, row * rowHeight_, bounds().size.width, rowHeight_);
}

void TableView::highlightSelectionInClipRect(const Rect&) {
    if (selected_ < 0) return;
    if (auto* ctx = GraphicsContext::current()) {
        ctx->setFillColor(Color::rgb(0.169, 0.369, 0.518));
        ctx->fillRect(rectOfRow(selected_));
    }
}

void TableView::drawRow(int row, const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx || !source_) return;
    double x = 0;
    for (const auto& col : columns_) {
        // A sole column takes the full width and ignores its own.
        double w = columns_.size() == 1 ? bounds().size.width : col.width;
        Rect cell = makeRect(x, row * rowHeight_, w, rowHeight_);
        TableCellValue v = source_->objectValue(*this, col.identifier, row);
        if (v.image && v.image->isValid()) {
            Size s = v.image->size();
            // Shrinks the image to fit but never enlarges it: 34 x 34 in a cell of 100 x 17 gets
            // min(1, 2.94, 0.5) = 0.5. The inner max() calls prevent division by a zero size.
            double scale = std::min({1.0, cell.size.width / std::max(1.0, s.width), cell.size.height / std::max(1.0, s.height)});
            Size d{s.width * scale, s.height * scale};
            ctx->drawImage(*v.image, makeRect(midX(cell) - d.width / 2, midY(cell) - d.height / 2, d.width, d.height));
        } else if (!v.text.empty()) {
            TextAttributes a;
            a.font = font();
            a.color = row == selected_ ? Color::white() : Color::black();
            a.lineBreak = LineBreakMode::TruncateTail;
            Size ts = a.sizeOf(v.text);
            ctx->drawString(v.text, makeRect(cell.origin.x + 3, midY(cell) - ts.height / 2, cell.size.width - 6, ts.height), a);
        }
        x += w;
    }
}

void TableView::drawRect(const Rect& dirty) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    if (background_.alpha > 0) {
        ctx->setFillColor(background_);
        ctx->fillRect(dirty);
    }
    highlightSelectionInClipRect(dirty);
    // Limits drawing to rows that touch the dirty area: y from 20 to 60 with rows of 17 gives rows
    // 1 to 3. Without rows, last is -1 and the loop doesn't run.
    int first = std::max(0, int(std::floor(minY(dirty) / rowHeight_)));
    int last = std::min(rows_ - 1, int(std::floor(maxY(dirty) / rowHeight_)));
    for (int r = first; r <= last; ++r) drawRow(r, dirty);
}

void TableView::mouseDown(const Event& e) {
    if (!isEnabled()) return;
    clicked_ = rowAtPoint(e.locationInView(*this));
    // A press outside the rows gives -1, which clears the selection; the plain action is still
    // sent.
    selectRow(clicked_);
    if (e.clickCount() == 2 && clicked_ >= 0) sendAction(doubleAction_, target());
    else sendAction();
}

} // namespace platform::ui
