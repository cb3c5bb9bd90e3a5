#pragma once
// The HDR merge unit: one job per tile of the reference photograph's grid. For each job it extracts
// every photograph's aligned tile, merges them pixel by pixel (exposure weights from a table shared
// by every merge unit and copy of the process, saturation-weighted colour, two blended luminance
// estimates), sharpens the merged luminance, writes the merged tile's four plane files and counts
// the merged luminance inside the crop box.
//
// Outlets: properties "OutputDirectory" (string), "BoundingBox" (rect value, full-resolution pixels
// of the reference grid), "ImageSize" (size value, not read), "TileSize" (size value, the nominal
// tile size); input "TileDictio" (job {"Title", "SliceDictio", "StackObjects"}); outputs
// "Histogram" (data: 65535 unsigned 64-bit counts, luminance levels 0..65534) and then "Return"
// (the job with "SliceWidth" and "SliceHeight"; both 0 when the tile was not merged).
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/SharedCache.h"

#include "engine/PXUnitProcess.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tonkara {

// One photograph's part of a tile: its own tile entry with the aligned tile's size, and the aligned
// bordered planes (16-bit luminance, 8-bit colours).
struct HDRTileSource {
    platform::Value entry;
    int sliceWidth = 0, sliceHeight = 0;
    SharedBytes dataL, dataR, dataG, dataB;
};

// Crop bounds in a tile's interior coordinates: columns [left, right) and rows [top, bottom).
struct HDRTileBounds {
    long long left = 0, top = 0, right = 0, bottom = 0;
};

// The exposure weights of one photograph count: weight(j, i) for photograph j and luminance level
// i, one row of 65536 levels per photograph (the last level past the stored range, so that no
// sample can read past a row).
class HDRWeightTable {
public:
    static constexpr std::size_t levels = 65536;
    explicit HDRWeightTable(std::size_t count);
    std::size_t count() const { return count_; }
    const double* row(std::size_t j) const { return weights_.data() + j * levels; }
private:
    std::size_t count_;
    std::vector<double> weights_;
};

class PXHDRProcessor : public plexa::PXUnitProcess {
    PX_DECLARE_UNIT_CLASS(PXHDRProcessor, "PXHDRProcessor", plexa::PXUnitProcess, "Tonkara-HDR")
public:
    static constexpr std::size_t histogramLevels = 65535;   // counts handed out per tile

    PXHDRProcessor();
    ~PXHDRProcessor() override;

    // One job; always true. Runs on the engine's worker thread (or a copy's).
    bool process() override;
    // Drops the shared weight table, so that the run's first tile builds it for its photograph count.
    void unitWillStart() override;
    // The table stays until the next start: a new round of copies may already be using it.
    void unitDidStop() override {}

    // Merges one tile of N = sources.size() photographs (each of the first source's size and the
    // given border) and writes "<outputDirectory>/<tileName>.r", ".g", ".b" and then ".l".
    // `histogram` (65536 counters) counts the merged luminance of the pixels inside `bounds`.
    // False when nothing was written: no sources ("Bad tiles for HDR rendering! :/"), sources whose
    // planes do not all have the first one's size, or a plane file that could not be written.
    bool generateHDRTile(const std::vector<HDRTileSource>& sources, const std::string& tileName,
                         const std::string& outputDirectory, std::vector<std::uint64_t>& histogram, int border,
                         HDRTileBounds bounds);

    // The process-wide table for `count` photographs: the current one when it has that count, else a
    // new one built under the table lock. The holder keeps it alive while a restart replaces it.
    static std::shared_ptr<const HDRWeightTable> weightTableForCount(std::size_t count);
};

} // namespace tonkara
