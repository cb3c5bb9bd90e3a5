#pragma once
// The histogram graph of the tone panel: the merged picture's luminance histogram drawn as a
// filled curve whose fill shows the level mapping (black below the low handle, a ramp between the
// handles, white above the high one), with the two-knob range slider under it. The handles are bin
// indexes; dragging one tells the delegate. Bottom-left origin. Main thread only.
#include "app/classes/view/HistogramRangeViewDoubleSlider.h"

#include "platform/ui/View.h"

#include <cstdint>
#include <vector>

namespace tonkara {

// Told at every drag step of the range slider.
class AdjustmentViewProtocol {
public:
    virtual ~AdjustmentViewProtocol() = default;
    // The handle positions (bin indexes, truncated).
    virtual void adjustmentChangedWithLowValue(int lowValue, int highValue) = 0;
};

class AdjustmentView : public platform::ui::View {
public:
    explicit AdjustmentView(const platform::Rect& frame = {});
    ~AdjustmentView() override;

    // Takes a copy of the bin counts. An empty array (no histogram) removes and destroys the
    // slider. With autoStrecth, maxY = the largest count and maxX = bins - 1 (else both 0). The
    // first non-empty array while allowAdjusment is on makes the slider and puts the handles at 0
    // and maxX; later arrays leave slider and handles alone.
    void setPixelArray(const std::vector<std::int32_t>& bins);
    const std::vector<std::int32_t>& pixelArray() const { return pixelArray_; }

    // The handles (bin indexes): stored, the slider's knob moved, redrawn.
    void setLowValue(std::uint64_t value);
    void setHighValue(std::uint64_t value);
    std::uint64_t lowValue() const { return lowValue_; }
    std::uint64_t highValue() const { return highValue_; }

    std::uint64_t maxX() const { return maxX_; }
    void setMaxX(std::uint64_t v) { maxX_ = v; }
    std::uint64_t maxY() const { return maxY_; }
    void setMaxY(std::uint64_t v) { maxY_ = v; }

    bool allowAdjusment() const { return allowAdjusment_; }
    void setAllowAdjusment(bool on) { allowAdjusment_ = on; setNeedsDisplay(true); }
    float gradiantAngle() const { return gradiantAngle_; }
    void setGradiantAngle(float degrees) { gradiantAngle_ = degrees; setNeedsDisplay(true); }
    bool autoStrecth() const { return autoStrecth_; }
    void setAutoStrecth(bool on) { autoStrecth_ = on; }
    bool drawMinMaxLine() const { return drawMinMaxLine_; }
    void setDrawMinMaxLine(bool on) { drawMinMaxLine_ = on; setNeedsDisplay(true); }

    // Not owned.
    AdjustmentViewProtocol* delegate() const { return delegate_; }
    void setDelegate(AdjustmentViewProtocol* delegate) { delegate_ = delegate; }

    // The range slider, or nullptr when there is none (a subview: the view owns it).
    DarkDoubleSlider* startEndSlider() const { return startEndSlider_; }
    // The slider's action: the handles take its knob values (truncated), the view redraws and the
    // delegate is told, at every drag step.
    void startEndSliderChanged(DarkDoubleSlider* slider);

    // The graph's area: the bounds, or the bounds less the slider's 16-point strip and 5-point sides.
    platform::Rect graphRect() const;

    void drawRect(const platform::Rect& dirty) override;

private:
    void removeSlider();

    std::vector<std::int32_t> pixelArray_;
    DarkDoubleSlider* startEndSlider_ = nullptr;
    std::uint64_t maxY_ = 0;
    std::uint64_t maxX_ = 0;
    std::uint64_t lowValue_ = 0;
    std::uint64_t highValue_ = 0;
    bool allowAdjusment_ = true;
    float gradiantAngle_ = 0;
    AdjustmentViewProtocol* delegate_ = nullptr;
    bool autoStrecth_ = true;
    bool drawMinMaxLine_ = false;
};

} // namespace tonkara
