#pragma once
// A horizontal slider between minValue and maxValue, drawn through its cell. A press on the knob
// drags it; a press beside it moves the knob there first. The action is sent at every drag step
// when continuous (the default) and at the release.
#include "platform/ui/Control.h"
#include "platform/ui/SliderCell.h"
#include <memory>

namespace platform::ui {

class Slider : public Control {
public:
    // `cell` defaults to a plain SliderCell.
    explicit Slider(const Rect& frame = {}, std::unique_ptr<SliderCell> cell = nullptr);

    SliderCell* cell() const { return cell_.get(); }
    void setCell(std::unique_ptr<SliderCell> cell);
    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    void setMinValue(double v);
    void setMaxValue(double v);
    // Clamped to the range.
    void setDoubleValue(double v) override;
    bool isVertical() const { return false; }

    void drawRect(const Rect& dirty) override;
    void mouseDown(const Event& e) override;
    void mouseDragged(const Event& e) override;
    void mouseUp(const Event& e) override;

private:
    std::unique_ptr<SliderCell> cell_;
    double min_ = 0, max_ = 1;
    double grabOffset_ = 0;
};

} // namespace platform::ui
