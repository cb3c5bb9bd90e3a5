#pragma once
// Photographs the application tests make: a JPEG of a soft gradient (no black pixels) with the
// EXIF tags given, written by the installed metadata tool, in a folder removed at the end.
#include "app/classes/imaging/ExifTool.h"

#include "platform/foundation/Task.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ImageDestination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace phototest {

class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tonkara-photos-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes a width x height JPEG (a TIFF for a path ending in ".tif") whose brightness follows
// `level` (1..255) and gives it `tags` ("-ExposureTime=1/250", ...) through the metadata tool.
// Answers the path.
inline std::string writePhoto(const std::string& path, int width, int height, const std::vector<std::string>& tags,
                              int level = 128) {
    auto rep = platform::BitmapImageRep::make(width, height, 3, 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rep->row(y) + 3 * x;
            const int v = std::clamp(level + (x * 16) / std::max(1, width) - 8, 1, 255);
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>(std::clamp(v + (y * 8) / std::max(1, height), 1, 255));
            p[2] = static_cast<std::uint8_t>(std::max(1, v - 4));
        }
    platform::ImageDestinationOptions options;
    options.type = std::filesystem::path(path).extension() == ".tif" ? platform::ImageFileType::Tiff
                                                                       : platform::ImageFileType::Jpeg;
    std::string error;
    EXPECT_TRUE(platform::writeImage(*rep, path, options, &error)) << error;
    if (!tags.empty()) {
        std::vector<std::string> args{tonkara::ExifTool::exifToolPath(), "-overwrite_original"};
        args.insert(args.end(), tags.begin(), tags.end());
        args.push_back(path);
        const auto result = platform::runTask("/usr/bin/perl", args);
        EXPECT_TRUE(result.succeeded()) << result.standardError;
    }
    return path;
}

// The tags of one exposure: time, f-number, ISO and capture time.
inline std::vector<std::string> exposureTags(const std::string& time, const std::string& fNumber,
                                             const std::string& iso, const std::string& date) {
    return {"-ExposureTime=" + time, "-FNumber=" + fNumber, "-ISO=" + iso, "-DateTimeOriginal=" + date};
}

inline std::string copyPhoto(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

} // namespace phototest
