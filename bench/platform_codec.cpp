// Decoding and encoding a 24-megapixel photograph (6000 x 4000 RGB): JPEG and TIFF at 8 bits, LZW
// TIFF at 16 bits. Items are pixels, so items per second read as pixels per second.
#include "platform/foundation/Task.h"
#include "platform/graphics/ImageDestination.h"
#include "platform/graphics/ImageSource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
// 24,000,000, kept as a double so that the products with the iteration count in report() are
// floating-point.
constexpr double kPixels = double(kWidth) * kHeight;

// A smooth gradient with a little noise, so that the codecs compress as they do on photographs.
std::shared_ptr<platform::BitmapImageRep> photograph(int bits) {
    auto rep = platform::BitmapImageRep::make(kWidth, kHeight, 3, bits);
    // The fixed seed restarts for each call, so every run measures the same picture, and the 8-bit
    // and 16-bit versions carry the same noise sequence.
    std::uint32_t seed = 2024u;
    const double top = bits == 8 ? 255.0 : 65535.0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double base[3] = {double(x) / kWidth, double(y) / kHeight,
                                    0.5 + 0.4 * std::sin(double(x + y) / 700.0)};
            for (int c = 0; c < 3; ++c) {
                // A linear congruential step that relies on unsigned wrap-around at 32 bits. The
                // noise takes the upper 16 bits, since the low bits of such a generator repeat
                // after short periods.
                seed = seed * 1664525u + 1013904223u;
                const double noise = (double(seed >> 16) / 65536.0 - 0.5) * 0.03;
                // The base lies in 0 to 1, so scaling gives 0.05 to 0.95 and the noise adds at
                // most 0.015 either way. A base of 0 without noise is stored as 13 at 8 bits
                // (12.75 rounded) and as 3277 at 16 bits.
                const double v = std::clamp(base[c] * 0.9 + 0.05 + noise, 0.0, 1.0) * top;
                if (bits == 8) rep->row(y)[3 * x + c] = std::uint8_t(std::lround(v));
                else rep->row16(y)[3 * x + c] = std::uint16_t(std::lround(v));
            }
        }
    return rep;
}

// Holds the inputs shared by all benchmarks: both pictures in memory for encoding, and the files
// made from them for decoding. The folder lives as long as the object.
struct Fixture {
    std::string folder;
    std::shared_ptr<platform::BitmapImageRep> image8, image16;

    Fixture() {
        std::string t = (std::filesystem::temp_directory_path() / "tonkara-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's writable buffer,
        // and the folder name is valid only afterwards.
        if (!mkdtemp(t.data())) std::abort();
        folder = t;
        image8 = photograph(8);
        image16 = photograph(16);
        write(*image8, path("jpeg8.jpg"), jpeg());
        write(*image8, path("tiff8.tif"), tiff(1));
        write(*image16, path("lzw16.tif"), tiff(5));
        write(*image8, path("turned.jpg"), jpeg());
        // turned.jpg is encoded from the same pixels as jpeg8.jpg, so the Orientation tag is what
        // sets the two decode benchmarks apart. The # makes exiftool take 6 as the raw tag value.
        platform::runTask("/usr/bin/perl", {"/usr/bin/exiftool", "-q", "-overwrite_original", "-Orientation#=6",
                                            path("turned.jpg")});
    }
    ~Fixture() {
        std::error_code ec;
        // The error_code overload is used because an exception leaving a destructor would
        // terminate the program.
        std::filesystem::remove_all(folder, ec);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    static platform::ImageDestinationOptions jpeg() {
        platform::ImageDestinationOptions o;
        o.type = platform::ImageFileType::Jpeg;
        o.jpegQuality = 0.9;
        return o;
    }
    static platform::ImageDestinationOptions tiff(int compression) {
        platform::ImageDestinationOptions o;
        o.tiffCompression = compression;
        return o;
    }
    static void write(const platform::BitmapImageRep& image, const std::string& path,
                      const platform::ImageDestinationOptions& options) {
        std::string error;
        // A failed write stops the whole run, since the decode benchmarks would otherwise have no
        // input.
        if (!platform::writeImage(image, path, options, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
    }
};

// Built on the first call. decode() and encode() call it before their timed loops, so generating
// the pictures and files is not measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Call it after the loop, when the iteration count is final. Two iterations make 48 megapixels;
// kIsRate divides that by the measured time, so 0.5 s would show as 96 MP/s.
void report(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
    state.counters["MP/s"] = benchmark::Counter(state.iterations() * kPixels / 1e6, benchmark::Counter::kIsRate);
}

void decode(benchmark::State& state, const char* name, int bits) {
    const std::string path = fixture().path(name);
    for (auto _ : state) {
        std::string error;
        // Opening is inside the loop, so each iteration pays for it as well as for decoding. A
        // null source leaves rep null, and one check covers both failures.
        auto source = platform::ImageSource::open(path, &error);
        auto rep = source ? source->decode(bits, true, &error) : nullptr;
        if (!rep) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(rep->bitmapData());
    }
    report(state);
}

void encode(benchmark::State& state, bool sixteen, const platform::ImageDestinationOptions& options) {
    const auto& image = sixteen ? *fixture().image16 : *fixture().image8;
    // Every iteration writes to this same path, so the time includes the file output and the
    // folder does not grow.
    const std::string path = fixture().path("out");
    for (auto _ : state) {
        std::string error;
        if (!platform::writeImage(image, path, options, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    report(state);
}

void BM_DecodeJpeg8(benchmark::State& s) { decode(s, "jpeg8.jpg", 8); }
void BM_DecodeJpeg8Orientation6(benchmark::State& s) { decode(s, "turned.jpg", 8); }
void BM_DecodeTiff8(benchmark::State& s) { decode(s, "tiff8.tif", 8); }
void BM_DecodeTiffLzw16(benchmark::State& s) { decode(s, "lzw16.tif", 16); }
void BM_EncodeJpeg8(benchmark::State& s) { encode(s, false, Fixture::jpeg()); }
void BM_EncodeTiff8(benchmark::State& s) { encode(s, false, Fixture::tiff(1)); }
void BM_EncodeTiffLzw16(benchmark::State& s) { encode(s, true, Fixture::tiff(5)); }

} // namespace

// A fixed iteration count replaces the library's own search for one, which would repeat these slow
// operations until its minimum time was reached.
BENCHMARK(BM_DecodeJpeg8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeJpeg8Orientation6)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeTiff8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeTiffLzw16)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EncodeJpeg8)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EncodeTiff8)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EncodeTiffLzw16)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
