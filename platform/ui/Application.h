#pragma once
// The layer's application-wide event handling: tracking areas and cursor rectangles (window-wide,
// whatever subview the pointer is over), tablet proximity (Qt delivers it to the application object
// only: forwarded to views), click counting, and holding back user input while a blocking
// animation runs (delivered in order once it ends). Installed by the first view.
#include <QPointF>

class QWidget;

namespace platform::ui {

class View;

class Application {
public:
    // Idempotent; needs a QApplication.
    static void install();
    // The pointer's last known position (global coordinates), from any event the layer saw.
    static QPointF lastPointerPosition();
    static void notePointerPosition(QPointF global);
    // The click count of a press (a press seen again by a superview keeps its count).
    static int clickCountForPress(int button, QPointF global, unsigned long timestampMs);
    static int currentClickCount();
    // Runs the tracking areas and cursor rectangles of `window` for the pointer at `global`.
    static void pointerMoved(QWidget* window, QPointF global);
    static void pointerLeft(QWidget* window);
    // Sends the user input held back during a blocking animation.
    static void flushDeferredInput();
    static void registerTracking(View* view);
    static void unregisterTracking(View* view);
};

} // namespace platform::ui
