#include "app/classes/view/DarkBrushSlider.h"
#include <QCoreApplication>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

DarkBrushSlider::DarkBrushSlider(const Rect& frame) : DarkSlider(frame) {}

void DarkBrushSlider::setBrushCursor(std::optional<Cursor> cursor) {
    brushCursor_ = std::move(cursor);
    if (!brushCursor_) {
        // Without this the last brush cursor would stay over the slider until the pointer left it.
        discardCursorRects();
        if (trackingArea_) removeTrackingArea(trackingArea_);
        trackingArea_.reset();
    }
    updateTrackingAreas();
    // Let the cursor change show now rather than at the next pointer movement.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void DarkBrushSlider::updateTrackingAreas() {
    if (!brushCursor_ || isEmpty(bounds())) return;
    if (trackingArea_) removeTrackingArea(trackingArea_);
    trackingArea_ = std::make_shared<TrackingArea>(
        bounds(), TrackingMouseEnteredAndExited | TrackingMouseMoved | TrackingCursorUpdate | TrackingActiveAlways, this);
    addTrackingArea(trackingArea_);
    discardCursorRects();
    addCursorRect(bounds(), *brushCursor_);
}

void DarkBrushSlider::mouseEntered(const Event&) {
    discardCursorRects();
    if (brushCursor_) addCursorRect(bounds(), *brushCursor_);
}

} // namespace tonkara
