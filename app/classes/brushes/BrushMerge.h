#pragma once
// The merge template shared by every brush kind: row bands on the high-priority queue, the region and
// whole-picture row loops that find each pixel's mask cell, and the layer's own output buffers. A
// kind supplies only its per-pixel rule:
//   rule(const Sample* in, Sample* out, float a, std::size_t i, std::size_t j)
// called for the pixel at bitmap row i, column j whose mask weight a is not 0 (Sample is uint8_t or
// uint16_t; in and out point at its three samples). Pixels of weight 0 are copied.
//
// Bitmaps are RGB, 3 samples, packed rows, the region's bottom row first.
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tonkara::brush {

using Rep = platform::BitmapImageRep;
using RepPtr = std::shared_ptr<platform::BitmapImageRep>;

// 1/65535 rounded to single precision: a mask cell's weight is cell x this.
inline constexpr float maskWeightFactor = 1.52590219e-05f;

// The mask a merge reads: one row pointer per mask row (row 0 = top picture row).
struct MaskView {
    const std::uint16_t* const* rows = nullptr;
    int width = 0, height = 0;
    bool inverted = false;   // weight 1 - a (the red overlay's inverted display)

    // The cells of a mask row, nullptr outside the mask.
    const std::uint16_t* row(long r) const { return rows && r >= 0 && r < height ? rows[r] : nullptr; }
    // The weight of a cell value (0 for a cell outside the mask, before inversion).
    float weightOf(std::uint16_t cell) const {
        const float a = static_cast<float>(cell) * maskWeightFactor;
        return inverted ? 1.0f - a : a;
    }
};

// The layer's own output buffer of region merges and what it was last used for.
struct RegionBuffer {
    RepPtr rep;
    platform::Rect rect;
    int bitsPerSample = 0;
    void reset() { *this = {}; }
};
// The layer's own output buffer of whole-picture merges and the requested size it was made for.
struct WholeBuffer {
    RepPtr rep;
    platform::Size size;
    void reset() { *this = {}; }
};

// Runs fn(first, count) for the merge bands, floor(rows / workers) rows each with the rest in one more
// band (platform::dispatch::floorBands), workers those of the high-priority global queue, on that
// queue, and waits for all of them; a single band runs on the caller.
void runRowBands(std::size_t rows, const std::function<void(std::size_t, std::size_t)>& fn);

// Whether a merge can work at that depth (8 or 16); logs "Unsupported format" otherwise, and the
// caller passes its bitmap through.
bool supportedDepth(int bitsPerSample);
// Whether the bitmap is packed RGB at `bitsPerSample`; logs "Unsupported format" for another layout
// and "Bad bitsPerSample" for another depth, and answers false (the caller passes the bitmap through).
bool acceptsBitmap(const Rep* rep, int bitsPerSample);
// Makes `own` a buffer of the input's size, depth and profile that nobody else holds: a kept
// earlier result is never written again (a copy of the input replaces it).
void prepareOwnBuffer(RepPtr& own, const Rep& input);
// Mask cells per output pixel of a whole-picture merge, from the bitmap's own size (the base render
// never enlarges, so a request larger than the picture still maps one cell to one pixel).
float wholePictureScale(platform::Size layer, const Rep& bitmap);

// One pixel: copied at weight 0, else through the rule.
template <class Sample, class Rule>
inline void mergePixel(const Sample* in, Sample* out, float a, std::size_t i, std::size_t j, const Rule& rule) {
    if (a == 0.0f) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    } else {
        rule(in, out, a, i, j);
    }
}

// The region row loop: bitmap row i shows picture row originY + height - 1 - i.
template <class Sample, class Rule>
void mergeRegionRows(std::size_t first, std::size_t count, int width, int height, int originX, int originY,
                     const MaskView& mask, const Sample* in, Sample* out, const Rule& rule) {
    for (std::size_t i = first; i < first + count; ++i) {
        const std::uint16_t* cells = mask.row(static_cast<long>(originY) + height - 1 - static_cast<long>(i));
        const std::size_t rowStart = i * static_cast<std::size_t>(width) * 3;
        for (int j = 0; j < width; ++j) {
            const std::size_t k = rowStart + static_cast<std::size_t>(j) * 3;
            const long column = static_cast<long>(originX) + j;
            const float a = mask.weightOf(cells && column >= 0 && column < mask.width ? cells[column] : 0);
            mergePixel(in + k, out + k, a, i, static_cast<std::size_t>(j), rule);
        }
    }
}

// The whole-picture row loop (8 bits): output pixel (i, j) reads mask cell
// (mask height - 1 - (int)(i x s), (int)(j x s)); outside the mask it keeps the input pixel.
template <class Rule>
void mergeWholeRows(std::size_t first, std::size_t count, int width, float scale, const MaskView& mask,
                    const std::uint8_t* in, std::uint8_t* out, const Rule& rule) {
    for (std::size_t i = first; i < first + count; ++i) {
        const long mi = static_cast<long>(static_cast<float>(i) * scale);
        const std::uint16_t* cells = mi < mask.height ? mask.row(mask.height - 1 - mi) : nullptr;
        const std::size_t rowStart = i * static_cast<std::size_t>(width) * 3;
        for (int j = 0; j < width; ++j) {
            const std::size_t k = rowStart + static_cast<std::size_t>(j) * 3;
            const long mj = static_cast<long>(static_cast<float>(j) * scale);
            const float a = cells && mj < mask.width ? mask.weightOf(cells[mj]) : 0.0f;
            mergePixel(in + k, out + k, a, i, static_cast<std::size_t>(j), rule);
        }
    }
}

// A region merge of an accepted input (the caller checked depth and gate): the input's rows through
// the rule into the own buffer, which comes back. The input is never written.
template <class Rule>
RepPtr mergeRegion(RegionBuffer& own, const RepPtr& input, platform::Rect rect, int bitsPerSample,
                   const MaskView& mask, const Rule& rule) {
    if (!acceptsBitmap(input.get(), bitsPerSample)) return input;
    if (!(rect == own.rect) || bitsPerSample != own.bitsPerSample) {
        own.rect = rect;
        own.bitsPerSample = bitsPerSample;
    }
    prepareOwnBuffer(own.rep, *input);
    const int W = input->pixelsWide(), H = input->pixelsHigh();
    const int x = static_cast<int>(rect.origin.x), y = static_cast<int>(rect.origin.y);
    const Rep& src = *input;
    Rep& dst = *own.rep;
    runRowBands(static_cast<std::size_t>(H), [&](std::size_t first, std::size_t count) {
        if (bitsPerSample == 8)
            mergeRegionRows(first, count, W, H, x, y, mask, src.bitmapData(), dst.bitmapData(), rule);
        else
            mergeRegionRows(first, count, W, H, x, y, mask, src.row16(0), dst.row16(0), rule);
    });
    return own.rep;
}

// A whole-picture merge (8 bits) of an accepted input; `requested` is the size the picture was
// rendered for, recorded as the own buffer's key.
template <class Rule>
RepPtr mergeWholePicture(WholeBuffer& own, const RepPtr& input, platform::Size requested, const MaskView& mask,
                         const Rule& rule) {
    if (!acceptsBitmap(input.get(), 8)) return input;
    if (!(requested == own.size)) own.size = requested;
    prepareOwnBuffer(own.rep, *input);
    const float s = wholePictureScale({static_cast<double>(mask.width), static_cast<double>(mask.height)}, *input);
    const int W = own.rep->pixelsWide();
    const Rep& src = *input;
    Rep& dst = *own.rep;
    runRowBands(static_cast<std::size_t>(dst.pixelsHigh()), [&](std::size_t first, std::size_t count) {
        mergeWholeRows(first, count, W, s, mask, src.bitmapData(), dst.bitmapData(), rule);
    });
    return own.rep;
}

// Clamps a rule's result into a sample.
template <class Sample> inline Sample clampSample(int v) {
    constexpr int top = sizeof(Sample) == 1 ? 255 : 65535;
    return static_cast<Sample>(v < 0 ? 0 : (v > top ? top : v));
}

} // namespace tonkara::brush
