// Rendering a 24-megapixel image folder: the display render at 1024 x 1024 (resampling after an
// alignment change, re-toning after a tone change, reuse of an unchanged slot, and tile mode), and
// full-resolution region renders of the whole picture at 8 and 16 bits from the whole-image buffers
// and from tiles. "maxrss_MB" is the process's peak resident size so far (getrusage), so run one
// benchmark per process (--benchmark_filter) to read each one's own peak.
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "ImagingBenchSupport.h"
#include "app/classes/imaging/TileCutter.h"

#include "platform/foundation/PropertyList.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace tonkara;
using namespace tonkara::bench;

// A sliced 24-megapixel image folder.
const std::string& folderPath() {
    static BenchFolder folder([](const std::string& root) {
        const std::string path = root + "/01";
        std::filesystem::create_directories(path);
        platform::Value d = platform::Value::dictionary();
        d.set("PixelWidth", kWidth);
        d.set("PixelHeight", kHeight);
        TileCutter::cutTiles(makePicture(8), path, 256, 256, 10, d);
        platform::writePlistFile(d, path + "/info.plist");
    });
    static const std::string path = folder.path() + "/01";
    return path;
}

std::shared_ptr<ImageSlicerProjection> openStore(bool fullBuffer) {
    auto store = ImageSlicerProjection::imageSlicerAtPath(folderPath());
    store->setFullBufferCache(fullBuffer);
    return store;
}

enum Change { Alignment, Tone, Nothing };

// range(0): what changes between renders; range(1): full-buffer mode.
void BM_DisplayRender(benchmark::State& state) {
    const auto change = static_cast<Change>(state.range(0));
    auto store = openStore(state.range(1) != 0);
    store->setRotation(1.5f);
    store->fullImageRepForSize({1024, 1024}); // buffers built, slot filled
    int k = 0;
    for (auto _ : state) {
        ++k;
        if (change == Alignment) store->setXOffset(k % 2);
        else if (change == Tone) store->setExposure(k % 2 ? 1.1f : 1.0f);
        auto rep = store->fullImageRepForSize({1024, 1024});
        benchmark::DoNotOptimize(rep);
    }
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["maxrss_MB"] = maxRssMegabytes();
}
BENCHMARK(BM_DisplayRender)
    ->ArgNames({"change", "buffers"})
    ->Args({Alignment, 1})
    ->Args({Tone, 1})
    ->Args({Nothing, 1})
    ->Args({Tone, 0})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole picture at full resolution, resampled every time (the offset alternates).
// range(0): bits per sample; range(1): full-buffer mode.
void BM_RegionRender(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    auto store = openStore(state.range(1) != 0);
    store->setRotation(1.5f);
    const platform::Rect whole = platform::makeRect(0.0, 0.0, kWidth, kHeight);
    store->imageRepForRect(whole, bits);
    int k = 0;
    for (auto _ : state) {
        store->setXOffset(++k % 2);
        auto rep = store->imageRepForRect(whole, bits);
        benchmark::DoNotOptimize(rep);
    }
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["maxrss_MB"] = maxRssMegabytes();
}
BENCHMARK(BM_RegionRender)
    ->ArgNames({"bits", "buffers"})
    ->Args({8, 1})
    ->Args({16, 1})
    ->Args({8, 0})
    ->Args({16, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
