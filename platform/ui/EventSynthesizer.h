#pragma once
// Test harness: synthetic input that goes through Qt's delivery into views as real input does
// (the widget under the point receives it; drags and the release go to the widget that took the
// press). Points are in the given view's coordinates. Presses more than the double-click interval
// apart count as new clicks; click(view, p, 2) makes a double click.
#include "platform/graphics/Geometry.h"
#include <QPointer>
#include <QWidget>

class QPointingDevice;

namespace platform::ui {

class View;

class EventSynthesizer {
public:
    EventSynthesizer();
    ~EventSynthesizer();

    void mouseDown(View& view, Point p, unsigned modifiers = 0);
    void mouseDragged(View& view, Point p);
    void mouseUp(View& view, Point p);
    // `count` presses and releases in quick succession (click counts 1..count).
    void click(View& view, Point p, int count = 1);
    void rightMouseDown(View& view, Point p);
    void rightMouseUp(View& view, Point p);
    // Pointer movement without buttons (tracking areas and cursor rectangles).
    void mouseMoved(View& view, Point p);
    // The pointer leaves the view's window.
    void mouseExitedWindow(View& view);
    // Wheel deltas in notches (positive y scrolls up).
    void scrollWheel(View& view, Point p, double deltaX, double deltaY);
    // A tablet pen (kind: 1 pen, 2 puck, 3 eraser) pressing, dragging and releasing with pressure.
    void tabletDown(View& view, Point p, double pressure, unsigned kind = 1);
    void tabletDragged(View& view, Point p, double pressure, unsigned kind = 1);
    void tabletUp(View& view, Point p, unsigned kind = 1);
    // A tablet pointer entering or leaving proximity (delivered to the application object).
    void tabletProximity(bool entering, unsigned kind);
    // Time passes between presses (ms) so that the next press is a new click.
    void pause(unsigned long ms = 1000) { time_ += ms; }

private:
    QWidget* target(View& view, Point p, QPointF* local, QPointF* global);
    void sendMouse(int type, View& view, Point p, int button, int buttons, unsigned modifiers);
    void sendTablet(int type, View& view, Point p, double pressure, unsigned kind, int button, int buttons);
    const QPointingDevice* device(unsigned kind);
    QPointer<QWidget> grab_;
    unsigned long time_ = 100000;
    int buttons_ = 0;
};

} // namespace platform::ui
