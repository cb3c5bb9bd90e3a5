// The dual-ISO split's hot steps: AMaZE on one half mosaic, the Richardson-Lucy sharpening of a
// full-height luminance plane, and the whole pixel work of a split, on synthetic mosaics.
#include "app/classes/dualiso/AmazeDemosaic.h"
#include "app/classes/dualiso/MagicLanternDualISO.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// A textured RGGB mosaic whose rows 4k + 1, 4k + 2 are four times brighter.
std::vector<std::uint16_t> dualIsoMosaic(int W, int H) {
    // The cast widens the product to size_t before multiplying, and the index below does the same,
    // so large mosaics do not overflow int.
    std::vector<std::uint16_t> m(std::size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The gain repeats every four rows as 1, 4, 4, 1, so bright and dark rows alternate in
            // pairs.
            const int gain = (y % 4 == 1 || y % 4 == 2) ? 4 : 1;
            // The base lies between 1500 and 1500 + 96 * 20 + 1400 = 4820, so even times four it
            // is at most 19280 and fits 16 bits. At x = 1, y = 1 it is 1500 + 400 + 1400 = 3300,
            // stored as 13200.
            const int base = 1500 + ((x * 7 + y * 13) % 97) * 20 + ((x & 1) + (y & 1)) * 700;
            m[std::size_t(y) * W + x] = static_cast<std::uint16_t>(base * gain);
        }
    return m;
}

void BM_AmazeDemosaic(benchmark::State& state) {
    const int W = static_cast<int>(state.range(0)), H = static_cast<int>(state.range(1));
    const auto mosaic = dualIsoMosaic(W, H);
    std::vector<float> raw(mosaic.begin(), mosaic.end()), r(raw.size()), g(raw.size()), b(raw.size());
    // The row tables point into the vectors above, which must not be resized while the tables are
    // in use.
    std::vector<const float*> rawRows(H);
    std::vector<float*> rr(H), gr(H), br(H);
    for (int y = 0; y < H; ++y) {
        rawRows[y] = raw.data() + std::size_t(y) * W;
        rr[y] = r.data() + std::size_t(y) * W;
        gr[y] = g.data() + std::size_t(y) * W;
        br[y] = b.data() + std::size_t(y) * W;
    }
    for (auto _ : state) {
        tonkara::amazeDemosaic(rawRows.data(), rr.data(), gr.data(), br.data(), 0, 0, W, H);
        benchmark::DoNotOptimize(g.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(W) * H);
}
BENCHMARK(BM_AmazeDemosaic)->Args({6000, 2000})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HighPassRichardsonLucy(benchmark::State& state) {
    const int W = static_cast<int>(state.range(0)), H = static_cast<int>(state.range(1));
    const auto source = dualIsoMosaic(W, H);
    std::vector<std::uint16_t> plane;
    for (auto _ : state) {
        state.PauseTiming();
        // The sharpening gets a writable plane, so every pass starts from a fresh copy of the
        // source, made while the clock is paused.
        plane = source;
        state.ResumeTiming();
        // Height comes before width here, unlike in the other calls of this benchmark set.
        tonkara::MagicLanternDualISO::highPassRichardsonLucy(plane.data(), H, W);
        benchmark::DoNotOptimize(plane.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(W) * H);
}
BENCHMARK(BM_HighPassRichardsonLucy)->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();

// A 24-megapixel raw's pixel work, from the decoded mosaic to both 8-bit exposures.
void BM_SplitMosaic(benchmark::State& state) {
    const int W = static_cast<int>(state.range(0)), H = static_cast<int>(state.range(1));
    const auto mosaic = dualIsoMosaic(W, H);
    for (auto _ : state) {
        auto result = tonkara::MagicLanternDualISO::splitMosaic(mosaic.data(), W, 1, W, H);
        benchmark::DoNotOptimize(result.first.bitmap);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(W) * H);
}
// The iteration count is fixed at two instead of being left to the library.
BENCHMARK(BM_SplitMosaic)->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
