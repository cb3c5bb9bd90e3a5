#pragma once
// The exposure brush: one Amount slider from 0 to 2 over a BrushExposureLayer (double click: 1).
#include "app/classes/brushes/BrushExposureLayer.h"
#include "app/classes/brushes/ui/BrushQuantityController.h"

namespace tonkara {

class BrushExposureController : public BrushQuantityController {
public:
    BrushExposureController() : BrushQuantityController({0, 2, 1.5, 1}) {}
    std::string className() const override { return "BrushExposureController"; }
    std::shared_ptr<BrushLayer> newBrushLayer() const override { return std::make_shared<BrushExposureLayer>(); }
};

} // namespace tonkara
