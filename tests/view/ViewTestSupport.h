#pragma once
// Small helpers for the view tests: pointer events made directly in a view's coordinates (for
// views driven without a window) and colour comparison in 0..255 units.
#include "platform/ui/Event.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/View.h"
#include <QColor>
#include <cmath>

namespace viewtest {

inline platform::ui::Event pointerEvent(platform::ui::View& view, platform::ui::EventType type, platform::Point p,
                                        int clickCount = 1) {
    platform::ui::Event::Init init;
    init.type = type;
    init.locationInWindow = view.convertPointToView(p, nullptr);
    init.clickCount = clickCount;
    init.pressure = type == platform::ui::EventType::LeftMouseUp ? 0.f : 1.f;
    return platform::ui::Event(init);
}
inline void press(platform::ui::View& v, platform::Point p) { v.dispatch(pointerEvent(v, platform::ui::EventType::LeftMouseDown, p)); }
inline void drag(platform::ui::View& v, platform::Point p) { v.dispatch(pointerEvent(v, platform::ui::EventType::LeftMouseDragged, p)); }
inline void release(platform::ui::View& v, platform::Point p) { v.dispatch(pointerEvent(v, platform::ui::EventType::LeftMouseUp, p)); }

// Grey level 0..1 scaled to 0..255.
inline double level(double grey) { return grey * 255.0; }

// Whether every channel of `c` is within `tol` (0..255) of the given colour.
inline bool near(const QColor& c, double r, double g, double b, double tol = 3) {
    return std::abs(c.red() - r) <= tol && std::abs(c.green() - g) <= tol && std::abs(c.blue() - b) <= tol;
}
inline bool nearGray(const QColor& c, double grey01, double tol = 3) {
    return near(c, level(grey01), level(grey01), level(grey01), tol);
}

} // namespace viewtest
