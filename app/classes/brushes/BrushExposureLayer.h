#pragma once
// The exposure brush: where painted, each channel is scaled by the quantity (1.5 brightens by half).
#include "app/classes/brushes/BrushCurveLayer.h"

namespace tonkara {

class BrushExposureLayer : public BrushCurveLayer {
public:
    BrushExposureLayer();   // quantity 1.5
    std::string className() const override { return "BrushExposureLayer"; }

protected:
    std::int32_t curveValue(int i, float quantity) const override;   // (int)(i x q)
};

} // namespace tonkara
