#pragma once
// What the histogram graph tells its delegate: kept apart from the view, so that a delegate's header
// needs no widgets.

namespace tonkara {

// Told at every drag step of the range slider.
class AdjustmentViewProtocol {
public:
    virtual ~AdjustmentViewProtocol() = default;
    // The handle positions (bin indexes, truncated).
    virtual void adjustmentChangedWithLowValue(int lowValue, int highValue) = 0;
};

} // namespace tonkara
