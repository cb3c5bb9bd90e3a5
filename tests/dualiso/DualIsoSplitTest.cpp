// The split's pixel steps on small planes whose values say where they came from, and the whole
// split on a synthetic dual-ISO mosaic built in memory.
#include "app/classes/dualiso/MagicLanternDualISO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

using tonkara::MagicLanternDualISO;
using Plane = std::vector<std::uint16_t>;

constexpr std::uint16_t kUntouched = 0xBEEF;

// Source value of (row, column): the row in the high byte, the column in the low one.
std::uint16_t tag(int row, int col) { return static_cast<std::uint16_t>(row * 256 + col); }

TEST(DualIsoLineSplit, FamiliesGoToTheirMosaicsAndTheLastGroupIsLeftOut) {
    struct Case {
        int height;
        int copiedGroups; // groups of four source rows copied
    };
    for (const Case c : {Case{16, 3}, Case{18, 4}, Case{20, 4}, Case{4, 0}, Case{5, 1}}) {
        const int W = 6, h = c.height / 2;
        Plane source(std::size_t(c.height) * W);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < W; ++x) source[std::size_t(y) * W + x] = tag(y, x);
        Plane A(std::size_t(h) * W, kUntouched), B(A);
        MagicLanternDualISO::separateLinePairs(source.data(), W, 1, W, c.height, A.data(), B.data());
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < W; ++x) {
                const int k = row / 2;
                const bool copied = k < c.copiedGroups;
                const std::uint16_t a = A[std::size_t(row) * W + x], b = B[std::size_t(row) * W + x];
                if (!copied) {
                    EXPECT_EQ(a, kUntouched) << "H " << c.height << " row " << row;
                    EXPECT_EQ(b, kUntouched) << "H " << c.height << " row " << row;
                } else if (row % 2 == 0) {
                    EXPECT_EQ(a, tag(4 * k, x));
                    EXPECT_EQ(b, tag(4 * k + 1, x));
                } else {
                    EXPECT_EQ(a, tag(4 * k + 3, x));
                    EXPECT_EQ(b, tag(4 * k + 2, x));
                }
            }
    }
}

TEST(DualIsoLineSplit, ReadsOneSampleOfInterleavedPixels) {
    // Three samples per pixel (the decoder's grey spread over RGB) and rows with padding.
    const int W = 4, H = 8, stride = 3 * W + 5;
    Plane source(std::size_t(H) * stride, 7);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) source[std::size_t(y) * stride + 3 * x] = tag(y, x);
    Plane A(std::size_t(H / 2) * W, kUntouched), B(A);
    MagicLanternDualISO::separateLinePairs(source.data(), stride, 3, W, H, A.data(), B.data());
    EXPECT_EQ(A[0 * W + 3], tag(0, 3));
    EXPECT_EQ(A[1 * W + 2], tag(3, 2));
    EXPECT_EQ(B[0 * W + 1], tag(1, 1));
    EXPECT_EQ(B[1 * W + 0], tag(2, 0));
}

TEST(DualIsoHalfLuminance, TwoByTwoMeansWithTheLastRowAndColumnLeft) {
    const int rows = 3, W = 4;
    const Plane m = {0, 4, 8, 100,  //
                     4, 9, 3, 100,  //
                     65535, 65535, 65535, 65535};
    Plane L(m.size(), kUntouched);
    MagicLanternDualISO::halfLuminance(m.data(), rows, W, L.data());
    EXPECT_EQ(L[0], (0 + 4 + 4 + 9) >> 2);
    EXPECT_EQ(L[1], (4 + 8 + 9 + 3) >> 2);
    EXPECT_EQ(L[2], (8 + 100 + 3 + 100) >> 2);
    EXPECT_EQ(L[4], (4 + 9 + 65535 + 65535) >> 2); // summed in 32 bits, no overflow
    EXPECT_EQ(L[3], kUntouched);
    EXPECT_EQ(L[7], kUntouched);
    for (int x = 0; x < W; ++x) EXPECT_EQ(L[8 + x], kUntouched);
}

TEST(DualIsoFullHeight, LuminanceDoublesAndInterpolatesAndLeavesTheBottomRows) {
    const int H = 10, h = 5, W = 3;
    Plane half(std::size_t(h) * W);
    for (int i = 0; i < h; ++i)
        for (int x = 0; x < W; ++x) half[std::size_t(i) * W + x] = static_cast<std::uint16_t>(1000 * (i + 1) + x);
    Plane full(std::size_t(H) * W, 0);
    MagicLanternDualISO::fullHeightLuminance(half.data(), H, W, full.data());
    auto at = [&](int y, int x) { return full[std::size_t(y) * W + x]; };
    auto halfAt = [&](int i, int x) { return half[std::size_t(i) * W + x]; };
    // (H - 3) / 2 = 3 pairs: rows 0..6 written.
    for (int i = 0; i < 3; ++i)
        for (int x = 0; x < W - 1; ++x) {
            EXPECT_EQ(at(2 * i, x), halfAt(i, x));
            EXPECT_EQ(at(2 * i + 1, x), (halfAt(i, x) + halfAt(i + 1, x)) >> 1);
        }
    EXPECT_EQ(at(6, 0), halfAt(2, 0)); // the last pair's third row stays
    for (int y = H - 3; y < H; ++y)
        for (int x = 0; x < W; ++x) EXPECT_EQ(at(y, x), 0) << y;
    for (int y = 0; y < H; ++y) EXPECT_EQ(at(y, W - 1), 0); // last column not written

    Plane small(4 * W, 0);
    MagicLanternDualISO::fullHeightLuminance(half.data(), 4, W, small.data());
    EXPECT_EQ(std::accumulate(small.begin(), small.end(), 0), 0); // skipped below 5 rows
}

TEST(DualIsoFullHeight, ColourDoublesLinesAndLeavesTheLastFourRows) {
    const int h = 5, H = 10, W = 3;
    Plane half(std::size_t(h) * W);
    for (std::size_t i = 0; i < half.size(); ++i) half[i] = static_cast<std::uint16_t>(i + 1);
    Plane full(std::size_t(H) * W, 0);
    MagicLanternDualISO::fullHeightColour(half.data(), h, W, full.data());
    for (int i = 0; i < h - 2; ++i)
        for (int x = 0; x < W; ++x) {
            EXPECT_EQ(full[std::size_t(2 * i) * W + x], half[std::size_t(i) * W + x]);
            EXPECT_EQ(full[std::size_t(2 * i + 1) * W + x], half[std::size_t(i) * W + x]);
        }
    for (int y = H - 4; y < H; ++y)
        for (int x = 0; x < W; ++x) EXPECT_EQ(full[std::size_t(y) * W + x], 0);
}

TEST(DualIsoRecombine, LuminanceCorrectionClampsAndTheLastColumnStaysBlack) {
    struct Pixel {
        std::uint16_t l, r, g, b;
        std::uint8_t R, G, B;
    };
    // Y = l - (r + g + b) / 3 in integers; channel = (c + Y) >> 8, 0 below 0, 255 above 65535.
    const std::vector<Pixel> cases = {
        {30000, 30000, 30000, 30000, 117, 117, 117},
        {40000, 10000, 20000, 31000, 115, 154, 197},  // Y = 19667
        {1000, 60000, 100, 100, 159, 0, 0},          // Y = -19066: green and blue go negative
        {65535, 65535, 60000, 10000, 255, 255, 118}, // Y = 20357: red above 65535
        {7, 1, 2, 3, 0, 0, 0},                       // small values
    };
    const int W = int(cases.size()) + 1, H = 2;
    Plane l(std::size_t(W) * H), r(l.size()), g(l.size()), b(l.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Pixel p = cases[std::size_t(x) % cases.size()];
            const std::size_t i = std::size_t(y) * W + x;
            l[i] = p.l;
            r[i] = p.r;
            g[i] = p.g;
            b[i] = p.b;
        }
    platform::BitmapImageRep out(W, H, 3, 8);
    const std::uint64_t sum = MagicLanternDualISO::recombine(l.data(), {r.data(), g.data(), b.data()}, H, W, out);
    std::uint64_t expectedSum = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x + 1 < W; ++x) {
            const Pixel p = cases[std::size_t(x)];
            expectedSum += p.l;
            EXPECT_EQ(out.row(y)[3 * x], p.R) << "pixel " << x;
            EXPECT_EQ(out.row(y)[3 * x + 1], p.G) << "pixel " << x;
            EXPECT_EQ(out.row(y)[3 * x + 2], p.B) << "pixel " << x;
        }
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out.row(y)[3 * (W - 1) + c], 0);
    }
    EXPECT_EQ(sum, expectedSum);
}

// A dual-ISO mosaic: an RGGB picture whose rows 4k, 4k + 3 are exposed `gainA` times and rows
// 4k + 1, 4k + 2 `gainB` times, plus a vertical edge to see that both keep the picture.
Plane dualIsoMosaic(int W, int H, float gainA, float gainB, const std::array<float, 3>& colour) {
    Plane m(std::size_t(W) * H);
    for (int y = 0; y < H; ++y) {
        const int phase = y % 4;
        const float gain = (phase == 0 || phase == 3) ? gainA : gainB;
        for (int x = 0; x < W; ++x) {
            const int c = (y & 1) + (x & 1);
            const float v = colour[c] * gain * (x < W / 2 ? 1.0f : 0.5f);
            m[std::size_t(y) * W + x] = static_cast<std::uint16_t>(std::min(65535.0f, v));
        }
    }
    return m;
}

double meanOfColumns(const platform::BitmapImageRep& image, int x0, int x1, int y0, int y1, int channel) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += image.row(y)[3 * x + channel];
    return sum / double((x1 - x0) * (y1 - y0));
}

TEST(DualIsoSplitMosaic, DarkerFamilyFirstWithThePictureKeptAndTheBordersBlack) {
    const int W = 96, H = 80;
    const std::array<float, 3> colour = {4000.0f, 6000.0f, 3000.0f};
    const Plane m = dualIsoMosaic(W, H, 1.0f, 4.0f, colour);
    const auto result = MagicLanternDualISO::splitMosaic(m.data(), W, 1, W, H);
    ASSERT_TRUE(result.first.bitmap && result.second.bitmap);
    EXPECT_FALSE(result.secondFamilyFirst); // rows 4k, 4k + 3 are the darker
    EXPECT_LT(result.first.luminanceSum, result.second.luminanceSum);
    const auto& dark = *result.first.bitmap;
    const auto& bright = *result.second.bitmap;
    ASSERT_EQ(dark.pixelsWide(), W);
    ASSERT_EQ(dark.pixelsHigh(), H);
    ASSERT_EQ(dark.samplesPerPixel(), 3);
    ASSERT_EQ(dark.bitsPerSample(), 8);

    // Inside the left half the flat field comes out as (c + l - mean(r, g, b)) >> 8 with l the
    // 2 x 2 mean (R + 2G + B) / 4 of the mosaic, deconvolution keeping a flat field flat.
    for (const auto& [image, gain] : {std::pair{&dark, 1.0f}, std::pair{&bright, 4.0f}}) {
        const float l = gain * (colour[0] + 2 * colour[1] + colour[2]) / 4;
        const float mean = gain * (colour[0] + colour[1] + colour[2]) / 3;
        for (int c = 0; c < 3; ++c) {
            const double want = (gain * colour[c] + l - mean) / 256.0;
            EXPECT_NEAR(meanOfColumns(*image, 8, W / 2 - 8, 8, H - 16, c), want, 1.5) << "gain " << gain << " channel " << c;
        }
        // The edge at W / 2: the right half is darker in both exposures.
        EXPECT_LT(meanOfColumns(*image, W / 2 + 8, W - 8, 8, H - 16, 1), meanOfColumns(*image, 8, W / 2 - 8, 8, H - 16, 1));
        // Rightmost column black; bottom three rows black (no luminance, no colour); row H - 4 has
        // luminance but no colour, so it is grey.
        for (int y = 0; y < H; ++y)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(image->row(y)[3 * (W - 1) + c], 0) << y;
        for (int y = H - 3; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(image->row(y)[3 * x + c], 0) << x << "," << y;
        const std::uint8_t* greyRow = image->row(H - 4);
        EXPECT_GT(greyRow[3 * 20], 0);
        EXPECT_EQ(greyRow[3 * 20], greyRow[3 * 20 + 1]);
        EXPECT_EQ(greyRow[3 * 20], greyRow[3 * 20 + 2]);
    }
}

TEST(DualIsoSplitMosaic, OrderFollowsTheLuminanceSumsWithTiesToTheSecondFamily) {
    const int W = 40, H = 32;
    const std::array<float, 3> colour = {5000.0f, 7000.0f, 4000.0f};
    const Plane brighterFirstFamily = dualIsoMosaic(W, H, 4.0f, 1.0f, colour);
    auto r = MagicLanternDualISO::splitMosaic(brighterFirstFamily.data(), W, 1, W, H);
    EXPECT_TRUE(r.secondFamilyFirst);
    EXPECT_LT(r.first.luminanceSum, r.second.luminanceSum);

    // Equal sums need the same luminance in both families, also next to the unfed last rows: a grey
    // field exposed alike.
    const Plane equal = dualIsoMosaic(W, H, 2.0f, 2.0f, {6000.0f, 6000.0f, 6000.0f});
    r = MagicLanternDualISO::splitMosaic(equal.data(), W, 1, W, H);
    EXPECT_EQ(r.first.luminanceSum, r.second.luminanceSum);
    EXPECT_TRUE(r.secondFamilyFirst);
}

TEST(DualIsoSplitMosaic, RefusesMosaicsItCannotSplit) {
    const Plane m(64, 1000);
    EXPECT_THROW(MagicLanternDualISO::splitMosaic(m.data(), 7, 1, 7, 8), std::invalid_argument); // odd width
    EXPECT_THROW(MagicLanternDualISO::splitMosaic(m.data(), 8, 1, 8, 3), std::invalid_argument); // too few rows
    EXPECT_NO_THROW(MagicLanternDualISO::splitMosaic(m.data(), 4, 1, 4, 4));                    // smallest
}

// The second family's pairs are fed swapped so that red comes first: a flat colour field sampled in
// its order (G B / R G) is demosaiced into the right colours.
TEST(DualIsoDemosaicHalf, SwappedFamilyComesOutInTheRightColours) {
    const int W = 40, rows = 30;
    const std::array<float, 3> colour = {12000.0f, 30000.0f, 5000.0f};
    Plane m(std::size_t(W) * rows);
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < W; ++x) {
            // Row 2k holds what belongs in the RGGB row 2k + 1 (G B) and the other way round.
            const int rggbRow = r ^ 1;
            m[std::size_t(r) * W + x] = static_cast<std::uint16_t>(colour[(rggbRow & 1) + (x & 1)]);
        }
    std::array<Plane, 3> out = {Plane(m.size()), Plane(m.size()), Plane(m.size())};
    MagicLanternDualISO::demosaicHalf(m.data(), rows, W, true, {out[0].data(), out[1].data(), out[2].data()});
    // Away from the unfed last two rows and columns.
    for (int y = 0; y < rows - 8; ++y)
        for (int x = 0; x < W - 8; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(out[c][std::size_t(y) * W + x], colour[c], 2.0) << x << "," << y << " channel " << c;
}

TEST(DualIsoDeconvolution, FlatFieldStaysAndBlackStaysBlack) {
    const int W = 50, H = 40;
    Plane plane(std::size_t(W) * H, 20000);
    for (int y = H - 3; y < H; ++y)
        for (int x = 0; x < W; ++x) plane[std::size_t(y) * W + x] = 0;
    MagicLanternDualISO::highPassRichardsonLucy(plane.data(), H, W);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint16_t v = plane[std::size_t(y) * W + x];
            if (y >= H - 3) {
                ASSERT_EQ(v, 0) << x << "," << y;
            } else if (y < H - 3 - 10) { // five iterations of two 3 x 3 passes reach 10 rows
                ASSERT_NEAR(v, 20000, 1) << x << "," << y;
            }
        }
}

TEST(DualIsoDeconvolution, SharpensAnEdgeAndClampsToSixteenBits) {
    const int W = 20, H = 20;
    Plane plane(std::size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) plane[std::size_t(y) * W + x] = x < 10 ? 10000 : 65535;
    // The float result overshoots above 16 bits right of the edge...
    std::vector<float> observed(plane.begin(), plane.end()), estimate(plane.size());
    const float cross[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    ASSERT_EQ(MagicLanternDualISO::deconvolveRichardsonLucy(observed.data(), W * 4, estimate.data(), W * 4, H, W, cross,
                                                            3, 3, 5, tonkara::DeconvolutionEdgeExtend),
              tonkara::DeconvolutionStatus::NoError);
    ASSERT_GT(estimate[10 * W + 10], 65535.0f);
    // ...and the sharpened plane clamps it, while the dark side dips below its level.
    MagicLanternDualISO::highPassRichardsonLucy(plane.data(), H, W);
    EXPECT_EQ(plane[10 * W + 10], 65535);
    EXPECT_LT(plane[10 * W + 9], 5000);
    EXPECT_EQ(plane[10 * W + 8], static_cast<std::uint16_t>(estimate[10 * W + 8])); // truncated
    EXPECT_NEAR(plane[10 * W + 1], 10000, 1);
}

// Reference Richardson-Lucy in double precision, written the plain way, for an asymmetric kernel:
// catches a wrong transpose, a wrong centre or wrong edge handling.
std::vector<double> referenceRichardsonLucy(const std::vector<float>& observed, int H, int W,
                                            const std::vector<float>& k, int kh, int kw, int iterations) {
    auto correlate = [&](const std::vector<double>& in, const std::vector<double>& kernel, int khh, int kww) {
        std::vector<double> out(in.size(), 0.0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double s = 0;
                for (int i = 0; i < khh; ++i)
                    for (int j = 0; j < kww; ++j) {
                        const int sy = std::clamp(y + i - khh / 2, 0, H - 1), sx = std::clamp(x + j - kww / 2, 0, W - 1);
                        s += kernel[std::size_t(i) * kww + j] * in[std::size_t(sy) * W + sx];
                    }
                out[std::size_t(y) * W + x] = s;
            }
        return out;
    };
    std::vector<double> kernel(k.begin(), k.end()), transposed(k.size());
    for (int i = 0; i < kh; ++i)
        for (int j = 0; j < kw; ++j) transposed[std::size_t(j) * kh + i] = k[std::size_t(i) * kw + j];
    std::vector<double> o(observed.begin(), observed.end()), e = o;
    for (int it = 0; it < iterations; ++it) {
        const auto blurred = correlate(e, kernel, kh, kw);
        std::vector<double> ratio(e.size());
        for (std::size_t i = 0; i < e.size(); ++i) ratio[i] = blurred[i] != 0 ? o[i] / blurred[i] : 0;
        const auto correction = correlate(ratio, transposed, kw, kh);
        for (std::size_t i = 0; i < e.size(); ++i) e[i] *= correction[i];
    }
    return e;
}

TEST(DualIsoDeconvolution, MatchesThePlainAlgorithmWithBandsOrWithout) {
    const int W = 37, H = 29, kh = 3, kw = 5;
    const std::vector<float> kernel = {0.0f, 0.1f, 0.3f, 0.05f, 0.0f, //
                                       0.2f, 0.6f, 1.0f, 0.4f, 0.1f, //
                                       0.0f, 0.0f, 0.3f, 0.2f, 0.05f};
    std::vector<float> observed(std::size_t(W) * H);
    std::uint32_t seed = 12345;
    for (auto& v : observed) {
        seed = seed * 1664525u + 1013904223u;
        v = 100.0f + float(seed >> 16) / 10.0f;
    }
    const auto want = referenceRichardsonLucy(observed, H, W, kernel, kh, kw, 4);
    for (std::uint32_t flags : {std::uint32_t(tonkara::DeconvolutionEdgeExtend), std::uint32_t(tonkara::DeconvolutionDoNotTile)}) {
        // The destination has padded rows.
        const int stride = W + 3;
        std::vector<float> dest(std::size_t(stride) * H, -1.0f);
        const auto status = MagicLanternDualISO::deconvolveRichardsonLucy(observed.data(), W * sizeof(float), dest.data(),
                                                                          stride * sizeof(float), H, W, kernel.data(), kh,
                                                                          kw, 4, flags);
        ASSERT_EQ(status, tonkara::DeconvolutionStatus::NoError);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double w = want[std::size_t(y) * W + x];
                ASSERT_NEAR(dest[std::size_t(y) * stride + x], w, 1e-4 * std::fabs(w) + 1e-3) << x << "," << y;
            }
    }
}

TEST(DualIsoDeconvolution, RefusesBadArguments) {
    std::vector<float> a(16, 1.0f), b(16);
    const float k3[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    using S = tonkara::DeconvolutionStatus;
    auto run = [&](const float* src, float* dst, int h, int w, std::size_t rb, const float* k, int kh, int kw) {
        return MagicLanternDualISO::deconvolveRichardsonLucy(src, rb, dst, rb, h, w, k, kh, kw, 1, 0);
    };
    EXPECT_EQ(run(nullptr, b.data(), 4, 4, 16, k3, 3, 3), S::NullPointer);
    EXPECT_EQ(run(a.data(), b.data(), 4, 4, 16, nullptr, 3, 3), S::NullPointer);
    EXPECT_EQ(run(a.data(), b.data(), 0, 4, 16, k3, 3, 3), S::InvalidSize);
    EXPECT_EQ(run(a.data(), b.data(), 4, 4, 8, k3, 3, 3), S::InvalidSize); // rows shorter than the width
    EXPECT_EQ(run(a.data(), b.data(), 4, 4, 16, k3, 2, 3), S::InvalidKernelSize);
    EXPECT_EQ(run(a.data(), b.data(), 4, 4, 16, k3, 3, 0), S::InvalidKernelSize);
    EXPECT_EQ(run(a.data(), b.data(), 4, 4, 16, k3, 3, 3), S::NoError);
}

} // namespace
