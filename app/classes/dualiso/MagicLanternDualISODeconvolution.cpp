// Richardson-Lucy sharpening of the split's full-height luminance.
#include "app/classes/dualiso/MagicLanternDualISO.h"

#include "platform/dispatch/Dispatch.h"

#include <algorithm>
#include <vector>

namespace tonkara {

namespace {

// One output row of the correlation of `in` (height x width, `stride` floats per row) with the
// kernel centred on its middle tap; pixels outside come from the nearest edge pixel. Zero taps are
// skipped, so a cross costs five passes over the row.
void correlateRow(const float* in, std::size_t stride, int height, int width, const float* kernel, int kernelHeight,
                  int kernelWidth, int y, float* out) {
    std::fill(out, out + width, 0.0f);
    const int cy = kernelHeight / 2, cx = kernelWidth / 2;
    for (int i = 0; i < kernelHeight; ++i) {
        const float* src = in + static_cast<std::size_t>(std::clamp(y + i - cy, 0, height - 1)) * stride;
        for (int j = 0; j < kernelWidth; ++j) {
            const float w = kernel[i * kernelWidth + j];
            if (w == 0.0f) continue;
            const int dx = j - cx;
            const int x0 = std::clamp(-dx, 0, width), x1 = std::clamp(width - dx, x0, width);
            for (int x = 0; x < x0; ++x) out[x] += w * src[0];
            for (int x = x0; x < x1; ++x) out[x] += w * src[x + dx];
            for (int x = x1; x < width; ++x) out[x] += w * src[width - 1];
        }
    }
}

// Runs fn(firstRow, endRow) over row bands of floor(rows / bands) rows, the last band taking the
// remainder; in parallel on the default global queue unless `parallel` is false.
template <typename Fn>
void forRowBands(int rows, bool parallel, Fn&& fn) {
    std::size_t bands = parallel ? platform::dispatch::Queue::activeProcessorCount() : 1;
    bands = std::max<std::size_t>(1, std::min<std::size_t>(bands, static_cast<std::size_t>(rows)));
    if (bands == 1) {
        fn(0, rows);
        return;
    }
    const int per = rows / static_cast<int>(bands);
    platform::dispatch::apply(bands, [&](std::size_t b) {
        const int first = static_cast<int>(b) * per;
        const int end = b + 1 == bands ? rows : first + per;
        fn(first, end);
    });
}

} // namespace

DeconvolutionStatus MagicLanternDualISO::deconvolveRichardsonLucy(const float* source, std::size_t sourceRowBytes,
                                                                  float* dest, std::size_t destRowBytes, int height,
                                                                  int width, const float* kernel, int kernelHeight,
                                                                  int kernelWidth, int iterationCount,
                                                                  std::uint32_t flags) {
    if (!source || !dest || !kernel) return DeconvolutionStatus::NullPointer;
    if (height < 1 || width < 1) return DeconvolutionStatus::InvalidSize;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(float);
    if (sourceRowBytes < rowBytes || destRowBytes < rowBytes || sourceRowBytes % sizeof(float) ||
        destRowBytes % sizeof(float))
        return DeconvolutionStatus::InvalidSize;
    if (kernelHeight < 1 || kernelWidth < 1 || kernelHeight % 2 == 0 || kernelWidth % 2 == 0)
        return DeconvolutionStatus::InvalidKernelSize;

    // The second kernel is the transpose of the first (its sides swapped).
    std::vector<float> transposed(static_cast<std::size_t>(kernelHeight) * kernelWidth);
    for (int i = 0; i < kernelHeight; ++i)
        for (int j = 0; j < kernelWidth; ++j) transposed[j * kernelHeight + i] = kernel[i * kernelWidth + j];

    const std::size_t srcStride = sourceRowBytes / sizeof(float), dstStride = destRowBytes / sizeof(float);
    const std::size_t W = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y)
        std::copy(source + y * srcStride, source + y * srcStride + W, dest + y * dstStride);

    const bool parallel = (flags & DeconvolutionDoNotTile) == 0;
    std::vector<float> ratio(static_cast<std::size_t>(height) * W);
    for (int iteration = 0; iteration < iterationCount; ++iteration) {
        // observed / (kernel (x) estimate)
        forRowBands(height, parallel, [&](int first, int end) {
            std::vector<float> blurred(W);
            for (int y = first; y < end; ++y) {
                correlateRow(dest, dstStride, height, width, kernel, kernelHeight, kernelWidth, y, blurred.data());
                const float* observed = source + y * srcStride;
                float* out = ratio.data() + y * W;
                for (std::size_t x = 0; x < W; ++x) out[x] = blurred[x] != 0.0f ? observed[x] / blurred[x] : 0.0f;
            }
        });
        // estimate x (transposed kernel (x) ratio); the estimate is read only at the pixel written.
        forRowBands(height, parallel, [&](int first, int end) {
            std::vector<float> correction(W);
            for (int y = first; y < end; ++y) {
                correlateRow(ratio.data(), W, height, width, transposed.data(), kernelWidth, kernelHeight, y,
                             correction.data());
                float* estimate = dest + y * dstStride;
                for (std::size_t x = 0; x < W; ++x) estimate[x] *= correction[x];
            }
        });
    }
    return DeconvolutionStatus::NoError;
}

void MagicLanternDualISO::highPassRichardsonLucy(std::uint16_t* plane, int height, int width) {
    if (!plane || height < 1 || width < 1) return;
    static constexpr float cross[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    const std::size_t n = static_cast<std::size_t>(height) * width;
    std::vector<float> observed(plane, plane + n), estimate(n);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(float);
    deconvolveRichardsonLucy(observed.data(), rowBytes, estimate.data(), rowBytes, height, width, cross, 3, 3, 5,
                             DeconvolutionEdgeExtend);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = estimate[i];
        plane[i] = !(v > 0.0f) ? 0 : v > 65535.0f ? 65535 : static_cast<std::uint16_t>(v);
    }
}

} // namespace tonkara
