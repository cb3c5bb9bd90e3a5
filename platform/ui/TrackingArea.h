#pragma once
// A region of a view that reports the pointer entering, leaving and moving to its owner.
#include "platform/graphics/Geometry.h"

namespace platform::ui {

class View;

// Option bits as the platform numbers them (135 = entered/exited + moved + cursor update + always).
enum TrackingAreaOptions : unsigned {
    TrackingMouseEnteredAndExited = 0x01,
    TrackingMouseMoved = 0x02,
    TrackingCursorUpdate = 0x04,
    TrackingActiveWhenFirstResponder = 0x10,
    TrackingActiveInKeyWindow = 0x20,
    TrackingActiveInActiveApp = 0x40,
    TrackingActiveAlways = 0x80,
    TrackingAssumeInside = 0x100,
    TrackingInVisibleRect = 0x200,
    TrackingEnabledDuringMouseDrag = 0x400,
};

class TrackingArea {
public:
    // `rect` in the coordinates of the view it is added to; `owner` receives the events (not owned).
    TrackingArea(const Rect& rect, unsigned options, View* owner)
        : rect_(rect), options_(options), owner_(owner), inside_((options & TrackingAssumeInside) != 0) {}

    const Rect& rect() const { return rect_; }
    unsigned options() const { return options_; }
    View* owner() const { return owner_; }
    bool pointerInside() const { return inside_; }
    void setPointerInside(bool inside) { inside_ = inside; }
    void clearOwner() { owner_ = nullptr; }

private:
    Rect rect_;
    unsigned options_;
    View* owner_;
    bool inside_;
};

} // namespace platform::ui
