/*
 * Adds a sine to the identity curve: at quantity 0.2, sample 16384 becomes 14384 and 49152 becomes
 * 51152.
 */
#include "app/classes/brushes/BrushContrastLayer.h"

#include <cmath>

namespace tonkara {

BrushContrastLayer::BrushContrastLayer() { setQuantity(0.2f); }

std::int32_t BrushContrastLayer::curveValue(int i, float quantity) const {
    const float fi = static_cast<float>(i);
    return curveInt(std::sin(fi * 9.58752571e-05f + (-3.14159250f)) * quantity * 10000.0f + fi);
}

} // namespace tonkara
