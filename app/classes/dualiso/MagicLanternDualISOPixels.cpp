// The pixel steps of the dual-ISO split, from the decoded mosaic to the two 8-bit exposures.
#include "app/classes/dualiso/MagicLanternDualISO.h"

#include "app/classes/dualiso/AmazeDemosaic.h"
#include "platform/dispatch/Dispatch.h"

#include <exception>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <stdexcept>

namespace tonkara {

namespace {

using Plane = std::vector<std::uint16_t>;
using Planes3 = std::array<Plane, 3>;

// Runs the steps as blocks of one group on the default-priority global queue and waits for them;
// an exception of a step (memory running out) is handed to the caller, not lost in the queue.
void runInGroup(std::initializer_list<std::function<void()>> steps) {
    auto& queue = platform::dispatch::Queue::global(platform::dispatch::Priority::Default);
    std::mutex lock;
    std::exception_ptr failure;
    platform::dispatch::Group group;
    // Each block holds its own copy of `step` but shares `lock` and `failure` by reference, which
    // works because wait() below keeps this frame alive until the last block has ended.
    for (const auto& step : steps)
        group.async(queue, [&, step] {
            try {
                step();
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock);
                // Only the first exception is kept. The other steps still run to their end.
                if (!failure) failure = std::current_exception();
            }
        });
    group.wait();
    // Read without the lock, since no block is running after wait(). splitMosaic lets the
    // exception through, and splitDualIsoWithContentsOfFile turns it into a logged failure.
    if (failure) std::rethrow_exception(failure);
}

std::uint16_t toSample(float v) {
    // Truncation then clamping; a NaN (never expected) gives 0 rather than undefined behaviour.
    if (!(v > 0.0f)) return 0;
    // Tested before the cast because converting a float beyond the range of uint16_t is undefined:
    // 70000.0 gives 65535, while 1234.9 reaches the cast and gives 1234.
    if (v >= 65535.0f) return 65535;
    return static_cast<std::uint16_t>(v);
}

// Brings a 16-bit level down to 8 bits by keeping its high byte: 32000 gives 125, and 255 gives 0.
// The range tests come first because the cast would wrap: 65536 >> 8 is 256, which would become 0.
std::uint8_t clamp8(int v) {
    if (v < 0) return 0;
    if (v > 65535) return 255;
    return static_cast<std::uint8_t>(v >> 8);
}

// The zero fill matters for the full-height planes: fullHeightColour leaves the bottom rows
// unwritten, and recombine reads them all the same.
Planes3 makePlanes(std::size_t n) { return {Plane(n, 0), Plane(n, 0), Plane(n, 0)}; }

// The pointers lead into the vectors' own storage, so they hold only until a plane is resized or
// released.
std::array<std::uint16_t*, 3> pointers(Planes3& p) { return {p[0].data(), p[1].data(), p[2].data()}; }
std::array<const std::uint16_t*, 3> constPointers(const Planes3& p) { return {p[0].data(), p[1].data(), p[2].data()}; }

// Swapping with an empty temporary gives the memory back at once, where clear() would keep the
// capacity.
void release(Plane& p) { Plane().swap(p); }
void release(Planes3& p) {
    for (auto& plane : p) release(plane);
}

} // namespace

void MagicLanternDualISO::separateLinePairs(const std::uint16_t* mosaic, std::size_t rowStride, std::size_t pixelStride,
                                            int width, int height, std::uint16_t* mosaicA, std::uint16_t* mosaicB) {
    const std::size_t W = static_cast<std::size_t>(width);
    auto copyRow = [&](int sourceRow, std::uint16_t* target) {
        const std::uint16_t* src = mosaic + static_cast<std::size_t>(sourceRow) * rowStride;
        // Both strides count samples, not bytes. With a pixelStride of 3 this reads samples 0, 3,
        // 6 and so on, and packs them in the target row.
        for (std::size_t x = 0; x < W; ++x) target[x] = src[x * pixelStride];
    };
    // For height 12 the loop takes rows 0 and 4, filling rows 0 to 3 of A and of B; their rows 4
    // and 5 keep the caller's zeros. The bound also keeps row + 3 inside the mosaic when the
    // height is no multiple of four.
    for (int row = 0; row < height - 4; row += 4) {
        const std::size_t k = static_cast<std::size_t>(row / 4);
        copyRow(row, mosaicA + (2 * k) * W);
        // B starts each pair with a green-blue row and has the red-green row second; demosaicHalf
        // turns them round with `swapPairs`.
        copyRow(row + 1, mosaicB + (2 * k) * W);
        copyRow(row + 2, mosaicB + (2 * k + 1) * W);
        copyRow(row + 3, mosaicA + (2 * k + 1) * W);
    }
}

void MagicLanternDualISO::halfLuminance(const std::uint16_t* plane, int rows, int width, std::uint16_t* luminance) {
    const std::size_t W = static_cast<std::size_t>(width);
    for (int y = 0; y + 1 < rows; ++y) {
        const std::uint16_t* a = plane + static_cast<std::size_t>(y) * W;
        const std::uint16_t* b = a + W;
        std::uint16_t* out = luminance + static_cast<std::size_t>(y) * W;
        // A 2 x 2 window of the Bayer mosaic holds one red, two green and one blue sample wherever
        // it starts, so the mean is a luminance without demosaicing. The sum needs 32 bits: four
        // samples of 65535 make 262140.
        for (std::size_t x = 0; x + 1 < W; ++x)
            out[x] = static_cast<std::uint16_t>((std::uint32_t(a[x]) + a[x + 1] + b[x] + b[x + 1]) >> 2);
    }
}

void MagicLanternDualISO::demosaicHalf(const std::uint16_t* mosaic, int rows, int width, bool swapPairs,
                                       const std::array<std::uint16_t*, 3>& rgb) {
    const std::size_t W = static_cast<std::size_t>(width);
    const std::size_t n = static_cast<std::size_t>(rows) * W;
    // Rows the split does not feed (the last two, and the last two columns of the swapped family)
    // are zero.
    std::vector<float> raw(n, 0.0f), red(n), green(n), blue(n);
    const std::size_t fed = swapPairs ? (W >= 2 ? W - 2 : 0) : W;
    // With 6 rows, r takes 0 and 2, so rows 0 to 3 are fed; with 2 rows nothing is.
    for (int r = 0; r < rows - 2; r += 2) {
        const std::uint16_t* first = mosaic + static_cast<std::size_t>(r) * W;
        const std::uint16_t* second = first + W;
        float* top = raw.data() + static_cast<std::size_t>(r) * W;
        float* below = top + W;
        // Only the pointers change places; the mosaic stays as it was.
        if (swapPairs) std::swap(first, second);
        for (std::size_t x = 0; x < fed; ++x) {
            top[x] = first[x];
            below[x] = second[x];
        }
    }
    std::vector<const float*> rawRows(rows);
    std::vector<float*> redRows(rows), greenRows(rows), blueRows(rows);
    for (int r = 0; r < rows; ++r) {
        const std::size_t at = static_cast<std::size_t>(r) * W;
        rawRows[r] = raw.data() + at;
        redRows[r] = red.data() + at;
        greenRows[r] = green.data() + at;
        blueRows[r] = blue.data() + at;
    }
    amazeDemosaic(rawRows.data(), redRows.data(), greenRows.data(), blueRows.data(), 0, 0, width, rows);
    for (std::size_t i = 0; i < n; ++i) {
        rgb[0][i] = toSample(red[i]);
        rgb[1][i] = toSample(green[i]);
        rgb[2][i] = toSample(blue[i]);
    }
}

void MagicLanternDualISO::fullHeightLuminance(const std::uint16_t* half, int fullHeight, int width, std::uint16_t* full) {
    if (fullHeight < 5) return;
    const std::size_t W = static_cast<std::size_t>(width);
    // For fullHeight 12 there are 4 pairs: half rows 0 to 4 are read and full rows 0 to 8 written,
    // while rows 9 to 11 stay as the caller left them.
    const int pairs = (fullHeight - 3) / 2;
    for (int i = 0; i < pairs; ++i) {
        const std::uint16_t* h0 = half + static_cast<std::size_t>(i) * W;
        const std::uint16_t* h1 = h0 + W;
        std::uint16_t* f0 = full + static_cast<std::size_t>(2 * i) * W;
        std::uint16_t* f1 = f0 + W;
        std::uint16_t* f2 = f1 + W; // overwritten by the next pair except after the last
        for (std::size_t x = 0; x + 1 < W; ++x) {
            f0[x] = h0[x];
            // The row between two half rows is their mean: 1000 and 1400 give 1200.
            f1[x] = static_cast<std::uint16_t>((std::uint32_t(h0[x]) + h1[x]) >> 1);
            f2[x] = h0[x];
        }
    }
}

void MagicLanternDualISO::fullHeightColour(const std::uint16_t* half, int halfRows, int width, std::uint16_t* full) {
    const std::size_t W = static_cast<std::size_t>(width);
    // With 6 half rows, rows 0 to 3 fill full rows 0 to 7. Colour is doubled without
    // interpolation.
    for (int i = 0; i + 2 < halfRows; ++i) {
        const std::uint16_t* src = half + static_cast<std::size_t>(i) * W;
        std::copy(src, src + W, full + static_cast<std::size_t>(2 * i) * W);
        std::copy(src, src + W, full + static_cast<std::size_t>(2 * i + 1) * W);
    }
}

std::uint64_t MagicLanternDualISO::recombine(const std::uint16_t* luminance, const std::array<const std::uint16_t*, 3>& rgb,
                                             int height, int width, platform::BitmapImageRep& bitmap) {
    const std::size_t W = static_cast<std::size_t>(width);
    std::uint64_t sum = 0;
    for (int y = 0; y < height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * W;
        std::uint8_t* out = bitmap.row(y);
        for (std::size_t x = 0; x + 1 < W; ++x) {
            const int l = luminance[at + x];
            const int r = rgb[0][at + x], g = rgb[1][at + x], b = rgb[2][at + x];
            // Y shifts the mean of the three channels to l and keeps their differences. With l =
            // 30000 and colour (24000, 30000, 12000) the mean is 22000 and Y is 8000, so the
            // channels become 32000, 38000 and 20000, written as 125, 148 and 78.
            const int Y = l - (r + g + b) / 3;
            out[3 * x] = clamp8(r + Y);
            out[3 * x + 1] = clamp8(g + Y);
            out[3 * x + 2] = clamp8(b + Y);
            sum += static_cast<std::uint64_t>(l);
        }
    }
    return sum;
}

DualIsoExposures MagicLanternDualISO::splitMosaic(const std::uint16_t* mosaic, std::size_t rowStride,
                                                  std::size_t pixelStride, int width, int height) {
    if (width < 2 || width % 2 != 0 || height < 4)
        throw std::invalid_argument("a dual-ISO mosaic needs an even width and at least 4 rows, not " +
                                    std::to_string(width) + " x " + std::to_string(height));
    const int W = width, H = height, h = height / 2;
    const std::size_t halfN = static_cast<std::size_t>(h) * W;
    const std::size_t fullN = static_cast<std::size_t>(H) * W;

    Plane A(halfN, 0), B(halfN, 0);
    // The wait matters even for one step: the luminance below reads A and B.
    runInGroup({[&] { separateLinePairs(mosaic, rowStride, pixelStride, W, H, A.data(), B.data()); }});

    Plane halfLumA(halfN, 0), halfLumB(halfN, 0);
    // Taken from the mosaics themselves, so it has to come before A and B are released.
    halfLuminance(A.data(), h, W, halfLumA.data());
    halfLuminance(B.data(), h, W, halfLumB.data());

    Planes3 halfA = makePlanes(halfN), halfB = makePlanes(halfN);
    runInGroup({[&] { demosaicHalf(A.data(), h, W, false, pointers(halfA)); },
                [&] { demosaicHalf(B.data(), h, W, true, pointers(halfB)); }});
    release(A);
    release(B);

    Plane fullLumA(fullN, 0), fullLumB(fullN, 0);
    Planes3 fullA = makePlanes(fullN), fullB = makePlanes(fullN);
    // The steps share no output plane, so they need no lock.
    runInGroup({[&] {
                    fullHeightLuminance(halfLumA.data(), H, W, fullLumA.data());
                    fullHeightLuminance(halfLumB.data(), H, W, fullLumB.data());
                },
                [&] {
                    for (int c = 0; c < 3; ++c) fullHeightColour(halfA[c].data(), h, W, fullA[c].data());
                },
                [&] {
                    for (int c = 0; c < 3; ++c) fullHeightColour(halfB[c].data(), h, W, fullB[c].data());
                }});
    release(halfLumA);
    release(halfLumB);
    release(halfA);
    release(halfB);

    // Runs before recombine, so the sums compared below are of sharpened luminance. The two calls
    // follow each other because each already spreads its row bands over the processors. Unwritten
    // rows stay 0, as the deconvolution only multiplies its estimate.
    highPassRichardsonLucy(fullLumA.data(), H, W);
    highPassRichardsonLucy(fullLumB.data(), H, W);

    DualIsoExposure exposureA{platform::BitmapImageRep::make(W, H, 3, 8), 0};
    DualIsoExposure exposureB{platform::BitmapImageRep::make(W, H, 3, 8), 0};
    runInGroup({[&] { exposureA.luminanceSum = recombine(fullLumA.data(), constPointers(fullA), H, W, *exposureA.bitmap); },
                [&] { exposureB.luminanceSum = recombine(fullLumB.data(), constPointers(fullB), H, W, *exposureB.bitmap); }});

    DualIsoExposures result;
    // The smaller sum marks the darker exposure. At height 4 no line is copied, both sums are 0
    // and the tie puts B first.
    if (exposureA.luminanceSum < exposureB.luminanceSum) {
        result.first = std::move(exposureA);
        result.second = std::move(exposureB);
    } else { // ties too: the second line family goes first
        result.first = std::move(exposureB);
        result.second = std::move(exposureA);
        result.secondFamilyFirst = true;
    }
    return result;
}

} // namespace tonkara
