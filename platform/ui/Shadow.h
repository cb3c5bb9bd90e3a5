#pragma once
// A drop shadow: offset on screen (x to the right, y up, whatever the view's flip), blur radius
// in points and colour.
#include "platform/graphics/Geometry.h"
#include "platform/ui/Color.h"

namespace platform::ui {

struct Shadow {
    Size offset;
    double blurRadius = 0;
    Color color = Color::gray(0, 1.0 / 3.0);

    // Makes this the shadow of the current graphics context (nothing without one).
    void set() const;
    bool operator==(const Shadow&) const = default;
};

} // namespace platform::ui
