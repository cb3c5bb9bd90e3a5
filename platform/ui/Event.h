#pragma once
// An input event as views receive it: its kind, location in the window's base coordinates
// (origin at the bottom left of the window's content, y up), click count, pressure, wheel deltas,
// tablet proximity and pointer kind, modifier flags and, for entry and exit, the tracking area.
#include "platform/graphics/Geometry.h"
#include <string>

class QWidget;

namespace platform::ui {

class View;
class TrackingArea;

enum class EventType {
    LeftMouseDown, LeftMouseUp, LeftMouseDragged,
    RightMouseDown, RightMouseUp, RightMouseDragged,
    OtherMouseDown, OtherMouseUp, OtherMouseDragged,
    MouseMoved, MouseEntered, MouseExited, CursorUpdate,
    ScrollWheel, TabletProximity, KeyDown, KeyUp
};

// Tablet pointer kinds as the platform numbers them.
enum PointingDeviceType : unsigned { PointingDeviceUnknown = 0, PointingDevicePen = 1, PointingDeviceCursor = 2,
                                     PointingDeviceEraser = 3 };

enum ModifierFlags : unsigned {
    ShiftKeyMask = 1u << 17, ControlKeyMask = 1u << 18, AlternateKeyMask = 1u << 19, CommandKeyMask = 1u << 20
};

class Event {
public:
    struct Init {
        EventType type = EventType::MouseMoved;
        Point locationInWindow;
        QWidget* window = nullptr; // the top-level widget the location refers to
        int clickCount = 0;
        float pressure = 0;
        double deltaX = 0, deltaY = 0;
        bool enteringProximity = false;
        unsigned pointingDeviceType = PointingDeviceUnknown;
        unsigned modifierFlags = 0;
        double timestamp = 0; // seconds
        TrackingArea* trackingArea = nullptr;
        std::string characters;
        int keyCode = 0;
    };
    Event() = default;
    explicit Event(Init init) : d_(std::move(init)) {}

    EventType type() const { return d_.type; }
    Point locationInWindow() const { return d_.locationInWindow; }
    QWidget* windowWidget() const { return d_.window; }
    // 1, 2, 3... for presses in quick succession at one place; releases and drags carry their press's.
    int clickCount() const { return d_.clickCount; }
    // 0..1: a tablet's pressure; a mouse gives 1 while a button is down, 0 otherwise.
    float pressure() const { return d_.pressure; }
    // Wheel deltas in lines (one notch = 1); positive y scrolls up, positive x left.
    double deltaX() const { return d_.deltaX; }
    double deltaY() const { return d_.deltaY; }
    bool isEnteringProximity() const { return d_.enteringProximity; }
    unsigned pointingDeviceType() const { return d_.pointingDeviceType; }
    unsigned modifierFlags() const { return d_.modifierFlags; }
    double timestamp() const { return d_.timestamp; }
    TrackingArea* trackingArea() const { return d_.trackingArea; }
    const std::string& characters() const { return d_.characters; }
    int keyCode() const { return d_.keyCode; }

    // The location in `view`'s own coordinates.
    Point locationInView(const View& view) const;

    // Set by a view that leaves the event to its superview (the default handlers do).
    void passToNextResponder() const { passed_ = true; }
    bool wasPassed() const { return passed_; }
    void resetPassed() const { passed_ = false; }

private:
    Init d_;
    mutable bool passed_ = false;
};

} // namespace platform::ui
