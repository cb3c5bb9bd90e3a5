#pragma once
// Rebuilding a tile's missing plane: a dropped colour plane from the luminance plane and the two
// other colour planes, or the luminance plane from the three colour planes. Planes are the tile's
// bordered planes: 16-bit luminance samples in host order, 8-bit colour samples.
#include "app/classes/imaging/SharedCache.h"
#include "app/classes/imaging/TileEntry.h"

namespace tonkara {

class L2C {
public:
    // Each answers the rebuilt n-sample plane (n = the first colour plane's length), or nullptr when
    // an input is missing or the planes' lengths do not agree. `corrections` gives the mode
    // ("L2CNoLumYCC") and the stored mean that the rebuilt plane is brought to.
    static SharedBytes redDataWithLum(const SharedBytes& lum, const SharedBytes& green, const SharedBytes& blue,
                                      const TileEntry& corrections);
    static SharedBytes greenDataWithLum(const SharedBytes& lum, const SharedBytes& red, const SharedBytes& blue,
                                        const TileEntry& corrections);
    static SharedBytes blueDataWithLum(const SharedBytes& lum, const SharedBytes& red, const SharedBytes& green,
                                       const TileEntry& corrections);
    // L = ((R + G + B) x 256) / 3 per pixel: 2n bytes; nullptr when a plane is missing or lengths differ.
    static SharedBytes lumDataWithRed(const SharedBytes& red, const SharedBytes& green, const SharedBytes& blue,
                                      const TileEntry& corrections);
};

} // namespace tonkara
