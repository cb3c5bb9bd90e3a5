#pragma once
// Pictures and metadata for the codec tests: a deterministic pattern, a real sRGB ICC profile and the
// installed metadata tool.
#include "platform/foundation/Task.h"
#include "platform/graphics/BitmapImageRep.h"

#include <QColorSpace>

#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imagetest {

// Every sample different from its neighbours (so swapped rows, columns or channels show), spread
// over the whole range of the depth.
inline std::shared_ptr<platform::BitmapImageRep> pattern(int w, int h, int samples, int bits) {
    auto rep = platform::BitmapImageRep::make(w, h, samples, bits);
    std::uint32_t s = 12345u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * samples; ++x) {
            s = s * 1664525u + 1013904223u;
            if (bits == 8) rep->row(y)[x] = static_cast<std::uint8_t>(s >> 24);
            else rep->row16(y)[x] = static_cast<std::uint16_t>(s >> 16);
        }
    return rep;
}

inline platform::Bytes srgbProfile() {
    const QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();
    return platform::Bytes(icc.begin(), icc.end());
}

// Runs the metadata tool with `arguments`; standard output, or "" with the failure added to `error`.
inline std::string exifTool(const std::vector<std::string>& arguments, std::string* error = nullptr) {
    std::vector<std::string> all{"/usr/bin/exiftool"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    platform::TaskOptions options;
    options.timeout = std::chrono::seconds(60);
    auto r = platform::runTask("/usr/bin/perl", all, options);
    if (!r.succeeded()) {
        if (error) *error = r.error + r.standardError;
        return {};
    }
    return r.standardOutput;
}

inline std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename T> T sample(const platform::BitmapImageRep& rep, int x, int y, int c) {
    return reinterpret_cast<const T*>(rep.row(y))[x * rep.samplesPerPixel() + c];
}

} // namespace imagetest
