// The full-resolution region render of a turned, shifted and zoomed picture, from the whole-image buffers and
// from 256-pixel tiles, against the picture resampled here through the inverse of the alignment: no pixel
// inside the mapped picture may be left black (a tile seam that no tile draws), and every pixel must be the
// sample the mapping asks for.
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tonkara {
namespace {

constexpr int kW = 600, kH = 400; // tile corners at (256, 256) and (512, 256)

// Texture: smooth ramps under 8-pixel blocks that step by 60 levels, never black; a white dot in every tile
// keeps each tile's colour planes stored as they are.
std::array<std::uint8_t, 3> texture(int x, int y) {
    if (x % 64 == 5 && y % 32 == 7) return {255, 255, 255};
    const int block = ((x / 8) + (y / 8)) % 2 ? 60 : 0;
    return {static_cast<std::uint8_t>(30 + block + 150 * x / kW), static_cast<std::uint8_t>(30 + block + 150 * y / kH),
            static_cast<std::uint8_t>(90 + block + (x * 5 + y * 3) % 100)};
}

// The stored samples of image pixel (x, y); zero outside the image, as the empty border holds.
std::array<double, 4> stored(int x, int y) {
    if (x < 0 || y < 0 || x >= kW || y >= kH) return {0, 0, 0, 0};
    const auto c = texture(x, y);
    return {static_cast<double>(((c[0] + c[1] + c[2]) * 256) / 3), double(c[0]), double(c[1]), double(c[2])};
}

// 8-bit tone mapping of one sample with the store's curves; black without luminance.
std::array<int, 3> toned8(const ImageSlicer& s, unsigned L, unsigned R, unsigned G, unsigned B) {
    if (L == 0) return {0, 0, 0};
    const float V = static_cast<float>(s.lumTransformationCurveData()[L]);
    const long long cr = s.rTransformationCurveData()[R], cg = s.gTransformationCurveData()[G],
                    cb = s.bTransformationCurveData()[B];
    const long long T = static_cast<long long>(V - static_cast<float>(cr + cg + cb) * (1.0f / 3.0f));
    std::array<int, 3> out{};
    const long long v[3] = {cr + T, cg + T, cb + T};
    for (int k = 0; k < 3; ++k) out[k] = v[k] < 0 ? 0 : v[k] > 65535 ? 255 : static_cast<int>(v[k] >> 8);
    return out;
}

struct Alignment {
    const char* name;
    double rotation, zoom;
    int xOffset, yOffset;
};

struct Case {
    const char* name;
    bool fullBuffer;
    bool nearest;
};

// Image position of the aligned picture's point (j, i): the inverse of zoom x R(-rotation) about the image
// centre, shifted by (xOffset, -yOffset).
void imagePosition(const Alignment& a, int j, int i, double& x, double& y) {
    const double cx = kW / 2.0, cy = kH / 2.0;
    const double u = (j - cx - a.xOffset) / a.zoom, v = (i - cy + a.yOffset) / a.zoom;
    const double t = a.rotation * M_PI / 180.0;
    x = u * std::cos(t) - v * std::sin(t) + cx;
    y = u * std::sin(t) + v * std::cos(t) + cy;
}

// What the render must show at an image position: the nearest pixel, or the bilinear mix of the four pixels
// around it after the half-pixel shift, each plane truncated as stored.
std::array<int, 3> expected(const ImageSlicer& s, bool nearest, double x, double y) {
    std::array<double, 4> v{};
    if (nearest) {
        v = stored(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    } else {
        const double xf = x - 0.5, yf = y - 0.5;
        const int X = static_cast<int>(std::floor(xf)), Y = static_cast<int>(std::floor(yf));
        const double fx = xf - X, fy = yf - Y;
        const auto a = stored(X, Y), b = stored(X + 1, Y), c = stored(X, Y + 1), d = stored(X + 1, Y + 1);
        for (int k = 0; k < 4; ++k)
            v[k] = a[k] * (1 - fx) * (1 - fy) + b[k] * fx * (1 - fy) + c[k] * (1 - fx) * fy + d[k] * fx * fy;
    }
    return toned8(s, static_cast<unsigned>(v[0]), static_cast<unsigned>(v[1]), static_cast<unsigned>(v[2]),
                  static_cast<unsigned>(v[3]));
}

// The identity, the alignment of the rebuilt folder without its corners, and two turns whose tile seams fall
// between the projected tile boxes.
const Alignment kAlignments[] = {{"Identity", 0.0, 1.0, 0, 0},
                                 {"Turned", 1.5, 1.05, 3, -2},
                                 {"TurnedBack", -2.3, 0.97, -7, 5},
                                 {"TurnedFar", 3.1, 1.0, 0, 0}};

// Position slack of the comparison: none for bilinear samples, which change smoothly.
const std::vector<double> kSlack[2] = {{0.0}, {0.0, -0.01, 0.01}};

void align(ImageSlicerProjection& store, const Alignment& a) {
    store.clearAlignment();
    store.setRotation(static_cast<float>(a.rotation));
    store.setZoom(static_cast<float>(a.zoom));
    store.setXOffset(a.xOffset);
    store.setYOffset(a.yOffset);
}

class AlignedRegionRenderTest : public ::testing::TestWithParam<Case> {};

TEST_P(AlignedRegionRenderTest, EveryPixelInsideThePictureIsItsMappedSample) {
    const Case& c = GetParam();
    test::TempFolder tmp;
    const std::string folder = tmp.sub("01");
    test::writeImageFolder(*test::makePicture(kW, kH, texture), folder, 256, 10);
    auto store = ImageSlicerProjection::imageSlicerAtPath(folder);
    ASSERT_TRUE(store);
    store->setFullBufferCache(c.fullBuffer);
    store->setFastDisplayMode(c.nearest);

    for (const Alignment& a : kAlignments) {
        SCOPED_TRACE(a.name);
        align(*store, a);
        // The whole picture, and a region whose top-left corner lies on a tile corner.
        for (const auto& [gx, gy, rw, rh] :
             {std::array<int, 4>{0, 0, kW, kH}, std::array<int, 4>{256, 256, 300, 140}}) {
            SCOPED_TRACE(gx);
            auto rep = store->imageRepForRect(platform::makeRect(gx, gy, rw, rh), 8);
            ASSERT_TRUE(rep);
            ASSERT_EQ(rep->pixelsWide(), rw);
            ASSERT_EQ(rep->pixelsHigh(), rh);

            int black = 0, firstBlackX = -1, firstBlackY = -1, largest = 0, compared = 0;
            double sum = 0;
            for (int i = 0; i < rh; ++i)
                for (int j = 0; j < rw; ++j) {
                    double x, y;
                    imagePosition(a, gx + j, gy + i, x, y);
                    // Inside: every pixel the sample reads lies in the picture.
                    const double lo = c.nearest ? 0.0 : 0.5, hiX = c.nearest ? kW : kW - 0.5,
                                 hiY = c.nearest ? kH : kH - 0.5;
                    if (!(x >= lo + 1e-3 && x <= hiX - 1e-3 && y >= lo + 1e-3 && y <= hiY - 1e-3)) continue;
                    const std::uint8_t* px = rep->row(rh - 1 - i) + 3 * j; // bottom row first
                    if (px[0] + px[1] + px[2] == 0 && black++ == 0) firstBlackX = j, firstBlackY = i;
                    // The render maps in single precision: a nearest sample within a hundredth of a pixel of
                    // a step may come from either side of it.
                    int delta = 1 << 20;
                    for (double dx : kSlack[c.nearest])
                        for (double dy : kSlack[c.nearest]) {
                            const auto want = expected(*store, c.nearest, x + dx, y + dy);
                            int d = 0;
                            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(px[k] - want[k]));
                            delta = std::min(delta, d);
                        }
                    sum += delta;
                    largest = std::max(largest, delta);
                    ++compared;
                }
            ASSERT_GT(compared, rw * rh / 2);
            EXPECT_EQ(black, 0) << "first at x " << firstBlackX << ", row " << firstBlackY;
            // Largest channel difference per pixel: the render's single-precision mapping moves a sample a
            // hair, which turns a truncation by one level on at most a quarter of the pixels (mostly where
            // a bilinear weight is exactly one half), never by more.
            EXPECT_LT(sum / compared, 0.25);
            EXPECT_LE(largest, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, AlignedRegionRenderTest,
                         ::testing::Values(Case{"BuffersBilinear", true, false}, Case{"TilesBilinear", false, false},
                                           Case{"BuffersNearest", true, true}, Case{"TilesNearest", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A region drawn band by band is the region drawn whole, sample for sample, however it is turned
// and wherever the bands start: each band uses the whole region's mapping, not one of its own
// origin. Bands exist only in full-buffer mode, and only inside the region.
TEST(RegionRows, BandsPutTogetherAreTheRegionSampleForSample) {
    test::TempFolder tmp;
    const std::string folder = tmp.sub("01");
    test::writeImageFolder(*test::makePicture(kW, kH, texture), folder, 256, 10);
    auto store = ImageSlicerProjection::imageSlicerAtPath(folder);
    ASSERT_TRUE(store);
    store->setFullBufferCache(true);
    const platform::Rect region = platform::makeRect(13, 9, 571, 377);
    for (const Alignment& a : kAlignments) {
        SCOPED_TRACE(a.name);
        align(*store, a);
        for (int bits : {8, 16}) {
            SCOPED_TRACE(bits);
            auto whole = store->imageRepForRect(region, bits)->copy();
            test::expectBandsMakeRegion(*whole, {1, 64, 100, 212}, [&](int first, int count) {
                return store->imageRepForRectRows(region, first, count, bits);
            });
        }
    }
    EXPECT_FALSE(store->imageRepForRectRows(region, 300, 78, 8)) << "past the region's last row";
    EXPECT_FALSE(store->imageRepForRectRows(region, 0, 10, 12)) << "another depth";
    store->setFullBufferCache(false);
    EXPECT_FALSE(store->rendersRegionRows());
    EXPECT_FALSE(store->imageRepForRectRows(region, 0, 10, 8)) << "tile mode draws no bands";
}

} // namespace
} // namespace tonkara
