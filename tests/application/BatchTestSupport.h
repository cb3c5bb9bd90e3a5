#pragma once
// Photographs the batch tests make: small JPEG files large enough for a batch (1025 pixels a side
// and more) with the exposure data and capture time of each shot, all tagged by one run of the
// metadata tool. Capture times are written in EXIF's layout and read back in local time, so the
// tests fix the time zone first.
#include "app/classes/imaging/ExifTool.h"

#include "platform/foundation/Task.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ImageDestination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace batchtest {

struct Shot {
    Shot(std::string name, std::string date, std::string exposure = "1/100", std::string subsec = {},
         int width = 1040, int height = 1030, int orientation = 0, std::string fNumber = "8")
        : name(std::move(name)), date(std::move(date)), exposure(std::move(exposure)), subsec(std::move(subsec)),
          width(width), height(height), orientation(orientation), fNumber(std::move(fNumber)) {}
    std::string name;       // file name in the folder
    std::string date;       // "YYYY:MM:DD HH:MM:SS"
    std::string exposure;
    std::string subsec;     // "SubSecTimeOriginal", none when empty
    int width, height;
    int orientation;        // 0: no tag
    std::string fNumber;
};

// The machine's local time for the grouping is this zone from here on.
inline void fixTimeZone(const char* zone = "UTC") {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// Writes every shot into `folder` (made when missing): one encoded picture per size, copied, then
// every shot's tags in one run of the tool. `level` lights the picture (1 ... 255).
inline void writeShots(const std::string& folder, const std::vector<Shot>& shots, int level = 120) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    std::map<std::pair<int, int>, std::string> pictures;
    std::vector<std::string> args{tonkara::ExifTool::exifToolPath()};
    for (const Shot& s : shots) {
        const auto size = std::make_pair(s.width, s.height);
        if (!pictures.count(size)) {
            auto rep = platform::BitmapImageRep::make(s.width, s.height, 3, 8);
            // Soft blobs of every size on a gradient: detail for the alignment to hold on to.
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) {
                    const double t = std::sin(x * 0.031 + std::cos(y * 0.017) * 3) * std::cos(y * 0.043 - x * 0.005) +
                                     0.5 * std::sin((x + 2 * y) * 0.11);
                    const int v = std::clamp(level + static_cast<int>(t * 40), 1, 255);
                    std::uint8_t* p = rep->row(y) + 3 * x;
                    p[0] = static_cast<std::uint8_t>(v);
                    p[1] = static_cast<std::uint8_t>(std::min(255, v + (x * 30) / s.width));
                    p[2] = static_cast<std::uint8_t>(std::min(255, v + (y * 30) / s.height));
                }
            platform::ImageDestinationOptions options;
            options.type = platform::ImageFileType::Jpeg;
            const std::string path = folder + "/.picture-" + std::to_string(s.width) + "x" + std::to_string(s.height);
            std::string error;
            EXPECT_TRUE(platform::writeImage(*rep, path, options, &error)) << error;
            pictures[size] = path;
        }
        const std::string path = folder + "/" + s.name;
        fs::copy_file(pictures[size], path, fs::copy_options::overwrite_existing);
        args.insert(args.end(), {"-ExposureTime=" + s.exposure, "-FNumber=" + s.fNumber, "-ISO=100",
                                 "-DateTimeOriginal=" + s.date});
        if (!s.subsec.empty()) args.push_back("-SubSecTimeOriginal=" + s.subsec);
        if (s.orientation) args.push_back("-Orientation#=" + std::to_string(s.orientation));
        args.push_back(path);
        args.push_back("-execute");
    }
    // The options of every command go after "-common_args".
    args.back() = "-common_args";
    args.insert(args.end(), {"-q", "-overwrite_original"});
    const auto result = platform::runTask("/usr/bin/perl", args);
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    for (const auto& [size, path] : pictures) fs::remove(path);
}

// "2024:05:06 07:08:SS" plus `seconds` (below a day).
inline std::string at(int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "2024:05:06 %02d:%02d:%02d", 7 + seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return text;
}

} // namespace batchtest
