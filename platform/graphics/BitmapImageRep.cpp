/*
 * Settles and validates the row length of a bitmap before its pixels are allocated. The
 * constructor does this in its initialiser list, so make() rejects the same layouts by the same
 * exceptions, while copy() starts from a built object and checks nothing again.
 */
#include "platform/graphics/BitmapImageRep.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

std::size_t checkedRowBytes(int width, int height, int samplesPerPixel, int bitsPerSample, std::size_t bytesPerRow) {
    if (width < 0 || height < 0)
        throw std::invalid_argument("BitmapImageRep: negative size " + std::to_string(width) + "x" +
                                    std::to_string(height));
    if (samplesPerPixel < 1 || samplesPerPixel > 4)
        throw std::invalid_argument("BitmapImageRep: " + std::to_string(samplesPerPixel) +
                                    " samples per pixel (1 to 4 supported)");
    if (bitsPerSample != 8 && bitsPerSample != 16)
        throw std::invalid_argument("BitmapImageRep: " + std::to_string(bitsPerSample) +
                                    " bits per sample (8 or 16 supported)");
    const std::size_t bytesPerSample = static_cast<std::size_t>(bitsPerSample / 8);
    // With 5 pixels of 4 samples at 16 bits this is 5 * 4 * 2 = 40 bytes; a caller's row length
    // may be larger, which leaves padding at the end of each row.
    const std::size_t packed = static_cast<std::size_t>(width) * static_cast<std::size_t>(samplesPerPixel) *
                               bytesPerSample;
    if (bytesPerRow == 0) bytesPerRow = packed;
    if (bytesPerRow < packed)
        throw std::invalid_argument("BitmapImageRep: " + std::to_string(bytesPerRow) +
                                    " bytes per row cannot hold " + std::to_string(width) + " pixels");
    // 16-bit rows are addressed as uint16_t arrays.
    if (bytesPerRow % bytesPerSample != 0)
        throw std::invalid_argument("BitmapImageRep: bytes per row not a multiple of the sample size");
    // Dividing keeps the test itself from overflowing, and height > 0 avoids a division by zero.
    // The constructor relies on it when it multiplies the two for the buffer size.
    if (height > 0 && bytesPerRow > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(height))
        throw std::length_error("BitmapImageRep: image too large");
    return bytesPerRow;
}

} // namespace

// bytesPerRow_ is declared before data_, so the checks run before the allocation and a negative
// height has already thrown when it is cast to size_t.
BitmapImageRep::BitmapImageRep(int width, int height, int samplesPerPixel, int bitsPerSample, std::size_t bytesPerRow)
    : width_(width), height_(height), samplesPerPixel_(samplesPerPixel), bitsPerSample_(bitsPerSample),
      bytesPerRow_(checkedRowBytes(width, height, samplesPerPixel, bitsPerSample, bytesPerRow)),
      data_(bytesPerRow_ * static_cast<std::size_t>(height)) {}

std::shared_ptr<BitmapImageRep> BitmapImageRep::make(int width, int height, int samplesPerPixel, int bitsPerSample,
                                                     std::size_t bytesPerRow) {
    return std::make_shared<BitmapImageRep>(width, height, samplesPerPixel, bitsPerSample, bytesPerRow);
}

std::shared_ptr<BitmapImageRep> BitmapImageRep::copy() const { return std::make_shared<BitmapImageRep>(*this); }

} // namespace platform
