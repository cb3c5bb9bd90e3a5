#pragma once
// Shared fixtures of the brush tests: mask access, stored layer dictionaries with hand-made masks,
// and small synthetic bitmaps in the render layout (RGB, packed, bottom row first).
#include "app/classes/brushes/BrushLayer.h"
#include "app/classes/imaging/Compress.h"

#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapImageRep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tonkara::test {

// The mask as one vector, row 0 first.
inline std::vector<std::uint16_t> maskCells(const BrushLayer& layer) {
    const auto size = layer.layerSize();
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    std::vector<std::uint16_t> cells;
    const auto* rows = layer.layerMask();
    if (!rows) return cells;
    for (int y = 0; y < h; ++y) cells.insert(cells.end(), rows[y], rows[y] + w);
    return cells;
}

inline std::uint16_t cellAt(const BrushLayer& layer, int x, int y) { return layer.layerMask()[y][x]; }

// A stored layer dictionary of w x h cells given by cell(x, y), as the project file holds it.
inline platform::Value storedLayer(int w, int h, const std::function<std::uint16_t(int, int)>& cell,
                                   platform::Rect box) {
    std::vector<std::uint16_t> cells(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) cells[static_cast<std::size_t>(y * w + x)] = cell(x, y);
    platform::Bytes mask;
    EXPECT_TRUE(Compress::gzipDeflate(reinterpret_cast<const std::uint8_t*>(cells.data()), cells.size() * 2, mask));
    platform::Value boxValue = platform::Value::dictionary();
    boxValue.set("X", static_cast<int>(box.origin.x));
    boxValue.set("Y", static_cast<int>(box.origin.y));
    boxValue.set("Width", static_cast<int>(box.size.width));
    boxValue.set("Height", static_cast<int>(box.size.height));
    platform::Value d = platform::Value::dictionary();
    d.set("ClassName", "BrushLayer");
    d.set("Width", w);
    d.set("Height", h);
    d.set("BoundingBox", boxValue);
    d.set("Mask", std::move(mask));
    return d;
}

// Loads a mask of w x h cells into the layer, with a box around the whole layer.
inline void loadMask(BrushLayer& layer, int w, int h, const std::function<std::uint16_t(int, int)>& cell) {
    layer.loadBrushDescription(storedLayer(w, h, cell, platform::makeRect(0, 0, w, h)));
}

// A bitmap of w x h pixels at 8 or 16 bits, every sample of pixel (column x, bitmap row i) from
// sample(x, i, channel).
inline std::shared_ptr<platform::BitmapImageRep> makeBitmap(int w, int h, int bits,
                                                            const std::function<int(int, int, int)>& sample) {
    auto rep = platform::BitmapImageRep::make(w, h, 3, bits);
    for (int i = 0; i < h; ++i)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = sample(x, i, c);
                if (bits == 8) rep->row(i)[3 * x + c] = static_cast<std::uint8_t>(v);
                else rep->row16(i)[3 * x + c] = static_cast<std::uint16_t>(v);
            }
    return rep;
}

inline std::shared_ptr<platform::BitmapImageRep> uniformBitmap(int w, int h, int bits, int r, int g, int b) {
    return makeBitmap(w, h, bits, [=](int, int, int c) { return c == 0 ? r : (c == 1 ? g : b); });
}

// Sample c of pixel (column x, bitmap row i).
inline int sampleAt(const platform::BitmapImageRep& rep, int x, int i, int c) {
    return rep.bitsPerSample() == 8 ? rep.row(i)[3 * x + c] : rep.row16(i)[3 * x + c];
}

} // namespace tonkara::test
