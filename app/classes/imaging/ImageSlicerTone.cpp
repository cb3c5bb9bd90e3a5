// Tone settings and the curves built from them.
#include "app/classes/imaging/ImageSlicer.h"
#include "app/classes/imaging/SaturatingCast.h"

#include "app/classes/imaging/LightTones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tonkara {

namespace {

// 2 pi / 65535 and -pi, each one unit of the last place short, as single-precision numbers.
const float kPeriod = std::bit_cast<float>(0x38C910A3u);
// Added to the sine's argument, this starts the period at -pi, so the contrast wave falls first
// and rises after the middle level.
const float kMinusPi = std::bit_cast<float>(0xC0490FDAu);

// Adds one period of a sine to the level: 0, the middle and 65535 stay in place, while a positive
// contrast lowers the darker half and raises the lighter one. With contrast 0.5, 16384 becomes
// about 11384 and 49151 about 54151. The result is not clamped.
int contrastCurve(float m, float contrast) {
    return truncToInt(std::sin(m * kPeriod + kMinusPi) * contrast * 10000.0f + m);
}

} // namespace

// The value is stored before the rebuild flag is raised, here and in the other setters.
// buildCurves clears the flag before it reads the settings, so a change made during a rebuild
// leaves the flag up for the next one.
void ImageSlicer::setMin(std::uint16_t level) {
    min_.store(level);
    forceRefresh();
}

void ImageSlicer::setMax(std::uint16_t level) {
    max_.store(level);
    forceRefresh();
}

void ImageSlicer::setSaturation(float saturation) {
    saturation_.store(saturation);
    forceRefresh();
}

void ImageSlicer::setContrast(float contrast) {
    contrast_.store(contrast);
    forceRefresh();
}

void ImageSlicer::setExposure(float exposure) {
    // Setting the same exposure again costs no rebuild; the other setters refresh even when the
    // value is unchanged.
    if (exposure_.exchange(exposure) != exposure) forceRefresh();
}

void ImageSlicer::setDarkLightTone(int tone) {
    darkLightTone_.store(tone);
    forceRefresh();
}

void ImageSlicer::setLowLightTone(int tone) {
    lowLightTone_.store(tone);
    forceRefresh();
}

void ImageSlicer::setMediumLightTone(int tone) {
    mediumLightTone_.store(tone);
    forceRefresh();
}

void ImageSlicer::setHighLightTone(int tone) {
    highLightTone_.store(tone);
    forceRefresh();
}

void ImageSlicer::forceRefresh() {
    setNeedCurveRebuild(true);
    markImageRepAsUpdated();
}

void ImageSlicer::buildCurves() {
    {
        // Curves are only rewritten under the cache lock, so no render reads them half-built.
        std::lock_guard lock(cacheLock_);
        if (!needCurveRebuild_.exchange(false)) return;
        const bool forced = isLumTransformationCurveForced();
        if (forced) {
            std::lock_guard curveLock(forcedCurveMutex_);
            // A forced curve may be shorter than the table: the entries past its end stay 0.
            std::fill(lumTransformationCurveForced_.begin(), lumTransformationCurveForced_.end(), 0);
            std::copy(pendingForcedCurve_.begin(), pendingForcedCurve_.end(), lumTransformationCurveForced_.begin());
        }
        const int lo = min(), hi = max();
        const int high = highLightTone(), medium = mediumLightTone(), low = lowLightTone(), dark = darkLightTone();
        const float exposureGain = exposure(), contrastGain = contrast(), saturationGain = saturation();
        // Equal levels have no range to stretch: they are taken one level apart, a hard threshold.
        const int range = hi - lo == 0 ? 1 : hi - lo;
        // With min 4096 and max 61440 the scale is about 1.143, so level 32768 becomes 32767 at
        // exposure 1. A max below min gives a negative scale, which inverts the curve.
        const float scale = 65535.0f / static_cast<float>(range);
        for (int i = 0; i < curveSize; ++i) {
            const int d = forced ? lumTransformationCurveForced_[i] : i;
            const int h = applyLightTones(d, high, medium, low, dark);
            // The subtraction is 64-bit because h may already be saturated at an end of the int
            // range.
            const float shifted = static_cast<float>(static_cast<long long>(h) - lo);
            const float m = static_cast<float>(truncToInt(shifted * scale * exposureGain));
            lumTransformationCurve_[i] = contrastCurve(m, contrastGain);
        }
        // The colour curves take 8-bit samples to the 16-bit scale and follow only saturation and
        // the forced curve: at saturation 1 without a forced curve, 128 gives 32768.
        for (int v = 0; v < 256; ++v) {
            const float g = static_cast<float>(forced ? lumTransformationCurveForced_[256 * v] : 256 * v);
            const int c = truncToInt(saturationGain * g);
            rTransformationCurve_[v] = gTransformationCurve_[v] = bTransformationCurve_[v] = c;
        }
    }
    // Told after the cache lock is released, so a delegate can read lumTransformationCurve(),
    // which takes that lock, without a deadlock.
    if (auto* delegate = histogramDelegate()) delegate->histogramNeedsRefresh();
}

void ImageSlicer::setForcedLumTransformationCurve(const std::vector<std::int32_t>& curve) {
    {
        std::lock_guard lock(forcedCurveMutex_);
        if (curve.empty()) {
            pendingForcedCurve_.clear();
        } else {
            // Entry 65535 is never written: slicing caps luminance at 65534.
            pendingForcedCurve_.assign(curve.begin(), curve.begin() + std::min<std::size_t>(curve.size(), curveSize - 1));
        }
        isLumTransformationCurveForced_.store(!curve.empty());
    }
    setNeedCurveRebuild(true);
    forceRefresh();
}

// Copies the curve as last built, without its final entry; settings changed since then show only
// after buildCurves has run.
std::vector<std::int32_t> ImageSlicer::lumTransformationCurve() const {
    std::lock_guard lock(cacheLock_);
    return {lumTransformationCurve_.begin(), lumTransformationCurve_.end() - 1};
}

// Moves each bin's count to the level that its tones, exposure and contrast lead to; min, max and
// the forced curve play no part. With exposure 2 and the other settings 0, bin 20000 goes to
// 40000, and bin 40000 is clamped into the last bin.
std::vector<std::uint32_t> ImageSlicer::histogramUpdate(const std::vector<std::uint32_t>& histogram) const {
    const int high = highLightTone(), medium = mediumLightTone(), low = lowLightTone(), dark = darkLightTone();
    const float exposureGain = exposure(), contrastGain = contrast();
    std::vector<std::uint64_t> counters(curveSize, 0);
    const std::size_t n = std::min<std::size_t>(histogram.size(), curveSize);
    for (std::size_t i = 0; i < n; ++i) {
        const float m = static_cast<float>(
            truncToInt(static_cast<float>(applyLightTones(static_cast<int>(i), high, medium, low, dark)) * exposureGain));
        const int t = contrastCurve(m, contrastGain);
        counters[static_cast<std::size_t>(std::clamp(t, 0, curveSize - 1))] += histogram[i];
    }
    return {counters.begin(), counters.end()};
}

} // namespace tonkara
