#pragma once
// AMaZE demosaicing (Aliasing Minimization and Zipper Elimination) of a Bayer mosaic with a fixed
// RGGB pattern: red where the row and the column are both even, blue where both are odd.
#include <cstddef>

namespace tonkara {

// Bytes of the working block one call allocates (zero-filled), whatever the image size.
inline constexpr std::size_t amazeWorkingBytes = 30016960;

// Fills red, green and blue for every pixel of the window (x, y, width, height) of `raw`.
// All four are arrays of row pointers indexed by image row and column; raw holds sensor values in
// 0..65535. Outputs are in the same scale and not clipped (the caller clamps). Borders outside the
// window are mirrored about its edges; nothing outside the window is read or written. Tiles of
// 512 x 512 are worked one after another inside one call; two calls may run at once on different
// buffers. A window with a side below 2 pixels is left untouched. Throws std::bad_alloc when the
// working block cannot be had.
void amazeDemosaic(const float* const* raw, float* const* red, float* const* green, float* const* blue, int x,
                   int y, int width, int height);

} // namespace tonkara
