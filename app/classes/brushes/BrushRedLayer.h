#pragma once
// The red overlay with which the merged image shows another layer's mask: a full-red pixel is mixed
// in with the mask weight a against 1, green and blue darkened to match. Made afresh for each render.
#include "app/classes/brushes/BrushLayer.h"

namespace tonkara {

class BrushRedLayer : public BrushLayer {
public:
    BrushRedLayer() = default;
    std::string className() const override { return "BrushRedLayer"; }
    // Both merges return their input while redDisplay is off or no layer is shown; otherwise every
    // pixel is tinted by the shown layer's mask (weight 1 - a when inverted).
    std::shared_ptr<platform::BitmapImageRep> mergeLayerImageRep(const std::shared_ptr<platform::BitmapImageRep>& rep,
                                                                 platform::Rect rect, int bitsPerSample) override;
    std::shared_ptr<platform::BitmapImageRep> mergeLayerFullImageRep(
        const std::shared_ptr<platform::BitmapImageRep>& rep, platform::Size size) override;
    // The size of the shown layer (zero without one).
    platform::Size layerSize() const override;

    bool redDisplay() const { return redDisplay_; }
    void setRedDisplay(bool on) { redDisplay_ = on; }
    bool inverted() const { return inverted_; }
    void setInverted(bool inverted) { inverted_ = inverted; }
    // The layer whose mask is shown (not owned).
    BrushLayer* delegateMaskLayer() const { return delegateMaskLayer_; }
    void setDelegateMaskLayer(BrushLayer* layer) { delegateMaskLayer_ = layer; }

private:
    brush::MaskView shownMask() const;

    bool redDisplay_ = true;
    bool inverted_ = false;
    BrushLayer* delegateMaskLayer_ = nullptr;
};

} // namespace tonkara
