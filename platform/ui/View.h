#pragma once
// A view with the platform's geometry: its frame is in the superview's coordinates, its bounds
// have their origin at the bottom left with y up unless isFlipped(). Drawing happens in drawRect()
// through GraphicsContext::current(); invalidation goes through setNeedsDisplay(). Input arrives
// as Event in mouseDown() and friends; a handler that does not override passes the event on to
// the superview. The superview owns its subviews (Qt parenthood); a view removed from its
// superview belongs to whoever holds it.
#include "platform/graphics/Geometry.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/TrackingArea.h"
#include <QWidget>
#include <memory>
#include <vector>

namespace platform::ui {

class ClipView;
class Image;
class Menu;
class ScrollView;
class Window;

enum AutoresizingMask : unsigned {
    ViewNotSizable = 0, ViewMinXMargin = 1, ViewWidthSizable = 2, ViewMaxXMargin = 4,
    ViewMinYMargin = 8, ViewHeightSizable = 16, ViewMaxYMargin = 32
};
enum class WindowOrderingMode { Above, Below };

class View : public QWidget {
public:
    explicit View(const Rect& frame = {});
    ~View() override;

    static constexpr const char* frameDidChangeNotification = "NSViewFrameDidChangeNotification";
    static constexpr const char* boundsDidChangeNotification = "NSViewBoundsDidChangeNotification";

    // ---- geometry
    Rect frame() const { return frame_; }
    // setFrame sets the origin, then the size, through the two virtual setters.
    virtual void setFrame(const Rect& frame);
    virtual void setFrameOrigin(Point origin);
    virtual void setFrameSize(Size size);
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    // Scrolls the content: the point of this view's coordinates shown at its origin corner.
    virtual void setBoundsOrigin(Point origin);
    virtual bool isFlipped() const { return false; }
    virtual bool isOpaque() const { return false; }
    // The part of the bounds not clipped away by the superviews.
    Rect visibleRect() const;

    // ---- hierarchy
    View* superview() const;
    std::vector<View*> subviews() const; // back to front
    // Adds `view` on top (re-adding a subview brings it to the front).
    void addSubview(View* view);
    void addSubview(View* view, WindowOrderingMode place, View* relativeTo);
    void removeFromSuperview();
    void bringToFront();
    bool isDescendantOf(const View* other) const;
    // The window this view is in (a ui::Window), or nullptr.
    Window* window() const;
    // The top-level widget (this view itself when it has no window).
    QWidget* windowWidget() const { return QWidget::window(); }
    // The deepest visible subview (or this view) under `point`, given in the superview's
    // coordinates as the platform's hitTest takes it; nullptr when outside.
    View* hitTest(Point pointInSuperview);

    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;

    // ---- conversion (nullptr: the window's base coordinates, bottom-left origin)
    Point convertPointFromView(Point p, const View* from) const;
    Point convertPointToView(Point p, const View* to) const;
    Rect convertRectFromView(const Rect& r, const View* from) const;
    Rect convertRectToView(const Rect& r, const View* to) const;
    // Widget pixels (top-left origin) to and from this view's coordinates.
    QPointF toWidget(Point p) const;
    Point fromWidget(QPointF q) const;
    QRectF toWidget(const Rect& r) const;
    // The pointer's current location in this view's coordinates.
    Point mouseLocation() const;

    // ---- autoresizing
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    virtual void resizeSubviewsWithOldSize(Size oldSize);
    // A change of the superview's size is shared evenly among the flexible margins and size.
    virtual void resizeWithOldSuperviewSize(Size oldSize);

    // ---- display
    virtual void setNeedsDisplay(bool flag = true);
    virtual void setNeedsDisplayInRect(const Rect& r);
    bool needsDisplay() const { return needsDisplay_; }
    // Draws now (when shown).
    void display();
    // Draws the view; `dirty` in this view's coordinates. The default draws nothing.
    virtual void drawRect(const Rect& dirty);
    // A picture of `r` (default: the bounds) of this view and its subviews, as drawn now.
    std::shared_ptr<Image> snapshot(const Rect* r = nullptr);

    // ---- events (defaults pass the event to the superview)
    virtual bool acceptsFirstResponder() const { return false; }
    virtual void mouseDown(const Event& e);
    virtual void mouseDragged(const Event& e);
    virtual void mouseUp(const Event& e);
    // Shows the view's menu when it has one; passes the event on otherwise.
    virtual void rightMouseDown(const Event& e);
    virtual void rightMouseDragged(const Event& e);
    virtual void rightMouseUp(const Event& e);
    virtual void otherMouseDown(const Event& e);
    virtual void otherMouseDragged(const Event& e);
    virtual void otherMouseUp(const Event& e);
    // From tracking areas owned by this view.
    virtual void mouseMoved(const Event& e);
    virtual void mouseEntered(const Event& e);
    virtual void mouseExited(const Event& e);
    virtual void cursorUpdate(const Event& e);
    virtual void scrollWheel(const Event& e);
    // Proximity goes to the first responder, else the view under the pointer, up the superviews.
    virtual void tabletProximity(const Event& e);
    virtual void keyDown(const Event& e);
    virtual void keyUp(const Event& e);
    std::shared_ptr<Menu> menu() const { return menu_; }
    void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }

    // ---- tracking areas and cursor rectangles
    void addTrackingArea(std::shared_ptr<TrackingArea> area);
    void removeTrackingArea(const std::shared_ptr<TrackingArea>& area);
    const std::vector<std::shared_ptr<TrackingArea>>& trackingAreas() const { return trackingAreas_; }
    // Called when the view's geometry or window changes; rebuild tracking areas here.
    virtual void updateTrackingAreas() {}
    void addCursorRect(const Rect& r, const Cursor& cursor);
    void discardCursorRects() { cursorRects_.clear(); }
    const std::vector<std::pair<Rect, Cursor>>& cursorRects() const { return cursorRects_; }

    // ---- notifications (both on by default)
    void setPostsFrameChangedNotifications(bool on) { postsFrame_ = on; }
    void setPostsBoundsChangedNotifications(bool on) { postsBounds_ = on; }
    bool postsBoundsChangedNotifications() const { return postsBounds_; }

    // ---- scrolling
    ClipView* enclosingClipView() const;
    ScrollView* enclosingScrollView() const;
    // Scrolls the enclosing clip view so that `p` (this view's coordinates) is at its origin.
    void scrollPoint(Point p);
    // Scrolls the least needed to show `r`; answers whether it scrolled.
    virtual bool scrollRectToVisible(const Rect& r);

    // Dispatches an event to the handler its type names (the layer's and the harness's entry).
    void dispatch(const Event& e);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void tabletEvent(QTabletEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // After the view was added to a superview.
    virtual void viewDidMoveToSuperview() {}
    // Re-places every subview's widget (after this view's size or bounds origin changed).
    void placeSubviews();

private:
    void applyGeometry();
    void frameSizeChanged(Size old);
    void postFrameChanged();
    void updateTrackingAreasRecursively();

    Rect frame_;
    Point boundsOrigin_;
    bool hidden_ = false;
    unsigned autoresizingMask_ = ViewNotSizable;
    bool autoresizesSubviews_ = true;
    bool needsDisplay_ = false;
    bool postsFrame_ = true;
    bool postsBounds_ = true;
    bool placing_ = false;
    std::vector<std::shared_ptr<TrackingArea>> trackingAreas_;
    std::vector<std::pair<Rect, Cursor>> cursorRects_;
    std::shared_ptr<Menu> menu_;
};

} // namespace platform::ui
