// The brush mask: the pen's stamp, erasing, strokes, saving and loading with the mask encoding,
// corrupt masks, and replay for undo on one and on many workers.
#include "BrushTestSupport.h"

#include "app/classes/brushes/BrushLayer.h"
#include "app/classes/imaging/Compress.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

namespace tonkara {
namespace {

using platform::makeRect;
using test::cellAt;
using test::maskCells;

std::shared_ptr<BrushLayer> layerOfSize(int w, int h) {
    auto layer = std::make_shared<BrushLayer>();
    layer->setLayerSize({static_cast<double>(w), static_cast<double>(h)});
    return layer;
}

// Paints a whole stroke of one stamp. The three calls must come in this order: a point without an
// open stroke is dropped, and the sizes and strength are fixed when the stroke starts. Both pen
// sizes are diameters.
void paintPoint(BrushLayer& layer, platform::Point p, std::uint64_t inner, std::uint64_t outer, float strength,
                float pressure = 1.0f) {
    layer.startShapeWithInnerPenSize(inner, outer, strength);
    layer.addPoint(p, pressure);
    layer.endShape();
}

// Positions of the non-zero cells.
std::vector<std::pair<int, int>> paintedCells(const BrushLayer& layer) {
    // Cells are listed row by row with x running fastest, so a list compared with this result has
    // to be in that order.
    std::vector<std::pair<int, int>> cells;
    const int w = static_cast<int>(layer.layerSize().width), h = static_cast<int>(layer.layerSize().height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (cellAt(layer, x, y) != 0) cells.emplace_back(x, y);
    return cells;
}

TEST(BrushStamp, SmallestPenIsACrossAndSizesAreRaisedToSeven) {
    auto layer = layerOfSize(40, 40);
    layer->startShapeWithInnerPenSize(3, 5, 1.0f);
    layer->addPoint({20, 20}, 1.0f);
    auto shapes = layer->shapeDescription();
    layer->endShape();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].innerSize, 7u);
    EXPECT_EQ(shapes[0].outerSize, 7u);
    // Raised to 7, the pen has the radius (7 - 4) / 2 = 1 in whole numbers, so it covers the
    // centre and its four neighbours.
    const std::vector<std::pair<int, int>> cross{{20, 19}, {19, 20}, {20, 20}, {21, 20}, {20, 21}};
    EXPECT_EQ(paintedCells(*layer), cross);
    for (auto [x, y] : cross) EXPECT_EQ(cellAt(*layer, x, y), 65535);
}

TEST(BrushStamp, SoftPenIsFullInsideTheInnerDiameterAndFallsOffToTheCircle) {
    auto layer = layerOfSize(60, 60);
    paintPoint(*layer, {30, 30}, 7, 21, 1.0f);   // radius (21 - 4) / 2 = 8
    // Along a row from the centre: full strength up to distance 3, then strictly falling, still
    // positive at the circle's edge, and nothing beyond it.
    for (int d = 0; d <= 3; ++d) EXPECT_EQ(cellAt(*layer, 30 + d, 30), 65535) << d;
    // Half the inner diameter is 3.5, so distance 3 is still full and 4 is the first to drop. The
    // falloff would reach 0 at 10.5, but the circle ends at 8, which is why the edge cell is still
    // above 0.
    for (int d = 4; d <= 8; ++d) {
        EXPECT_LT(cellAt(*layer, 30 + d, 30), cellAt(*layer, 29 + d, 30)) << d;
        EXPECT_GT(cellAt(*layer, 30 + d, 30), 0) << d;
    }
    EXPECT_EQ(cellAt(*layer, 39, 30), 0);
    // The falloff 1 - 3f^2 + 2f^3 at distance 5: eighths 40, f = (40 - 28) / (84 - 28).
    const float f = 12.0f / 56.0f;
    // Half of the diameters 7 and 21, in eighths of a cell, are 28 and 84, so f goes from 0 at the
    // inner edge to 1 at the outer. At 12 / 56 = 0.214 the formula gives 0.882, a cell of about
    // 57797; a difference of 1 is accepted for rounding.
    EXPECT_NEAR(cellAt(*layer, 35, 30), 65535.0 * (1 - 3 * f * f + 2 * f * f * f), 1.0);
    // Round: the same at equal distances in every direction.
    EXPECT_EQ(cellAt(*layer, 30, 35), cellAt(*layer, 35, 30));
    EXPECT_EQ(cellAt(*layer, 25, 30), cellAt(*layer, 30, 25));
}

TEST(BrushStamp, HardPenWhenInnerIsNotSmallerThanOuter) {
    auto layer = layerOfSize(40, 40);
    // With the inner size at or above the outer one there is no room for a falloff, so the whole
    // disc is painted at full strength.
    paintPoint(*layer, {20, 20}, 15, 11, 1.0f);   // radius 3
    for (auto [x, y] : paintedCells(*layer)) {
        EXPECT_EQ(cellAt(*layer, x, y), 65535);
        EXPECT_LE((x - 20) * (x - 20) + (y - 20) * (y - 20), 9);
    }
    // Rows of 1, 5, 5, 7, 5, 5 and 1 cells add up to 29.
    EXPECT_EQ(paintedCells(*layer).size(), 29u);   // the cells of a disc of radius 3
}

TEST(BrushStamp, RoundedPointAndBoxOfAnOddPen) {
    auto layer = layerOfSize(200, 100);
    paintPoint(*layer, {100.4, 50.6}, 7, 9, 1.0f);
    // The point rounds to (100, 51). The box is the pen's full size of 9 around it, from 100 - 4 =
    // 96 and 51 - 4 = 47, so it is wider than the painted disc, whose radius is (9 - 4) / 2 = 2.
    EXPECT_EQ(layer->boundingBox(), makeRect(96, 47, 9, 9));
    for (auto [x, y] : paintedCells(*layer)) EXPECT_LE((x - 100) * (x - 100) + (y - 51) * (y - 51), 4);
    EXPECT_EQ(cellAt(*layer, 100, 51), 65535);
}

TEST(BrushStamp, PressureAndStrengthScaleTheStampAndNeverRaiseAboveTheStrongest) {
    auto layer = layerOfSize(30, 30);
    paintPoint(*layer, {15, 15}, 7, 7, 1.0f, 0.5f);
    EXPECT_EQ(cellAt(*layer, 15, 15), 32767);
    // The first stamp gave 65535 * 0.5, cut to 32767. This one comes to about 16383, and painting
    // keeps the larger of the old and new values.
    paintPoint(*layer, {15, 15}, 7, 7, 0.25f, 1.0f);   // weaker: the cell keeps its value
    EXPECT_EQ(cellAt(*layer, 15, 15), 32767);
    // A stamp beyond full strength stops at 65535 instead of wrapping round.
    paintPoint(*layer, {15, 15}, 7, 7, 2.0f, 1.0f);
    // Twice the full strength is 131070, which would wrap to 65534 in 16 bits.
    EXPECT_EQ(cellAt(*layer, 15, 15), 65535);
}

TEST(BrushStamp, ErasingLowersCellsToTheComplementOfTheStamp) {
    struct Case {
        std::uint16_t before;
        float pressure, strength;
        std::uint16_t after;
    };
    // A negative strength erases. D is the signed stamp, strength * pressure * 65535, and a cell
    // becomes the smaller of its value and 65535 + D. So 20000 at half pressure stays as it is,
    // since 32768 is larger.
    const Case cases[] = {
        {40000, 1.0f, -1.0f, 0},        // D = -65535
        {40000, 0.5f, -1.0f, 32768},    // D = -32767: min(40000, 65535 - 32767)
        {20000, 0.5f, -1.0f, 20000},
        {40000, 1.0f, -3.0f, 0},        // beyond full strength: stops at 0
    };
    for (const Case& c : cases) {
        auto layer = std::make_shared<BrushLayer>();
        test::loadMask(*layer, 20, 20, [&](int, int) { return c.before; });
        paintPoint(*layer, {10, 10}, 7, 7, c.strength, c.pressure);
        EXPECT_EQ(cellAt(*layer, 10, 10), c.after) << c.before << " " << c.pressure << " " << c.strength;
        EXPECT_EQ(cellAt(*layer, 0, 0), c.before);
    }
}

TEST(BrushStroke, StampsAreClippedPointsOutsideAreDroppedAndEmptyStrokesRemoved) {
    auto layer = layerOfSize(20, 20);
    layer->startShapeWithInnerPenSize(7, 9, 1.0f);
    // A pen of 9 at (-1, -1) has a box from -5 to 3, and cell (0, 0) lies within its radius of 2,
    // so a point off the layer can still paint.
    layer->addPoint({-1, -1}, 1.0f);          // pen box reaches into the layer: kept, clipped
    layer->addPoint({-30, 5}, 1.0f);          // wholly outside: dropped
    layer->endShape();
    ASSERT_EQ(layer->shapeDescription().size(), 1u);
    EXPECT_EQ(layer->shapeDescription()[0].points.size(), 1u);
    EXPECT_EQ(cellAt(*layer, 0, 0), 65535);

    layer->startShapeWithInnerPenSize(7, 9, 1.0f);
    layer->addPoint({100, 100}, 1.0f);
    layer->endShape();
    EXPECT_EQ(layer->shapeDescription().size(), 1u);   // the stroke that missed is gone
    // Points with no stroke open are dropped, and a second start while stroking is ignored.
    layer->addPoint({10, 10}, 1.0f);
    EXPECT_EQ(cellAt(*layer, 10, 10), 0);
    layer->startShapeWithInnerPenSize(7, 9, 1.0f);
    layer->startShapeWithInnerPenSize(7, 21, -1.0f);
    layer->addPoint({10, 10}, 1.0f);
    layer->endShape();
    ASSERT_EQ(layer->shapeDescription().size(), 2u);
    // The stroke keeps the sizes of the first start. Had the second been taken, the outer size
    // would be 21 and the negative strength would have left the cell at 0.
    EXPECT_EQ(layer->shapeDescription()[1].outerSize, 9u);
    EXPECT_EQ(cellAt(*layer, 10, 10), 65535);
}

TEST(BrushStroke, ErasingEverythingEmptiesTheBoxAndTheSavedBox) {
    auto layer = layerOfSize(30, 30);
    paintPoint(*layer, {15, 15}, 7, 9, 1.0f);
    EXPECT_FALSE(layer->frameContainsShape(makeRect(0, 0, 5, 5)));
    EXPECT_TRUE(layer->frameContainsShape(makeRect(14, 14, 1, 1)));
    // The erasing pen has radius 13 and covers the painted disc of radius 2 completely. With no
    // painted cell left, the box falls back to an empty rectangle.
    paintPoint(*layer, {15, 15}, 30, 30, -1.0f);
    EXPECT_EQ(layer->boundingBox(), platform::Rect{});
    EXPECT_FALSE(layer->frameContainsShape(makeRect(0, 0, 30, 30)));
    const auto box = layer->brushDescription()["BoundingBox"];
    EXPECT_EQ(box["X"].toInt(), 0);
    EXPECT_EQ(box["Y"].toInt(), 0);
    EXPECT_EQ(box["Width"].toInt(), 0);
    EXPECT_EQ(box["Height"].toInt(), 0);
}

TEST(BrushStroke, ZeroSizeLayerRefusesPaintingWithALogLine) {
    BrushLayer layer;
    platform::LogCapture log;
    layer.startShapeWithInnerPenSize(7, 9, 1.0f);
    layer.addPoint({1, 1}, 1.0f);
    layer.endShape();
    // One line for the start, one for the point and one for the end; the refused stroke leaves
    // nothing in the list.
    EXPECT_EQ(log.lines().size(), 3u);
    for (const auto& line : log.lines()) EXPECT_NE(line.find("layerSize = NSZeroSize"), std::string::npos);
    EXPECT_TRUE(layer.shapeDescription().empty());
    EXPECT_EQ(layer.brushDescription().count(), 1u);   // "ClassName" alone
}

TEST(BrushMaskSize, SameSizeKeepsTheMaskAnotherDiscardsIt) {
    auto layer = layerOfSize(20, 20);
    paintPoint(*layer, {10, 10}, 7, 7, 1.0f);
    layer->setLayerSize({20, 20});
    EXPECT_EQ(cellAt(*layer, 10, 10), 65535);
    layer->setLayerSize({21, 20});
    EXPECT_TRUE(paintedCells(*layer).empty());
}

TEST(BrushDescription, SavesLittleEndianCellsTopRowFirstAndLoadsBack) {
    // Width and height differ, so swapping them anywhere in saving or loading would show in the
    // cells.
    auto layer = layerOfSize(37, 23);
    paintPoint(*layer, {3, 2}, 7, 11, 1.0f, 0.7f);
    paintPoint(*layer, {30.5, 18.2}, 9, 25, 0.6f);
    const platform::Value d = layer->brushDescription();
    EXPECT_EQ(d["ClassName"].toString(), "BrushLayer");
    EXPECT_EQ(d["Width"].toInt(), 37);
    EXPECT_EQ(d["Height"].toInt(), 23);
    const platform::Rect box = layer->boundingBox();
    EXPECT_EQ(d["BoundingBox"]["X"].toInt(), static_cast<int>(box.origin.x));
    EXPECT_EQ(d["BoundingBox"]["Width"].toInt(), static_cast<int>(box.size.width));
    const platform::Bytes& mask = d["Mask"].toData();
    ASSERT_GE(mask.size(), 2u);
    EXPECT_EQ(mask[0], 0x1f);   // a gzip stream
    EXPECT_EQ(mask[1], 0x8b);
    platform::Bytes cells;
    ASSERT_TRUE(Compress::gzipInflate(mask.data(), mask.size(), 0, 0, cells));
    ASSERT_EQ(cells.size(), 37u * 23u * 2u);
    // There are two bytes per cell and 37 cells per row: (2 * 37 + 3) * 2 = 154. The low byte
    // comes first, hence the shift of the second by 8.
    const std::size_t at = (2u * 37u + 3u) * 2u;   // row 2, column 3
    EXPECT_EQ(cells[at] | (cells[at + 1] << 8), cellAt(*layer, 3, 2));

    BrushLayer loaded;
    loaded.loadBrushDescription(d);
    EXPECT_EQ(loaded.layerSize(), layer->layerSize());
    EXPECT_EQ(loaded.boundingBox(), box);
    EXPECT_EQ(maskCells(loaded), maskCells(*layer));
    EXPECT_EQ(loaded.brushDescription(), d);
}

TEST(BrushDescription, ZeroSizeDictionaryLoadsAsZeroSize) {
    auto layer = layerOfSize(10, 10);
    layer->loadBrushDescription(platform::Value{{"ClassName", "BrushLayer"}});
    EXPECT_EQ(layer->layerSize(), platform::Size{});
    EXPECT_EQ(layer->layerMask(), nullptr);
}

TEST(BrushDescription, CorruptMaskIsRefusedAndTheLayerStartsBlank) {
    const auto good = test::storedLayer(8, 6, [](int x, int y) { return static_cast<std::uint16_t>(x * 1000 + y); },
                                        makeRect(0, 0, 8, 6));
    auto withMask = [&](platform::Bytes mask) {
        // Works on a copy of the stored layer, so the mask is the one thing wrong in each case.
        platform::Value d = good;
        d.set("Mask", std::move(mask));
        return d;
    };
    // The streams made here are complete; just their length is wrong. A mask of 8 by 6 cells must
    // inflate to exactly 96 bytes, so 94 and 98 are refused.
    auto gzipOf = [](std::size_t length) {
        platform::Bytes raw(length, 0x11), out;
        EXPECT_TRUE(Compress::gzipDeflate(raw.data(), raw.size(), out));
        return out;
    };
    platform::Bytes truncated = good["Mask"].toData();
    truncated.resize(truncated.size() / 2);
    const platform::Value cases[] = {
        withMask(platform::Bytes(8 * 6 * 2, 0x22)),   // raw cells of the right length: not a stream
        withMask(gzipOf(8 * 6 * 2 - 2)),              // one cell short
        withMask(gzipOf(8 * 6 * 2 + 2)),              // one cell too many
        withMask(truncated),                          // a stream cut off
        withMask({}),                                 // no mask at all
    };
    for (const auto& d : cases) {
        BrushLayer layer;
        platform::LogCapture log;
        layer.loadBrushDescription(d);
        EXPECT_TRUE(log.contains("Brush mask refused"));
        EXPECT_EQ(layer.layerSize(), (platform::Size{8, 6}));
        EXPECT_EQ(maskCells(layer), std::vector<std::uint16_t>(48, 0));
        EXPECT_EQ(layer.boundingBox(), platform::Rect{});
        // Undo replays onto blank, not onto the refused data.
        layer.setShapeDescription({});
        EXPECT_EQ(maskCells(layer), std::vector<std::uint16_t>(48, 0));
    }
}

// "Width" and "Height" are the file's word only: sizes no picture of the store can have are refused
// before any mask is allocated, and the layer loads blank at size zero.
TEST(BrushDescription, SizesBeyondTheStoreLimitsAreRefusedWithoutAllocating) {
    // The first size overflows when multiplied: 2^62 * 2 is 2^63, past a signed 64-bit number.
    // 1e300 fits no built-in integer. The last has just 600000 cells, so its height of 200000 has
    // to be refused on its own.
    const platform::Value cases[] = {
        platform::Value{{"ClassName", "BrushLayer"}, {"Width", std::int64_t{1} << 62}, {"Height", 2}},
        platform::Value{{"ClassName", "BrushLayer"}, {"Width", 1e300}, {"Height", 1e300}},
        platform::Value{{"ClassName", "BrushLayer"}, {"Width", 50000}, {"Height", 50000}},
        platform::Value{{"ClassName", "BrushLayer"}, {"Width", 3}, {"Height", 200000}},
    };
    for (const auto& d : cases) {
        SCOPED_TRACE(d["Width"].toInt());
        auto layer = layerOfSize(10, 10);
        platform::LogCapture log;
        layer->loadBrushDescription(d);
        EXPECT_TRUE(log.contains("Brush mask refused: the stored size"));
        EXPECT_EQ(layer->layerSize(), platform::Size{});
        EXPECT_EQ(layer->layerMask(), nullptr);
        EXPECT_EQ(layer->boundingBox(), platform::Rect{});
        EXPECT_EQ(layer->brushDescription(), (platform::Value{{"ClassName", "BrushLayer"}}));
    }
}

// A stored box holds whatever the file says; saving it again saturates instead of converting a
// number no int holds.
TEST(BrushDescription, AStoredBoxBeyondTheIntRangeSavesSaturated) {
    platform::Value d = test::storedLayer(8, 6, [](int x, int) { return static_cast<std::uint16_t>(x); },
                                          makeRect(0, 0, 8, 6));
    // Converting a double outside the range of int is undefined in C++, so saving has to clamp
    // first: 1e12 becomes INT_MAX and -1e15 becomes INT_MIN.
    d.at("BoundingBox").set("X", 1e12);
    d.at("BoundingBox").set("Width", -1e15);
    BrushLayer layer;
    layer.loadBrushDescription(d);
    const platform::Value saved = layer.brushDescription();
    EXPECT_EQ(saved["BoundingBox"]["X"].toInt(), INT_MAX);
    EXPECT_EQ(saved["BoundingBox"]["Width"].toInt(), INT_MIN);
    // The odd box does not spoil the mask: cell 7 of the first row still holds 7.
    EXPECT_EQ(maskCells(layer)[7], 7);
}

// Several strokes, painting and erasing, with many points overlapping.
void paintStrokes(BrushLayer& layer) {
    // The order of the strokes matters: painting keeps the larger value and erasing the smaller,
    // so the third stroke cuts into the first two and the fourth paints over the result.
    const struct {
        std::uint64_t inner, outer;
        float strength;
        double y;
    } strokes[] = {{7, 31, 0.8f, 20}, {15, 15, 1.0f, 40}, {9, 41, -0.6f, 30}, {7, 9, 0.3f, 50}};
    for (const auto& s : strokes) {
        layer.startShapeWithInnerPenSize(s.inner, s.outer, s.strength);
        // x runs from -10 to 144.7, past both sides of a layer 140 wide, so clipped and dropped
        // points take part too. Steps of 1.3 make neighbouring stamps overlap.
        for (int k = 0; k < 120; ++k)
            layer.addPoint({-10.0 + k * 1.3, s.y + 12.0 * std::sin(k * 0.2)}, 0.4f + 0.6f * static_cast<float>(k % 7) / 6);
        layer.endShape();
    }
}

TEST(BrushReplay, GivesTheSerialMaskWithOneAndWithManyWorkers) {
    auto painted = layerOfSize(140, 80);
    paintStrokes(*painted);
    const auto expected = maskCells(*painted);
    const auto box = painted->boundingBox();
    const auto shapes = painted->shapeDescription();
    ASSERT_EQ(shapes.size(), 4u);

    // With eight workers the mask must still match live painting cell for cell, so sharing out the
    // work may not change the order in which strokes take effect on a cell.
    for (std::size_t workers : {1u, 8u}) {
        auto replayed = layerOfSize(140, 80);
        replayed->setReplayQueue(platform::dispatch::Queue::withThreads(workers));
        paintPoint(*replayed, {70, 40}, 7, 60, 1.0f);   // cleared by the replay: there is no stored base
        const auto earlier = replayed->boundingBox();
        replayed->setShapeDescription(shapes);
        EXPECT_EQ(maskCells(*replayed), expected) << workers << " workers";
        EXPECT_EQ(replayed->boundingBox(), platform::unionRect(box, earlier));   // the box is kept, not reset
        ASSERT_EQ(replayed->shapeDescription().size(), shapes.size());
        for (std::size_t k = 0; k < shapes.size(); ++k)
            EXPECT_EQ(replayed->shapeDescription()[k].points.size(), shapes[k].points.size());
    }
}

TEST(BrushReplay, StartsFromTheLoadedMaskAndUndoingEveryStrokeRestoresIt) {
    auto layer = std::make_shared<BrushLayer>();
    // One cell in five is 30000 and the rest are 0, so a replay that started from blank cells
    // instead of the loaded ones could not give this pattern back.
    test::loadMask(*layer, 100, 60, [](int x, int y) { return static_cast<std::uint16_t>((x * 37 + y * 11) % 5 ? 0 : 30000); });
    const auto base = maskCells(*layer);
    const auto before = layer->shapeDescription();
    paintStrokes(*layer);
    const auto after = maskCells(*layer);
    const auto shapes = layer->shapeDescription();
    // The strokes have to change the mask, or the undo check below would prove nothing.
    ASSERT_NE(after, base);

    layer->setShapeDescription(before);   // undo
    EXPECT_EQ(maskCells(*layer), base);
    EXPECT_EQ(layer->boundingBox(), makeRect(0, 0, 100, 60));
    layer->setShapeDescription(shapes);   // redo
    EXPECT_EQ(maskCells(*layer), after);
}

TEST(BrushReplay, EmptyListWithoutStoredMaskClearsAndKeepsTheBox) {
    auto layer = layerOfSize(30, 30);
    paintPoint(*layer, {10, 10}, 7, 9, 1.0f);
    const auto box = layer->boundingBox();
    layer->setShapeDescription({});
    EXPECT_TRUE(paintedCells(*layer).empty());
    // The box no longer fits the cells, which are blank now; clearing by replay leaves it at the
    // area painted earlier.
    EXPECT_EQ(layer->boundingBox(), box);
}

} // namespace
} // namespace tonkara
