#pragma once
// The brush kinds that blend a tabulated curve of their quantity into the picture (exposure,
// contrast, saturation): the quantity, its 8- and 16-bit curves and the gated merges through the
// layer's own mask. Each kind gives its curve and its per-pixel rule.
#include "app/classes/brushes/BrushLayer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tonkara {

class BrushCurveLayer : public BrushLayer {
public:
    float quantity() const { return quantity_; }
    // Stores q and rebuilds both curves; the caller then calls cleanCache so the views render again.
    void setQuantity(float quantity);
    // curve8[j] = curve16[256 j] >> 8; values may leave 0..255 and 0..65535 (the rules clamp).
    const std::array<std::int32_t, 256>& lumTransformationCurve8() const { return curve8_; }
    const std::vector<std::int32_t>& lumTransformationCurve16() const { return curve16_; }

    // Both merges blend the curve by the mask (the exposure and contrast rule, CurveBlend); a kind
    // with another rule overrides them.
    std::shared_ptr<platform::BitmapImageRep> mergeLayerImageRep(const std::shared_ptr<platform::BitmapImageRep>& rep,
                                                                 platform::Rect rect, int bitsPerSample) override {
        return mergeRegionWith(rep, rect, bitsPerSample, curveBlend());
    }
    std::shared_ptr<platform::BitmapImageRep> mergeLayerFullImageRep(
        const std::shared_ptr<platform::BitmapImageRep>& rep, platform::Size size) override {
        return mergeWholeWith(rep, size, curveBlend());
    }

protected:
    BrushCurveLayer();
    // The 16-bit curve's value at sample i for quantity q.
    virtual std::int32_t curveValue(int i, float quantity) const = 0;

    // Region merge of a kind: depth check, the gate (the painted box meets the region), then the rule.
    template <class Rule>
    brush::RepPtr mergeRegionWith(const brush::RepPtr& rep, platform::Rect rect, int bitsPerSample, const Rule& rule) {
        if (!brush::supportedDepth(bitsPerSample)) return rep;
        if (!rep || !frameContainsShape(rect)) return rep;
        return brush::mergeRegion(imageRep_, rep, rect, bitsPerSample, maskView(), rule);
    }
    // Whole-picture merge of a kind (8 bits), gated by the painted box meeting the layer.
    template <class Rule> brush::RepPtr mergeWholeWith(const brush::RepPtr& rep, platform::Size size, const Rule& rule) {
        const platform::Size layer = layerSize();
        if (!rep || !frameContainsShape(platform::makeRect(0, 0, layer.width, layer.height))) return rep;
        return brush::mergeWholePicture(fullImageRep_, rep, size, maskView(), rule);
    }
    // The exposure and contrast rule: each channel v becomes (int)(v (1 - a)) + (int)(curve[v] a),
    // each product truncated on its own, then clamped.
    struct CurveBlend {
        const std::int32_t* curve8;
        const std::int32_t* curve16;
        template <class Sample>
        void operator()(const Sample* in, Sample* out, float a, std::size_t, std::size_t) const {
            const std::int32_t* curve = sizeof(Sample) == 1 ? curve8 : curve16;
            const float keep = 1.0f - a;
            for (int c = 0; c < 3; ++c) {
                const Sample v = in[c];
                out[c] = brush::clampSample<Sample>(static_cast<int>(static_cast<float>(v) * keep) +
                                                    static_cast<int>(static_cast<float>(curve[v]) * a));
            }
        }
    };
    CurveBlend curveBlend() const { return {curve8_.data(), curve16_.data()}; }
    // The curve for a sample type.
    template <class Sample> const std::int32_t* curveFor() const {
        if constexpr (sizeof(Sample) == 1) return curve8_.data();
        else return curve16_.data();
    }

private:
    float quantity_ = 0;
    std::array<std::int32_t, 256> curve8_{};
    std::vector<std::int32_t> curve16_;
};

// (int) of a single-precision curve value, held inside the int range so that an absurd stored
// quantity cannot make the conversion undefined.
std::int32_t curveInt(float value);

} // namespace tonkara
