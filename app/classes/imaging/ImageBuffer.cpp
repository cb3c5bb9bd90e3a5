/*
 * Clears, copies, crops, filters and converts raw pixel memory, and allocates and frees it. Apart
 * from the weighted grey conversion, the pixel loops are lambdas given to parallelRowBands, which
 * calls them with half-open row ranges; the ranges do not overlap, so bands write separate rows
 * without a lock. Sizes arrive as floating-point numbers and become counts through dim. Buffers
 * must be at least as large as the sizes given with them, and source and destination must not
 * overlap where rows are copied.
 */
#include "app/classes/imaging/ImageBuffer.h"

#include "platform/dispatch/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tonkara {

namespace {
// Zero, negative and NaN sizes give 0, so the loops over them do nothing; fractions are cut off
// (99.9 becomes 99).
std::size_t dim(double v) { return v > 0 ? static_cast<std::size_t>(v) : 0; }
} // namespace

void ImageBuffer::parallelRowBands(std::size_t rows, const std::function<void(std::size_t, std::size_t)>& fn,
                                   std::size_t processors) {
    using namespace platform::dispatch;
    // At least 1, because n divides the rows below.
    std::size_t n = processors ? processors : std::max<std::size_t>(1, Queue::activeProcessorCount());
    if (rows == 0) return;
    // Rounded up so that n bands cover all rows: 10 rows on 4 workers give bands of 3, namely 0-3,
    // 3-6, 6-9 and 9-10. With 2 rows on 8 workers the band is 1 and the workers from k = 2 on find
    // begin >= end and skip.
    const std::size_t band = (rows + n - 1) / n;
    Queue::global(Priority::High).apply(n, [&](std::size_t k) {
        std::size_t begin = k * band, end = std::min((k + 1) * band, rows);
        if (begin < end) fn(begin, end);
    });
}

void ImageBuffer::multithreaded16BitsBzero2DSource(std::uint16_t* const* plane, platform::Size size) {
    const std::size_t w = dim(size.width);
    parallelRowBands(dim(size.height), [&](std::size_t a, std::size_t e) {
        // Goes through each row pointer, so the rows need not lie next to each other in memory. w
        // counts 16-bit samples, hence w * 2 bytes.
        for (std::size_t r = a; r < e; ++r) std::memset(plane[r], 0, w * 2);
    });
}

void ImageBuffer::multithreaded16BitsCopyFrom1DSource(const std::uint16_t* source, std::uint16_t* const* destination,
                                                      platform::Size size) {
    const std::size_t w = dim(size.width);
    parallelRowBands(dim(size.height), [&](std::size_t a, std::size_t e) {
        for (std::size_t r = a; r < e; ++r) std::memcpy(destination[r], source + r * w, w * 2);
    });
}

void ImageBuffer::multithreaded16BitsCopyFrom2DSource(const std::uint16_t* const* source, std::uint16_t* destination,
                                                      platform::Size size) {
    const std::size_t w = dim(size.width);
    parallelRowBands(dim(size.height), [&](std::size_t a, std::size_t e) {
        for (std::size_t r = a; r < e; ++r) std::memcpy(destination + r * w, source[r], w * 2);
    });
}

void ImageBuffer::multithreaded8BitsBlackAndWhiteEdgeDetectionFrom1DSource(const std::uint8_t* in, std::uint8_t* out,
                                                                           platform::Size size) {
    const std::size_t w = dim(size.width), h = dim(size.height);
    if (w < 3) return;
    static const float k[3][3] = {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}};
    parallelRowBands(h, [&](std::size_t first, std::size_t end) {
        // The first and last rows lack a neighbour and are skipped. h - 1 cannot wrap, since
        // parallelRowBands runs nothing for 0 rows. A band reads one row beyond each of its ends,
        // which is harmless because the source is only read.
        for (std::size_t y = std::max<std::size_t>(first, 1); y < std::min(end, h - 1); ++y) {
            for (std::size_t x = 1; x + 1 < w; ++x) {
                float sum = 0;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) sum += k[i][j] * static_cast<float>(in[(y - 1 + i) * w + x - 1 + j]);
                // The sum ranges from -1020 to 1020 and is clamped to a byte. A left column of 10
                // and a right column of 50 give 40 * (1 + 2 + 1) = 160; the mirrored case gives
                // -160 and is stored as 0.
                out[y * w + x] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(sum), 0, 255));
            }
        }
    });
}

void ImageBuffer::crop8Bits1DBufferRGBTo1DRGBDestination(const std::uint8_t* source, platform::Size sourceSize,
                                            std::uint8_t* destination, platform::Rect crop) {
    const std::size_t cw = dim(crop.size.width);
    parallelRowBands(dim(crop.size.height), [&](std::size_t a, std::size_t e) {
        for (std::size_t r = a; r < e; ++r) {
            // Byte offset of the row's first cropped pixel: with origin (2, 1) and a source 10
            // pixels wide, row 0 starts at 2 * 3 + 1 * 30 = 36. The crop must lie inside the
            // source.
            auto from = static_cast<std::size_t>(crop.origin.x * 3 + (crop.origin.y + r) * (sourceSize.width * 3));
            auto to = static_cast<std::size_t>(crop.size.width * 3 * r);
            std::memcpy(destination + to, source + from, cw * 3);
        }
    });
}

void ImageBuffer::crop8Bits1DBufferRGBTo1DBlackAndWhiteDestination(const std::uint8_t* source, platform::Size sourceSize,
                                                      std::uint8_t* destination, platform::Rect crop) {
    const std::size_t cw = dim(crop.size.width);
    parallelRowBands(dim(crop.size.height), [&](std::size_t a, std::size_t e) {
        for (std::size_t r = a; r < e; ++r) {
            const std::uint8_t* s =
                source + static_cast<std::size_t>(crop.origin.x * 3 + (crop.origin.y + r) * (sourceSize.width * 3));
            std::uint8_t* d = destination + static_cast<std::size_t>(crop.size.width * r);
            // The bytes are added as int, so the sum cannot overflow, and the division drops the
            // remainder: 100, 150 and 201 give 451 / 3 = 150.
            for (std::size_t x = 0; x < cw; ++x) d[x] = static_cast<std::uint8_t>((s[3 * x] + s[3 * x + 1] + s[3 * x + 2]) / 3);
        }
    });
}

void ImageBuffer::multithreaded8BitsRGBConversion(const std::uint8_t* source, std::uint8_t* destination,
                                                  platform::Size size) {
    const std::size_t n = dim(size.width) * dim(size.height);
    for (std::size_t k = 0; k < n; ++k) {
        // The result is cut off, not rounded: 100, 150 and 200 give 29.9 + 88.05 + 22.8 = 140.75,
        // stored as 140.
        float grey = (static_cast<float>(source[3 * k]) * 0.299f + static_cast<float>(source[3 * k + 1]) * 0.587f) +
                     static_cast<float>(source[3 * k + 2]) * 0.114f;
        destination[k] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(grey), 0, 255));
    }
}

std::uint8_t* ImageBuffer::new8Bits1DBufferWithSize(platform::Size size, bool blackAndWhite) {
    std::size_t n = dim(size.width) * dim(size.height) * (blackAndWhite ? 1 : 3);
    // Asks for at least one byte, because malloc(0) may return a null pointer that would look like
    // a failed allocation.
    return static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(n, 1)));
}

void ImageBuffer::release8Bits1DBuffer(std::uint8_t** buffer) {
    if (!buffer) return;
    // free accepts a null pointer, and the caller's pointer is cleared afterwards, so a second
    // release through the same variable does nothing.
    std::free(*buffer);
    *buffer = nullptr;
}

} // namespace tonkara
