/*
 * Fills the 16-bit table from the kind's virtual curveValue and the 8-bit table from every 256th
 * entry, which is why the derived constructors call setQuantity.
 */
#include "app/classes/brushes/BrushCurveLayer.h"

#include <algorithm>
#include <cmath>

namespace tonkara {

std::int32_t curveInt(float value) {
    // NaN is the one value unequal to itself, and clamp would let it through.
    if (!(value == value)) return 0;
    return static_cast<std::int32_t>(std::clamp(value, -2.0e9f, 2.0e9f));
}

BrushCurveLayer::BrushCurveLayer() : curve16_(65536, 0) {}

void BrushCurveLayer::setQuantity(float quantity) {
    quantity_ = quantity;
    for (int i = 0; i < 65536; ++i) curve16_[static_cast<std::size_t>(i)] = curveValue(i, quantity);
    for (int j = 0; j < 256; ++j) curve8_[static_cast<std::size_t>(j)] = curve16_[static_cast<std::size_t>(256 * j)] >> 8;
}

} // namespace tonkara
