// The alignment instrument on 1024 x 682 working renders: one two-way match at a crop location
// (the centre and a corner), and the nine matches of a fast offset run side by side; and one whole
// alignment job on a sliced 24-megapixel photograph (its buffers loaded, then the fast offset and
// the rotation, corner and offset sweeps, whose trials run side by side).
#include "app/classes/alignment/PXAutoAlignProcessor.h"
#include "app/classes/alignment/PXHDRAutoAlignProcessor.h"
#include "ImagingBenchSupport.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/TileCutter.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BitmapImageRep.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

using namespace tonkara;

constexpr int kW = 1024, kH = 682;

// A textured RGB render whose content is moved by (dx, dy) pixels.
std::vector<std::uint8_t> render(int dx, int dy) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint32_t h = static_cast<std::uint32_t>(x - dx) * 73856093u ^ static_cast<std::uint32_t>(y - dy) * 19349663u;
            h = (h ^ (h >> 15)) * 2246822519u;
            for (int c = 0; c < 3; ++c) b[(static_cast<std::size_t>(y) * kW + x) * 3 + c] = static_cast<std::uint8_t>(h >> (8 * c));
        }
    return b;
}

const std::vector<std::uint8_t>& reference() {
    static const auto r = render(0, 0);
    return r;
}
const std::vector<std::uint8_t>& shifted() {
    static const auto s = render(6, -4);
    return s;
}

void BM_MatchOneLocation(benchmark::State& state) {
    const unsigned location = static_cast<unsigned>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(PXAutoAlignProcessor::locateOffsetForImageBuffer(shifted(), reference(),
                                                                                  {kW, kH}, location));
}
BENCHMARK(BM_MatchOneLocation)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MatchNineLocations(benchmark::State& state) {
    for (auto _ : state) {
        platform::dispatch::apply(9, [](std::size_t l) {
            benchmark::DoNotOptimize(PXAutoAlignProcessor::locateOffsetForImageBuffer(
                shifted(), reference(), {kW, kH}, static_cast<unsigned>(l)));
        });
    }
}
BENCHMARK(BM_MatchNineLocations)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 24-megapixel picture sliced twice: the reference and the photograph aligned to it.
const std::string& jobFolders() {
    static bench::BenchFolder folder([](const std::string& root) {
        const platform::BitmapImageRep picture = bench::makePicture(8);
        for (const char* name : {"ref", "photo"}) {
            const std::string path = root + "/" + name;
            std::filesystem::create_directories(path);
            platform::Value d = platform::Value::dictionary();
            d.set("PixelWidth", bench::kWidth);
            d.set("PixelHeight", bench::kHeight);
            TileCutter::cutTiles(picture, path, 256, 256, 10, d);
            platform::writePlistFile(d, path + "/info.plist");
        }
    });
    return folder.path();
}

void BM_AlignmentJob(benchmark::State& state) {
    auto reference = ImageSlicerProjection::imageSlicerAtPath(jobFolders() + "/ref");
    reference->clearAlignment();
    auto rep = reference->fullImageRepForSize(PXHDRAutoAlignProcessor::workingImgRepSize());
    std::vector<std::uint8_t> referenceData;
    for (int y = 0; rep && y < rep->pixelsHigh(); ++y)
        referenceData.insert(referenceData.end(), rep->row(y), rep->row(y) + rep->pixelsWide() * 3);
    auto unit = plexa::PXUnit::unit<PXHDRAutoAlignProcessor>();
    for (auto _ : state) {
        _NSMPoint offset{};
        float rotation = 0;
        platform::Point corners[4];
        bool aligned = false;
        benchmark::DoNotOptimize(unit->compareImageRef(reference, referenceData, nullptr, jobFolders() + "/photo",
                                                       offset, rotation, corners[0], corners[1], corners[2],
                                                       corners[3], aligned));
    }
}
BENCHMARK(BM_AlignmentJob)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
