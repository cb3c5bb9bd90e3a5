/*
 * Lays out a clip view and two scrollers and keeps them in agreement. The clip view's bounds
 * origin is the scroll position. Moving a scroller turns its 0..1 value into a new origin, and
 * reflectScrolledClipView does the reverse, turning the origin into knob length and value.
 * Whatever changes the size or the set of parts ends in tile(), which places them again.
 */
#include "platform/ui/ScrollView.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Scroller.h"
#include <algorithm>

namespace platform::ui {

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    // Each setter calls tile() while later parts are still null, which is why tile() checks every
    // pointer. Both scrollers exist from the start but stay hidden until switched on.
    setContentView(new ClipView(makeRect(0, 0, frame.size.width, frame.size.height)));
    setVerticalScroller(new Scroller(makeRect(0, 0, Scroller::scrollerWidth(), 100)));
    setHorizontalScroller(new Scroller(makeRect(0, 0, 100, Scroller::scrollerWidth())));
    tile();
}

void ScrollView::setContentView(ClipView* clip) {
    // Setting the current clip view again must stop here, or the next line would delete the view
    // being installed.
    if (!clip || clip == clip_) return;
    if (clip_) delete clip_;
    clip_ = clip;
    addSubview(clip, WindowOrderingMode::Below, nullptr);
    tile();
}

View* ScrollView::documentView() const { return clip_ ? clip_->documentView() : nullptr; }

void ScrollView::setDocumentView(View* view) {
    if (clip_) clip_->setDocumentView(view);
    reflectScrolledClipView(clip_);
}

Rect ScrollView::documentVisibleRect() const { return clip_ ? clip_->documentVisibleRect() : Rect{}; }
Size ScrollView::contentSize() const { return clip_ ? clip_->frame().size : Size{}; }

void ScrollView::connect(Scroller* s) {
    s->setTarget(this);
    // The cast holds because connect() is given nothing but Scrollers.
    s->setAction([this](Control* c) { scrollerMoved(static_cast<Scroller*>(c)); });
}

void ScrollView::setVerticalScroller(Scroller* s) {
    if (!s || s == vertical_) return;
    delete vertical_;
    vertical_ = s;
    addSubview(s);
    connect(s);
    tile();
}

void ScrollView::setHorizontalScroller(Scroller* s) {
    if (!s || s == horizontal_) return;
    delete horizontal_;
    horizontal_ = s;
    addSubview(s);
    connect(s);
    tile();
}

void ScrollView::setHasVerticalScroller(bool on) {
    if (hasVertical_ == on) return;
    hasVertical_ = on;
    tile();
}

void ScrollView::setHasHorizontalScroller(bool on) {
    if (hasHorizontal_ == on) return;
    hasHorizontal_ = on;
    tile();
}

void ScrollView::tile() {
    const Size s = bounds().size;
    const double w = Scroller::scrollerWidth();
    const double vw = hasVertical_ ? w : 0, hh = hasHorizontal_ ? w : 0;
    // Space is given up only for scrollers that are switched on. A 200 by 100 view with 15-point
    // scrollers has a 185 by 100 clip with the vertical one alone, and 185 by 85 with both,
    // leaving the corner where they meet uncovered.
    if (clip_) clip_->setFrame(makeRect(0, 0, std::max(0.0, s.width - vw), std::max(0.0, s.height - hh)));
    if (vertical_) {
        vertical_->setHidden(!hasVertical_);
        vertical_->setFrame(makeRect(std::max(0.0, s.width - w), 0, w, std::max(0.0, s.height - hh)));
    }
    if (horizontal_) {
        horizontal_->setHidden(!hasHorizontal_);
        horizontal_->setFrame(makeRect(0, std::max(0.0, s.height - w), std::max(0.0, s.width - vw), w));
    }
    // Comes last, when the clip view already has its new size.
    if (clip_) clip_->documentFrameChanged();
}

void ScrollView::setFrameSize(Size size) {
    // The base class goes first because tile() reads the bounds.
    View::setFrameSize(size);
    tile();
}

void ScrollView::reflectScrolledClipView(ClipView* clip) {
    if (!clip || clip != clip_) return;
    const Rect doc = clip->documentRect();
    const Rect vis = clip->bounds();
    auto update = [](Scroller* s, double docLen, double visLen, double offset) {
        if (!s) return;
        // Written as negated comparisons so that a NaN length also ends up here. A document that
        // fits gets proportion 1, which hides the knob.
        if (!(docLen > visLen) || !(visLen > 0)) {
            s->setKnobProportion(1);
            s->setDoubleValue(0);
            return;
        }
        s->setKnobProportion(visLen / docLen);
        // The value is a share of the hidden length, not of the whole document: 400 long, 100
        // visible and 150 scrolled off gives proportion 0.25 and value 150 / 300 = 0.5.
        s->setDoubleValue(offset / (docLen - visLen));
    };
    update(horizontal_, doc.size.width, vis.size.width, vis.origin.x - minX(doc));
    // The scroller's 0 is the top of the document.
    double fromTop = clip->isFlipped() ? vis.origin.y - minY(doc) : maxY(doc) - maxY(vis);
    update(vertical_, doc.size.height, vis.size.height, fromTop);
}

void ScrollView::scrollerMoved(Scroller* s) {
    if (!clip_) return;
    const Rect doc = clip_->documentRect();
    Point o = clip_->bounds().origin;
    const Size vis = clip_->bounds().size;
    if (s == horizontal_) {
        o.x = minX(doc) + s->doubleValue() * std::max(0.0, doc.size.width - vis.width);
    } else {
        double fromTop = s->doubleValue() * std::max(0.0, doc.size.height - vis.height);
        // Undoes the sum in reflectScrolledClipView. For a document from 0 to 400 with 100
        // visible, value 0.5 is 150 from the top; unflipped, the origin is 400 - 100 - 150 = 150.
        o.y = clip_->isFlipped() ? minY(doc) + fromTop : maxY(doc) - vis.height - fromTop;
    }
    clip_->scrollToPoint(o);
}

void ScrollView::scrollWheel(const Event& e) {
    if (!clip_ || !clip_->documentView()) {
        View::scrollWheel(e);
        return;
    }
    Point o = clip_->bounds().origin;
    o.x -= e.deltaX() * lineScroll_;
    // Wheel up shows what is above.
    o.y += (clip_->isFlipped() ? -1 : 1) * e.deltaY() * lineScroll_;
    clip_->scrollToPoint(o);
    // Reads the position back from the clip view instead of using o, so the scrollers show where
    // it really ended up.
    reflectScrolledClipView(clip_);
}

void ScrollView::drawRect(const Rect& dirty) {
    if (!drawsBackground_) return;
    if (auto* ctx = GraphicsContext::current()) {
        ctx->setFillColor(background_);
        ctx->fillRect(dirty);
    }
}

} // namespace platform::ui
