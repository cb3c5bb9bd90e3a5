// A whole batch through the program's batch run (slicing, alignment, merge, a 16-bit TIFF and a
// JPEG per set) over sets of three 3000 x 2000 photographs, with the memory of each set on its own:
// the resident peak is reset as a set starts (clear_refs) and read as it ends, and the heap in use
// (malloc's allocated bytes, every arena) is read as it ends. A batch holds one set at a time, so
// the heap in use stays flat however many sets there are. The resident peak also counts what the
// allocator keeps of freed memory in its arenas, bounded as in the program (MALLOC_ARENA_MAX in the
// environment overrides it).
// Counters: set1_peak_mb, last_set_peak_mb, max_set_peak_mb, min_set_peak_mb, rss_after_mb,
// heap_first_set_mb, heap_last_set_mb; the label lists the per-set peaks.
#include "app/classes/application/BatchRun.h"

#include "platform/foundation/Allocator.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ImageDestination.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <malloc.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace tonkara;

constexpr int kWidth = 3000, kHeight = 2000;

// "VmHWM" or "VmRSS" of this process in megabytes.
double statusMegabytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word)
        if (word == std::string(key) + ":") {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
    return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double heapInUseMegabytes() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

struct Photographs {
    Photographs() {
        std::string pattern = (fs::temp_directory_path() / "tonkara-batch-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        const char* names[] = {"b-1.jpg", "b-2.jpg", "b-3.jpg"};
        for (int i = 0; i < 3; ++i) {
            auto rep = platform::BitmapImageRep::make(kWidth, kHeight, 3, 8);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const double t = std::sin(x * 0.013 + std::cos(y * 0.007) * 3) * std::cos(y * 0.021 - x * 0.003);
                    const int v = std::clamp(60 + 60 * i + static_cast<int>(t * 40) + ((x * 7 + y * 13) % 9), 1, 255);
                    std::uint8_t* p = rep->row(y) + 3 * x;
                    p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(std::min(255, v + 10));
                    p[2] = static_cast<std::uint8_t>(std::max(1, v - 10));
                }
            platform::ImageDestinationOptions options;
            options.type = platform::ImageFileType::Jpeg;
            const std::string path = folder + "/" + names[i];
            if (!platform::writeImage(*rep, path, options, nullptr)) std::abort();
            BatchFileEntry e;
            e.filePath = path;
            e.exposure = 1.0 / (400 >> (2 * i));
            e.aperture = 8, e.iso = 100, e.width = kWidth, e.height = kHeight;
            e.ev = static_cast<float>(std::log2(100.0 / (e.exposure * 100)) + 2 * std::log2(8.0));
            set.push_back(e);
        }
    }
    ~Photographs() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string folder;
    BatchSet set;
};

void BM_BatchPeakMemoryPerSet(benchmark::State& state) {
    static Photographs photographs;
    const int sets = static_cast<int>(state.range(0));
    std::vector<double> peaks, heaps;
    double rssAfter = 0;
    for (auto _ : state) {
        const std::string work = photographs.folder + "/work", out = photographs.folder + "/out";
        fs::remove_all(out);
        fs::create_directories(out);
        BatchRun::Config config;
        config.sets.assign(static_cast<std::size_t>(sets), photographs.set);
        config.options.buildTiff = true;
        config.options.tiffResolution = 1;
        config.options.buildJpeg = true;
        config.outputFolder = out;
        config.photographsFolder = work + "/tmp_tnkara";
        config.mergedFolder = work + "/stack";
        config.exportWorkFile = work + "/tonkaraexport";
        config.stageDelay = std::chrono::milliseconds(0);
        peaks.clear();
        heaps.clear();
        int shown = -1;
        bool ended = false;
        BatchRun::Listener listener;
        listener.progress = [&](const BatchRun::Progress& p) {
            if (p.setsDone == shown) return;
            if (shown >= 0) {
                peaks.push_back(statusMegabytes("VmHWM"));
                heaps.push_back(heapInUseMegabytes());
            }
            shown = p.setsDone;
            resetPeak();
        };
        listener.ended = [&](const BatchRun::Summary& summary) {
            ended = true;
            if (summary.failedSets) state.SkipWithError("a set failed");
        };
        auto run = BatchRun::make(std::move(config), std::move(listener));
        resetPeak();
        run->start();
        platform::RunLoop::runUntil([&] { return ended; }, std::chrono::hours(1));
        run->removeWorkFiles();
        run.reset();
        rssAfter = statusMegabytes("VmRSS");
    }
    if (peaks.empty()) return;
    state.counters["set1_peak_mb"] = peaks.front();
    state.counters["last_set_peak_mb"] = peaks.back();
    state.counters["max_set_peak_mb"] = *std::max_element(peaks.begin(), peaks.end());
    state.counters["min_set_peak_mb"] = *std::min_element(peaks.begin(), peaks.end());
    state.counters["rss_after_mb"] = rssAfter;
    state.counters["heap_first_set_mb"] = heaps.front();
    state.counters["heap_last_set_mb"] = heaps.back();
    std::string line = "per-set peaks (MB):";
    for (double p : peaks) line += " " + std::to_string(static_cast<int>(p));
    state.SetLabel(line);
}
BENCHMARK(BM_BatchPeakMemoryPerSet)->Arg(2)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // As the program does.
    platform::boundAllocatorArenas();
    platform::MainThread::markCurrentThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
