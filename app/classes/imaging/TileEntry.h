#pragma once
// One tile's entry under "Slices" of an image folder's "info.plist", read into typed fields once it
// has been checked against the tile grid.
#include "platform/foundation/Value.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tonkara {

struct TileEntry {
    std::string key;        // the tile name "%04dx%04d" under which the entry is stored
    int sliceX = 0;         // 0-based column
    int sliceY = 0;         // 0-based row
    int sliceWidth = 0;     // the tile's own size, without border
    int sliceHeight = 0;
    double average = 0;     // "Average"
    std::optional<double> averageR, averageG, averageB; // absent when the entry has none
    bool noLumYCC = false;  // "L2CNoLumYCC": luminance is the plain mean of R, G and B

    // Samples of one bordered plane: (sliceWidth + 2 border) x (sliceHeight + 2 border).
    std::size_t planeArea(int border) const {
        return static_cast<std::size_t>(sliceWidth + 2 * border) * static_cast<std::size_t>(sliceHeight + 2 * border);
    }
    // Reads the correction fields of a stored entry (no grid checks; see ImageFolder).
    static TileEntry fromValue(const std::string& key, const platform::Value& entry);
};

} // namespace tonkara
