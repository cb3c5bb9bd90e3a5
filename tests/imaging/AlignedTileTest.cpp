// Aligned tile extraction: the tile at a grid position resampled through the alignment, with the
// stored tiles' borders, partial last tiles, rebuilt and missing planes, and far shifts.
#include "ImagingTestSupport.h"

#include "app/classes/imaging/ImageSlicerProjection.h"

#include <cstring>
#include <filesystem>
#include <optional>

namespace tonkara {
namespace {

using platform::Value;
using test::TempFolder;

// With these sizes the picture needs a 3 by 3 grid: columns start at 0, 256 and 512, so the last
// column is 88 pixels wide and the last row 8 high.
constexpr int kW = 600, kH = 520, kSlice = 256, kBorder = 10;

// Dark colours, so that no tile drops a colour plane and the stored planes are the picture's.
std::array<std::uint8_t, 3> colourAt(int x, int y) {
    // The remainders keep the three channels below 29, 31 and 23. At (1, 0) they give 7, 1 and 5.
    return {static_cast<std::uint8_t>((x * 7 + y * 3) % 29), static_cast<std::uint8_t>((x ^ y) % 31),
            static_cast<std::uint8_t>((x * y + 5) % 23)};
}
// Luminance is the channel mean scaled by 256 and kept in integers: at (1, 0) the sum 13 gives
// 3328 / 3 = 1109. Multiplying before dividing keeps the fraction that a plain mean would drop.
int lumOf(int x, int y) {
    auto c = colourAt(x, y);
    return ((c[0] + c[1] + c[2]) * 256) / 3;
}

struct Extracted {
    std::optional<Value> entry;
    SharedBytes l, r, g, b;
    // The row stride comes from the returned entry, so partial tiles index correctly: 256 becomes
    // 276 and 88 becomes 108. The entry must be set before this or the pixel readers are called.
    int width() const { return static_cast<int>((*entry)["SliceWidth"].toInt()) + 2 * kBorder; }
    int lum(int k, int row) const { return test::lumAt(l, static_cast<std::size_t>(row) * width() + k); }
    int red(int k, int row) const { return (*r)[static_cast<std::size_t>(row) * width() + k]; }
};

class AlignedTileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temp.sub("photo");
        test::writeImageFolder(*test::makePicture(kW, kH, colourAt), folder, kSlice, kBorder);
        projection = ImageSlicerProjection::imageSlicerAtPath(folder);
        ASSERT_TRUE(projection->hasDescription());
    }
    // The planes start out null on each call, so whatever a test reads from them was put there by
    // this extraction.
    Extracted extract(unsigned column, unsigned row) {
        Extracted e;
        e.entry = projection->sliceAtColumn(column, row, e.l, e.r, e.g, e.b);
        return e;
    }
    // Reads a tile's planes straight from its folder, past the alignment, as the reference for
    // extracted ones. A position that the description does not list yields empty planes.
    TilePlanes stored(int column, int row) {
        const auto& tiles = projection->folderDescription()->tiles;
        for (const TileEntry& t : tiles)
            if (t.sliceX == column && t.sliceY == row) return loadTilePlanes(slicePath(folder, column, row), t, kBorder);
        return {};
    }

    TempFolder temp;
    std::string folder;
    std::shared_ptr<ImageSlicerProjection> projection;
};

TEST_F(AlignedTileTest, IdentityWithNearestSamplingGivesTheStoredPlanesBorderIncluded) {
    projection->setFastDisplayMode(true);
    // One full tile inside the grid, one at the picture's corner and the partial last one, so that
    // borders with and without neighbours are both compared.
    for (auto [column, row] : {std::pair{1, 1}, std::pair{0, 0}, std::pair{2, 2}}) {
        Extracted e = extract(column, row);
        ASSERT_TRUE(e.entry) << column << "," << row;
        TilePlanes s = stored(column, row);
        ASSERT_TRUE(s.l && s.r && s.g && s.b);
        EXPECT_EQ(*e.l, *s.l) << "luminance of " << column << "," << row;
        EXPECT_EQ(*e.r, *s.r);
        EXPECT_EQ(*e.g, *s.g);
        EXPECT_EQ(*e.b, *s.b);
    }
    // The border of the middle tile holds its neighbours' pixels.
    Extracted e = extract(1, 1);
    // The middle tile's output begins at 256 - 10 = 246 in both directions. Its last column is 246
    // + 275 = 521, and row 5 is picture row 251.
    EXPECT_EQ(e.lum(0, 0), lumOf(kSlice - kBorder, kSlice - kBorder));
    EXPECT_EQ(e.lum(e.width() - 1, 5), lumOf(2 * kSlice + kBorder - 1, kSlice - kBorder + 5));
}

TEST_F(AlignedTileTest, IdentityWithInterpolationAveragesTheBlockEndingAtEachPixel) {
    Extracted e = extract(0, 0);
    ASSERT_TRUE(e.entry);
    // The image's first row and column lie left of or above every tile's interior.
    EXPECT_EQ(e.lum(kBorder, kBorder), 0);
    EXPECT_EQ(e.lum(kBorder + 40, kBorder), 0);
    EXPECT_EQ(e.lum(kBorder, kBorder + 40), 0);
    // Coordinates here are picture positions. Starting at 1 keeps x - 1 and y - 1 inside the
    // picture, and running to 265 takes in the right and lower borders, which lie in neighbouring
    // tiles.
    for (int y = 1; y < kSlice + kBorder; y += 7)
        for (int x = 1; x < kSlice + kBorder; x += 5) {
            // The mean is truncated once here, while the extraction may round at other steps,
            // hence the tolerance of 1.
            const int mean = (lumOf(x - 1, y - 1) + lumOf(x, y - 1) + lumOf(x - 1, y) + lumOf(x, y)) / 4;
            ASSERT_NEAR(e.lum(x + kBorder, y + kBorder), mean, 1) << x << "," << y;
            const int red = (colourAt(x - 1, y - 1)[0] + colourAt(x, y - 1)[0] + colourAt(x - 1, y)[0] +
                             colourAt(x, y)[0]) / 4;
            ASSERT_NEAR(e.red(x + kBorder, y + kBorder), red, 1) << x << "," << y;
        }
}

TEST_F(AlignedTileTest, PartialLastTilesReportTheirClippedSize) {
    Extracted e = extract(2, 2);
    ASSERT_TRUE(e.entry);
    EXPECT_EQ((*e.entry)["SliceWidth"].toInt(), kW - 2 * kSlice);
    EXPECT_EQ((*e.entry)["SliceHeight"].toInt(), kH - 2 * kSlice);
    EXPECT_EQ((*e.entry)["SliceX"].toInt(), 2);
    // The borders stay at full width on a clipped tile: (88 + 20) * (8 + 20) = 3024 pixels, thus
    // 6048 bytes of two-byte luminance and 3024 for a colour plane.
    const std::size_t area = static_cast<std::size_t>(kW - 2 * kSlice + 2 * kBorder) * (kH - 2 * kSlice + 2 * kBorder);
    EXPECT_EQ(e.l->size(), 2 * area);
    EXPECT_EQ(e.r->size(), area);
    EXPECT_EQ(e.b->size(), area);
}

TEST_F(AlignedTileTest, PositionsWithoutAnEntryLeaveTheOutputsAlone) {
    platform::Value d = projection->slicerDescription();
    d.at("Slices").remove(ImageSlicer::sliceNameAtColumn(1, 0));
    ASSERT_TRUE(projection->setSlicerDescription(d));
    const SharedBytes marker = makeSharedBytes({1, 2, 3});
    // A removed entry, a column and a row just past the grid, and the largest unsigned column,
    // which would be -1 if taken as a signed number.
    for (auto [column, row] : {std::pair{1u, 0u}, std::pair{3u, 0u}, std::pair{0u, 3u}, std::pair{0xffffffffu, 0u}}) {
        SharedBytes l = marker, r = marker, g = marker, b = marker;
        EXPECT_FALSE(projection->sliceAtColumn(column, row, l, r, g, b)) << column << "," << row;
        EXPECT_EQ(l, marker);
        EXPECT_EQ(b, marker);
    }
}

TEST_F(AlignedTileTest, AMissingColourPlaneIsRebuiltAndATileMissingTwoIsLeftOut) {
    projection->setFastDisplayMode(true);
    std::filesystem::remove(slicePath(folder, 1, 1) + ".g");
    // The reference goes through the same loader after the file is gone, so it holds the rebuilt
    // green and not the picture's original.
    TilePlanes rebuilt = stored(1, 1);
    ASSERT_TRUE(rebuilt.g);
    Extracted e = extract(1, 1);
    ASSERT_TRUE(e.entry);
    // The interior is the rebuilt plane; the border comes from the neighbours' own green planes.
    int differences = 0;
    for (int y = kBorder; y < kBorder + kSlice; ++y)
        for (int x = kBorder; x < kBorder + kSlice; ++x) {
            const std::size_t k = static_cast<std::size_t>(y) * e.width() + x;
            // Differences are counted and checked once after the loops, so a bad plane gives one
            // failure instead of thousands.
            differences += (*e.g)[k] != (*rebuilt.g)[k];
        }
    EXPECT_EQ(differences, 0);
    // Index 2 is column 2 of the top row, picture position (248, 246), which belongs to tile (0,
    // 0). Its green is 248 ^ 246 = 14.
    EXPECT_EQ((*e.g)[2], colourAt(kSlice - kBorder + 2, kSlice - kBorder)[1]);

    // Green is already gone, so blue alone is left beside the luminance and the tile can no longer
    // be completed.
    std::filesystem::remove(slicePath(folder, 1, 1) + ".r");
    e = extract(1, 1);
    ASSERT_TRUE(e.entry);
    // The interior came from that tile only; the border still comes from its neighbours.
    EXPECT_EQ(e.lum(kBorder + 100, kBorder + 100), 0);
    EXPECT_EQ(e.red(kBorder + 100, kBorder + 100), 0);
    // Row 2 lies in the upper border, at picture row 248, and so comes from tile (1, 0), whose
    // planes are intact.
    EXPECT_EQ(e.lum(kBorder + 100, 2), lumOf(kSlice + 100, kSlice - kBorder + 2));
}

TEST_F(AlignedTileTest, AShiftOfMoreThanATileDrawsTheTilesAroundTheDisplacedPosition) {
    projection->setFastDisplayMode(true);
    // The two offsets work in opposite senses: a positive x offset moves the picture right, while
    // a negative y offset moves it down.
    projection->setXOffset(300);
    projection->setYOffset(-40);
    Extracted e = extract(2, 1);
    ASSERT_TRUE(e.entry);
    // Output (X, Y) shows source (X - 300, Y - 40).
    for (int y = 0; y < kSlice + 2 * kBorder; y += 9)
        for (int x = 0; x < e.width(); x += 11) {
            // This tile's output starts at (502, 246), so its source starts at (202, 206). It
            // spans columns 202 to 309 and rows 206 to 481, which crosses the tile edges at 256
            // both ways.
            const int X = 2 * kSlice - kBorder + x, Y = kSlice - kBorder + y;
            const int sx = X - 300, sy = Y - 40;
            const int want = (sx >= 0 && sx < kW && sy >= 0 && sy < kH) ? lumOf(sx, sy) : 0;
            ASSERT_EQ(e.lum(x, y), want) << x << "," << y;
        }
    // The left end of the picture moved right: the first output tile is empty.
    Extracted first = extract(0, 0);
    EXPECT_EQ(first.lum(kBorder + 50, kBorder + 50), 0);
}

TEST_F(AlignedTileTest, ARotationReadsEachPixelFromTheTileHoldingItsSourcePosition) {
    projection->setFastDisplayMode(true);
    projection->setRotation(7.5f);
    int checked = 0;
    for (unsigned row = 0; row < 3; ++row)
        for (unsigned column = 0; column < 3; ++column) {
            Extracted e = extract(column, row);
            ASSERT_TRUE(e.entry);
            // The casts come first because the loop counters are unsigned: for column 0, 0u * 256
            // - 10 would wrap to a huge positive number instead of giving -10.
            const double X0 = static_cast<int>(column) * kSlice - kBorder, Y0 = static_cast<int>(row) * kSlice - kBorder;
            std::optional<PerspectiveCoefficients> cprj, cunprj;
            // The second set of coefficients is the one applied below; it leads from an output
            // position back to its source position.
            ASSERT_TRUE(projection->projectionCoeffsWithScaleFactor(1.0f, {0, 0}, cprj, cunprj));
            const int height = static_cast<int>((*e.entry)["SliceHeight"].toInt()) + 2 * kBorder;
            for (int y = 0; y < height; y += 3)
                for (int x = 0; x < e.width(); x += 3) {
                    const platform::Point source = applyPerspective(*cunprj, {X0 + x, Y0 + y});
                    // Away from pixel edges, where rounding of the two mappings may differ.
                    const double fx = source.x - std::floor(source.x), fy = source.y - std::floor(source.y);
                    if (fx < 0.05 || fx > 0.95 || fy < 0.05 || fy > 0.95) continue;
                    // Floor, not truncation: a source at -0.5 belongs to pixel -1, outside the
                    // picture, whereas a plain cast would move it to pixel 0.
                    const int sx = static_cast<int>(std::floor(source.x)), sy = static_cast<int>(std::floor(source.y));
                    const bool inside = sx >= 0 && sx < kW && sy >= 0 && sy < kH;
                    ASSERT_EQ(e.lum(x, y), inside ? lumOf(sx, sy) : 0) << column << "," << row << " at " << x << "," << y;
                    checked += inside;
                }
        }
    // Guards against a loop that skips nearly everything and passes. The steps of 3 visit 220 *
    // 194 = 42680 positions over the nine tiles, and those near pixel edges or outside the picture
    // are not counted.
    EXPECT_GT(checked, 25000);
}

} // namespace
} // namespace tonkara
