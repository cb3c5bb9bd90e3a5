// The main view's composition: a fitted rendering placed over the background into a view-sized
// raster, in row bands on the high-priority queue, for a large window and band counts 1 .. all.
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/BitmapImageRep.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void BM_Enfuse(benchmark::State& state) {
    const int W = 2560, H = 1440;
    const std::size_t bands = static_cast<std::size_t>(state.range(0));
    auto background = platform::BitmapImageRep::make(W, H, 4, 8);
    std::memset(background->bitmapData(), 40, background->bytesPerPlane());
    auto rendering = platform::BitmapImageRep::make(W - 20, (W - 20) * 2 / 3 > H - 20 ? H - 20 : (W - 20) * 2 / 3, 3, 8);
    std::memset(rendering->bitmapData(), 200, rendering->bytesPerPlane());
    auto composite = platform::BitmapImageRep::make(W, H, 3, 8);
    for (auto _ : state) {
        tonkara::ImageSlicerProjectionDisplayView::enfuse(*composite, rendering.get(), 10, 10, *background, bands);
        benchmark::DoNotOptimize(composite->bitmapData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(composite->bytesPerPlane()));
}
BENCHMARK(BM_Enfuse)->Arg(1)->Arg(4)->Arg(static_cast<int>(platform::dispatch::Queue::activeProcessorCount()))->UseRealTime();

} // namespace

BENCHMARK_MAIN();
