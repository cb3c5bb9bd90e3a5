// Brushes: painting a long stroke into a 24-megapixel mask, replaying it for undo, and merging three
// brush layers into a 1920 x 1080 render (region at 8 and 16 bits, and the whole-picture merge).
#include "app/classes/brushes/BrushContrastLayer.h"
#include "app/classes/brushes/BrushExposureLayer.h"
#include "app/classes/brushes/BrushSaturationLayer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace tonkara;

constexpr int kMaskWidth = 6000, kMaskHeight = 4000;

// A wavy stroke of `points` points across the picture, as a drag reports it.
void paintStroke(BrushLayer& layer, int points, double y, float strength) {
    layer.startShapeWithInnerPenSize(40, 160, strength);
    // With 2000 points x runs from 100 to about 5497, inside the 6000-wide mask, and y swings 300
    // either side of the given height. The last argument climbs from 0.5 to 1.0 and starts over
    // every ten points, so it keeps changing along the stroke.
    for (int k = 0; k < points; ++k)
        layer.addPoint({100.0 + k * 2.7, y + 300.0 * std::sin(k * 0.01)}, 0.5f + 0.5f * static_cast<float>(k % 10) / 9);
    layer.endShape();
}

// One layer serves all iterations, so its construction and sizing are not timed.
void BM_PaintLongStroke(benchmark::State& state) {
    BrushExposureLayer layer;
    layer.setLayerSize({kMaskWidth, kMaskHeight});
    const int points = static_cast<int>(state.range(0));
    for (auto _ : state) {
        paintStroke(layer, points, 2000, 1.0f);
        // Emptying the layer stays off the clock; without it, strokes would pile up from one
        // iteration to the next.
        state.PauseTiming();
        layer.setShapeDescription({});   // a fresh mask for the next round
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_PaintLongStroke)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ReplayLongStroke(benchmark::State& state) {
    BrushExposureLayer layer;
    layer.setLayerSize({kMaskWidth, kMaskHeight});
    const int points = static_cast<int>(state.range(0));
    paintStroke(layer, points, 2000, 1.0f);
    // The second stroke follows the same wave 100 pixels lower with a strength of opposite sign,
    // so the replay covers both signs.
    paintStroke(layer, points, 2100, -0.5f);
    const auto shapes = layer.shapeDescription();
    for (auto _ : state) layer.setShapeDescription(shapes);
    // Both strokes are replayed each time: 2000 points count as 4000 items.
    state.SetItemsProcessed(state.iterations() * points * 2);
}
// Wall-clock time is the measure here, so work done on other threads is counted by how long the
// caller waits for it.
BENCHMARK(BM_ReplayLongStroke)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three kinds painted over most of a 1920 x 1080 picture.
struct ThreeLayers {
    BrushExposureLayer exposure;
    BrushContrastLayer contrast;
    BrushSaturationLayer saturation;
    ThreeLayers() {
        saturation.setQuantity(1.6f);
        // The casts give the braced list a single element type; three different pointer types
        // would not deduce.
        for (BrushLayer* layer : {static_cast<BrushLayer*>(&exposure), static_cast<BrushLayer*>(&contrast),
                                  static_cast<BrushLayer*>(&saturation)}) {
            layer->setLayerSize({1920, 1080});
            // The strokes' middle heights run from 100 to 950 in steps of 170, each swinging by
            // 60, and x goes on to 1990, past the right edge.
            for (int s = 0; s < 6; ++s) {
                layer->startShapeWithInnerPenSize(100, 400, 0.8f);
                for (int k = 0; k < 200; ++k) layer->addPoint({k * 10.0, 100.0 + s * 170 + 60 * std::sin(k * 0.05)}, 1.0f);
                layer->endShape();
            }
        }
    }
};

std::shared_ptr<platform::BitmapImageRep> render(int bits) {
    auto rep = platform::BitmapImageRep::make(1920, 1080, 3, bits);
    const int top = bits == 8 ? 255 : 65535;
    for (int i = 0; i < 1080; ++i)
        for (int x = 0; x < 1920 * 3; ++x) {
            // x counts samples, not pixels, so neighbouring channels differ by 7. At 8 bits the
            // values wrap at 256; at 16 bits the largest sum is 54340, so they never wrap.
            const int v = (x * 7 + i * 13) % (top + 1);
            if (bits == 8) rep->row(i)[x] = static_cast<std::uint8_t>(v);
            else rep->row16(i)[x] = static_cast<std::uint16_t>(v);
        }
    return rep;
}

void BM_MergeThreeLayersRegion(benchmark::State& state) {
    ThreeLayers layers;
    const int bits = static_cast<int>(state.range(0));
    auto input = render(bits);
    const platform::Rect rect = platform::makeRect(0, 0, 1920, 1080);
    for (auto _ : state) {
        // Each layer takes the previous one's result; input is not reassigned, so every iteration
        // starts from the same image object.
        auto out = layers.exposure.mergeLayerImageRep(input, rect, bits);
        out = layers.contrast.mergeLayerImageRep(out, rect, bits);
        out = layers.saturation.mergeLayerImageRep(out, rect, bits);
        benchmark::DoNotOptimize(out->bitmapData());
    }
    // Samples are counted once per iteration, 6220800 of them, although three merges go over them.
    state.SetItemsProcessed(state.iterations() * 1920 * 1080 * 3);
}
BENCHMARK(BM_MergeThreeLayersRegion)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeThreeLayersWholePicture(benchmark::State& state) {
    ThreeLayers layers;
    auto input = render(8);
    const platform::Size size{1920, 1080};
    for (auto _ : state) {
        auto out = layers.exposure.mergeLayerFullImageRep(input, size);
        out = layers.contrast.mergeLayerFullImageRep(out, size);
        out = layers.saturation.mergeLayerFullImageRep(out, size);
        benchmark::DoNotOptimize(out->bitmapData());
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080 * 3);
}
BENCHMARK(BM_MergeThreeLayersWholePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
