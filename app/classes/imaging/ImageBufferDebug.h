#pragma once
// Debugging dumps of grey and RGB buffers as TIFF files (written beside the path, then renamed).
// Each answers whether the file was written.
#include "platform/graphics/Geometry.h"

#include <cstdint>
#include <string>

namespace tonkara {

class ImageBufferDebug {
public:
    static bool writeBlackAndWhite16BitsImageBuffer(const std::uint16_t* buffer, platform::Size size,
                                                    const std::string& path);
    static bool writeBlackAndWhite8bitsImageBuffer(const std::uint8_t* buffer, platform::Size size,
                                                   const std::string& path);
    static bool write2DBlackAndWhite16BitsImageBuffer(const std::uint16_t* const* rows, platform::Size size,
                                                      const std::string& path);
    static bool write2DBlackAndWhite8BitsImageBuffer(const std::uint8_t* const* rows, platform::Size size,
                                                     const std::string& path);
    // Interleaved 8-bit RGB; with `flip` the rows are reversed first (a bottom-first buffer upright).
    static bool writeRVB8bitsImageBuffer(const std::uint8_t* buffer, bool flip, platform::Size size,
                                         const std::string& path);
    static bool writeRVB8bitsImageBuffer(const std::uint8_t* buffer, platform::Size size, const std::string& path) {
        return writeRVB8bitsImageBuffer(buffer, false, size, path);
    }
};

} // namespace tonkara
