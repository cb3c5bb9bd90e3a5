#pragma once
// The light-tone adjustment: four process-wide reference curves (dark, low, medium, high), each
// expanded once into a 65536-entry table, towards which each setting moves a luminance level.
#include <cstdint>

namespace tonkara {

// The level L moved by the four light-tone settings; L enters unclamped, the tables are read at L
// clamped to 0..65535. Results beyond the int range saturate.
int applyLightTones(int level, int high, int medium, int low, int dark);

enum class LightToneCurve { Dark = 0, Low = 1, Medium = 2, High = 3 };
// The 257 knots of a reference curve (knot k stands for level 256 k).
const std::uint16_t* lightToneKnots(LightToneCurve curve);
// Its 65536-entry expansion.
const std::int32_t* lightToneTable(LightToneCurve curve);

} // namespace tonkara
