#pragma once
// The view a scroll view shows its document through: its bounds origin is the document point at
// its origin corner; it is flipped when the document view is. Scrolling posts the bounds-changed
// notification (View::boundsDidChangeNotification, the clip view as object).
#include "platform/ui/Color.h"
#include "platform/ui/View.h"
#include <QPointer>

namespace platform::ui {

class ClipView : public View {
public:
    explicit ClipView(const Rect& frame = {});

    View* documentView() const { return document_.data(); }
    // Takes ownership (as a subview); the previous document view is deleted.
    void setDocumentView(View* view);
    bool isFlipped() const override;

    // Moves the bounds origin to `p`, kept within the document.
    virtual void scrollToPoint(Point p);
    Point constrainScrollPoint(Point p) const;
    // The visible part of the document, in the document's coordinates.
    Rect documentVisibleRect() const;
    Rect documentRect() const;

    void setDrawsBackground(bool on) { drawsBackground_ = on; setNeedsDisplay(true); }
    bool drawsBackground() const { return drawsBackground_; }
    void setBackgroundColor(const Color& c) { background_ = c; setNeedsDisplay(true); }
    void drawRect(const Rect& dirty) override;

    // The document's frame changed: keep the scroll position valid and update the scroll view.
    void documentFrameChanged();

private:
    QPointer<View> document_;
    bool drawsBackground_ = false;
    Color background_ = Color::white();
};

} // namespace platform::ui
