#pragma once
// Float-to-integer truncation that is defined for every input: NaN gives 0, infinities and values
// beyond the int range give its nearest end.
#include <limits>

namespace tonkara {

inline int truncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace tonkara
