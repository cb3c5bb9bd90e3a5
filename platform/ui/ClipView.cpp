/*
 * Scrolls a document view by moving the clip view's own bounds origin. Scroll requests, a new
 * document and a changed document frame all pass through constrainScrollPoint(). After a document
 * change the enclosing ScrollView, if there is one, is told to update.
 */
#include "platform/ui/ClipView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ScrollView.h"
#include <algorithm>

namespace platform::ui {

ClipView::ClipView(const Rect& frame) : View(frame) {}

void ClipView::setDocumentView(View* view) {
    if (view == document_) return;
    if (document_) {
        View* old = document_.data();
        // Cleared before the delete, so code that runs during it finds no document. A view that
        // has since moved to another parent is not deleted.
        document_ = nullptr;
        if (old->superview() == this) delete old;
    }
    document_ = view;
    if (view) {
        addSubview(view);
        setBoundsOrigin(constrainScrollPoint(view->frame().origin));
    }
    if (auto* sv = dynamic_cast<ScrollView*>(superview())) sv->reflectScrolledClipView(this);
}

bool ClipView::isFlipped() const { return document_ ? document_->isFlipped() : false; }

Rect ClipView::documentRect() const { return document_ ? document_->frame() : Rect{}; }

Point ClipView::constrainScrollPoint(Point p) const {
    const Rect doc = documentRect();
    const Size size = bounds().size;
    auto clamp = [](double v, double lo, double len, double visible) {
        // With a document from 0 to 100 and 30 visible, hi is 70, so 90 becomes 70. A document
        // shorter than the visible length stays at its start.
        double hi = lo + len - visible;
        return hi < lo ? lo : std::clamp(v, lo, hi);
    };
    return {clamp(p.x, minX(doc), doc.size.width, size.width), clamp(p.y, minY(doc), doc.size.height, size.height)};
}

void ClipView::scrollToPoint(Point p) { setBoundsOrigin(constrainScrollPoint(p)); }

Rect ClipView::documentVisibleRect() const {
    if (!document_) return bounds();
    return intersectionRect(document_->convertRectFromView(bounds(), this), document_->bounds());
}

void ClipView::drawRect(const Rect& dirty) {
    if (!drawsBackground_) return;
    if (auto* ctx = GraphicsContext::current()) {
        ctx->setFillColor(background_);
        ctx->fillRect(dirty);
    }
}

void ClipView::documentFrameChanged() {
    scrollToPoint(bounds().origin);
    if (auto* sv = dynamic_cast<ScrollView*>(superview())) sv->reflectScrolledClipView(this);
}

} // namespace platform::ui
