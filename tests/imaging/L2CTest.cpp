// Rebuilding a dropped colour plane or the luminance plane of a tile.
#include "app/classes/imaging/L2C.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tonkara {
namespace {

// Packs 16-bit samples as two bytes each in the machine's own byte order, the form in which
// luminance planes are held.
SharedBytes lumPlane(std::vector<std::uint16_t> samples) {
    platform::Bytes b(samples.size() * 2);
    std::memcpy(b.data(), samples.data(), b.size());
    return makeSharedBytes(std::move(b));
}
SharedBytes plane(std::vector<std::uint8_t> samples) { return makeSharedBytes(std::move(samples)); }

// Selects the plain mean L = 256 (R + G + B) / 3; a default TileEntry selects the weighted
// formula. No stored mean is set, so the rebuilt values are not shifted.
TileEntry plainMean() {
    TileEntry t;
    t.noLumYCC = true;
    return t;
}

TEST(L2C, PlainMeanRebuildClampsAtBothEnds) {
    auto l = lumPlane({0, 65534, 30000});
    auto zeros = plane({0, 0, 0});
    auto red = L2C::redDataWithLum(l, zeros, zeros, plainMean());
    ASSERT_TRUE(red);
    EXPECT_EQ((*red)[0], 0);
    EXPECT_EQ((*red)[1], 255);
    EXPECT_EQ((*red)[2], 255) << "3 x 30000 / 256 = 351, clamped";
    // R = 90, G = 30, B = 60: L = (180 x 256) / 3 = 15360 gives back exactly 90.
    auto r2 = L2C::redDataWithLum(lumPlane({15360}), plane({30}), plane({60}), plainMean());
    EXPECT_EQ((*r2)[0], 90);
    auto g2 = L2C::greenDataWithLum(lumPlane({15360}), plane({90}), plane({60}), plainMean());
    EXPECT_EQ((*g2)[0], 30);
    auto b2 = L2C::blueDataWithLum(lumPlane({15360}), plane({90}), plane({30}), plainMean());
    EXPECT_EQ((*b2)[0], 60);
}

TEST(L2C, WeightedRebuildOfOlderFolders) {
    // L = 256 x (0.299 R + 0.587 G + 0.114 B) for R = 100, G = 50, B = 200.
    const auto l = static_cast<std::uint16_t>(256 * (0.299 * 100 + 0.587 * 50 + 0.114 * 200));
    TileEntry weighted; // "L2CNoLumYCC" absent
    // L is 256 x 82.05 cut to 21004, and solving for red gives 99.99, hence the tolerance of one
    // level. The second pixel has L = 0 with green and blue at 255, which makes red negative.
    auto red = L2C::redDataWithLum(lumPlane({l, 0}), plane({50, 255}), plane({200, 255}), weighted);
    ASSERT_TRUE(red);
    EXPECT_NEAR((*red)[0], 100, 1);
    EXPECT_EQ((*red)[1], 0) << "negative gives 0";
    auto blue = L2C::blueDataWithLum(lumPlane({65535}), plane({0}), plane({0}), weighted);
    EXPECT_EQ((*blue)[0], 255) << "beyond 65535 gives 255";
}

TEST(L2C, StoredMeanCorrectsTheRebuiltPlane) {
    // Raw rebuild 10, 10, 0, 255 (mean 68.75); stored mean 66.25: shifted by round(2.5) = 3.
    TileEntry t = plainMean();
    auto zeros = plane({0, 0, 0, 0});
    // With both other planes zero the result is 3L / 256: 854 gives 10.008, cut to 10, and 65534
    // gives 767, clamped to 255.
    auto raw = L2C::greenDataWithLum(lumPlane({854, 854, 0, 65534}), zeros, zeros, t);
    ASSERT_EQ((*raw)[0], 10);
    ASSERT_EQ((*raw)[3], 255);
    t.averageG = (10 + 10 + 0 + 255) / 4.0 - 2.5;
    auto corrected = L2C::greenDataWithLum(lumPlane({854, 854, 0, 65534}), zeros, zeros, t);
    EXPECT_EQ((*corrected)[0], 7);
    EXPECT_EQ((*corrected)[2], 0) << "clamped at 0";
    EXPECT_EQ((*corrected)[3], 252);
    // The shift would be 355 - 68.75, about 286, so even the smallest raw value is pushed past
    // 255.
    t.averageG = 255 + 100.0; // would shift up beyond 255
    auto up = L2C::greenDataWithLum(lumPlane({854, 854, 0, 65534}), zeros, zeros, t);
    EXPECT_EQ((*up)[3], 255) << "clamped at 255";
}

TEST(L2C, MissingOrMismatchedInputsGiveNothing) {
    auto l = lumPlane({1, 2, 3});
    auto p3 = plane({1, 2, 3});
    EXPECT_FALSE(L2C::redDataWithLum(nullptr, p3, p3, plainMean()));
    EXPECT_FALSE(L2C::redDataWithLum(l, nullptr, p3, plainMean()));
    EXPECT_FALSE(L2C::greenDataWithLum(l, p3, plane({1, 2}), plainMean()));
    // Sizes are compared in samples: two luminance samples take 4 bytes and still do not match
    // planes of 3.
    EXPECT_FALSE(L2C::blueDataWithLum(lumPlane({1, 2}), p3, p3, plainMean()));
    EXPECT_FALSE(L2C::lumDataWithRed(p3, p3, nullptr, plainMean()));
}

TEST(L2C, LuminanceRebuildIsThePlainMean) {
    // The default entry would mean weighted in the colour rebuilds, yet luminance uses the plain
    // mean: (1 + 1 + 0) x 256 / 3 = 170, where the weights would give 226.
    auto lum = L2C::lumDataWithRed(plane({255, 0, 1}), plane({255, 0, 1}), plane({255, 0, 0}), TileEntry{});
    ASSERT_TRUE(lum);
    ASSERT_EQ(lum->size(), 6u);
    std::uint16_t v[3];
    std::memcpy(v, lum->data(), 6);
    EXPECT_EQ(v[0], 65280);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 170);
}

} // namespace
} // namespace tonkara
