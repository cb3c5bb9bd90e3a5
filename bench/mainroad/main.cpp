// mainroad: the application's road for one bracketed set, without a window, timed stage by stage.
// It slices the photographs into image folders, aligns them (unless --no-align), merges them through the
// engine with the merge unit, computes the crop box and writes the tone-mapped merged picture,
// cropped, as a 16-bit TIFF, with the classes and settings the program uses. With --generate it
// writes a bracketed set of synthetic photographs to run it on.
#include "app/classes/alignment/AutoAlignRun.h"
#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ExifTool.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/PXHDRProcessor.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/imaging/Toolbox.h"

#include "engine/Plexa.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageDestination.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::Value;
using namespace tonkara;

namespace {

constexpr const char* kUsage =
    "usage: mainroad --out DIR [--threads N] [--no-align] [--keep] PHOTO PHOTO [PHOTO...]\n"
    "       mainroad --generate DIR [--count N] [--size WxH]\n"
    "\n"
    "Runs the road of one bracketed set as the application does, without a window, and writes\n"
    "DIR/merged.tif (the tone-mapped merged picture, cropped, 16 bits per channel). Give the\n"
    "photographs in the order the application lists them, darkest first; the middle one is the\n"
    "reference. Prints one line \"stage NAME SECONDS\" per stage (slice, align, merge, export), then\n"
    "\"peak_rss_kb N\".\n"
    "\n"
    "  --out DIR      output folder (created); the work folder is DIR/work\n"
    "  --threads N    use at most N processors (default: all)\n"
    "  --no-align     take the photographs as aligned; otherwise they are aligned automatically to\n"
    "                 the middle one first and DIR/alignment.plist lists each one's stored alignment\n"
    "  --keep         keep DIR/work: the photographs' image folders (bracketed/NN) and the merged\n"
    "                 image folder (stack)\n"
    "\n"
    "  --generate DIR writes N (default 5) synthetic bracketed photographs of W x H pixels (default\n"
    "                 6000x4000, 24 megapixels) as JPEG files DIR/bracket-1.jpg ... darkest first,\n"
    "                 spanning -2 to +2 EV around the middle one, and prints their paths\n";

struct Options {
    std::string out, generate;
    int threads = 0, count = 5, width = 6000, height = 4000;
    bool noAlign = false, keep = false;
    std::vector<std::string> photos;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "mainroad: %s\n", message.c_str());
    std::exit(2);
}

int positiveNumber(const char* text, const char* what) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < 1 || v > 100000) fail(std::string("bad ") + what + " \"" + text + "\"");
    return static_cast<int>(v);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--out") o.out = next();
        else if (a == "--threads") o.threads = positiveNumber(next(), "thread count");
        else if (a == "--no-align") o.noAlign = true;
        else if (a == "--keep") o.keep = true;
        else if (a == "--generate") o.generate = next();
        else if (a == "--count") o.count = positiveNumber(next(), "photograph count");
        else if (a == "--size") {
            const std::string s = next();
            const auto x = s.find('x');
            if (x == std::string::npos) fail("bad size \"" + s + "\" (want WxH)");
            o.width = positiveNumber(s.substr(0, x).c_str(), "width");
            o.height = positiveNumber(s.substr(x + 1).c_str(), "height");
        } else if (!a.empty() && a[0] == '-') fail("unknown option " + a + " (see --help)");
        else o.photos.push_back(a);
    }
    return o;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void printStage(const char* name, double s) { std::printf("stage %s %.3f\n", name, s), std::fflush(stdout); }

// Restricts the process to its first n processors before any thread pool exists, so that every
// pool, copy count and split sees n.
void limitProcessors(int n) {
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return;
    cpu_set_t limited;
    CPU_ZERO(&limited);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < n; ++cpu)
        if (CPU_ISSET(cpu, &mask)) CPU_SET(cpu, &limited), ++kept;
    if (sched_setaffinity(0, sizeof limited, &limited) != 0) fail("cannot limit the processors to " + std::to_string(n));
}

// ---- The generator ----

// Smooth noise in [0, 1]: hashed values on the integer grid, interpolated bilinearly.
float valueNoise(float x, float y) {
    auto hash = [](int i, int j) {
        std::uint32_t h = static_cast<std::uint32_t>(i) * 73856093u ^ static_cast<std::uint32_t>(j) * 19349663u;
        h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
        return static_cast<float>(h & 0xffff) / 65535.0f;
    };
    const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(i), fy = y - static_cast<float>(j);
    const float top = hash(i, j) * (1 - fx) + hash(i + 1, j) * fx;
    const float bottom = hash(i, j + 1) * (1 - fx) + hash(i + 1, j + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

// Scene radiance at (u, v) in [0, 1): a bright sky with a sun, a darker textured ground, coloured
// boxes in shadow and in light. About 14 stops from the deepest shadow to the sun.
std::array<float, 3> radiance(float u, float v) {
    std::array<float, 3> c;
    if (v < 0.45f) {
        const float sky = 2.0f + 3.0f * (0.45f - v);
        c = {0.55f * sky, 0.75f * sky, 1.1f * sky};
        const float du = u - 0.7f, dv = v - 0.18f, d2 = du * du + dv * dv;
        const float sun = 400.0f * std::exp(-d2 / 0.0008f) + 8.0f * std::exp(-d2 / 0.01f);
        for (float& k : c) k += sun;
    } else {
        // Not periodic, so that matching finds one position only.
        const float texture = 0.7f + 0.2f * valueNoise(u * 160.0f, v * 110.0f) + 0.1f * valueNoise(u * 700.0f, v * 480.0f);
        const float ground = (0.05f + 0.6f * (v - 0.45f)) * texture;
        c = {0.9f * ground, 0.7f * ground, 0.45f * ground};
    }
    if (u > 0.1f && u < 0.3f && v > 0.55f && v < 0.85f) c = {0.02f, 0.05f, 0.01f};   // in deep shadow
    if (u > 0.45f && u < 0.6f && v > 0.6f && v < 0.8f) c = {1.8f, 0.3f, 0.2f};       // lit red box
    return c;
}

void generate(const Options& o) {
    std::error_code ec;
    fs::create_directories(o.generate, ec);
    if (ec) fail("cannot create " + o.generate + ": " + ec.message());
    auto& queue = platform::dispatch::Queue::global();
    for (int i = 0; i < o.count; ++i) {
        const double ev = o.count > 1 ? -2.0 + 4.0 * i / (o.count - 1) : 0.0;
        const float gain = static_cast<float>(0.18 * std::pow(2.0, ev));
        auto picture = platform::BitmapImageRep::make(o.width, o.height, 3, 8);
        queue.apply(static_cast<std::size_t>(o.height), [&](std::size_t y) {
            std::uint8_t* row = picture->row(static_cast<int>(y));
            const float v = static_cast<float>(y) / o.height;
            std::uint32_t noise = static_cast<std::uint32_t>(y) * 2654435761u + 12345u;
            for (int x = 0; x < o.width; ++x) {
                const auto c = radiance(static_cast<float>(x) / o.width, v);
                noise = noise * 1664525u + 1013904223u;
                const float grain = 1.0f + ((noise >> 24) / 255.0f - 0.5f) * 0.04f;
                for (int k = 0; k < 3; ++k) {
                    const float exposed = std::pow(std::max(c[k] * gain * grain, 0.0f), 1.0f / 2.2f);
                    row[3 * x + k] = static_cast<std::uint8_t>(std::clamp(exposed * 255.0f + 0.5f, 0.0f, 255.0f));
                }
            }
        });
        platform::ImageDestinationOptions options;
        options.type = platform::ImageFileType::Jpeg;
        options.jpegQuality = 0.95;
        const std::string path = o.generate + "/bracket-" + std::to_string(i + 1) + ".jpg";
        std::string error;
        if (!platform::writeImage(*picture, path, options, &error)) fail("cannot write " + path + ": " + error);
        std::printf("%s\n", path.c_str());
    }
}

// ---- The road ----

struct Photograph {
    std::string path;
    std::shared_ptr<StackObject> object;
};

// Automatic alignment to the middle photograph, as the application's alignment run does; the
// results are applied to the photographs' projections and stored, and listed in DIR/alignment.plist.
void alignStage(const std::vector<Photograph>& photographs, const std::string& out) {
    std::vector<std::shared_ptr<ImageSlicerProjection>> stores;
    std::vector<std::string> names;
    for (const Photograph& p : photographs) {
        stores.push_back(p.object->imageSlicer());
        names.push_back(fs::path(p.path).filename().string());
    }
    std::string error;
    std::vector<std::string> notAligned;
    if (!AutoAlignRun::alignAndRecord(stores, names, AutoAlignRun::referenceIndexForCount(stores.size()),
                                      out + "/alignment.plist", &error, &notAligned))
        fail("alignment: " + error);
    for (const std::string& name : notAligned)
        std::fprintf(stderr, "mainroad: no alignment found for %s; it is merged unaligned\n", name.c_str());
}

// Every photograph readable and of one size; the size.
platform::BasicSize<int> validate(const std::vector<std::string>& photos) {
    if (photos.size() < 2) fail("give at least two photographs (see --help)");
    std::optional<platform::BasicSize<int>> size;
    for (const std::string& path : photos) {
        auto properties = ImageSlicer::exif(path);
        if (!properties || properties->orientedWidth() < 1 || properties->orientedHeight() < 1)
            fail("cannot read the photograph " + path);
        const platform::BasicSize<int> s{properties->orientedWidth(), properties->orientedHeight()};
        if (!size) size = s;
        else if (s != *size)
            fail("photographs of different sizes: " + photos.front() + " is " + std::to_string(size->width) + "x" +
                 std::to_string(size->height) + ", " + path + " is " + std::to_string(s.width) + "x" +
                 std::to_string(s.height));
    }
    return *size;
}

// Slices every photograph into bracketed/NN, at most min(processors, 4) at a time.
std::size_t tileCount(platform::BasicSize<int> size) {
    return static_cast<std::size_t>((size.width + 255) / 256) * static_cast<std::size_t>((size.height + 255) / 256);
}

std::vector<Photograph> slice(const std::vector<std::string>& photos, platform::BasicSize<int> size,
                              const std::string& bracketed) {
    std::error_code ec;
    fs::remove_all(bracketed, ec);
    fs::create_directories(bracketed, ec);
    if (ec) fail("cannot create " + bracketed + ": " + ec.message());
    Compress::cleanCache();
    const std::size_t processors = platform::dispatch::Queue::activeProcessorCount();
    platform::dispatch::Semaphore slots(static_cast<long>(std::min<std::size_t>(processors, 4)));
    platform::dispatch::Group group;
    std::vector<Photograph> result(photos.size());
    std::atomic<int> failures{0};
    for (std::size_t i = 0; i < photos.size(); ++i) {
        slots.wait();
        group.async(platform::dispatch::Queue::global(), [&, i] {
            char name[16];
            std::snprintf(name, sizeof name, "/%02d", static_cast<int>(i + 1));
            auto slicer = ImageSlicerProjection::make();
            slicer->setSliceSize({256, 256});
            slicer->setImagePath(photos[i]);
            slicer->setSlicesPath(bracketed + name);
            // Twice the new folder's tile files, as the application means it: its best cache size
            // is still 0 before slicing, which would leave the cache without a limit and make
            // memory grow with every photograph.
            Compress::enableCacheWithSize(2 * 4 * tileCount(size), bracketed);
            if (!slicer->sliceImage()) ++failures;
            auto object = StackObject::make();
            object->setDirectory(bracketed + name);
            object->setImageSlicer(ImageSlicerProjection::imageSlicerAtPath(bracketed + name));
            result[i] = {photos[i], object};
            slots.signal();
        });
    }
    group.wait();
    for (const Photograph& p : result)
        if (!p.object->imageSlicer()->hasDescription()) fail("cannot slice the photograph " + p.path);
    if (failures) platform::log("mainroad: a photograph's preview or metadata could not be written");
    return result;
}

struct Merged {
    platform::Rect boundingBox;
    std::vector<std::uint64_t> histogram8 = std::vector<std::uint64_t>(256, 0);
    std::string stack;
};

// The merge run: crop box, units by processor count, one job per reference tile, histograms summed,
// then the merged folder's description.
Merged merge(const std::vector<Photograph>& photographs, const std::string& work) {
    Merged m;
    const auto reference = photographs[photographs.size() / 2].object->imageSlicer();
    Compress::enableCacheWithSize(3 * reference->bestCacheSize(), fs::path(work).append("bracketed").string());

    const platform::Size size = reference->imageSize();
    platform::Rect box{{0, 0}, {std::trunc(size.width), std::trunc(size.height)}};
    for (const Photograph& p : photographs) box = platform::intersectionRect(box, p.object->imageSlicer()->croppingBoxForRealSize(true));
    m.boundingBox = box;

    const Value description = reference->slicerDescription();
    const std::vector<std::string> titles = description["Slices"].asDictionary().sortedKeys();
    m.stack = work + "/stack";
    std::error_code ec;
    fs::remove_all(m.stack, ec);
    fs::create_directories(m.stack, ec);
    if (ec) fail("cannot create " + m.stack + ": " + ec.message());

    const std::string firstTitle = titles.empty() ? std::string() : titles.front();
    const Value firstTile = description["Slices"][firstTitle];
    auto manager = plexa::PXUnitProcessManager::processManager();
    const std::size_t processors = platform::dispatch::Queue::activeProcessorCount();
    std::vector<std::shared_ptr<PXHDRProcessor>> units(processors == 2 ? 2 : 1);
    for (auto& unit : units) {
        unit = plexa::PXUnit::unit<PXHDRProcessor>();
        unit->setPropertyValueForKey(plexa::PXValue::string(m.stack), "OutputDirectory");
        unit->setPropertyValueForKey(plexa::PXBoxedValue::valueWithRect(box), "BoundingBox");
        unit->setPropertyValueForKey(plexa::PXBoxedValue::valueWithSize({std::trunc(size.width), std::trunc(size.height)}),
                                     "ImageSize");
        unit->setPropertyValueForKey(plexa::PXBoxedValue::valueWithSize({static_cast<double>(firstTile["SliceWidth"].toInt()),
                                                                         static_cast<double>(firstTile["SliceHeight"].toInt())}),
                                     "TileSize");
        unit->setThreadMode(processors <= 2 ? 1 : 2);
    }
    for (auto& unit : units) manager->addUnitProcess(unit);
    manager->execute();

    std::vector<Value> received;
    std::vector<std::shared_ptr<plexa::PXPipeline>> pipelines;
    for (auto& unit : units) {
        auto pipeline = plexa::PXPipeline::pipeline(plexa::PXPipeline::Fifo, plexa::PXClass::NSDictionary());
        pipeline->setOutput(unit->inputForKey("TileDictio"));
        pipelines.push_back(pipeline);
        unit->outputForKey("Return")->setTarget(&received, [&](const plexa::PXRef& v) {
            auto result = plexa::as<plexa::PXDictionary>(v);
            received.push_back(Value{{"Title", result->valueForKey("Title")},
                                     {"SliceWidth", result->valueForKey("SliceWidth")},
                                     {"SliceHeight", result->valueForKey("SliceHeight")}});
        });
        unit->outputForKey("Histogram")->setTarget(&m.histogram8, [&](const plexa::PXRef& v) {
            const auto& bytes = plexa::as<plexa::PXValue>(v)->value().toData();
            std::vector<std::uint64_t> counts(PXHDRProcessor::histogramLevels, 0);
            std::memcpy(counts.data(), bytes.data(), std::min(bytes.size(), counts.size() * sizeof(std::uint64_t)));
            for (std::size_t i = 0; i < counts.size(); ++i) m.histogram8[i / 256] += counts[i];
        });
    }

    std::vector<plexa::PXRef> items;
    for (const Photograph& p : photographs) items.push_back(p.object);
    const auto stackObjects = plexa::PXArray::make(items);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto job = plexa::PXDictionary::make({{"Title", plexa::PXValue::string(titles[i])},
                                              {"StackObjects", stackObjects},
                                              {"SliceDictio", plexa::PXValue::make(description["Slices"][titles[i]])}});
        pipelines[pipelines.size() == 2 ? i % 2 : 0]->setValue(job);
    }
    platform::RunLoop::runUntil([&] { return received.size() == titles.size(); }, std::chrono::hours(24));
    manager->stop();
    platform::RunLoop::runUntil([&] { return !manager->isExecuting(); }, std::chrono::minutes(5));

    // The merged folder's description: the reference's, its tiles as received, no alignment.
    auto read = platform::readPlistFile(reference->slicesPath() + "/info.plist");
    if (!read.ok()) fail("cannot read the reference description: " + read.error);
    Value merged = read.value;
    Value& slices = merged.at("Slices");
    int failed = 0;
    for (const Value& tile : received) {
        const std::string title = tile["Title"].toString();
        if (tile["SliceWidth"].toInt() != 0 && tile["SliceHeight"].toInt() != 0) {
            Value& entry = slices.at(title);
            entry.set("SliceWidth", tile["SliceWidth"]);
            entry.set("SliceHeight", tile["SliceHeight"]);
        } else {
            slices.remove(title);
            ++failed;
        }
    }
    for (const char* key : {"Rotation", "XOffset", "YOffset", "UpRightCorner", "UpLeftCorner", "BottomLeftCorner",
                            "BottomRightCorner", "Zoom"})
        merged.remove(key);
    std::string error;
    if (!platform::writePlistFile(merged, m.stack + "/info.plist", platform::PlistFormat::Xml, &error))
        fail("cannot write the merged description: " + error);
    if (failed) fail(std::to_string(failed) + " tiles could not be merged");
    return m;
}

void exportMerged(const Merged& m, const Photograph& reference, const std::string& work, const std::string& out) {
    auto picture = ImageSlicerProjection::imageSlicerAtPath(m.stack);
    if (!picture->hasDescription()) fail("cannot open the merged image folder " + m.stack);
    picture->setAutoreleaseCache(false);
    picture->setFullBufferCache(true);
    const auto [low, high] = automaticLevels(m.histogram8, picture->imageSize());
    ToneSettings levels = picture->toneSettings();
    levels.min = static_cast<std::uint16_t>(low * 256);
    levels.max = static_cast<std::uint16_t>(high * 256);
    picture->setToneSettings(levels);

    picture->lock();
    auto rendered = picture->fullImageWithCrop(m.boundingBox, 16);
    std::shared_ptr<platform::BitmapImageRep> upright = rendered ? Toolbox::flipImageRep(*rendered) : nullptr;
    rendered.reset();
    picture->unlock();
    if (!upright) fail("the merged picture did not render");

    const std::string workFile = work + "/export.tif";
    std::string error;
    if (!platform::writeImage(*upright, workFile, platform::ImageDestinationOptions{}, &error))
        fail("cannot write " + workFile + ": " + error);
    upright.reset();
    const std::string thumbnail = reference.object->imageSlicer()->thumbnailPath();
    if (!thumbnail.empty()) ExifTool::updateImageFile(workFile, thumbnail, true);
    std::error_code ec;
    fs::rename(workFile, out + "/merged.tif", ec);
    if (ec) fail("cannot move the picture to " + out + "/merged.tif: " + ec.message());
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    platform::MainThread::markCurrentThread();
    const Options o = parse(argc, argv);
    if (o.threads > 0) limitProcessors(o.threads);
    if (!o.generate.empty()) {
        generate(o);
        return 0;
    }
    if (o.out.empty()) fail("--out DIR is required (see --help)");
    const platform::BasicSize<int> size = validate(o.photos);

    const std::string work = o.out + "/work";
    std::error_code ec;
    fs::create_directories(work, ec);
    if (ec) fail("cannot create " + work + ": " + ec.message());

    auto start = std::chrono::steady_clock::now();
    const std::vector<Photograph> photographs = slice(o.photos, size, work + "/bracketed");
    printStage("slice", seconds(start));

    start = std::chrono::steady_clock::now();
    if (!o.noAlign) alignStage(photographs, o.out);
    printStage("align", seconds(start));

    start = std::chrono::steady_clock::now();
    const Merged merged = merge(photographs, work);
    printStage("merge", seconds(start));

    start = std::chrono::steady_clock::now();
    exportMerged(merged, photographs[photographs.size() / 2], work, o.out);
    printStage("export", seconds(start));

    if (!o.keep) fs::remove_all(work, ec);
    std::printf("peak_rss_kb %ld\n", peakRssKb());
    return 0;
}
