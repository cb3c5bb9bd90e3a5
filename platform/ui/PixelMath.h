#pragma once
// Turning geometry in points into whole pixels without undefined behaviour: a NaN (a division by a
// zero size upstream) becomes 0 and infinities are clamped, never cast to int as they are.
#include <cmath>
#include <limits>

namespace platform::ui {

// Rounds half away from zero; NaN gives 0; out-of-range values are clamped to ±(2^30).
inline int toPixel(double v) {
    if (std::isnan(v)) return 0;
    constexpr double limit = double(1 << 30);
    if (v > limit) return 1 << 30;
    if (v < -limit) return -(1 << 30);
    return int(std::lround(v));
}

// A finite value, or `fallback`.
inline double finiteOr(double v, double fallback = 0) { return std::isfinite(v) ? v : fallback; }

} // namespace platform::ui
