#pragma once
// The contrast brush: one Amount slider from -0.5 to 0.5 over a BrushContrastLayer (double click: 0.2).
#include "app/classes/brushes/BrushContrastLayer.h"
#include "app/classes/brushes/ui/BrushQuantityController.h"

namespace tonkara {

class BrushContrastController : public BrushQuantityController {
public:
    BrushContrastController() : BrushQuantityController({-0.5, 0.5, 0.2, 0.2}) {}
    std::string className() const override { return "BrushContrastController"; }
    std::shared_ptr<BrushLayer> newBrushLayer() const override { return std::make_shared<BrushContrastLayer>(); }
};

} // namespace tonkara
