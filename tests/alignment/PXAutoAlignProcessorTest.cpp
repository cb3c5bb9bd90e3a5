// The alignment instrument: crop locations, the two-way template matcher on synthetic buffers, the
// library-free search, point rotation, and the unit's jobs that end before any sweep.
#include "app/classes/alignment/AutoAlignRun.h"
#include "app/classes/alignment/ImageSlicerProjectionValue.h"
#include "app/classes/alignment/PXAutoAlignProcessor.h"
#include "app/classes/alignment/PXHDRAutoAlignProcessor.h"
#include "app/classes/imaging/PointValue.h"
#include "imaging/ImagingTestSupport.h"

#include "engine/PXValue.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tonkara {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;
using platform::Value;

// A repeatable texture: it hashes the coordinates and keeps the top byte, so the same (x, y) gives
// the same value in any buffer, and shifting the content is just shifting the arguments. Negative
// coordinates are fine, because the cast to unsigned and the multiplications wrap modulo 2^32.
std::uint8_t noise(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
    h = (h ^ (h >> 15)) * 2246822519u;
    return static_cast<std::uint8_t>(h >> 24);
}

// A W x H RGB buffer (rows of W x 3 bytes) whose pixel (x, y) shows the texture at (x - dx, y - dy).
std::vector<std::uint8_t> textured(int w, int h, int dx = 0, int dy = 0) {
    // Widened before multiplying so that the size is computed in size_t. With dx = 10 the
    // texture's column 0 lands in buffer column 10: positive dx moves content right, positive dy
    // moves it toward larger row numbers.
    std::vector<std::uint8_t> b(static_cast<std::size_t>(w) * h * 3);
    // The three channels are the same texture read 7 columns apart, so the picture is not grey,
    // while dx and dy still move all three together.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) b[(static_cast<std::size_t>(y) * w + x) * 3 + c] = noise(x - dx + 7 * c, y - dy);
    return b;
}

// The crop is a square whose side is the given fraction of the shorter edge, brought to a whole
// number. Its origin stays unrounded and can land on a half pixel.
TEST(PXAutoAlignProcessorTest, CropLocations) {
    // 0.2 x 683 = 136.6 gives a side of 137; centred, the origin is ((1024 - 137) / 2, (683 - 137)
    // / 2) = (443.5, 273).
    const Rect centre = PXAutoAlignProcessor::cropRectForPoint(8, {1024, 683}, 0.2f);
    EXPECT_EQ(centre, (Rect{{443.5, 273}, {137, 137}}));
    // The locations are 0 to 8. Index 9 is past the last one and gives an empty rectangle at a
    // far-off origin instead of a usable crop.
    EXPECT_EQ(PXAutoAlignProcessor::cropRectForPoint(9, {1024, 683}, 0.2f), (Rect{{1000000, 1000000}, {0, 0}}));
    // Locations 0, 1 and 6 take the last rows of a buffer: the top of a bottom-row-first render.
    const Size s{1024, 1024};
    // 0.2 x 1024 = 204.8 gives a side of 205, so a crop against the far edge starts at 1024 - 205
    // = 819, and one centred along an edge at 819 / 2 = 409.5.
    const struct {
        unsigned index;
        Point origin;
    } cases[] = {{0, {0, 819}}, {1, {819, 819}}, {2, {0, 0}}, {3, {819, 0}}, {4, {819, 409.5}},
                 {5, {0, 409.5}}, {6, {409.5, 819}}, {7, {409.5, 0}}};
    for (const auto& c : cases) {
        const Rect r = PXAutoAlignProcessor::cropRectForPoint(c.index, s, 0.2f);
        EXPECT_EQ(r.origin, c.origin) << alignmentLocationNames[c.index];
        EXPECT_EQ(r.size, (Size{205, 205}));
    }
}

// The answer is the move that brings the image back onto the reference, so its sign is opposite to
// the shift of the content: 10 columns to the right reads as x = -10.
TEST(PXAutoAlignProcessorTest, IdenticalBuffersMatchEverywhereAndShiftsAreFound) {
    const Size size{1024, 1024};
    const auto reference = textured(1024, 1024);
    // An image matched with itself must give offset 0 and mass 1 at all nine locations, including
    // those whose crop touches the edge of the buffer.
    for (unsigned l = 0; l < 9; ++l) {
        const _NSMPoint p = PXAutoAlignProcessor::locateOffsetForImageBuffer(reference, reference, size, l);
        EXPECT_EQ(p.x, 0) << alignmentLocationNames[l];
        EXPECT_EQ(p.y, 0) << alignmentLocationNames[l];
        EXPECT_EQ(p.mass, 1) << alignmentLocationNames[l];
    }
    // Content moved 10 columns to the right, then 7 buffer rows up (toward larger row numbers).
    const _NSMPoint right = PXAutoAlignProcessor::locateOffsetForImageBuffer(textured(1024, 1024, 10, 0), reference,
                                                                             size, centerLocation);
    EXPECT_EQ(right.x, -10);
    EXPECT_EQ(right.y, 0);
    EXPECT_EQ(right.mass, 1);
    // Both axes shift at once here, in opposite directions and at a corner location: dx = -4 and
    // dy = 7 must come back as (4, -7).
    const _NSMPoint rows = PXAutoAlignProcessor::locateOffsetForImageBuffer(textured(1024, 1024, -4, 7), reference,
                                                                            size, 0);
    EXPECT_EQ(rows.x, 4);
    EXPECT_EQ(rows.y, -7);

    // Beyond the search margin (25.5 working pixels) nothing is found.
    const _NSMPoint far = PXAutoAlignProcessor::locateOffsetForImageBuffer(textured(1024, 1024, 40, 0), reference,
                                                                           size, centerLocation);
    // A miss shows in both fields: x holds the marker notFoundCoordinate and mass is 0, so it
    // cannot be mistaken for a measured offset of zero.
    EXPECT_EQ(far.x, notFoundCoordinate);
    EXPECT_EQ(far.mass, 0);
}

TEST(PXAutoAlignProcessorTest, TheMatchReadsOnlyItsWindow) {
    // Trial renders draw the windows only: what lies outside must not change any answer.
    for (const Size size : {Size{1024, 683}, Size{683, 1024}, Size{1024, 1024}}) {
        const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
        // The image is shifted by (3, -2) so that the matcher has a real offset to find, not one
        // that equals a default of zero.
        const auto reference = textured(w, h), image = textured(w, h, 3, -2);
        for (unsigned l = 0; l < 9; ++l) {
            const Rect window = PXAutoAlignProcessor::matchWindow(l, size);
            // Outside the window, textures that match nothing.
            auto onlyWindow = [&](const std::vector<std::uint8_t>& b, int junk) {
                std::vector<std::uint8_t> kept = textured(w, h, junk, 3 * junk);
                // The ranges are half-open, as the window is: copying one more row or column would
                // let a read just outside the window go unnoticed.
                for (int y = static_cast<int>(window.origin.y); y < static_cast<int>(platform::maxY(window)); ++y)
                    for (int x = static_cast<int>(window.origin.x); x < static_cast<int>(platform::maxX(window)); ++x)
                        for (int c = 0; c < 3; ++c) kept[(y * w + x) * 3 + c] = b[(y * w + x) * 3 + c];
                return kept;
            };
            const _NSMPoint full = PXAutoAlignProcessor::locateOffsetForImageBuffer(image, reference, size, l);
            // The two buffers get different junk. With the same value their surroundings would be
            // identical and agree with each other, which could hide a read outside the window.
            const _NSMPoint windowed =
                PXAutoAlignProcessor::locateOffsetForImageBuffer(onlyWindow(image, 501), onlyWindow(reference, -207), size, l);
            // Needed before the comparisons below: two misses would also be equal, so the match on
            // the full buffers has to succeed first.
            EXPECT_EQ(full.mass, 1) << alignmentLocationNames[l];
            EXPECT_EQ(windowed.x, full.x) << alignmentLocationNames[l] << " " << w;
            EXPECT_EQ(windowed.y, full.y) << alignmentLocationNames[l] << " " << w;
            EXPECT_EQ(windowed.mass, full.mass) << alignmentLocationNames[l] << " " << w;
        }
    }
    EXPECT_TRUE(platform::isEmpty(PXAutoAlignProcessor::matchWindow(9, {1024, 1024})));
}

// The buffers are plain vectors without dimensions of their own, so their byte count is what can
// be checked against the size: 200 x 100 x 3 = 60000. The first match succeeds, which shows that
// the refusals after it come from the one argument changed.
TEST(PXAutoAlignProcessorTest, BuffersOfAnotherSizeAreRefused) {
    const auto image = textured(200, 100);
    const Size size{200, 100};
    EXPECT_EQ(PXAutoAlignProcessor::locateOffsetForImageBuffer(image, image, size, centerLocation).mass, 1);
    // A buffer one pixel short of the size given (a reference rendered at another size).
    const std::vector<std::uint8_t> shorter(image.begin(), image.end() - 3);
    EXPECT_EQ(PXAutoAlignProcessor::locateOffsetForImageBuffer(image, shorter, size, centerLocation).x,
              notFoundCoordinate);
    EXPECT_EQ(PXAutoAlignProcessor::locateOffsetForImageBuffer(shorter, image, size, centerLocation).x,
              notFoundCoordinate);
    // Buffers of the right size do not help when the location index is past the last one.
    EXPECT_EQ(PXAutoAlignProcessor::locateOffsetForImageBuffer(image, image, size, 9).x, notFoundCoordinate);
}

// A 10 x 10 template fits a 20 x 20 area at positions 0 to 10 on each axis. A match at position
// 10, the last column or row, is refused even when it is exact, while position 0 is accepted.
TEST(PXAutoAlignProcessorTest, OneWayMatchRefusesTheFarEdge) {
    std::vector<std::uint8_t> image(20 * 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) image[y * 20 + x] = noise(x, y);
    // Cuts the template out of the image with its corner at (x0, y0), copied into a matrix of its
    // own. The order of arguments differs: at() takes the row before the column.
    auto templateAt = [&](int x0, int y0) {
        cv::Mat t(10, 10, CV_8UC1);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) t.at<std::uint8_t>(y, x) = image[(y0 + y) * 20 + x0 + x];
        return t;
    };
    // Wraps the vector without copying it. The matrix does not own these bytes, so image must
    // outlive it and must not be resized.
    const cv::Mat area(20, 20, CV_8UC1, image.data());
    const _NSMPoint first = matchTemplateLocation(area, templateAt(0, 3));
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 3);
    EXPECT_EQ(first.mass, 1);
    // An exact copy taken from column 10. The refusal reports mass 0 and leaves x at 0, so mass
    // has to be checked before x is used.
    const _NSMPoint lastColumn = matchTemplateLocation(area, templateAt(10, 3));
    EXPECT_EQ(lastColumn.mass, 0);
    EXPECT_EQ(lastColumn.x, 0);
    EXPECT_EQ(matchTemplateLocation(area, templateAt(4, 10)).mass, 0) << "last row";
}

TEST(PXAutoAlignProcessorTest, SquaredDifferenceSearch) {
    std::vector<std::uint8_t> image(12 * 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) image[y * 12 + x] = noise(x, y);
    // The template is a copy of the image at column 6, row 5, well inside its edges, so the search
    // has one exact position to find.
    std::vector<std::uint8_t> templ(4 * 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) templ[y * 4 + x] = image[(5 + y) * 12 + 6 + x];
    std::vector<std::uint8_t> map;
    Size mapSize;
    EXPECT_EQ(squaredDifferenceSearch(image.data(), templ.data(), &map, &mapSize, 12, 9, 4, 3), (Point{6, 5}));
    // The map has one entry per position where the template fits: 12 - 4 + 1 = 9 columns by 9 - 3
    // + 1 = 7 rows, 63 in all.
    EXPECT_EQ(mapSize, (Size{9, 7}));
    ASSERT_EQ(map.size(), 63u);
    // The map is stored row by row, 9 entries wide, so position (6, 5) is entry 51. An exact copy
    // has a squared difference of 0.
    EXPECT_EQ(map[5 * 9 + 6], 0);
    // A template larger than the image, and one that matches nowhere well enough.
    EXPECT_EQ(squaredDifferenceSearch(templ.data(), image.data(), nullptr, nullptr, 4, 3, 12, 9), (Point{-1, -1}));
    // Black against white differs by 255 at every pixel, the most a byte allows, so the search
    // reports no position although the template fits.
    const std::vector<std::uint8_t> black(12 * 9, 0), white(4 * 3, 255);
    EXPECT_EQ(squaredDifferenceSearch(black.data(), white.data(), nullptr, nullptr, 12, 9, 4, 3), (Point{-1, -1}));
}

TEST(PXAutoAlignProcessorTest, ClassValuesAndPointRotation) {
    EXPECT_EQ(PXAutoAlignProcessor::opencvVersion(), std::string(CV_VERSION));
    EXPECT_EQ(PXAutoAlignProcessor::workingImgRepSize(), (Size{1024, 1024}));
    EXPECT_EQ(PXHDRAutoAlignProcessor::workingImgRepSize(), (Size{1024, 1024}));
    EXPECT_EQ(PXAutoAlignProcessor::numberOfSteps(), 1);
    EXPECT_EQ(PXHDRAutoAlignProcessor::numberOfSteps(), 4);

    // Relative to the centre, 90 degrees takes (x, y) to (y, -x). The tolerance absorbs the
    // rounding of sine and cosine.
    const Point a = PXHDRAutoAlignProcessor::rotatePoint({10, 0}, 90, {0, 0});
    EXPECT_NEAR(a.x, 0, 1e-5);
    EXPECT_NEAR(a.y, -10, 1e-5);
    // Relative to the centre (1, 1) the point is (-1, -1), which turns to (-1, 1); adding the
    // centre back gives (0, 2).
    const Point b = PXHDRAutoAlignProcessor::rotatePoint({0, 0}, 90, {1, 1});
    EXPECT_NEAR(b.x, 0, 1e-5);
    EXPECT_NEAR(b.y, 2, 1e-5);
    EXPECT_EQ(PXHDRAutoAlignProcessor::rotatePoint({12.5, -3.25}, 0, {100, 50}), (Point{12.5, -3.25}));

    // The axial pass moves a corner along the line through the centre; one straight above the
    // centre has no slope and moves vertically.
    const Point moved = PXHDRAutoAlignProcessor::axialCornerPosition({0, 0}, {2808, 1872}, -30);
    // The amount goes to x and y follows the slope: 1872 / 2808 = 2/3, so -30 across gives -20
    // down the same line.
    EXPECT_FLOAT_EQ(moved.x, -30);
    EXPECT_NEAR(moved.y, -20, 1e-4);
    EXPECT_EQ(PXHDRAutoAlignProcessor::axialCornerPosition({10, 0}, {10, 200}, 5), (Point{10, 5}));
}

// ---- Jobs that end before the sweeps ----

struct UnitFixture {
    // Declared first and so destroyed last, after the projection that was opened on a folder
    // inside it.
    test::TempFolder temp;
    std::shared_ptr<ImageSlicerProjection> reference;
    std::shared_ptr<PXHDRAutoAlignProcessor> unit = plexa::PXUnit::unit<PXHDRAutoAlignProcessor>();
    std::vector<std::shared_ptr<const plexa::PXDictionary>> results;
    struct Steps : PXAutoAlignProcessorDelegate {
        std::vector<int> steps;
        void alignProcessProgress(int step) override { steps.push_back(step); }
    } progress;

    UnitFixture() {
        const std::string folder = temp.sub("reference");
        test::writeImageFolder(*test::makePicture(300, 200, [](int x, int y) {
            return std::array<std::uint8_t, 3>{noise(x, y), noise(x + 1, y), 200};
        }), folder);
        reference = ImageSlicerProjection::imageSlicerAtPath(folder);
        // Cleared first, so that the x offset of 3 is the one value set.
        // TheReferenceAlignsToItself expects to get it back.
        reference->clearAlignment();
        reference->setXOffset(3);
        auto rep = reference->fullImageRepForSize(PXHDRAutoAlignProcessor::workingImgRepSize());
        // Copies the pixels, because rep is local to the constructor while the unit needs the
        // bytes when a job runs later.
        platform::Bytes bytes(rep->bitmapData(), rep->bitmapData() + rep->bytesPerPlane());
        unit->setPropertyValueForKey(ImageSlicerProjectionValue::make(reference), "ImageSlicerRef");
        unit->setPropertyValueForKey(DynamicAnalyzer::make(), "DynamicAnalyzer");
        unit->setPropertyValueForKey(plexa::PXValue::data(std::move(bytes)), "ImageSlicerRefRepData");
        unit->setAlignProcessorDelegate(&progress);
        // The unit holds the address of progress, and this callback captures the fixture, so a
        // UnitFixture must stay where it was built: a copy's unit would still report into the
        // original.
        unit->outputForKey("Return")->setTarget(&results, [this](const plexa::PXRef& v) {
            results.push_back(plexa::as<plexa::PXDictionary>(v));
        });
    }
    // Hands the unit one job and processes it. A failed ASSERT leaves this function but not the
    // test, so callers check the number of results themselves. process() must return true even for
    // refused and cancelled jobs.
    void run(const std::string& path, int index) {
        Value job = Value::dictionary();
        job.set("Path", path);
        job.set("ImageIndex", index);
        ASSERT_TRUE(unit->setInputValueForKey(plexa::PXDictionary::fromValue(job), "DataInfo"));
        EXPECT_TRUE(unit->process());
    }
};

TEST(PXHDRAutoAlignProcessorTest, OutletsAndNoJob) {
    auto unit = plexa::PXUnit::unit<PXHDRAutoAlignProcessor>();
    ASSERT_EQ(unit->properties().size(), 3u);
    EXPECT_EQ(unit->properties()[0]->name(), "ImageSlicerRef");
    EXPECT_EQ(unit->properties()[0]->dataType()->name(), "ImageSlicerProjection");
    EXPECT_EQ(unit->properties()[1]->name(), "DynamicAnalyzer");
    EXPECT_EQ(unit->properties()[2]->name(), "ImageSlicerRefRepData");
    ASSERT_EQ(unit->inputs().size(), 1u);
    EXPECT_EQ(unit->inputs()[0]->name(), "DataInfo");
    ASSERT_EQ(unit->outputs().size(), 1u);
    EXPECT_EQ(unit->outputs()[0]->name(), "Return");
    // With no DataInfo set there is no job, and process() says so by returning false.
    EXPECT_FALSE(unit->process());
}

// The job names the reference's own folder, so the answer is the reference's stored alignment,
// here its x offset of 3, and the picture's own size as the bottom right corner.
TEST(PXHDRAutoAlignProcessorTest, TheReferenceAlignsToItself) {
    UnitFixture f;
    f.run(f.reference->slicesPath(), 4);
    ASSERT_EQ(f.results.size(), 1u);
    const Value r = plexa::toValue(f.results[0]);
    EXPECT_EQ(r["ImageIndex"].toInt(), 4);
    EXPECT_EQ(readPointValue(r["Offset"]), (Point{3, 0}));
    // The fallback of -1 makes a missing rotation fail here instead of reading as 0.
    EXPECT_EQ(r["Rotation"].toFloat(-1), 0);
    EXPECT_EQ(readPointValue(r["BottomRightCorner"]), (Point{300, 200}));
    EXPECT_EQ(r["Logs"].count(), 0u);
    EXPECT_TRUE(r["Logs"].isArray());
    EXPECT_TRUE(PXHDRAutoAlignProcessor::isAlignedResult(r));
    // The delegate hears all four steps, as many as numberOfSteps() gives, although no sweep ran.
    EXPECT_EQ(f.progress.steps, (std::vector<int>{1, 2, 3, 4}));
}

// The picture is 240 wide against the reference's 300. A refusal still delivers a result, with
// offset (0, 0) and not the reference's 3, so callers must ask isAlignedResult() and not rely on a
// result being there.
TEST(PXHDRAutoAlignProcessorTest, APhotographOfAnotherSizeIsRefusedNotAligned) {
    UnitFixture f;
    const std::string folder = f.temp.sub("other");
    test::writeImageFolder(*test::makePicture(240, 200, [](int x, int y) {
        return std::array<std::uint8_t, 3>{noise(x, y), 90, 90};
    }), folder);
    f.run(folder, 0);
    ASSERT_EQ(f.results.size(), 1u);
    const Value r = plexa::toValue(f.results[0]);
    EXPECT_FALSE(PXHDRAutoAlignProcessor::isAlignedResult(r));
    EXPECT_EQ(readPointValue(r["Offset"]), (Point{0, 0}));
    EXPECT_EQ(readPointValue(r["BottomRightCorner"]), (Point{240, 200})) << "its own, unaligned corners";
    EXPECT_EQ(f.progress.steps, (std::vector<int>{1, 2, 3, 4}));
    // An image folder without a picture is refused the same way.
    f.run(f.temp.sub("empty"), 1);
    ASSERT_EQ(f.results.size(), 2u);
    EXPECT_FALSE(PXHDRAutoAlignProcessor::isAlignedResult(plexa::toValue(f.results[1])));
}

TEST(PXHDRAutoAlignProcessorTest, ACancelledJobHasNoResult) {
    UnitFixture f;
    // Set before the job arrives. Cancelling differs from refusing: process() still returns true,
    // but neither a result nor a progress step is reported.
    f.unit->setCancel(true);
    f.run(f.reference->slicesPath(), 0);
    EXPECT_TRUE(f.results.empty());
    EXPECT_TRUE(f.progress.steps.empty());
}

TEST(PXHDRAutoAlignProcessorTest, ResultsWithoutNumbersAreNotStored) {
    UnitFixture f;
    // A result whose rotation and one corner are not numbers: rotation 0 is stored, the corner is
    // left as it was, and the rest applies.
    Value result = Value::dictionary();
    // Offsets are cut toward zero to whole pixels: -7.9 is stored as -7, not -8, and 4.2 as 4.
    result.set("Offset", pointValue({-7.9, 4.2}));
    result.set("Rotation", std::nanf(""));
    // One bad coordinate rejects the whole corner: the valid y of 3 is not taken either, and the
    // corner stays at (0, 0).
    result.set("UpLeftCorner", pointValue({std::nan(""), 3}));
    result.set("BottomRightCorner", pointValue({301, 202}));
    // A rotation other than 0 beforehand, so that the stored 0 shows the value was replaced and
    // not merely left alone.
    f.reference->setRotation(2);
    ASSERT_TRUE(AutoAlignRun::applyResult(*f.reference, result));
    // Looked up by the folder's path and not through the projection object, so this checks what
    // was stored.
    const Value stored = AutoAlignRun::storedAlignment(f.reference->slicesPath());
    EXPECT_EQ(stored["XOffset"].toInt(), -7);
    EXPECT_EQ(stored["YOffset"].toInt(), 4);
    EXPECT_EQ(stored["Rotation"].toDouble(-1), 0.0);
    EXPECT_EQ(readPointValue(stored["UpLeftCorner"]), (Point{0, 0}));
    EXPECT_EQ(readPointValue(stored["BottomRightCorner"]), (Point{301, 202}));
}

} // namespace
} // namespace tonkara
