// AMaZE on synthetic Bayer mosaics sampled from known pictures with the fixed RGGB pattern.
#include "app/classes/dualiso/AmazeDemosaic.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Picture = std::function<std::array<float, 3>(int x, int y)>;

int colourAt(int x, int y) { return (y & 1) + (x & 1); } // 0 red, 1 green, 2 blue

// A mosaic buffer of bufferWidth x bufferHeight with its three output planes, all row-addressed.
struct Demosaiced {
    int width, height;
    std::vector<float> raw, red, green, blue;
    std::vector<float*> rawRows, redRows, greenRows, blueRows;

    Demosaiced(int w, int h, const Picture& picture)
        : width(w), height(h), raw(std::size_t(w) * h), red(raw.size(), -1.0f), green(raw.size(), -1.0f),
          blue(raw.size(), -1.0f) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) raw[std::size_t(y) * w + x] = picture(x, y)[colourAt(x, y)];
        for (int y = 0; y < h; ++y) {
            rawRows.push_back(raw.data() + std::size_t(y) * w);
            redRows.push_back(red.data() + std::size_t(y) * w);
            greenRows.push_back(green.data() + std::size_t(y) * w);
            blueRows.push_back(blue.data() + std::size_t(y) * w);
        }
    }
    void run(int x, int y, int w, int h) {
        tonkara::amazeDemosaic(rawRows.data(), redRows.data(), greenRows.data(), blueRows.data(), x, y, w, h);
    }
    void run() { run(0, 0, width, height); }
    std::array<float, 3> at(int x, int y) const {
        const std::size_t i = std::size_t(y) * width + x;
        return {red[i], green[i], blue[i]};
    }
};

// Largest difference from the picture over the window, per pixel and channel.
float worstError(const Demosaiced& d, const Picture& picture, int x0, int y0, int w, int h) {
    float worst = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const auto got = d.at(x, y);
            const auto want = picture(x, y);
            for (int c = 0; c < 3; ++c) {
                const float e = std::fabs(got[c] - want[c]);
                if (!(e <= worst)) worst = std::isnan(e) ? std::numeric_limits<float>::infinity() : e;
            }
        }
    return worst;
}

struct FlatCase {
    int width, height;
};

class AmazeFlatField : public ::testing::TestWithParam<FlatCase> {};

// A flat field stays flat everywhere, borders included, whether the window spans several tiles,
// fits in one, or is smaller than the 16-pixel border.
TEST_P(AmazeFlatField, ColouredFlatFieldIsReproducedEverywhere) {
    const auto [w, h] = GetParam();
    const Picture flat = [](int, int) { return std::array<float, 3>{20000.0f, 31000.0f, 9000.0f}; };
    Demosaiced d(w, h, flat);
    d.run();
    EXPECT_LT(worstError(d, flat, 0, 0, w, h), 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Windows, AmazeFlatField,
                         ::testing::Values(FlatCase{1000, 530}, FlatCase{200, 120}, FlatCase{480, 480},
                                           FlatCase{24, 18}, FlatCase{6, 4}, FlatCase{2, 2}));

// A smooth colour gradient across tile seams is reproduced: within 0.5% of full scale inside, and
// within the step of two pixels at the mirrored borders (the mirror flattens the slope there).
TEST(AmazeDemosaic, ColourGradientIsReproducedAcrossTiles) {
    const int w = 1100, h = 540;
    const Picture gradient = [](int x, int y) {
        return std::array<float, 3>{8000.0f + 40.0f * x, 12000.0f + 60.0f * y, 30000.0f - 10.0f * x + 20.0f * y};
    };
    Demosaiced d(w, h, gradient);
    d.run();
    EXPECT_LT(worstError(d, gradient, 4, 4, w - 8, h - 8), 0.005f * 65535.0f);
    EXPECT_LT(worstError(d, gradient, 0, 0, w, h), 2 * 60.0f + 0.005f * 65535.0f);
    // No seam at the tile boundaries (480 pixels apart): neighbours across differ by the slope.
    for (int y : {200, 300})
        for (int x : {463, 464, 943, 944}) {
            const auto a = d.at(x, y), b = d.at(x + 1, y);
            EXPECT_NEAR(b[0] - a[0], 40.0f, 8.0f) << x << "," << y;
        }
}

// Sampling follows the fixed pattern: a red-only picture comes out red, with green and blue at 0.
TEST(AmazeDemosaic, RedIsAtTheTopLeftPixel) {
    const Picture red = [](int, int) { return std::array<float, 3>{40000.0f, 0.0f, 0.0f}; };
    Demosaiced d(64, 48, red);
    d.run();
    for (int y : {0, 1, 20, 47})
        for (int x : {0, 1, 31, 63}) {
            const auto p = d.at(x, y);
            EXPECT_NEAR(p[0], 40000.0f, 1.0f) << x << "," << y;
            EXPECT_NEAR(p[1], 0.0f, 1.0f);
            EXPECT_NEAR(p[2], 0.0f, 1.0f);
        }
}

// Only the window is read and written: values outside it (NaN in the input, sentinels in the
// outputs) neither leak in nor get overwritten; the window is mirrored about its own edges.
TEST(AmazeDemosaic, WindowIsTheOnlyPartReadAndWritten) {
    const int W = 120, H = 90;
    const int x0 = 10, y0 = 6, w = 80, h = 70; // even origin keeps red at even image coordinates
    const Picture flat = [](int, int) { return std::array<float, 3>{15000.0f, 25000.0f, 35000.0f}; };
    Demosaiced d(W, H, flat);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x < x0 || x >= x0 + w || y < y0 || y >= y0 + h) d.raw[std::size_t(y) * W + x] = std::nanf("");
    d.run(x0, y0, w, h);
    EXPECT_LT(worstError(d, flat, x0, y0, w, h), 0.05f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x < x0 || x >= x0 + w || y < y0 || y >= y0 + h) {
                ASSERT_EQ(d.at(x, y)[0], -1.0f) << x << "," << y;
                ASSERT_EQ(d.at(x, y)[2], -1.0f) << x << "," << y;
            }
}

// Fine texture near the sampling limit (a one-pixel checker of luminance) must not turn into
// coloured maze patterns: the result stays grey within a few percent.
TEST(AmazeDemosaic, NyquistTextureStaysGrey) {
    const Picture stripes = [](int x, int) {
        const float v = (x / 2) % 2 ? 30000.0f : 20000.0f;
        return std::array<float, 3>{v, v, v};
    };
    Demosaiced d(96, 96, stripes);
    d.run();
    float worstChroma = 0;
    for (int y = 8; y < 88; ++y)
        for (int x = 8; x < 88; ++x) {
            const auto p = d.at(x, y);
            worstChroma = std::max({worstChroma, std::fabs(p[0] - p[1]), std::fabs(p[2] - p[1])});
        }
    EXPECT_LT(worstChroma, 0.1f * 10000.0f);
}

} // namespace
