// The image store: building the whole-image buffers of a 24-megapixel image folder from its tiles,
// and rebuilding the tone curves.
#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageSlicer.h"
#include "app/classes/imaging/TileCutter.h"

#include "platform/foundation/PropertyList.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace tonkara;

constexpr int kWidth = 6000, kHeight = 4000;

// A sliced 24-megapixel folder in a temporary folder, made once and removed at exit.
class Folder {
public:
    Folder() {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tonkara-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        path_ = root_ + "/01";
        std::filesystem::create_directories(path_);
        auto picture = platform::BitmapImageRep::make(kWidth, kHeight, 3, 8);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = picture->row(y);
            // Each row seeds its own generator from y, so the picture is the same on every run.
            std::uint32_t seed = static_cast<std::uint32_t>(y) * 2654435761u + 7;
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The top three bits give noise from 0 to 7.
                const int noise = static_cast<int>(seed >> 29);
                // The largest values are 80 + 149 + 7 = 236 for red, 236 for green and 159 for
                // blue, so no sample wraps around in its byte.
                row[3 * x] = static_cast<std::uint8_t>(80 + (x / 7) % 150 + noise);
                row[3 * x + 1] = static_cast<std::uint8_t>(60 + (y / 5) % 170 + noise);
                row[3 * x + 2] = static_cast<std::uint8_t>(40 + ((x + y) / 11) % 120);
            }
        }
        platform::Value d = platform::Value::dictionary();
        d.set("PixelWidth", kWidth);
        d.set("PixelHeight", kHeight);
        TileCutter::cutTiles(*picture, path_, 256, 256, 10, d);
        // The dictionary that went through the cutter is written only after the cutting.
        platform::writePlistFile(d, path_ + "/info.plist");
    }
    ~Folder() {
        // The error_code form of remove_all reports failures without throwing, as a destructor
        // must not throw.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& path() const { return path_; }
private:
    std::string root_, path_;
};

// The folder is built on the first call, which the benchmarks make before their timed loops, and
// is shared by the later ones.
const Folder& folder() {
    static Folder f;
    return f;
}

// Refills the buffers from the tile files (inflating every plane) per iteration.
void BM_BuildBufferCaches(benchmark::State& state) {
    auto store = ImageSlicer::imageSlicerAtPath(folder().path());
    store->setFullBufferCache(true);
    // This first build stays outside the timing, so that the loop measures refills only.
    store->buildBufferCaches();
    for (auto _ : state) store->buildBufferCachesAndForceRefresh(true);
    // The library multiplies this counter by the iterations and divides by the time: 10 iterations
    // in 2 seconds read as 5 fps and 120 MP/s.
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildBufferCaches)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with every inflated plane held by the inflated-file cache, as the application runs it.
void BM_BuildBufferCachesThroughFileCache(benchmark::State& state) {
    auto store = ImageSlicer::imageSlicerAtPath(folder().path());
    // The cache is enabled before the first build, so that the untimed build already runs with it.
    Compress::enableCacheWithSize(3 * store->bestCacheSize(), folder().path());
    store->setFullBufferCache(true);
    store->buildBufferCaches();
    for (auto _ : state) store->buildBufferCachesAndForceRefresh(true);
    // The cache is reached through static calls, not through the store, so it is cleaned here
    // before another benchmark runs in the same process.
    Compress::cleanCache();
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildBufferCachesThroughFileCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildCurves(benchmark::State& state) {
    auto store = ImageSlicer::make();
    const bool toned = state.range(0) != 0;
    if (toned) {
        store->setDarkLightTone(20);
        store->setHighLightTone(-15);
        store->setContrast(0.3f);
        std::vector<std::int32_t> forced(65536);
        // One entry for each 16-bit value, rising from 1000 at 0 to 33767 at 65535, so the curve
        // stays within 16 bits.
        for (int i = 0; i < 65536; ++i) forced[i] = i / 2 + 1000;
        store->setForcedLumTransformationCurve(forced);
    }
    for (auto _ : state) {
        // The refresh is repeated before each build, and its cost is part of the measured time.
        store->forceRefresh();
        store->buildCurves();
    }
    state.SetLabel(toned ? "light tones, contrast, forced curve" : "defaults");
}
BENCHMARK(BM_BuildCurves)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
