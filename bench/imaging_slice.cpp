// Slicing a 24-megapixel photograph into an image folder: an 8-bit JPEG and a 16-bit TIFF, with the
// decoding alone timed apart. "maxrss_MB" is the process's peak resident size so far (getrusage),
// so run one benchmark per process (--benchmark_filter) to read each one's own peak.
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "ImagingBenchSupport.h"

#include "platform/graphics/ImageDestination.h"
#include "platform/graphics/ImageSource.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tonkara;
using namespace tonkara::bench;

// The two photographs: an 8-bit JPEG and a 16-bit TIFF.
struct Photographs {
    BenchFolder folder{[](const std::string& root) {
        for (int bits : {8, 16}) {
            platform::ImageDestinationOptions options;
            options.type = bits == 8 ? platform::ImageFileType::Jpeg : platform::ImageFileType::Tiff;
            platform::writeImage(makePicture(bits), path(root, bits), options);
        }
    }};
    static std::string path(const std::string& root, int bits) {
        return root + (bits == 8 ? "/photo.jpg" : "/photo16.tif");
    }
    std::string path(int bits) const { return path(folder.path(), bits); }
    std::string slices() const { return folder.path() + "/01"; }
};

const Photographs& photographs() {
    static Photographs p;
    return p;
}

void counters(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["maxrss_MB"] = maxRssMegabytes();
}

void BM_Decode(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const std::string path = photographs().path(bits);
    for (auto _ : state) {
        auto source = platform::ImageSource::open(path);
        auto picture = source ? source->decode(bits) : nullptr;
        if (!picture) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(picture);
    }
    counters(state);
}
BENCHMARK(BM_Decode)->Arg(8)->Arg(16)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole slicing: decode, tiles, description, preview and its metadata.
void BM_SliceImage(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto store = ImageSlicerProjection::make();
        store->setSliceSize({256, 256});
        store->setImagePath(photographs().path(bits));
        store->setSlicesPath(photographs().slices());
        if (!store->sliceImage()) state.SkipWithError("slicing failed");
    }
    counters(state);
}
BENCHMARK(BM_SliceImage)->Arg(8)->Arg(16)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
