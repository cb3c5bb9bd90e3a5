/*
 * Scales colour distance from grey wherever the brush mask has weight. The constructor fills the
 * tables of thirds and sets the starting quantity, while curveValue() defines the curve that
 * scales each sample. Each merge gathers the curves and tables into a Rule and hands it to the
 * base class, which applies it to a region or to the whole picture.
 */
#include "app/classes/brushes/BrushSaturationLayer.h"

namespace tonkara {

// u = (int)((cR + cG + cB) x -1/3 + T) is the input's grey mean minus the curved one's; each channel
// becomes (int)((c + u) a + v (1 - a)), clamped.
struct BrushSaturationLayer::Rule {
    // Borrowed pointers: the layer's curves and tables must stay in place while a merge uses the
    // rule.
    const std::int32_t* curve8;
    const std::int32_t* curve16;
    const std::uint16_t *tabR, *tabG, *tabB;

    template <class Sample> void operator()(const Sample* in, Sample* out, float a, std::size_t, std::size_t) const {
        constexpr bool eight = sizeof(Sample) == 1;
        const std::int32_t* curve = eight ? curve8 : curve16;
        const int R = in[0], G = in[1], B = in[2];
        const std::int32_t cR = curve[R], cG = curve[G], cB = curve[B];
        // An 8-bit sample is widened by 256 to index the 65536-entry tables, and the sum is
        // shifted back afterwards, which keeps the fractions of the thirds until the end. For
        // (120, 60, 30) that is (10240 + 5120 + 2560) >> 8 = 70.
        const int T = eight ? (tabR[R * 256] + tabG[G * 256] + tabB[B * 256]) >> 8 : tabR[R] + tabG[G] + tabB[B];
        const int u = static_cast<int>(static_cast<float>(cR + cG + cB) * -0.33333334f + static_cast<float>(T));
        const float keep = 1.0f - a;
        const std::int32_t c[3] = {cR, cG, cB};
        // Clamping comes after the mix, so an out-of-range curved value still counts in full. With
        // (120, 60, 30) doubled to (240, 120, 60), u is 70 - 140 = -70; a = 1 gives (170, 50, 0),
        // blue being clamped from -10, and a = 0.5 gives (145, 55, 10).
        for (int k = 0; k < 3; ++k)
            out[k] = brush::clampSample<Sample>(
                static_cast<int>(static_cast<float>(c[k] + u) * a + static_cast<float>(in[k]) * keep));
    }
};

BrushSaturationLayer::BrushSaturationLayer() : tabPixR_(65536), tabPixG_(65536), tabPixB_(65536) {
    for (int i = 0; i < 65536; ++i) {
        const auto third = static_cast<std::uint16_t>(i / 3);
        tabPixR_[static_cast<std::size_t>(i)] = third;
        tabPixG_[static_cast<std::size_t>(i)] = third;
        tabPixB_[static_cast<std::size_t>(i)] = third;
    }
    // Set in this constructor's body because virtual calls reach this class's curveValue() only
    // from here on, not while the base is being constructed.
    setQuantity(1.0f);
}

std::int32_t BrushSaturationLayer::curveValue(int i, float quantity) const {
    return curveInt(static_cast<float>(i) * quantity);
}

std::shared_ptr<platform::BitmapImageRep> BrushSaturationLayer::mergeLayerImageRep(
    const std::shared_ptr<platform::BitmapImageRep>& rep, platform::Rect rect, int bitsPerSample) {
    const Rule rule{curveFor<std::uint8_t>(), curveFor<std::uint16_t>(), tabPixR_.data(), tabPixG_.data(), tabPixB_.data()};
    return mergeRegionWith(rep, rect, bitsPerSample, rule);
}

std::shared_ptr<platform::BitmapImageRep> BrushSaturationLayer::mergeLayerFullImageRep(
    const std::shared_ptr<platform::BitmapImageRep>& rep, platform::Size size) {
    const Rule rule{curveFor<std::uint8_t>(), curveFor<std::uint16_t>(), tabPixR_.data(), tabPixG_.data(), tabPixB_.data()};
    return mergeWholeWith(rep, size, rule);
}

} // namespace tonkara
