#pragma once
// A point as it travels in dictionaries (alignment dictionaries, "info.plist"): {"className":
// "NSValue", "objCType": "{CGPoint=dd}", "x": double, "y": double}.
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

#include <optional>

namespace tonkara {

platform::Value pointValue(platform::Point p);
// The point of a point dictionary ("{CGPoint=dd}" read as doubles, "{_NSPoint=ff}" as floats);
// nullopt for anything else, rectangles included.
std::optional<platform::Point> readPointValue(const platform::Value& v);

} // namespace tonkara
