/*
 * Converts a point to a tagged dictionary and back, with the className and objCType strings
 * deciding whether and how x and y are read.
 */
#include "app/classes/imaging/PointValue.h"

namespace tonkara {

platform::Value pointValue(platform::Point p) {
    platform::Value v = platform::Value::dictionary();
    v.set("className", "NSValue");
    v.set("objCType", "{CGPoint=dd}");
    v.set("x", p.x);
    v.set("y", p.y);
    return v;
}

std::optional<platform::Point> readPointValue(const platform::Value& v) {
    if (!v.isDictionary() || v["className"].toString() != "NSValue") return std::nullopt;
    const std::string type = v["objCType"].toString();
    if (type == "{CGPoint=dd}") return platform::Point{v["x"].toDouble(), v["y"].toDouble()};
    // Read in single precision and then widened, so the result carries no more than float
    // accuracy.
    if (type == "{_NSPoint=ff}")
        return platform::Point{static_cast<double>(v["x"].toFloat()), static_cast<double>(v["y"].toFloat())};
    return std::nullopt;
}

} // namespace tonkara
