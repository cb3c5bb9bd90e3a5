/*
 * Multiplies each sample by the quantity: at 1.5, 50000 gives 75000, which the blend clamps later.
 */
#include "app/classes/brushes/BrushExposureLayer.h"

namespace tonkara {

BrushExposureLayer::BrushExposureLayer() { setQuantity(1.5f); }

std::int32_t BrushExposureLayer::curveValue(int i, float quantity) const {
    return curveInt(static_cast<float>(i) * quantity);
}

} // namespace tonkara
