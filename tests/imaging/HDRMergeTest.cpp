// The HDR merge unit: the shared exposure-weight table, the per-pixel merge on synthetic planes, the
// sharpening, the crop-box histogram, refused and failed tiles, the merge run under the engine and
// its automatic levels.
#include "ImagingTestSupport.h"

#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/MergeRun.h"
#include "app/classes/imaging/PXHDRProcessor.h"
#include "app/classes/imaging/StackObject.h"

#include "engine/Plexa.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"

#include <filesystem>
#include <map>
#include <numeric>

namespace tonkara {
namespace {

using platform::Value;
using test::TempFolder;

// A uniform source of w x h with border B: every sample of each plane has the same value.
HDRTileSource uniform(int w, int h, int B, int L, int R, int G, int Bl) {
    // The cast comes before the multiplication, so the area is computed as std::size_t. It covers
    // the border on all four sides: 6 x 5 with border 2 gives 10 x 9 = 90 samples per plane.
    const std::size_t area = static_cast<std::size_t>(w + 2 * B) * (h + 2 * B);
    platform::Bytes l(2 * area);
    // Copies the two low bytes of the int, which is the 16-bit sample only on a little-endian
    // machine and only for L in 0..65535. The luminance plane takes two bytes per sample, the
    // colour planes one.
    for (std::size_t k = 0; k < area; ++k) std::memcpy(l.data() + 2 * k, &L, 2);
    HDRTileSource s;
    // The slice size leaves the border out although the planes include it, so the merge has to be
    // told the same border that was used here.
    s.sliceWidth = w, s.sliceHeight = h;
    s.dataL = makeSharedBytes(std::move(l));
    s.dataR = makeSharedBytes(platform::Bytes(area, static_cast<std::uint8_t>(R)));
    s.dataG = makeSharedBytes(platform::Bytes(area, static_cast<std::uint8_t>(G)));
    s.dataB = makeSharedBytes(platform::Bytes(area, static_cast<std::uint8_t>(Bl)));
    return s;
}

// Holds one started unit, one output folder and one histogram for a test. The unit adds to the
// histogram it is handed, so a test that merges more than once clears it in between wherever it
// checks counts.
class HDRMergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        unit = plexa::PXUnit::unit<PXHDRProcessor>();
        unit->unitWillStart();
        // One bin for each 16-bit luminance level, so a level can index the histogram directly.
        histogram.assign(65536, 0);
    }
    // Merges and answers the written planes (nullptr when not written).
    bool merge(const std::vector<HDRTileSource>& sources, int border, HDRTileBounds bounds = {0, 0, 1 << 20, 1 << 20}) {
        // The title is fixed, so a second merge in the same test writes to the same file names as
        // the first. Read the planes before merging again.
        return unit->generateHDRTile(sources, "0001x0001", temp.path(), histogram, border, bounds);
    }
    SharedBytes plane(const char* ext) { return test::readPlane(temp.path(), "0001x0001", ext); }
    // k counts samples over the whole plane, border included: k = y * (w + 2 * border) + x.
    int mergedLum(std::size_t k) { return test::lumAt(plane("l"), k); }
    // The one level the histogram counted, with its count.
    std::pair<int, std::uint64_t> onlyLevel() {
        // The level stays -1 when nothing was counted. It also exposes a second level, because the
        // expectation in the loop fails as soon as another non-empty bin turns up.
        std::pair<int, std::uint64_t> found{-1, 0};
        for (int i = 0; i < 65536; ++i)
            if (histogram[i]) {
                EXPECT_EQ(found.first, -1) << "a second level " << i;
                found = {i, histogram[i]};
            }
        return found;
    }

    TempFolder temp;
    std::shared_ptr<PXHDRProcessor> unit;
    std::vector<std::uint64_t> histogram;
};

// The weights of one level add up to the number of photographs. At level 0 with two photographs
// that is (32768 + 98302) / 65535 = 131070 / 65535 = 2, and at 32767 both weigh exactly 1.
TEST(HDRWeightTableTest, TwoPhotographsAndOne) {
    HDRWeightTable two(2);
    EXPECT_DOUBLE_EQ(two.row(0)[32767], 1.0);
    EXPECT_DOUBLE_EQ(two.row(1)[32767], 1.0);
    EXPECT_DOUBLE_EQ(two.row(0)[0], 32768.0 / 65535.0);
    EXPECT_DOUBLE_EQ(two.row(1)[0], (65535.0 + 32767.0) / 65535.0);
    HDRWeightTable five(5);
    // Takes both ends of the range and levels between them, since a rounding or indexing slip
    // would show first at 0 or 65535.
    for (int i : {0, 1000, 40000, 65534, 65535}) {
        double sum = 0;
        for (int j = 0; j < 5; ++j) sum += five.row(j)[i];
        EXPECT_NEAR(sum, 5.0, 1e-9) << "level " << i;
    }
    // One photograph weighs 1 everywhere instead of dividing by zero.
    HDRWeightTable one(1);
    EXPECT_EQ(one.row(0)[0], 1.0);
    EXPECT_EQ(one.row(0)[65535], 1.0);
}

// One table is shared and reused while the count stays the same. Asking for another count must not
// alter a table that somebody still holds, so a merge under way keeps consistent weights.
TEST(HDRWeightTableTest, TheSharedTableFollowsThePhotographCount) {
    auto three = PXHDRProcessor::weightTableForCount(3);
    EXPECT_EQ(PXHDRProcessor::weightTableForCount(3), three);
    auto two = PXHDRProcessor::weightTableForCount(2);
    EXPECT_EQ(two->count(), 2u);
    EXPECT_EQ(three->count(), 3u) << "a holder keeps its own table";
    plexa::PXUnit::unit<PXHDRProcessor>()->unitWillStart();
    // The test still holds the old table here, so its address can't be reused and a different
    // pointer proves that a new table was built.
    EXPECT_NE(PXHDRProcessor::weightTableForCount(2), two) << "a start builds the table again";
}

TEST_F(HDRMergeTest, IdenticalGreysGiveTheirValue) {
    for (int n : {1, 2, 3, 5})
        for (int value : {0, 256 * 17, 256 * 128, 65280}) {
            histogram.assign(65536, 0);
            std::vector<HDRTileSource> sources(n, uniform(6, 5, 2, value, value / 256, value / 256, value / 256));
            ASSERT_TRUE(merge(sources, 2, {0, 0, 6, 5}));
            // Planes are 6 + 2 * 2 = 10 samples wide, so this is row 4, column 4, which is pixel
            // (2, 2) of the interior.
            const std::size_t centre = 4 * 10 + 4;
            EXPECT_NEAR(mergedLum(centre), value, 1) << n << " photographs at " << value;
            // Compares with the merged luminance and not with the input, because a rounding error
            // of one can change the high byte: 4352 / 256 is 17 but 4351 / 256 is 16.
            EXPECT_EQ((*plane("r"))[centre], mergedLum(centre) / 256);
            EXPECT_EQ(plane("g")->size(), 10u * 9u);
            auto [level, count] = onlyLevel();
            EXPECT_NEAR(level, value, 1);
            EXPECT_EQ(count, 6u * 5u) << "a box around the whole tile counts its interior";
        }
}

TEST_F(HDRMergeTest, AColouredPhotographGivesItsColourOverGreyOnes) {
    // Only the middle photograph has channels that differ. Its 90, 60, 30 must come out unchanged,
    // neither averaged with the greys nor rescaled to the merged luminance.
    std::vector<HDRTileSource> sources{uniform(4, 4, 1, 9000, 40, 40, 40), uniform(4, 4, 1, 20000, 90, 60, 30),
                                       uniform(4, 4, 1, 30000, 120, 120, 120)};
    ASSERT_TRUE(merge(sources, 1));
    // With border 1 the planes are 6 wide, so index 7 is row 1, column 1, the first interior
    // pixel.
    EXPECT_EQ((*plane("r"))[7], 90);
    EXPECT_EQ((*plane("g"))[7], 60);
    EXPECT_EQ((*plane("b"))[7], 30);
}

// Saturation is the largest channel minus the smallest. The blend runs from K at 10 to L2 at 35,
// so a saturation of 20 gives L2 a share of (20 - 10) / 25 = 0.4. All three colours add up to 310.
TEST_F(HDRMergeTest, SaturationBlendsTheTwoLuminanceEstimates) {
    // One coloured and one grey photograph; the colours share R + G + B, so both estimates stay
    // the same and only their blend changes. By hand: K = 30421, L2 / N = 30963.4.
    auto lumFor = [&](int r, int g, int b) {
        histogram.assign(65536, 0);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't be
        // used in a lambda that returns one. The flat 3 x 3 tile puts all its pixels on one level,
        // which the histogram then gives back.
        EXPECT_TRUE(merge({uniform(3, 3, 0, 20000, r, g, b), uniform(3, 3, 0, 40000, 100, 100, 100)}, 0));
        return onlyLevel().first;
    };
    const int k = lumFor(100, 110, 100);    // saturation 10: K only
    const int l2 = lumFor(90, 125, 95);     // saturation 35: L2 only
    const int mix = lumFor(95, 115, 100);   // saturation 20: 0.6 K + 0.4 L2
    EXPECT_EQ(k, 30421);
    EXPECT_EQ(l2, 30963);
    EXPECT_NEAR(mix, 0.6 * k + 0.4 * l2, 1);
}

// The sharpened value is three times the sample minus a quarter of the sum of its eight
// neighbours. A flat area keeps its level, 3 * 1000 - 8000 / 4 = 1000, so only the samples around
// the planted spikes change.
TEST_F(HDRMergeTest, SharpeningSparesTheOuterRingAndClamps) {
    // One photograph merges to its own luminance, which shows the sharpening alone.
    HDRTileSource s = uniform(5, 5, 1, 1000, 10, 10, 10);
    // Works on a copy of the shared plane and puts the edited bytes back into the source
    // afterwards, before the merge reads them.
    platform::Bytes l = *s.dataL;
    // The row length is 7, the 5 interior samples plus one border sample on each side, so x and y
    // are plane coordinates from 0 to 6.
    auto put = [&](int x, int y, std::uint16_t v) { std::memcpy(l.data() + 2 * (y * 7 + x), &v, 2); };
    put(3, 3, 2000);      // a spike inside
    put(0, 2, 60000);     // one on the outer ring
    put(5, 5, 65000);     // one that overflows, next to the ring
    s.dataL = makeSharedBytes(l);
    ASSERT_TRUE(merge({s}, 1));
    // 6000 - 2000 = 4000: the spike doubles.
    EXPECT_EQ(mergedLum(3 * 7 + 3), 3 * 2000 - 8 * 1000 / 4);
    // The sample above the spike has it as one of its eight neighbours and drops to 3000 - 9000 /
    // 4 = 750. Neighbours must be read from the unsharpened plane; the sharpened 4000 would give
    // 250.
    EXPECT_EQ(mergedLum(2 * 7 + 3), 3 * 1000 - (7 * 1000 + 2000) / 4);
    EXPECT_EQ(mergedLum(2 * 7 + 0), 60000) << "outer ring kept";
    // Unclamped this would be 195000 - 2000 = 193000, which doesn't fit in 16 bits and would wrap
    // to an unrelated level.
    EXPECT_EQ(mergedLum(5 * 7 + 5), 65535) << "clamped above";
    // 3000 - (7000 + 65000) / 4 = -15000, which would wrap to a bright level if it were stored
    // without the clamp.
    EXPECT_EQ(mergedLum(4 * 7 + 5), 0) << "next to 65000: clamped below";
    EXPECT_EQ(mergedLum(5 * 7 + 1), 1000);
}

// The box is left, top, right, bottom in interior coordinates, with right and bottom exclusive:
// {1, 2, 5, 6} covers columns 1 to 4 and rows 2 to 5, 16 pixels.
TEST_F(HDRMergeTest, TheHistogramCountsOnlyTheCropBox) {
    const std::vector<HDRTileSource> sources(2, uniform(8, 6, 2, 5000, 20, 30, 40));
    ASSERT_TRUE(merge(sources, 2, {1, 2, 5, 6}));
    EXPECT_EQ(onlyLevel().second, 4u * 4u);
    histogram.assign(65536, 0);
    // A right edge below the left one leaves an empty range, not an error: the merge still
    // succeeds and counts nothing.
    ASSERT_TRUE(merge(sources, 2, {0, 0, -3, 6}));
    EXPECT_EQ(onlyLevel().second, 0u) << "a box left of the tile";
}

// Goes through three causes in turn: no sources, sources of different widths, and sources that are
// fine but an output folder that doesn't exist. Each must give false.
TEST_F(HDRMergeTest, RefusedAndFailedTilesWriteNothingAndSaySo) {
    platform::LogCapture log;
    EXPECT_FALSE(merge({}, 2));
    EXPECT_TRUE(log.contains("Bad tiles for HDR rendering! :/"));
    EXPECT_FALSE(merge({uniform(8, 8, 2, 100, 1, 2, 3), uniform(7, 8, 2, 100, 1, 2, 3)}, 2));
    EXPECT_FALSE(std::filesystem::exists(temp.path() + "/0001x0001.r"));
    EXPECT_FALSE(unit->generateHDRTile({uniform(8, 8, 2, 100, 1, 2, 3)}, "0001x0001", temp.path() + "/missing",
                                       histogram, 2, {}));
}

// ---- Jobs through process() and a whole run under the engine ----

std::array<std::uint8_t, 3> colourful(int x, int y) {
    // The ranges stay inside a byte: red 20 to 219, green 30 to 209, blue 10 to 109. Neighbouring
    // pixels differ, so a tile shifted by one pixel would not pass for the right one.
    const int r = (x * 3 + y) % 200 + 20;
    return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>((x + 2 * y) % 180 + 30),
            static_cast<std::uint8_t>(r / 2)};
}

// Writes a set of test photographs to disk as sliced image folders and opens them again as stack
// objects. The TempFolder given to the constructor must outlive the set, since the slices are read
// from there later.
struct PhotoSet {
    std::vector<std::shared_ptr<StackObject>> photographs;
    std::shared_ptr<const plexa::PXArray> array;
    Value reference;  // the reference's description

    PhotoSet(const TempFolder& temp, int count, int w, int h, int wLast = 0) {
        std::vector<plexa::PXRef> items;
        for (int i = 0; i < count; ++i) {
            const std::string folder = temp.sub("0" + std::to_string(i + 1));
            // A non-zero wLast gives only the last photograph another width, which makes a set
            // that can't be merged.
            const int width = (i == count - 1 && wLast) ? wLast : w;
            test::writeImageFolder(*test::makePicture(width, h, colourful), folder);
            auto photograph = StackObject::make();
            photograph->setDirectory(folder);
            photograph->setImageSlicer(ImageSlicerProjection::imageSlicerAtPath(folder));
            photograph->imageSlicer()->setFastDisplayMode(true);
            photographs.push_back(photograph);
            items.push_back(photograph);
        }
        array = plexa::PXArray::make(items);
        // The reference is the middle photograph, the later one for an even count: index 1 for
        // both two and three photographs.
        reference = photographs[count / 2]->imageSlicer()->slicerDescription();
    }
    // Builds the input for one tile: its title, all the photographs, and the tile's entry taken
    // from the reference's description.
    std::shared_ptr<const plexa::PXDictionary> job(const std::string& title) const {
        return plexa::PXDictionary::make({{"Title", plexa::PXValue::string(title)},
                                          {"StackObjects", array},
                                          {"SliceDictio", plexa::PXValue::make(reference["Slices"][title])}});
    }
};

// These properties have to be in place before process() is called. A refused key or value shows up
// here and not later as a puzzling merge result.
void setProperties(PXHDRProcessor& unit, const std::string& output, platform::Rect box) {
    EXPECT_TRUE(unit.setPropertyValueForKey(plexa::PXValue::string(output), "OutputDirectory"));
    EXPECT_TRUE(unit.setPropertyValueForKey(plexa::PXBoxedValue::valueWithRect(box), "BoundingBox"));
    EXPECT_TRUE(unit.setPropertyValueForKey(plexa::PXBoxedValue::valueWithSize({600, 520}), "ImageSize"));
    EXPECT_TRUE(unit.setPropertyValueForKey(plexa::PXBoxedValue::valueWithSize({256, 256}), "TileSize"));
}

TEST(HDRMergeJobTest, PhotographsOfDifferentSizesAreRefused) {
    platform::LogCapture log;
    TempFolder temp;
    PhotoSet set(temp, 2, 300, 200, 290);
    auto unit = plexa::PXUnit::unit<PXHDRProcessor>();
    setProperties(*unit, temp.sub("stack"), {{0, 0}, {290, 200}});
    std::shared_ptr<const plexa::PXDictionary> result;
    // The target must be set before process(), because the result arrives only through this
    // callback. The variable's address serves as the target's identity.
    unit->outputForKey("Return")->setTarget(&result, [&](const plexa::PXRef& v) { result = plexa::as<plexa::PXDictionary>(v); });
    ASSERT_TRUE(unit->setInputValueForKey(set.job("0001x0001"), "TileDictio"));
    unit->process();
    // A refused tile still delivers a result, so whoever counts finished tiles doesn't wait for
    // ever. Width and height 0 mark it as not merged, and the fallback -1 tells a missing key from
    // a real 0.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->valueForKey("SliceWidth").toInt(-1), 0);
    EXPECT_EQ(result->valueForKey("SliceHeight").toInt(-1), 0);
    EXPECT_FALSE(std::filesystem::exists(temp.path() + "/stack/0001x0001.l"));
    EXPECT_TRUE(log.contains("Photographs of different sizes: tile 0001x0001 not merged"));
}

TEST(HDRMergeJobTest, AnUnwritableFolderReportsTheTileAsNotMerged) {
    platform::LogCapture log;
    TempFolder temp;
    PhotoSet set(temp, 2, 300, 200);
    auto unit = plexa::PXUnit::unit<PXHDRProcessor>();
    setProperties(*unit, temp.path() + "/no/such/folder", {{0, 0}, {300, 200}});
    std::shared_ptr<const plexa::PXDictionary> result;
    // Starts at 1 so that the final check for 0 also fails if the histogram output is never
    // delivered.
    std::uint64_t counted = 1;
    unit->outputForKey("Return")->setTarget(&result, [&](const plexa::PXRef& v) { result = plexa::as<plexa::PXDictionary>(v); });
    unit->outputForKey("Histogram")->setTarget(&counted, [&](const plexa::PXRef& v) {
        const auto& bytes = plexa::as<plexa::PXValue>(v)->value().toData();
        counted = 0;
        // Adds up raw bytes, not bins. The sum isn't a pixel count, but it is 0 exactly when every
        // bin is empty.
        for (std::size_t i = 0; i < bytes.size(); ++i) counted += bytes[i];
    });
    ASSERT_TRUE(unit->setInputValueForKey(set.job("0001x0001"), "TileDictio"));
    unit->process();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->valueForKey("SliceWidth").toInt(-1), 0);
    EXPECT_EQ(counted, 0u);
}

TEST(HDRMergeRunTest, ACopyPerProcessorMergesEveryTileWithItsHistogram) {
    TempFolder temp;
    const PhotoSet set(temp, 3, 600, 520);
    MergeRun::Options options;
    options.photographs = set.photographs;
    options.outputFolder = temp.path() + "/stack";
    options.processors = 3;   // one unit cloning itself three times
    std::size_t histograms = 0;
    MergeRun::Receiver receiver;
    receiver.histogram = [&](const platform::Bytes& bytes) {
        EXPECT_EQ(bytes.size(), 524280u);
        ++histograms;
    };
    MergeRun run;
    // start() returns a refusal when it can't begin, so an empty result means that the run is
    // under way.
    ASSERT_FALSE(run.start(options, receiver));
    ASSERT_TRUE(run.isRunning());
    ASSERT_TRUE(run.waitUntilComplete(std::chrono::seconds(60)));
    EXPECT_FALSE(run.isRunning());

    const auto titles = set.reference["Slices"].asDictionary().sortedKeys();
    EXPECT_EQ(run.titles(), titles);
    EXPECT_EQ(histograms, titles.size());
    EXPECT_EQ(run.boundingBox(), (platform::Rect{{0, 0}, {600, 520}})) << "unaligned photographs keep every pixel";
    const auto& summed = run.histogram();
    // Each of the 312000 pixels is counted once. Counting tile borders as well would raise the
    // total, because they repeat pixels of neighbouring tiles.
    EXPECT_EQ(std::accumulate(summed.begin(), summed.end(), std::uint64_t{0}), 600u * 520u);
    EXPECT_EQ(std::accumulate(run.histogram8().begin(), run.histogram8().end(), std::uint64_t{0}), 600u * 520u);
    // Identical photographs: every merged tile carries the reference's colour planes.
    const auto reference = set.photographs[1]->imageSlicer();
    ASSERT_EQ(run.tiles().size(), titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const Value& result = run.tiles()[i];
        EXPECT_EQ(result["Title"].toString(), titles[i]) << "results come in input order";
        const Value entry = set.reference["Slices"][titles[i]];
        EXPECT_EQ(result["SliceWidth"].toInt(), entry["SliceWidth"].toInt());
        EXPECT_EQ(result["SliceHeight"].toInt(), entry["SliceHeight"].toInt());
        const TileEntry tile = TileEntry::fromValue(titles[i], entry);
        // Source and merged tiles are both loaded with a border of 10, so one index k addresses
        // the same pixel in both.
        const TilePlanes source = loadTilePlanes(reference->slicesPath() + "/" + titles[i], tile, 10);
        const TilePlanes merged = loadTilePlanes(options.outputFolder + "/" + titles[i], tile, 10);
        ASSERT_TRUE(merged.complete(tile.planeArea(10))) << titles[i];
        const int width = tile.sliceWidth + 20;
        int differences = 0;
        // Only the interior is compared; the border of 10 samples on each side is skipped.
        for (int y = 10; y < 10 + tile.sliceHeight; ++y)
            for (int x = 10; x < 10 + tile.sliceWidth; ++x) {
                const std::size_t k = static_cast<std::size_t>(y) * width + x;
                // The comparisons form one bool, so a pixel counts once however many of its
                // channels differ.
                differences += (*merged.r)[k] != (*source.r)[k] || (*merged.g)[k] != (*source.g)[k] ||
                               (*merged.b)[k] != (*source.b)[k];
            }
        EXPECT_EQ(differences, 0) << titles[i];
    }

    // The merged folder's description: the reference's tiles, no alignment.
    const MergeRun::Description description = run.writeDescription();
    ASSERT_TRUE(description.written) << description.error;
    EXPECT_EQ(description.notMerged, 0);
    // Reads the description back from disk, which checks the file itself and not just the returned
    // status.
    const Value merged = platform::readPlistFile(options.outputFolder + "/info.plist").value;
    EXPECT_EQ(merged["Slices"].asDictionary().sortedKeys(), titles);
    EXPECT_FALSE(merged.contains("XOffset"));
}

TEST(HDRMergeRunTest, SetsThatCannotBeMergedStartNothing) {
    TempFolder temp;
    const PhotoSet set(temp, 2, 300, 200);
    const auto unreadable = test::unreadablePhotograph("broken.jpg");
    const auto tileless = test::tilelessPhotograph("empty.jpg");
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<StackObject>> list;
        MergeRun::Refusal::Kind kind;
        std::size_t photograph;
    };
    // With two photographs the reference is at index 1, so the tileless one is placed there. The
    // refusal must name both the reason and the position of the photograph at fault.
    for (const Case& c : {Case{"none", {}, MergeRun::Refusal::NoPhotographs, 0},
                          Case{"a failed cut", {set.photographs[0], unreadable}, MergeRun::Refusal::UnreadablePhotograph, 1},
                          Case{"a reference without tiles", {set.photographs[0], tileless}, MergeRun::Refusal::NoTiles, 1}}) {
        SCOPED_TRACE(c.name);
        MergeRun run;
        MergeRun::Options options;
        options.photographs = c.list;
        options.outputFolder = temp.path() + "/stack";
        const auto refused = run.start(options);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind, c.kind);
        EXPECT_EQ(refused->photograph, c.photograph);
        EXPECT_FALSE(run.isRunning());
    }
}

// Counts add up from each end, and a level is taken once the sum exceeds the threshold. From
// below, 40 at level 3 isn't enough, but 41 at level 4 is; from above, the 41 pixels at level 200
// suffice.
TEST(AutomaticLevelsTest, FirstLevelsPastTheThresholdFromEachEnd) {
    std::array<std::uint64_t, 256> h{};
    // 1000 x 100 pixels: the threshold is 40 pixels.
    h[3] = 40, h[4] = 1, h[200] = 41, h[255] = 1000;
    EXPECT_EQ(automaticLevels(h, {1000, 100}), std::make_pair(4, 200)) << "255 is never counted";
    // In an empty histogram neither sum passes the threshold, so the pair comes out inverted, with
    // the low level at 255 and the high one at 0.
    EXPECT_EQ(automaticLevels(std::array<std::uint64_t, 256>{}, {1000, 100}), std::make_pair(255, 0));
    auto image = ImageSlicerProjection::make();
    Value d = Value::dictionary();
    // The pixel size matters here because the threshold depends on it; the same 1000 x 100 as
    // above must lead to the same levels.
    d.set("PixelWidth", 1000), d.set("PixelHeight", 100), d.set("SliceWidth", 256), d.set("SliceHeight", 256);
    ASSERT_TRUE(image->setSlicerDescription(d));
    MergeRun::applyAutomaticLevels(*image, h);
    // Tone settings use the 16-bit scale, so the 8-bit levels are multiplied by 256: 4 becomes
    // 1024 and 200 becomes 51200.
    EXPECT_EQ(image->toneSettings().min, 4 * 256);
    EXPECT_EQ(image->toneSettings().max, 200 * 256);
}

} // namespace
} // namespace tonkara
