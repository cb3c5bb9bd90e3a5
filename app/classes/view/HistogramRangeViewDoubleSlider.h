#pragma once
// The dark two-knob range slider under the histogram: two house-shaped knobs over a thin bar, the
// range fixed to 0 ... 255. Dragging a knob sends the action at every step with the slider as
// argument; the knobs never cross and never leave the range. Bottom-left origin. Main thread only.
#include "platform/ui/View.h"

#include <functional>

namespace tonkara {

class DarkDoubleSlider : public platform::ui::View {
public:
    using Selector = std::function<void(DarkDoubleSlider* slider)>;

    explicit DarkDoubleSlider(const platform::Rect& frame = {});

    // The receiver of the action (not owned); the action is sent only when both are set.
    void setTarget(void* target) { target_ = target; }
    void* target() const { return target_; }
    void setAction(Selector action) { selector_ = std::move(action); }

    // Accepted and ignored: the range stays 0 to 255.
    void setMinValue(double) {}
    void setMaxValue(double) {}
    double minValue() const { return minValue_; }
    double maxValue() const { return maxValue_; }

    // The knob values; stored and redrawn, no action sent. Held to 0 ... 255 (not a number: 0).
    void setDoubleLoValue(double v);
    void setDoubleHiValue(double v);
    double doubleLoValue() const { return loValue_; }
    double doubleHiValue() const { return hiValue_; }

    // Which knob is being dragged.
    bool draggingMinValue() const { return draggingMinValue_ != 0; }
    bool draggingMaxValue() const { return draggingMaxValue_ != 0; }

    void drawRect(const platform::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& e) override;
    void mouseDragged(const platform::ui::Event& e) override;
    void mouseUp(const platform::ui::Event& e) override;

    // The knob's x for a value in a slider of `width` points: v / 255 x (width - 10).
    static double knobX(double value, double width);

private:
    double savedValue_ = 0;
    int draggingMinValue_ = 0;
    int draggingMaxValue_ = 0;
    double minValue_ = 0;
    double maxValue_ = 255;
    double loValue_ = 0;
    double hiValue_ = 255;
    Selector selector_;
    void* target_ = nullptr;
    platform::Point mouseDown_;
    platform::Point delta_;
};

} // namespace tonkara
