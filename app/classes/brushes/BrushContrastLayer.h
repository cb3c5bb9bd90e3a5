#pragma once
// The contrast brush: where painted, channels below the middle are pulled down and those above it up
// along a sine (q > 0 more contrast, q < 0 less).
#include "app/classes/brushes/BrushCurveLayer.h"

namespace tonkara {

class BrushContrastLayer : public BrushCurveLayer {
public:
    BrushContrastLayer();   // quantity 0.2
    std::string className() const override { return "BrushContrastLayer"; }

protected:
    // (int)(sin(i x 2 pi / 65535 - pi) x q x 10000 + i), in single precision.
    std::int32_t curveValue(int i, float quantity) const override;
};

} // namespace tonkara
