#pragma once
// One brush stroke as the layer records it: the pen it was painted with and its points, in picture
// pixels (origin top-left, y down) exactly as the pointer reported them. Strokes live in memory only
// (undo and redo keep copies of a layer's list); they are never written to a file.
#include "platform/graphics/Geometry.h"

#include <cstdint>
#include <vector>

namespace tonkara {

struct BrushPoint {
    platform::Point location;   // not rounded
    float pressure = 0;         // pen pressure 0..1
    bool operator==(const BrushPoint&) const = default;
};

struct BrushShape {
    std::uint64_t innerSize = 0;   // inner pen diameter in pixels (at least 7 once recorded)
    std::uint64_t outerSize = 0;   // outer pen diameter in pixels (at least 7 once recorded)
    float strength = 0;            // > 0 paints, < 0 erases; the magnitude scales the stamp
    std::vector<BrushPoint> points;
    bool operator==(const BrushShape&) const = default;
};

// A layer's strokes, oldest first.
using BrushShapeList = std::vector<BrushShape>;

} // namespace tonkara
