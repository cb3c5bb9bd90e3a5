/*
 * Merges the same tile of several photographs into one, writes it as four compressed planes (r, g,
 * b and a sharpened 16-bit l) and counts a histogram of its luminance. process takes a tile job,
 * collects the aligned planes from each photograph's slicer, derives the crop bounds and hands
 * them to generateHDRTile, which works pixel by pixel. The weights come from a table shared by all
 * instances behind a lock and dropped when a unit starts. A tile that could not be merged still
 * produces outputs, with zero counts and zero sizes.
 */
#include "app/classes/imaging/PXHDRProcessor.h"

#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/StackObject.h"

#include "engine/PXBoxedValue.h"
#include "engine/PXValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace tonkara {

using platform::Value;
using plexa::PXClass;
using plexa::PXOutlet;

PX_REGISTER_CLASS(PXHDRProcessor)

namespace {

// The double nearest to 1 / 65535.
constexpr double kInverseLevels = 1.5259021896696422e-05;

// The shared table and its lock live for the whole process: copies of a later round may still be
// merging when an earlier round's unit stops.
std::mutex& weightTableLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::shared_ptr<const HDRWeightTable>& sharedWeightTable() {
    static auto* table = new std::shared_ptr<const HDRWeightTable>;
    return *table;
}

// A bound of the crop box as a whole number of pixels, kept far from the integer limits.
long long wholePixels(double v) {
    if (std::isnan(v)) return 0;
    // The clamp comes before the cast because converting a double outside the integer's range is
    // undefined. NaN would pass through the clamp, hence the separate test above.
    return static_cast<long long>(std::trunc(std::clamp(v, -1.0e15, 1.0e15)));
}

// Crop bounds of a tile at (X, Y) of size w x h inside `box`, in the tile's interior coordinates.
HDRTileBounds cropBounds(platform::Rect box, double X, double Y, int w, int h) {
    const double boxRight = box.origin.x + box.size.width, boxBottom = box.origin.y + box.size.height;
    HDRTileBounds b;
    // With X = 512, w = 256 and a box from 600 to 700, the tile ends 68 pixels past the box, so
    // right = 256 - 68 = 188 and left = 600 - 512 = 88: columns 88 to 187 are counted. A tile
    // wholly past the box gets a right bound of 0 or less, so none of its columns count.
    b.right = w + X <= boxRight ? w : w - wholePixels(w + X - boxRight);
    b.bottom = h + Y <= boxBottom ? h : h - wholePixels(h + Y - boxBottom);
    b.left = box.origin.x > X ? wholePixels(box.origin.x - X) : 0;
    b.top = box.origin.y > Y ? wholePixels(box.origin.y - Y) : 0;
    return b;
}

platform::Rect rectProperty(plexa::PXUnit& unit, const char* key) {
    auto v = unit.propertyValueForKey<plexa::PXBoxedValue>(key);
    return v ? v->rectValue() : platform::Rect{};
}

platform::Size sizeProperty(plexa::PXUnit& unit, const char* key) {
    auto v = unit.propertyValueForKey<plexa::PXBoxedValue>(key);
    return v ? v->sizeValue() : platform::Size{};
}

} // namespace

HDRWeightTable::HDRWeightTable(std::size_t count) : count_(count), weights_(count * levels, 1.0) {
    // One photograph weighs 1 at every level (the general formula would divide by N - 1 = 0).
    if (count < 2) return;
    // At each level the weights run in even steps from the first photograph to the last and
    // average 1, which is why the merge can divide by N afterwards. For three photographs, level 0
    // gives about 0.5, 1.0 and 1.5; at level 65535 the order is reversed. Dark pixels therefore
    // lean on the later photographs and bright ones on the earlier, so the order of StackObjects
    // matters.
    const double n1 = static_cast<double>(count - 1);
    for (std::size_t i = 0; i < levels; ++i) {
        const double d1 = 32767.0 - static_cast<double>(i), d0 = static_cast<double>(i) - 32767.0;
        const double e = (d1 - d0) / n1;
        const double base = d1 - n1 * e;
        for (std::size_t j = 0; j < count; ++j)
            weights_[j * levels + i] = (static_cast<double>(j) * e + base + 65535.0) * kInverseLevels;
    }
}

std::shared_ptr<const HDRWeightTable> PXHDRProcessor::weightTableForCount(std::size_t count) {
    // The lock is held while a table is built, so tiles that arrive together wait for it instead
    // of each building one. The returned pointer shares ownership, so a table replaced or reset
    // meanwhile lives until the last merge using it ends.
    std::lock_guard lock(weightTableLock());
    std::shared_ptr<const HDRWeightTable>& table = sharedWeightTable();
    // A run never mixes counts; should a tile bring another count, it gets a table of its own size.
    if (!table || table->count() != count) table = std::make_shared<const HDRWeightTable>(count);
    return table;
}

PXHDRProcessor::PXHDRProcessor() {
    // The keys declared here are the strings process looks up, so a renamed outlet must be changed
    // in both places.
    setProperties({PXOutlet::outlet(PXOutlet::Property, "OutputDirectory", PXClass::NSString()),
                   PXOutlet::outlet(PXOutlet::Property, "BoundingBox", PXClass::NSValue()),
                   PXOutlet::outlet(PXOutlet::Property, "ImageSize", PXClass::NSValue()),
                   PXOutlet::outlet(PXOutlet::Property, "TileSize", PXClass::NSValue())});
    setInputs({PXOutlet::outlet(PXOutlet::ConsumableInput, "TileDictio", PXClass::NSDictionary())});
    setOutputs({PXOutlet::outlet(PXOutlet::Output, "Histogram", PXClass::NSData()),
                PXOutlet::outlet(PXOutlet::Output, "Return", PXClass::NSDictionary())});
}

PXHDRProcessor::~PXHDRProcessor() { detachOutlets(); }

void PXHDRProcessor::unitWillStart() {
    std::lock_guard lock(weightTableLock());
    sharedWeightTable().reset();
}

bool PXHDRProcessor::process() {
    auto job = inputValueForKey<plexa::PXDictionary>("TileDictio");
    // Without a job no output is set. The answer is true here as well as for a tile that fails to
    // merge; such a failure shows in the log and the zero sizes.
    if (!job) return true;
    const std::string title = job->stringForKey("Title");
    const Value sliceDictio = job->valueForKey("SliceDictio");
    auto photographs = job->objectForKey<plexa::PXArray>("StackObjects");
    // A missing index becomes -1, which the range test in the loop refuses before the values are
    // cast to unsigned.
    const long long column = sliceDictio["SliceX"].toInt(-1), row = sliceDictio["SliceY"].toInt(-1);

    std::vector<HDRTileSource> sources;
    // The job's own size serves only until a photograph delivers its aligned tile, whose size then
    // replaces it.
    int w = static_cast<int>(sliceDictio["SliceWidth"].toInt());
    int h = static_cast<int>(sliceDictio["SliceHeight"].toInt());
    int border = 0;
    bool sameSize = true;
    std::optional<platform::Size> firstSize;
    for (const plexa::PXRef& item : photographs ? photographs->items() : std::vector<plexa::PXRef>{}) {
        auto photograph = plexa::as<StackObject>(item);
        std::shared_ptr<ImageSlicerProjection> slicer = photograph ? photograph->imageSlicer() : nullptr;
        if (!slicer) continue;
        // One border serves all photographs; generateHDRTile refuses the tile when a plane's size
        // does not fit it.
        border = slicer->border();
        Value own = slicer->slicerDescription()["Slices"][title];
        if (!own.isDictionary() || column < 0 || row < 0 || column > 0xffffffffLL || row > 0xffffffffLL) continue;
        HDRTileSource source;
        auto aligned = slicer->sliceAtColumn(static_cast<unsigned>(column), static_cast<unsigned>(row), source.dataL,
                                             source.dataR, source.dataG, source.dataB);
        if (!aligned) continue;
        // Photographs of different sizes cannot be merged pixel for pixel.
        const platform::Size size = slicer->imageSize();
        if (!firstSize) firstSize = size;
        else if (size != *firstSize) sameSize = false;
        source.sliceWidth = w = static_cast<int>((*aligned)["SliceWidth"].toInt());
        source.sliceHeight = h = static_cast<int>((*aligned)["SliceHeight"].toInt());
        own.set("SliceWidth", source.sliceWidth);
        own.set("SliceHeight", source.sliceHeight);
        source.entry = std::move(own);
        sources.push_back(std::move(source));
    }

    std::vector<std::uint64_t> histogram(histogramLevels + 1, 0);
    const platform::Size tile = sizeProperty(*this, "TileSize");
    // The tile's origin is its column and row times the tile size: column 2 with tiles 256 wide
    // starts at X = 512.
    const HDRTileBounds bounds = cropBounds(rectProperty(*this, "BoundingBox"),
                                            static_cast<double>(sliceDictio["SliceX"].toInt()) * tile.width,
                                            static_cast<double>(sliceDictio["SliceY"].toInt()) * tile.height, w, h);
    bool merged = false;
    if (!sameSize) {
        addLog("Photographs of different sizes: tile " + title + " not merged");
    } else if (w > 0 && h > 0) {
        const auto directory = propertyValueForKey<plexa::PXValue>("OutputDirectory");
        // When no photograph delivered a tile but the job gave a positive size, the call still
        // happens; it logs the failure and answers false.
        merged = generateHDRTile(sources, title, directory ? directory->value().toString() : std::string(), histogram,
                                 sources.empty() ? 0 : border, bounds);
    } else if (sources.empty()) {
        addLog("Bad tiles for HDR rendering! :/");
    }
    if (!merged) {
        // Nothing of this tile reached the folder: say so, and count nothing for it.
        std::fill(histogram.begin(), histogram.end(), 0);
        w = h = 0;
    }

    platform::Bytes counts(histogramLevels * sizeof(std::uint64_t));
    std::memcpy(counts.data(), histogram.data(), counts.size());
    setOutputValueForKey(plexa::PXValue::data(std::move(counts)), "Histogram");
    setOutputValueForKey(job->with("SliceWidth", Value(w))->with("SliceHeight", Value(h)), "Return");
    return true;
}

bool PXHDRProcessor::generateHDRTile(const std::vector<HDRTileSource>& sources, const std::string& tileName,
                                     const std::string& outputDirectory, std::vector<std::uint64_t>& histogram,
                                     int border, HDRTileBounds bounds) {
    if (sources.empty()) {
        addLog("Bad tiles for HDR rendering! :/");
        return false;
    }
    const std::size_t N = sources.size();
    const int w = sources.front().sliceWidth, h = sources.front().sliceHeight;
    if (w <= 0 || h <= 0 || border < 0 || histogram.size() < histogramLevels + 1) return false;
    // The planes include a border on all four sides: w = 256 with a border of 2 gives rows of 260
    // samples.
    const int Wb = w + 2 * border, Hb = h + 2 * border;
    const std::size_t area = static_cast<std::size_t>(Wb) * static_cast<std::size_t>(Hb);
    std::vector<const std::uint16_t*> L(N);
    std::vector<const std::uint8_t*> R(N), G(N), B(N);
    for (std::size_t j = 0; j < N; ++j) {
        const HDRTileSource& s = sources[j];
        // The pixel loop indexes the planes without further checks, so each must hold exactly area
        // samples; luminance takes two bytes per sample.
        if (s.sliceWidth != w || s.sliceHeight != h || !s.dataL || !s.dataR || !s.dataG || !s.dataB ||
            s.dataL->size() != 2 * area || s.dataR->size() != area || s.dataG->size() != area ||
            s.dataB->size() != area) {
            addLog("Photographs of different sizes: tile " + tileName + " not merged");
            return false;
        }
        // These pointers borrow from the buffers held by sources, which must stay unchanged until
        // the merge ends.
        L[j] = reinterpret_cast<const std::uint16_t*>(s.dataL->data());
        R[j] = s.dataR->data(), G[j] = s.dataG->data(), B[j] = s.dataB->data();
    }
    const std::shared_ptr<const HDRWeightTable> table = weightTableForCount(N);
    std::vector<const double*> T(N);
    for (std::size_t j = 0; j < N; ++j) T[j] = table->row(j);

    std::vector<std::uint16_t> lum(area);
    platform::Bytes outR(area), outG(area), outB(area);
    // The bounds refer to the tile without its border, so they are shifted by it to match the
    // loop's coordinates. The upper bounds are exclusive.
    const long long countLeft = border + bounds.left, countRight = border + bounds.right;
    const long long countTop = border + bounds.top, countBottom = border + bounds.bottom;
    const int n = static_cast<int>(N);
    const float nf = static_cast<float>(N);

    for (int y = 0; y < Hb; ++y) {
        const bool countedRow = countTop <= y && y < countBottom;
        for (int x = 0; x < Wb; ++x) {
            const std::size_t k = static_cast<std::size_t>(y) * Wb + x;
            float S = 0, sumR = 0, sumG = 0, sumB = 0;
            std::int32_t sumL = 0;
            for (std::size_t j = 0; j < N; ++j) {
                const int r = R[j][k], g = G[j][k], b = B[j][k];
                // Each photograph's colour is weighted by its channel spread, so a grey or
                // burnt-out pixel adds nothing. With (200, 100, 50), spread 150, and (255, 255,
                // 255), spread 0, the merged colour is (200, 100, 50).
                const int s = std::max({r, g, b}) - std::min({r, g, b});
                S += static_cast<float>(s);
                sumR = std::trunc(sumR + static_cast<float>(r * s));
                sumG = std::trunc(sumG + static_cast<float>(g * s));
                sumB = std::trunc(sumB + static_cast<float>(b * s));
                // The 32-bit sum holds full-scale samples of up to 32768 photographs.
                sumL += L[j][k];
            }
            const int meanL = sumL / n;
            // The exposure-weighted mean of the luminances at level `level`, as a whole number.
            auto weighted = [&](int level) {
                // Luminances 10000 and 30000 have the mean 20000, where the weights are about
                // 0.805 and 1.195; the sum reaches 43895 and the result is 21947, against a plain
                // mean of 20000.
                long long acc = 0;
                for (std::size_t j = 0; j < N; ++j)
                    acc = static_cast<long long>(std::trunc(static_cast<double>(acc) + L[j][k] * T[j][level]));
                return acc / n;
            };
            long long value;
            // S is 0 only when the pixel is grey in every photograph; the division by S below
            // relies on this test.
            if (S > 0) {
                const int r = static_cast<int>(sumR / S), g = static_cast<int>(sumG / S), b = static_cast<int>(sumB / S);
                outR[k] = static_cast<std::uint8_t>(r);
                outG[k] = static_cast<std::uint8_t>(g);
                outB[k] = static_cast<std::uint8_t>(b);
                const int sat = std::max({r, g, b}) - std::min({r, g, b});
                // The two weights add up to 1 and blend two luminances: K, weighted at the mean
                // luminance, for dull pixels and L2n, weighted at the brightness of the merged
                // colour, for saturated ones. Between the limits they change linearly: sat = 20
                // gives wK = 0.6 and wL = 0.4.
                float wK, wL;
                if (sat <= 10) wK = 1, wL = 0;
                else if (sat >= 35) wK = 0, wL = 1;
                else wK = static_cast<float>(sat) * -0.04f + 1.4f, wL = -0.4f - static_cast<float>(sat) * -0.04f;
                const long long K = weighted(meanL);
                // Scales the mean of the 8-bit channels to the 16-bit levels of the table: (200,
                // 100, 50) gives 350 * 256 / 3 = 29866, and white gives 65280, still a valid
                // level.
                const int level = ((r + g + b) * 256) / 3;
                float L2 = 0;
                for (std::size_t j = 0; j < N; ++j)
                    L2 = static_cast<float>(static_cast<double>(L2) + L[j][k] * T[j][level]);
                const float L2n = L2 / nf;
                value = static_cast<long long>(std::trunc(wL * L2n + wK * static_cast<float>(K)));
            } else {
                value = weighted(meanL);
                // The 16-bit luminance is brought down to 8 bits, so 21947 becomes 85, the same in
                // all three channels.
                const auto grey = static_cast<std::uint8_t>(std::clamp<long long>(value / 256, 0, 255));
                outR[k] = outG[k] = outB[k] = grey;
            }
            const auto merged = static_cast<std::uint16_t>(std::clamp<long long>(value, 0, 65535));
            lum[k] = merged;
            // The count is taken before sharpening, so the histogram describes the merged values
            // and not the written l plane.
            if (countedRow && countLeft <= x && x < countRight) ++histogram[merged];
        }
    }

    // Sharpening; the outermost ring, which no reader uses, keeps the merged values.
    platform::Bytes sharp(2 * area);
    auto* out = reinterpret_cast<std::uint16_t*>(sharp.data());
    std::copy(lum.begin(), lum.end(), out);
    // Neighbours are read from lum while results go to out, so no sharpened value feeds into the
    // next pixel.
    for (int y = 1; y + 1 < Hb; ++y)
        for (int x = 1; x + 1 < Wb; ++x) {
            const std::size_t k = static_cast<std::size_t>(y) * Wb + x, up = k - Wb, down = k + Wb;
            double around = lum[up - 1] + lum[up] + lum[up + 1] + lum[k - 1];
            around += lum[k + 1];
            around += lum[down - 1];
            around += lum[down];
            around += lum[down + 1];
            // The centre counts 3 and the eight neighbours together 2, so an even area keeps its
            // value. A centre of 1000 among neighbours of 900 becomes 3000 - 1800 = 1200. Strong
            // edges can leave the 16-bit range, hence the clamp.
            const double v = std::trunc(3.0 * lum[k] - 0.25 * around);
            out[k] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
        }

    const std::string base = outputDirectory + "/" + tileName + ".";
    bool written = Compress::writeCompressedFile(outR.data(), area, base + "r", false);
    // The call stands before "&& written" so that the remaining planes are still attempted after a
    // failure; one failed plane makes the whole tile count as not merged.
    written = Compress::writeCompressedFile(outG.data(), area, base + "g", false) && written;
    written = Compress::writeCompressedFile(outB.data(), area, base + "b", false) && written;
    written = Compress::writeCompressedFile(sharp.data(), sharp.size(), base + "l", false) && written;
    if (!written) addLog("Unable to write the merged tile " + base + "{r,g,b,l}");
    return written;
}

} // namespace tonkara
