#pragma once
// Stateless operations on raw pixel buffers owned by the caller: 1D buffers are contiguous rows
// without padding, 2D buffers are arrays of row pointers; sizes are in pixels (width, height).
// The parallel operations split the rows into one band per active processor on the high-priority
// queue and return when every band is done.
#include "platform/graphics/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tonkara {

class ImageBuffer {
public:
    // Runs fn(begin, end) over bands of [0, rows) on the high-priority global queue: band =
    // ceil(rows / n) for n workers of that queue (or `processors` when not 0); empty bands are not run.
    static void parallelRowBands(std::size_t rows, const std::function<void(std::size_t, std::size_t)>& fn,
                                 std::size_t processors = 0);

    static void multithreaded16BitsBzero2DSource(std::uint16_t* const* plane, platform::Size size);
    static void multithreaded16BitsCopyFrom1DSource(const std::uint16_t* source, std::uint16_t* const* destination,
                                                    platform::Size size);
    static void multithreaded16BitsCopyFrom2DSource(const std::uint16_t* const* source, std::uint16_t* destination,
                                                    platform::Size size);
    // Horizontal Sobel filter of a grey image; the frame (first and last rows and columns) is not written.
    static void multithreaded8BitsBlackAndWhiteEdgeDetectionFrom1DSource(const std::uint8_t* source,
                                                                         std::uint8_t* destination, platform::Size size);
    // Copies the crop rectangle (pixels) of an interleaved RGB source into a packed RGB destination.
    static void crop8Bits1DBufferRGBTo1DRGBDestination(const std::uint8_t* source, platform::Size sourceSize,
                                          std::uint8_t* destination, platform::Rect crop);
    // The same into a grey destination: (R + G + B) / 3 per pixel.
    static void crop8Bits1DBufferRGBTo1DBlackAndWhiteDestination(const std::uint8_t* source, platform::Size sourceSize,
                                                    std::uint8_t* destination, platform::Rect crop);
    // grey = (R x 0.299 + G x 0.587) + B x 0.114 in single precision, on the caller's thread.
    static void multithreaded8BitsRGBConversion(const std::uint8_t* source, std::uint8_t* destination,
                                                platform::Size size);
    // A new uninitialised buffer of width x height bytes (three times that when not grey); free it
    // with release8Bits1DBuffer. nullptr when it cannot be allocated.
    static std::uint8_t* new8Bits1DBufferWithSize(platform::Size size, bool blackAndWhite);
    static void release8Bits1DBuffer(std::uint8_t** buffer);
};

} // namespace tonkara
