#pragma once
// Shared pieces of the imaging benchmarks: the 24-megapixel test picture, a temporary folder made
// in a child process (so its making does not count in the benchmark's own peak memory) and that
// peak, as getrusage reports it.
#include "platform/graphics/BitmapImageRep.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tonkara::bench {

constexpr int kWidth = 6000, kHeight = 4000;

// Peak resident size of this process so far, in megabytes.
inline double maxRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A textured picture with some noise (so that it compresses like a photograph), 8 or 16 bits.
inline platform::BitmapImageRep makePicture(int bits) {
    platform::BitmapImageRep picture(kWidth, kHeight, 3, bits);
    for (int y = 0; y < kHeight; ++y) {
        std::uint32_t seed = static_cast<std::uint32_t>(y) * 2654435761u + 7;
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 29);
            const int v[3] = {80 + (x / 7) % 150 + noise, 60 + (y / 5) % 170 + noise, 40 + ((x + y) / 11) % 120};
            for (int k = 0; k < 3; ++k) {
                if (bits == 8) picture.row(y)[3 * x + k] = static_cast<std::uint8_t>(v[k]);
                else picture.row16(y)[3 * x + k] = static_cast<std::uint16_t>(v[k] * 257);
            }
        }
    }
    return picture;
}

// A temporary folder filled once by `fill` (run in a child process) and removed at exit.
class BenchFolder {
public:
    explicit BenchFolder(const std::function<void(const std::string&)>& fill) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tonkara-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        const pid_t child = ::fork();
        if (child == 0) {
            fill(root_);
            ::_exit(0);
        }
        int status = 0;
        if (child > 0) ::waitpid(child, &status, 0);
    }
    ~BenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& path() const { return root_; }
private:
    std::string root_;
};

} // namespace tonkara::bench
