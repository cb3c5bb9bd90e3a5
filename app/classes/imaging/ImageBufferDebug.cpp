/*
 * Copies raw 8- and 16-bit sample buffers into a bitmap and writes that as a TIFF. A contiguous
 * buffer goes through writeBlock, which builds a table of row pointers for writeRows; a buffer
 * that already is such a table enters writeRows directly. Interleaved RGB has its own path because
 * it may need flipping. The paths meet in writeTiff, which logs a failed write, while an empty
 * size answers false without a log line.
 */
#include "app/classes/imaging/ImageBufferDebug.h"

#include "app/classes/imaging/Toolbox.h"

#include "platform/foundation/Log.h"
#include "platform/graphics/ImageDestination.h"

#include <cstring>

namespace tonkara {

namespace {

// Negative sizes and NaN both fail the comparison and become 0, which the writers treat as nothing
// to write. Fractions are cut off: 10.9 gives 10.
int dim(double v) { return v > 0 ? static_cast<int>(v) : 0; }

bool writeTiff(const platform::BitmapImageRep& rep, const std::string& path) {
    platform::ImageDestinationOptions options;
    options.type = platform::ImageFileType::Tiff;
    std::string error;
    if (platform::writeImage(rep, path, options, &error)) return true;
    platform::log("Unable to write " + path + ": " + error);
    return false;
}

// The bit depth follows from T, so std::uint16_t gives 16 bits per sample. Copying row by row
// means that the source rows need not be adjacent in memory.
template <class T> bool writeRows(const T* const* rows, platform::Size size, int samples, const std::string& path) {
    const int w = dim(size.width), h = dim(size.height);
    if (w == 0 || h == 0) return false;
    platform::BitmapImageRep rep(w, h, samples, 8 * sizeof(T));
    for (int y = 0; y < h; ++y) std::memcpy(rep.row(y), rows[y], static_cast<std::size_t>(w) * samples * sizeof(T));
    return writeTiff(rep, path);
}

template <class T> bool writeBlock(const T* buffer, platform::Size size, int samples, const std::string& path) {
    const int w = dim(size.width), h = dim(size.height);
    std::vector<const T*> rows(static_cast<std::size_t>(h));
    // The offset counts samples, not bytes, and assumes rows without padding: with w 100 and one
    // sample, row 2 starts at sample 200. The cast comes first so that the product is not computed
    // in int.
    for (int y = 0; y < h; ++y) rows[y] = buffer + static_cast<std::size_t>(y) * w * samples;
    return writeRows(rows.data(), size, samples, path);
}

} // namespace

bool ImageBufferDebug::writeBlackAndWhite16BitsImageBuffer(const std::uint16_t* buffer, platform::Size size,
                                                           const std::string& path) {
    return writeBlock(buffer, size, 1, path);
}

bool ImageBufferDebug::writeBlackAndWhite8bitsImageBuffer(const std::uint8_t* buffer, platform::Size size,
                                                          const std::string& path) {
    return writeBlock(buffer, size, 1, path);
}

bool ImageBufferDebug::write2DBlackAndWhite16BitsImageBuffer(const std::uint16_t* const* rows, platform::Size size,
                                                             const std::string& path) {
    return writeRows(rows, size, 1, path);
}

bool ImageBufferDebug::write2DBlackAndWhite8BitsImageBuffer(const std::uint8_t* const* rows, platform::Size size,
                                                            const std::string& path) {
    return writeRows(rows, size, 1, path);
}

bool ImageBufferDebug::writeRVB8bitsImageBuffer(const std::uint8_t* buffer, bool flip, platform::Size size,
                                                const std::string& path) {
    const int w = dim(size.width), h = dim(size.height);
    if (w == 0 || h == 0) return false;
    platform::BitmapImageRep rep(w, h, 3, 8);
    std::memcpy(rep.bitmapData(), buffer, static_cast<std::size_t>(w) * h * 3);
    if (!flip) return writeTiff(rep, path);
    auto flipped = Toolbox::flipImageRep(rep);
    // A null result of the flip answers false here instead of being dereferenced.
    return flipped && writeTiff(*flipped, path);
}

} // namespace tonkara
