#pragma once
// The saturation brush: one Amount slider from 0 to 2 over a BrushSaturationLayer (double click: 1).
#include "app/classes/brushes/BrushSaturationLayer.h"
#include "app/classes/brushes/ui/BrushQuantityController.h"

namespace tonkara {

class BrushSaturationController : public BrushQuantityController {
public:
    BrushSaturationController() : BrushQuantityController({0, 2, 1.0, 1}) {}
    std::string className() const override { return "BrushSaturationController"; }
    std::shared_ptr<BrushLayer> newBrushLayer() const override { return std::make_shared<BrushSaturationLayer>(); }
};

} // namespace tonkara
