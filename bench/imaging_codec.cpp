// Tile codec: compressing and inflating the full set of planes of a 24-megapixel picture
// (6000 x 4000 cut into 256-pixel tiles with a 10-pixel border), tiles in parallel as slicing and
// buffer building run them. Rates are in megapixels of the picture per second.
#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageFolder.h"
#include "app/classes/imaging/L2C.h"

#include "platform/dispatch/Dispatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace tonkara;

constexpr int kWidth = 6000, kHeight = 4000, kSlice = 256, kBorder = 10;
constexpr int kColumns = (kWidth + kSlice - 1) / kSlice, kRows = (kHeight + kSlice - 1) / kSlice;
constexpr std::size_t kArea = (kSlice + 2 * kBorder) * (kSlice + 2 * kBorder);

// One tile's four raw planes with photograph-like content (smooth gradients plus a little noise).
struct RawTile {
    platform::Bytes l, r, g, b;
};

std::vector<RawTile> makeTiles() {
    std::vector<RawTile> tiles(kColumns * kRows);
    platform::dispatch::apply(tiles.size(), [&](std::size_t t) {
        RawTile& tile = tiles[t];
        tile.l.resize(2 * kArea), tile.r.resize(kArea), tile.g.resize(kArea), tile.b.resize(kArea);
        std::uint32_t seed = static_cast<std::uint32_t>(t) * 2654435761u + 1;
        std::vector<std::uint16_t> lum(kArea);
        for (std::size_t k = 0; k < kArea; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const int x = static_cast<int>(k % (kSlice + 2 * kBorder)), y = static_cast<int>(k / (kSlice + 2 * kBorder));
            const int noise = static_cast<int>(seed >> 29);
            const int r = 90 + (x + t * 7) % 120 + noise, g = 70 + (y + t * 3) % 140 + noise, b = 60 + ((x + y) / 3) % 90;
            tile.r[k] = static_cast<std::uint8_t>(r), tile.g[k] = static_cast<std::uint8_t>(g), tile.b[k] = static_cast<std::uint8_t>(b);
            lum[k] = static_cast<std::uint16_t>(((r + g + b) * 256) / 3);
        }
        std::memcpy(tile.l.data(), lum.data(), tile.l.size());
    });
    return tiles;
}

const std::vector<RawTile>& tiles() {
    static const auto t = makeTiles();
    return t;
}

struct PackedTile {
    platform::Bytes planes[4];
};

// With `measured`, every plane through zlib (what bright tiles' colour planes cost), else libdeflate.
std::vector<PackedTile> pack(bool measured = false) {
    std::vector<PackedTile> packed(tiles().size());
    auto deflate = measured ? Compress::gzipDeflateMeasured : Compress::gzipDeflate;
    platform::dispatch::apply(packed.size(), [&](std::size_t t) {
        const RawTile& raw = tiles()[t];
        const platform::Bytes* planes[4] = {&raw.l, &raw.r, &raw.g, &raw.b};
        for (int k = 0; k < 4; ++k) deflate(planes[k]->data(), planes[k]->size(), packed[t].planes[k]);
    });
    return packed;
}

void setRate(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CompressAllPlanes(benchmark::State& state) {
    tiles();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto packed = pack(state.range(0) == 1);
        bytes = 0;
        for (const auto& p : packed)
            for (const auto& plane : p.planes) bytes += plane.size();
        benchmark::DoNotOptimize(bytes);
    }
    setRate(state);
    state.counters["MB written"] = static_cast<double>(bytes) / 1e6;
}
// Arg 0: libdeflate (every plane but bright tiles' colours); 1: zlib.
BENCHMARK(BM_CompressAllPlanes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InflateAllPlanes(benchmark::State& state) {
    static const auto packed = pack();
    for (auto _ : state) {
        platform::dispatch::apply(packed.size(), [&](std::size_t t) {
            for (int k = 0; k < 4; ++k) {
                platform::Bytes out;
                const std::size_t expected = k == 0 ? 2 * kArea : kArea;
                Compress::gzipInflate(packed[t].planes[k].data(), packed[t].planes[k].size(),
                                      static_cast<std::int32_t>(expected), expected, out);
                benchmark::DoNotOptimize(out.data());
            }
        });
    }
    setRate(state);
}
BENCHMARK(BM_InflateAllPlanes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rebuilding a dropped green plane for every tile (what readers of bright tiles pay on top).
void BM_RebuildColourPlane(benchmark::State& state) {
    std::vector<SharedBytes> l, r, b;
    for (const auto& t : tiles()) l.push_back(makeSharedBytes(t.l)), r.push_back(makeSharedBytes(t.r)), b.push_back(makeSharedBytes(t.b));
    TileEntry entry;
    entry.noLumYCC = true;
    entry.averageG = 140;
    for (auto _ : state) {
        platform::dispatch::apply(l.size(), [&](std::size_t t) {
            benchmark::DoNotOptimize(L2C::greenDataWithLum(l[t], r[t], b[t], entry));
        });
    }
    setRate(state);
}
BENCHMARK(BM_RebuildColourPlane)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
