#pragma once
// Cutting a decoded picture into the bordered, compressed tile planes of an image folder, with the
// per-tile entries and whole-image statistics of its description. Bands of consecutive tiles are cut
// in parallel on the default-priority queue, as many at a time as it has workers; memory holds the
// picture plus four tile buffers per running band.
#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapImageRep.h"

#include <string>

namespace tonkara {

class TileCutter {
public:
    // Cuts `image` (RGB or RGB + alpha, 8 or 16 bits per sample, top row first; other depths give
    // all-zero planes) into tiles of sliceWidth x sliceHeight with `border` pixels of border and
    // writes their planes into `folder`, which must exist. Adds to `description`: "Slices",
    // "SliceWidth", "SliceHeight", "Max", "Min", "LumAverage", "SatAverage" and "Border". False
    // (description untouched) for an empty image or a tile size below 1; plane write failures are
    // logged, and reported through `writeFailed` (when given) as true.
    static bool cutTiles(const platform::BitmapImageRep& image, const std::string& folder, int sliceWidth,
                         int sliceHeight, int border, platform::Value& description, bool* writeFailed = nullptr);
};

} // namespace tonkara
