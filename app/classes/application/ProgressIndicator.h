#pragma once
// The processing sheet's bar: determinate (a value between a minimum and a maximum; values outside
// are shown at the nearer end) or indeterminate (a moving stripe driven by a UI timer while
// animating). Main thread only; the exact counts of long operations live with their callers.
#include "platform/ui/View.h"

#include <memory>

namespace platform::ui {
class Timer;
}

namespace tonkara {

class ProgressIndicator : public platform::ui::View {
public:
    explicit ProgressIndicator(const platform::Rect& frame = {});
    ~ProgressIndicator() override;

    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool on);
    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    void setMinValue(double v);
    void setMaxValue(double v);
    double doubleValue() const { return value_; }
    void setDoubleValue(double v);
    void incrementBy(double delta) { setDoubleValue(value_ + delta); }
    // The fraction of the bar filled, 0 … 1.
    double fraction() const;

    // Indeterminate only: the stripe moves while animating.
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }
    double phase() const { return phase_; }

    bool isFlipped() const override { return true; }
    void drawRect(const platform::Rect& dirty) override;

private:
    bool indeterminate_ = true;
    bool animating_ = false;
    double min_ = 0, max_ = 100, value_ = 0, phase_ = 0;
    std::shared_ptr<platform::ui::Timer> timer_;
};

} // namespace tonkara
