// mainroad: the application's road for one bracketed set, without a window, timed stage by stage.
// A thin driver over the program's own run classes: the slicing run, the alignment run (unless
// --no-align), the merge run, and the export the program makes of the merged picture (cropped to
// the bounding box, 16-bit TIFF, the settings a fresh merge starts with). With --generate it writes
// a bracketed set of synthetic photographs to run it on.
#include "app/classes/alignment/AutoAlignRun.h"
#include "app/classes/imaging/ImageExport.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/imaging/MergeRun.h"
#include "app/classes/brushes/MergedPictureExport.h"
#include "app/classes/imaging/SlicingRun.h"
#include "app/classes/imaging/StackObject.h"

#include "platform/foundation/Allocator.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageDestination.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::Value;
using namespace tonkara;

namespace {

// The defaults quoted in this text are the initial values in Options, so the two have to be
// changed together.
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
    "  --out DIR      output folder (created); the work folder is a private DIR/work-XXXXXX of this\n"
    "                 run, removed at the end (also after a failure); one run at a time per DIR\n"
    "  --threads N    use at most N processors (default: all)\n"
    "  --no-align     take the photographs as aligned; otherwise they are aligned automatically to\n"
    "                 the middle one first and DIR/alignment.plist lists each one's stored alignment\n"
    "  --keep         keep the work folder (its path is printed): the photographs' image folders\n"
    "                 (bracketed/NN) and the merged image folder (stack)\n"
    "\n"
    "  --generate DIR writes N (default 5) synthetic bracketed photographs of W x H pixels (default\n"
    "                 6000x4000, 24 megapixels) as JPEG files DIR/bracket-1.jpg ... darkest first,\n"
    "                 spanning -2 to +2 EV around the middle one, and prints their paths\n";

// Zero threads means no limit. A non-empty generate folder selects the generator and leaves the
// photographs and the output folder unused.
struct Options {
    std::string out, generate;
    int threads = 0, count = 5, width = 6000, height = 4000;
    bool noAlign = false, keep = false;
    std::vector<std::string> photos;
};

// The run's own work folder: removed by a failure as by the end, unless it is to be kept.
std::string runWorkFolder;
// Set from --keep before the work folder is made, so that a failure at any later point respects
// it.
bool keepWorkFolder = false;

// Clearing the name makes a second call do nothing. Errors of the removal are ignored, since this
// also runs on the way out of a failure.
void removeWorkFolder() {
    if (runWorkFolder.empty() || keepWorkFolder) return;
    std::error_code ec;
    fs::remove_all(runWorkFolder, ec);
    runWorkFolder.clear();
}

// std::exit does not unwind the stack, so no destructor of a local object would remove the work
// folder; it is removed explicitly here. Callers rely on this function not returning: many use a
// value right after the check that guards it.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "mainroad: %s\n", message.c_str());
    removeWorkFolder();
    std::exit(2);
}

// One run at a time writes into an output folder: two would mix their alignment lists and pictures.
void lockOutputFolder(const std::string& out) {
    const std::string path = out + "/.mainroad.lock";
    // O_NOFOLLOW refuses a symbolic link in place of the lock file, and O_CLOEXEC keeps the
    // descriptor, and with it the lock, out of programs started by exec.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot open " + path + ": " + std::strerror(errno));
    // LOCK_NB makes a second run fail at once instead of waiting. The descriptor is deliberately
    // left open, as closing it would release the lock. The system drops the lock when the process
    // ends, so a lock file left on disk does not block the next run.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) fail("another run is writing into " + out);
    // Held until the process ends.
}

// A folder that is this run's alone, inside the output folder.
std::string makeWorkFolder(const std::string& out) {
    std::string pattern = out + "/work-XXXXXX";
    if (!::mkdtemp(pattern.data())) fail("cannot create a work folder in " + out + ": " + std::strerror(errno));
    // From here on fail() removes the folder too.
    runWorkFolder = pattern;
    return pattern;
}

int positiveNumber(const char* text, const char* what) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The whole text must be a number from 1 to 100000: "" and "12x" are refused, and a number too
    // large for long is refused as well, because strtol then returns the largest or smallest long,
    // which is out of range.
    if (!text[0] || *end || v < 1 || v > 100000) fail(std::string("bad ") + what + " \"" + text + "\"");
    return static_cast<int>(v);
}

// Arguments are taken from left to right, so a repeated option keeps its last value, and --help
// exits before anything after it is looked at. Whatever is not an option is a photograph, kept in
// the order given, which later decides the reference.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances the loop's own index, so the value is not read again as an argument of its own.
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
            // Splits at the first x: "6000x4000" gives 6000 and 4000, while in "6000x40x2" the
            // height "40x2" is refused by positiveNumber.
            const auto x = s.find('x');
            if (x == std::string::npos) fail("bad size \"" + s + "\" (want WxH)");
            o.width = positiveNumber(s.substr(0, x).c_str(), "width");
            o.height = positiveNumber(s.substr(x + 1).c_str(), "height");
        } else if (!a.empty() && a[0] == '-') fail("unknown option " + a + " (see --help)");
        else o.photos.push_back(a);
    }
    return o;
}

// The steady clock is not moved by changes of the system time, so stage times cannot jump.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Flushed at once, because output to a pipe or file is buffered and would otherwise show up long
// after the stage ended.
void printStage(const char* name, double s) { std::printf("stage %s %.3f\n", name, s), std::fflush(stdout); }

// Restricts the process to its first n processors before any thread pool exists, so that every
// pool, copy count and split sees n.
void limitProcessors(int n) {
    // Starts from the processors the process may already use, not from all of the machine: if 2,
    // 3, 6 and 7 are allowed and n is 2, then 2 and 3 are kept. An n above the allowed number
    // keeps them all.
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return;
    cpu_set_t limited;
    CPU_ZERO(&limited);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < n; ++cpu)
        if (CPU_ISSET(cpu, &mask)) CPU_SET(cpu, &limited), ++kept;
    // The mask applies to the calling thread and is inherited by threads it creates later, which
    // is why this has to come before the pools.
    if (sched_setaffinity(0, sizeof limited, &limited) != 0) fail("cannot limit the processors to " + std::to_string(n));
}

// ---- The generator ----

// Smooth noise in [0, 1]: hashed values on the integer grid, interpolated bilinearly.
float valueNoise(float x, float y) {
    // The arithmetic is unsigned, so overflow wraps in a defined way. The low 16 bits are scaled
    // so that 65535 becomes exactly 1.
    auto hash = [](int i, int j) {
        std::uint32_t h = static_cast<std::uint32_t>(i) * 73856093u ^ static_cast<std::uint32_t>(j) * 19349663u;
        h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
        return static_cast<float>(h & 0xffff) / 65535.0f;
    };
    // At x = 2.25 the cell is 2 and the fraction 0.25, so the top edge is 0.75 of the value at 2
    // plus 0.25 of the value at 3. Neighbouring cells share their corner values, so there are no
    // seams between them.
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
        // Falls from 3.35 at the top of the picture to 2 at the horizon, v = 0.45.
        const float sky = 2.0f + 3.0f * (0.45f - v);
        c = {0.55f * sky, 0.75f * sky, 1.1f * sky};
        const float du = u - 0.7f, dv = v - 0.18f, d2 = du * du + dv * dv;
        // A narrow core and a wide glow that add up to 408 at the centre. At a distance of 0.1 (d2
        // = 0.01) the core has almost vanished, at about 0.0015, while the glow still gives about
        // 2.9.
        const float sun = 400.0f * std::exp(-d2 / 0.0008f) + 8.0f * std::exp(-d2 / 0.01f);
        for (float& k : c) k += sun;
    } else {
        // Not periodic, so that matching finds one position only.
        const float texture = 0.7f + 0.2f * valueNoise(u * 160.0f, v * 110.0f) + 0.1f * valueNoise(u * 700.0f, v * 480.0f);
        // The texture lies between 0.7 and 1, and the factor before it grows from 0.05 at the
        // horizon to 0.38 at the bottom edge.
        const float ground = (0.05f + 0.6f * (v - 0.45f)) * texture;
        c = {0.9f * ground, 0.7f * ground, 0.45f * ground};
    }
    // The boxes come last because they replace the ground's colour instead of adding to it. Their
    // ranges of u do not overlap, so their order does not matter.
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
        // Five photographs get -2, -1, 0, 1 and 2 EV, and two get -2 and 2. A single one gets 0,
        // which also avoids dividing by zero.
        const double ev = o.count > 1 ? -2.0 + 4.0 * i / (o.count - 1) : 0.0;
        // Each EV doubles the gain: 0.045, 0.09, 0.18, 0.36 and 0.72 for five photographs.
        const float gain = static_cast<float>(0.18 * std::pow(2.0, ev));
        auto picture = platform::BitmapImageRep::make(o.width, o.height, 3, 8);
        // Rows are computed in parallel without locks, since each call writes its own row only and
        // radiance keeps no state.
        queue.apply(static_cast<std::size_t>(o.height), [&](std::size_t y) {
            std::uint8_t* row = picture->row(static_cast<int>(y));
            const float v = static_cast<float>(y) / o.height;
            // Seeded from the row alone, so the result does not depend on how rows are spread over
            // threads. All photographs of the set therefore carry the same grain pattern.
            std::uint32_t noise = static_cast<std::uint32_t>(y) * 2654435761u + 12345u;
            for (int x = 0; x < o.width; ++x) {
                const auto c = radiance(static_cast<float>(x) / o.width, v);
                noise = noise * 1664525u + 1013904223u;
                // The top byte, 0 to 255, becomes a factor between 0.98 and 1.02.
                const float grain = 1.0f + ((noise >> 24) / 255.0f - 0.5f) * 0.04f;
                for (int k = 0; k < 3; ++k) {
                    // Exposure, then a gamma of 2.2. The red of the lit box, 1.8, at gain 0.18
                    // gives 0.324, which becomes about 0.6 and is stored as 153 when the grain is
                    // 1. At gain 0.72 it exceeds 1 and is clipped to 255 below.
                    const float exposed = std::pow(std::max(c[k] * gain * grain, 0.0f), 1.0f / 2.2f);
                    row[3 * x + k] = static_cast<std::uint8_t>(std::clamp(exposed * 255.0f + 0.5f, 0.0f, 255.0f));
                }
            }
        });
        platform::ImageDestinationOptions options;
        options.type = platform::ImageFileType::Jpeg;
        options.jpegQuality = 0.95;
        // Numbered from 1 in order of rising exposure, so the printed paths are already in the
        // order the merge expects.
        const std::string path = o.generate + "/bracket-" + std::to_string(i + 1) + ".jpg";
        std::string error;
        if (!platform::writeImage(*picture, path, options, &error)) fail("cannot write " + path + ": " + error);
        std::printf("%s\n", path.c_str());
    }
}

// ---- The road: the program's run classes, stage by stage ----

struct Photograph {
    // The path given by the user, kept for the error messages, while the object stands for the
    // sliced image folder.
    std::string path;
    std::shared_ptr<StackObject> object;
};

// Every photograph readable and of one size; the size.
platform::BasicSize<int> validate(const std::vector<std::string>& photos) {
    if (photos.size() < 2) fail("give at least two photographs (see --help)");
    std::optional<platform::BasicSize<int>> size;
    for (const std::string& path : photos) {
        // The sizes compared are those after the orientation is applied, so a sideways photograph
        // matches an upright one if both show the same width and height.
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
    // Always set here: there are at least two photographs, and an unreadable one has already ended
    // the run.
    return *size;
}

// Slices all photographs in one run, then opens each resulting folder as a stack object. The
// results keep the order of the photos, on which the choice of the reference and the error
// messages of the merge depend.
std::vector<Photograph> slice(const std::vector<std::string>& photos, platform::BasicSize<int> size,
                              const std::string& bracketed) {
    SlicingRun::Options options;
    options.folder = bracketed;
    options.sources = photos;
    options.width = size.width;
    options.height = size.height;
    const SlicingRun::Result sliced = SlicingRun::make(options)->run();
    // Both failures are checked before the folders are indexed below, where folder i belongs to
    // photograph i.
    if (sliced.folderUnwritable) fail("cannot write the work folder " + bracketed);
    if (!sliced.failedPath.empty()) fail("cannot slice the photograph " + sliced.failedPath);
    std::vector<Photograph> result;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        auto object = StackObject::make();
        object->setDirectory(sliced.folders[i]);
        object->setFileName(fs::path(photos[i]).filename().string());
        object->setImageSlicer(ImageSlicerProjection::imageSlicerAtPath(sliced.folders[i]));
        if (!object->imageSlicer()->hasDescription()) fail("cannot slice the photograph " + photos[i]);
        result.push_back({photos[i], object});
    }
    return result;
}

// Automatic alignment to the middle photograph; the results are applied and stored as the program
// applies them, and listed in DIR/alignment.plist.
void alignStage(const std::vector<Photograph>& photographs, const std::string& bracketed, const std::string& out) {
    // Stores and names are filled in the same order, so one index, such as that of the reference,
    // means the same photograph in both.
    std::vector<std::shared_ptr<ImageSlicerProjection>> stores;
    std::vector<std::string> names;
    for (const Photograph& p : photographs) {
        stores.push_back(p.object->imageSlicer());
        names.push_back(p.object->fileName());
    }
    AutoAlignRun::Options options;
    options.cacheFolder = bracketed;
    std::string error;
    std::vector<std::string> notAligned;
    if (!AutoAlignRun::alignAndRecord(stores, names, AutoAlignRun::referenceIndexForCount(stores.size()), options,
                                      out + "/alignment.plist", &error, &notAligned))
        fail("alignment: " + error);
    // A photograph without an alignment is only a warning and the run goes on; a failure of the
    // alignment as a whole has ended it above.
    for (const std::string& name : notAligned)
        std::fprintf(stderr, "mainroad: no alignment found for %s; it is merged unaligned\n", name.c_str());
}

// The run object belongs to the caller, because the export afterwards reads the output folder,
// histogram and bounding box from it.
void merge(MergeRun& run, const std::vector<Photograph>& photographs, const std::string& work) {
    MergeRun::Options options;
    for (const Photograph& p : photographs) options.photographs.push_back(p.object);
    options.outputFolder = work + "/stack";
    // Has to be the folder the photographs were sliced into, which main passes to slice under the
    // same name.
    options.cacheFolder = work + "/bracketed";
    if (const auto refused = run.start(options)) {
        // No case needs a break, since fail does not return. The refusal's photograph is used as
        // an index into the same order as the options list.
        switch (refused->kind) {
        case MergeRun::Refusal::NoOutputFolder: fail("cannot create " + options.outputFolder);
        case MergeRun::Refusal::NoTiles: fail("the photograph " + photographs[refused->photograph].path + " holds no tiles");
        default: fail("cannot read the photograph " + photographs[refused->photograph].path);
        }
    }
    // start only reports a refusal; completion is waited for here, for at most 24 hours.
    if (!run.waitUntilComplete(std::chrono::hours(24))) fail("the merge did not finish");
    const MergeRun::Description description = run.writeDescription();
    if (!description.read) fail("cannot read the reference description");
    if (!description.written) fail("cannot write the merged description: " + description.error);
    // Even one tile that could not be merged fails the run, so no export is made from an
    // incomplete picture.
    if (description.notMerged) fail(std::to_string(description.notMerged) + " tiles could not be merged");
}

// The program's export of the merged picture right after the merge: automatic levels, the other
// tone settings as they start, cropped to the bounding box, TIFF of 16 bits without compression,
// the merged image's colour profile and the reference's metadata.
void exportMerged(const MergeRun& run, const Photograph& reference, const std::string& work, const std::string& out) {
    auto picture = MergedPictureExport::openMerged(run.outputFolder());
    if (!picture) fail("cannot open the merged image folder " + run.outputFolder());
    // The levels come from the histogram gathered by the merge and have to be set before the
    // picture is exported.
    MergeRun::applyAutomaticLevels(*picture, run.histogram8());
    MergedPictureExport::Request request;
    request.options.format = ExportFormat::Tiff;
    request.options.tiffCompression = ImageExport::tiffCompressionForIndex(0);
    request.chosenPath = out + "/merged.tif";
    // Inside the work folder, so whatever is left of it after a failed export goes away with that
    // folder.
    request.workFile = work + "/export/tonkaraexport";
    request.profileSource = picture;
    request.metadataSource = reference.object->imageSlicer()->thumbnailPath();
    request.requireMetadata = true;
    request.merged = picture;
    std::string error;
    if (!MergedPictureExport::exportPicture(*picture, run.boundingBox(), 16, request, &error))
        fail("cannot write " + request.chosenPath + ": " + error);
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux this is in kilobytes. It is the high-water mark of the whole process and never
    // falls, so a stage's own peak can be told only while it is the highest so far.
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    // As the program does.
    platform::boundAllocatorArenas();
    platform::MainThread::markCurrentThread();
    const Options o = parse(argc, argv);
    // Comes before both the generator and the road, as either may start threads.
    if (o.threads > 0) limitProcessors(o.threads);
    if (!o.generate.empty()) {
        generate(o);
        return 0;
    }
    if (o.out.empty()) fail("--out DIR is required (see --help)");
    // Checked before anything is created, so a bad list of photographs leaves no output folder
    // behind.
    const platform::BasicSize<int> size = validate(o.photos);

    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec) fail("cannot create " + o.out + ": " + ec.message());
    // The lock file lives in the output folder, so the folder must exist first; the lock is taken
    // before anything else is written there.
    lockOutputFolder(o.out);
    keepWorkFolder = o.keep;
    const std::string work = makeWorkFolder(o.out);
    if (o.keep) std::printf("work %s\n", work.c_str());

    auto start = std::chrono::steady_clock::now();
    const std::vector<Photograph> photographs = slice(o.photos, size, work + "/bracketed");
    printStage("slice", seconds(start));
    // The peak so far is the slicing's own: it runs first.
    std::printf("slice_peak_rss_kb %ld\n", peakRssKb()), std::fflush(stdout);

    start = std::chrono::steady_clock::now();
    // With --no-align the stage line is still printed, with a time near zero, so the output has
    // the same lines either way.
    if (!o.noAlign) alignStage(photographs, work + "/bracketed", o.out);
    printStage("align", seconds(start));

    start = std::chrono::steady_clock::now();
    MergeRun merged;
    merge(merged, photographs, work);
    printStage("merge", seconds(start));

    start = std::chrono::steady_clock::now();
    // The reference is chosen by the merge's own rule, and its thumbnail supplies the metadata of
    // the exported file.
    exportMerged(merged, photographs[MergeRun::referenceIndexForCount(photographs.size())], work, o.out);
    printStage("export", seconds(start));

    removeWorkFolder();
    std::printf("peak_rss_kb %ld\n", peakRssKb());
    return 0;
}
