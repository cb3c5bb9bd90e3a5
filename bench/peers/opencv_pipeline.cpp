// opencv_pipeline: the peer the road is measured against in bench/peers/table.sh. OpenCV's own HDR
// pipeline on one bracketed set, nothing of ours in it: read the JPEGs, align them (MTB), recover the
// camera response (Debevec), merge (Debevec), tone map (Reinhard) and write a 16-bit TIFF.
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: opencv_pipeline --out FILE.tif [--times T,T,...] PHOTO PHOTO [PHOTO...]\n"
    "       opencv_pipeline --version\n"
    "\n"
    "Aligns the photographs (cv::AlignMTB), recovers the camera response (cv::CalibrateDebevec),\n"
    "merges them (cv::MergeDebevec), tone maps the result (cv::TonemapReinhard, gamma 2.2) and writes\n"
    "it as a 16-bit TIFF. Prints one line \"stage NAME SECONDS\" per step.\n"
    "\n"
    "  --out FILE     the TIFF to write\n"
    "  --times T,...  the exposure times in seconds, one per photograph, in their order; without it\n"
    "                 they are read from the photographs' EXIF ExposureTime with exiftool\n";

// Ends the process at once, from inside the try block in main too: exit throws nothing and unwinds
// no locals. Because it never returns, callers need no code path after a failed check.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "opencv_pipeline: %s\n", message.c_str());
    std::exit(1);
}

// Walks the list from comma to comma, with the end of the string standing in for the last comma.
// For "0.5,2" the items are "0.5" (start 0, comma 3) and "2" (start 4, comma 5); start then
// becomes 6 and the loop ends. The <= lets a trailing comma yield an empty last item, which is
// refused.
std::vector<float> parseTimes(const std::string& list) {
    std::vector<float> times;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        char* end = nullptr;
        const float t = std::strtof(item.c_str(), &end);
        // strtof must consume the whole item, so "1/60" is refused. Writing !(t > 0) instead of t
        // <= 0 also refuses NaN.
        if (item.empty() || *end != '\0' || !(t > 0)) fail("not an exposure time: \"" + item + "\"");
        times.push_back(t);
        start = comma + 1;
    }
    return times;
}

// The photograph's EXIF exposure time through exiftool (-n gives seconds as a number, not "1/60").
float exifExposureTime(const std::string& photo) {
    std::string command = "exiftool -s3 -n -ExposureTime '";
    // Inside single quotes the shell takes everything literally except the quote itself, so each
    // one becomes '\'' (close, escaped quote, reopen): it's.jpg is passed as 'it'\''s.jpg'.
    for (char c : photo) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) fail("cannot run exiftool");
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    char* end = nullptr;
    // The end pointer is not checked, because the line normally ends in a newline. No output at
    // all gives 0, which the next check turns into an error.
    const float t = read ? std::strtof(line, &end) : 0.0f;
    if (!(t > 0)) fail(photo + " has no EXIF exposure time: give --times");
    return t;
}

// Each mark reports the time since the previous one, or since construction for the first, so the
// stages follow each other without gaps.
class StageClock {
public:
    void mark(const char* name) {
        const auto now = std::chrono::steady_clock::now();
        std::printf("stage %s %.3f\n", name, std::chrono::duration<double>(now - last_).count());
        std::fflush(stdout);
        last_ = now;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv) {
    std::string out, timeList;
    std::vector<std::string> photos;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the option's value and advances the loop's own i through the reference, so the
        // value is not parsed again as an argument.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") return std::fputs(kUsage, stdout), 0;
        if (a == "--version") return std::printf("OpenCV %s\n", CV_VERSION), 0;
        if (a == "--out") out = next();
        else if (a == "--times") timeList = next();
        else if (a.rfind("--", 0) == 0) fail("unknown option " + a + " (see --help)");
        else photos.push_back(a);
    }
    if (out.empty()) fail("--out FILE is required (see --help)");
    if (photos.size() < 2) fail("give at least two photographs (see --help)");

    std::vector<float> times;
    if (!timeList.empty()) times = parseTimes(timeList);
    else for (const auto& p : photos) times.push_back(exifExposureTime(p));
    // Times and photographs are paired by position from here on, so the counts must match before
    // any image is read.
    if (times.size() != photos.size()) fail("give one exposure time per photograph");

    // Started after the exposure times are known, so the exiftool runs do not count towards the
    // "read" stage.
    StageClock clock;
    try {
        std::vector<cv::Mat> images;
        for (const auto& p : photos) {
            cv::Mat image = cv::imread(p, cv::IMREAD_COLOR);
            // imread reports an unreadable file as an empty matrix, not as an exception.
            if (image.empty()) fail("cannot read " + p);
            images.push_back(std::move(image));
        }
        clock.mark("read");

        // Input and output are the same vector, so the aligned images replace the ones just read
        // and both later Debevec steps work on them.
        cv::createAlignMTB()->process(images, images);
        clock.mark("align");

        cv::Mat response;
        // The response recovered here is an input of the merge below, so the two steps cannot be
        // swapped.
        cv::createCalibrateDebevec()->process(images, response, times);
        clock.mark("calibrate");

        cv::Mat hdr;
        cv::createMergeDebevec()->process(images, hdr, times, response);
        clock.mark("merge");

        cv::Mat ldr;
        cv::createTonemapReinhard(2.2f)->process(hdr, ldr);
        hdr.release();
        // Reinhard's result may hold NaN where the merge had no weight; NaN fails every comparison.
        cv::patchNaNs(ldr, 0.0);
        cv::Mat picture;
        // Scales 1.0 to 65535; 0.5 gives 32767.5 and is stored as 32768. The conversion is counted
        // in the "tonemap" stage.
        ldr.convertTo(picture, CV_16UC3, 65535.0);  // saturates outside [0, 1]
        clock.mark("tonemap");

        // imwrite picks the file format from the extension of the name, so --out has to end in a
        // TIFF one.
        if (!cv::imwrite(out, picture)) fail("cannot write " + out);
        clock.mark("write");
    } catch (const cv::Exception& e) {
        fail(e.what());
    }
    return 0;
}
