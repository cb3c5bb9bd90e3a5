/*
 * Draws a histogram as a filled curve and lets a two-knob slider choose a low and a high level on
 * it. setPixelArray stores the bins, derives the scales and creates or removes the slider. Knob
 * moves arrive in startEndSliderChanged, which updates the two levels, asks for a redraw and tells
 * the delegate. drawRect maps bins and levels to points with the same horizontal scale, so the
 * shading lines up with the curve.
 */
#include "app/classes/view/HistogramRangeView.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {

// The shadow inside the graph and under the low handle's shading.
const Shadow kInnerShadow{{1.1, 1.1}, 2, Color::gray(0, 0.3)};

// A scale's divisor: a histogram of one bin (maxX 0) or of zero counts (maxY 0) has no scale, so
// it is drawn as if the scale were 1 rather than dividing by zero.
float divisor(std::uint64_t v) { return v == 0 ? 1.0f : static_cast<float>(v); }

} // namespace

AdjustmentView::AdjustmentView(const Rect& frame) : View(frame) {}

AdjustmentView::~AdjustmentView() = default;

// Clears the member before detaching and deleting, so it never points to a slider that is being
// destroyed.
void AdjustmentView::removeSlider() {
    if (!startEndSlider_) return;
    DarkDoubleSlider* slider = startEndSlider_;
    startEndSlider_ = nullptr;
    slider->removeFromSuperview();
    delete slider;
}

// An empty array removes the slider and leaves only the background and outline to draw; the low
// and high levels keep their values.
void AdjustmentView::setPixelArray(const std::vector<std::int32_t>& bins) {
    pixelArray_ = bins;
    if (pixelArray_.empty()) {
        removeSlider();
        maxX_ = maxY_ = 0;
        setNeedsDisplay(true);
        return;
    }
    // The largest bin fills the height and the last index the width: bins {0, 40, 10} give maxY 40
    // and maxX 2. If no bin is positive, maxY is 0, which divisor() later turns into 1.
    if (autoStrecth_) {
        const std::int32_t largest = *std::max_element(pixelArray_.begin(), pixelArray_.end());
        maxY_ = largest > 0 ? static_cast<std::uint64_t>(largest) : 0;
        maxX_ = pixelArray_.size() - 1;
    } else {
        maxX_ = maxY_ = 0;
    }
    if (allowAdjusment_ && !startEndSlider_) {
        // One point wider than the view on each side.
        auto* slider = new DarkDoubleSlider(makeRect(-1, 0, frame().size.width + 2, 16));
        slider->setAutoresizingMask(ViewWidthSizable);
        slider->setTarget(this);
        slider->setAction([this](DarkDoubleSlider* s) { startEndSliderChanged(s); });
        slider->setMinValue(0);
        slider->setMaxValue(static_cast<double>(maxX_));
        slider->setDoubleLoValue(static_cast<double>(lowValue_));
        slider->setDoubleHiValue(static_cast<double>(highValue_));
        startEndSlider_ = slider;
        addSubview(slider);
        // A new slider starts with the whole range selected, replacing earlier levels; 256 bins
        // with stretching on give 0 and 255.
        slider->setDoubleLoValue(0);
        slider->setDoubleHiValue(static_cast<double>(maxX_));
        lowValue_ = 0;
        highValue_ = maxX_;
    }
    setNeedsDisplay(true);
}

// Moves the knob too when a slider exists; this method does not call the delegate itself.
void AdjustmentView::setLowValue(std::uint64_t value) {
    lowValue_ = value;
    if (startEndSlider_) startEndSlider_->setDoubleLoValue(static_cast<double>(value));
    setNeedsDisplay(true);
}

void AdjustmentView::setHighValue(std::uint64_t value) {
    highValue_ = value;
    if (startEndSlider_) startEndSlider_->setDoubleHiValue(static_cast<double>(value));
    setNeedsDisplay(true);
}

// Fractions are dropped, so a knob at 12.7 gives level 12. Both levels are stored before the
// delegate is called, so it can already read the new pair from the view.
void AdjustmentView::startEndSliderChanged(DarkDoubleSlider* slider) {
    if (!slider) return;
    // The slider keeps its knobs within 0 ... 255, so the truncations are never negative.
    highValue_ = static_cast<std::uint64_t>(std::max(0.0, std::trunc(slider->doubleHiValue())));
    lowValue_ = static_cast<std::uint64_t>(std::max(0.0, std::trunc(slider->doubleLoValue())));
    setNeedsDisplay(true);
    if (delegate_) delegate_->adjustmentChangedWithLowValue(static_cast<int>(lowValue_), static_cast<int>(highValue_));
}

// Leaves room for the slider below and its knobs at the sides: a 200 × 100 view at the origin
// gives a graph at (5, 14) of 190 × 86. Without adjustment the graph takes the full bounds.
Rect AdjustmentView::graphRect() const {
    const Rect b = bounds();
    if (!allowAdjusment_) return b;
    return makeRect(b.origin.x + 5, b.origin.y + 14, b.size.width - 10, b.size.height - 14);
}

void AdjustmentView::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    const Rect R = graphRect();
    const float W = static_cast<float>(R.size.width), H = static_cast<float>(R.size.height);
    ctx->saveGraphicsState();

    // 1, 2. Background and inner shadow.
    const BezierPath area = BezierPath::rect(R);
    Gradient(Color::gray(0.347, 0), Color::gray(0.231)).drawInBezierPath(area, -90);
    ctx->drawInnerShadow(area, kInnerShadow);

    if (!pixelArray_.empty()) {
        // 4. The curve.
        const float scaleX = divisor(maxX_), scaleY = divisor(maxY_);
        BezierPath curve;
        // Starting and ending on the base line makes the curve a closed area that can be filled.
        curve.moveTo({R.origin.x, R.origin.y});
        Point first{R.origin.x, R.origin.y}, last = first;
        for (std::size_t i = 0; i < pixelArray_.size(); ++i) {
            const float v = static_cast<float>(std::max<std::int32_t>(pixelArray_[i], 0));
            // Offsets are cut to whole points. In a 190 × 86 graph at (5, 14) with maxX 255 and
            // maxY 200, bin 128 with count 50 lands at 5 + 95 = 100 and 14 + 21 = 35. Negative
            // counts are drawn as 0.
            const Point p{R.origin.x + std::trunc(static_cast<float>(i) * W / scaleX),
                          R.origin.y + std::trunc(v * H / scaleY)};
            curve.lineTo(p);
            if (i == 0) first = p;
            last = p;
        }
        curve.lineTo({last.x, R.origin.y});
        curve.lineTo({R.origin.x, R.origin.y});
        curve.closePath();

        // 5. The fill shows the level mapping.
        const double lowX = static_cast<double>(lowValue_) * W / scaleX;
        const double highX = static_cast<double>(highValue_) * W / scaleX;
        // At angle 0 the fill is black up to one point before the low level, white from one point
        // after the high level, and a ramp between. Any other angle gives a plain black-to-white
        // ramp that ignores the levels.
        if (gradiantAngle_ == 0) {
            Gradient({{Color::black(), 0}, {Color::black(), (lowX - 1) / W}, {Color::white(), (highX + 1) / W},
                      {Color::white(), 1}})
                .drawInBezierPath(curve, 0);
        } else {
            Gradient(Color::black(), Color::white()).drawInBezierPath(curve, gradiantAngle_);
        }
        ctx->setStrokeColor(Color::gray(0.231));
        curve.setLineWidth(1);
        ctx->strokePath(curve);

        // 6.
        if (drawMinMaxLine_) {
            ctx->saveGraphicsState();
            ctx->setShadow(kInnerShadow);
            ctx->setStrokeColor(Color::white());
            BezierPath line = BezierPath::line(first, last);
            line.setLineWidth(1);
            ctx->strokePath(line);
            ctx->restoreGraphicsState();
        }

        // 7. Handle shading.
        ctx->saveGraphicsState();
        // The saved state keeps this shadow on the low side only; the high side is drawn after the
        // restore.
        ctx->setShadow(kInnerShadow);
        // Starts one point left of the graph and is one point wider, so its right edge still falls
        // exactly on the low level.
        BezierPath below = BezierPath::rect(makeRect(R.origin.x - 1, R.origin.y - 1, lowX + 1, H + 2));
        below.setLineWidth(1);
        ctx->setFillColor(Color::gray(0, 0.3));
        ctx->fillPath(below);
        ctx->setStrokeColor(Color::black());
        ctx->strokePath(below);
        ctx->restoreGraphicsState();
        // Runs from the high level to the graph's right edge, so it has no width when the high
        // level equals maxX.
        BezierPath above = BezierPath::rect(makeRect(R.origin.x + highX, R.origin.y, W - highX, H + 2));
        above.setLineWidth(1);
        ctx->setFillColor(Color::gray(1, 0.6));
        ctx->fillPath(above);
        ctx->setStrokeColor(Color::white());
        ctx->strokePath(above);
    }

    // 8. Outline.
    BezierPath outline = BezierPath::rect(R);
    outline.setLineWidth(1);
    ctx->setStrokeColor(Color::gray(1, 0.15));
    ctx->strokePath(outline);
    ctx->restoreGraphicsState();
}

} // namespace tonkara
