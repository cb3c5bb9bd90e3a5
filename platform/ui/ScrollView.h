#pragma once
// A scroll view: a clip view showing a document view, with optional vertical and horizontal
// scrollers (15 points, replaceable by subclasses of Scroller) along the right and bottom edges.
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ClipView;
class Scroller;

class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = {});

    ClipView* contentView() const { return clip_; }
    // Takes ownership; the document view moves over to the new clip view only if asked for.
    void setContentView(ClipView* clip);
    View* documentView() const;
    void setDocumentView(View* view);
    Rect documentVisibleRect() const;
    Size contentSize() const;

    bool hasVerticalScroller() const { return hasVertical_; }
    void setHasVerticalScroller(bool on);
    bool hasHorizontalScroller() const { return hasHorizontal_; }
    void setHasHorizontalScroller(bool on);
    Scroller* verticalScroller() const { return vertical_; }
    Scroller* horizontalScroller() const { return horizontal_; }
    // Takes ownership of the new scroller (the old one is deleted).
    void setVerticalScroller(Scroller* s);
    void setHorizontalScroller(Scroller* s);
    // Points one wheel notch scrolls (default 10).
    void setLineScroll(double points) { lineScroll_ = points; }

    void setDrawsBackground(bool on) { drawsBackground_ = on; setNeedsDisplay(true); }
    bool drawsBackground() const { return drawsBackground_; }
    void setBackgroundColor(const Color& c) { background_ = c; setNeedsDisplay(true); }

    // Lays out the clip view and the scrollers.
    void tile();
    // Brings the scrollers in line with the clip view's position and the document's size.
    void reflectScrolledClipView(ClipView* clip);

    bool isFlipped() const override { return true; }
    void setFrameSize(Size size) override;
    void scrollWheel(const Event& e) override;
    void drawRect(const Rect& dirty) override;

private:
    void scrollerMoved(Scroller* s);
    void connect(Scroller* s);
    ClipView* clip_ = nullptr;
    Scroller* vertical_ = nullptr;
    Scroller* horizontal_ = nullptr;
    bool hasVertical_ = false, hasHorizontal_ = false;
    bool drawsBackground_ = false;
    Color background_ = Color::white();
    double lineScroll_ = 10;
};

} // namespace platform::ui
