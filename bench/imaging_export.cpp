// The full-resolution export of a merged 24-megapixel picture: the 16-bit render of the merged image
// with brushes, cropped, rendered and encoded band by band as a TIFF (none and LZW) into the work
// file, with and without the metadata copy, and moved into place. "maxrss_MB" is the process's peak resident size
// (getrusage), so run one benchmark per process (--benchmark_filter) to read each one's own peak.
#include "app/classes/imaging/ImageExport.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "ImagingBenchSupport.h"
#include "app/classes/imaging/TileCutter.h"

#include "platform/foundation/PropertyList.h"
#include "platform/graphics/ImageDestination.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace tonkara;
using namespace tonkara::bench;

// A merged image folder of 24 megapixels and a small JPEG carrying the metadata to copy.
const std::string& rootPath() {
    static BenchFolder folder([](const std::string& root) {
        const std::string path = root + "/stack";
        std::filesystem::create_directories(path);
        platform::Value d = platform::Value::dictionary();
        d.set("PixelWidth", kWidth);
        d.set("PixelHeight", kHeight);
        TileCutter::cutTiles(makePicture(16), path, 256, 256, 10, d);
        platform::writePlistFile(d, path + "/info.plist");
        platform::ImageDestinationOptions o;
        o.type = platform::ImageFileType::Jpeg;
        platform::writeImage(*platform::BitmapImageRep::make(64, 48, 3, 8), root + "/thumbnail.jpg", o);
    });
    return folder.path();
}

// args: TIFF compression code, metadata copy (0/1).
void BM_Export16BitTiff(benchmark::State& state) {
    const std::string root = rootPath();
    auto merged = ImageSlicerProjectionBrushLayer::imageSlicerAtPath(root + "/stack");
    merged->setAutoreleaseCache(false);
    merged->setFullBufferCache(true);
    merged->setToneSettings({.max = 52000, .exposure = 1.2f});
    const platform::Rect crop = platform::makeRect(12, 9, kWidth - 30, kHeight - 20);
    ExportOptions options;
    options.format = ExportFormat::Tiff;
    options.tiffCompression = static_cast<int>(state.range(0));
    const std::string metadata = state.range(1) ? root + "/thumbnail.jpg" : std::string();
    for (auto _ : state) {
        std::string error;
        if (!ImageExport::writeRender(*merged, crop, 16, {}, options, root + "/tonkaraexport", metadata,
                                      root + "/export.tif", &error))
            state.SkipWithError(("export failed: " + error).c_str());
    }
    state.counters["MP/s"] = benchmark::Counter(crop.size.width * crop.size.height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["maxrss_MB"] = maxRssMegabytes();
}
BENCHMARK(BM_Export16BitTiff)
    ->Args({1, 0})
    ->Args({5, 0})
    ->Args({1, 1})
    ->ArgNames({"compression", "metadata"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
