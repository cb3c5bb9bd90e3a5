#pragma once
// The saturation brush: where painted, each pixel keeps its grey mean and each channel's distance
// from it is scaled by the quantity (1 changes nothing).
#include "app/classes/brushes/BrushCurveLayer.h"

#include <vector>

namespace tonkara {

class BrushSaturationLayer : public BrushCurveLayer {
public:
    BrushSaturationLayer();   // quantity 1.0
    std::string className() const override { return "BrushSaturationLayer"; }
    std::shared_ptr<platform::BitmapImageRep> mergeLayerImageRep(const std::shared_ptr<platform::BitmapImageRep>& rep,
                                                                 platform::Rect rect, int bitsPerSample) override;
    std::shared_ptr<platform::BitmapImageRep> mergeLayerFullImageRep(
        const std::shared_ptr<platform::BitmapImageRep>& rep, platform::Size size) override;

protected:
    std::int32_t curveValue(int i, float quantity) const override;   // (int)(i x q)

private:
    struct Rule;
    // One third of each sample value (i / 3), per channel.
    std::vector<std::uint16_t> tabPixR_, tabPixG_, tabPixB_;
};

} // namespace tonkara
