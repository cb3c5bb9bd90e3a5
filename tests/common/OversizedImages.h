#pragma once
// Small files whose headers claim pictures far too large to hold: a PNG of a few dozen bytes and a
// JPEG of a few hundred. Their headers read as valid; the pixel data is one row's worth at most.
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ImageDestination.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace oversized {

inline std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

inline void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// An RGB PNG of `width` x `height` at `bits` (8 or 16) per sample: signature, header, one stored
// zlib block of a single byte, end. 69 bytes.
inline void writePng(const std::string& path, std::uint32_t width, std::uint32_t height, int bits = 8) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {static_cast<std::uint8_t>(bits), 2, 0, 0, 0});
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", {0x78, 0x01, 0x01, 0x01, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x01});
    chunk(out, "IEND", {});
    write(path, out);
}

// A baseline JPEG of 16 x 8 pixels whose frame header is then made to claim `width` x `height`
// (libjpeg reads at most 65500 a side).
inline void writeJpeg(const std::string& path, std::uint16_t width, std::uint16_t height) {
    platform::BitmapImageRep small(16, 8, 3, 8);
    platform::ImageDestinationOptions options;
    options.type = platform::ImageFileType::Jpeg;
    platform::writeImage(small, path, options);
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8), bytes[i + 6] = static_cast<std::uint8_t>(height);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8), bytes[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    write(path, bytes);
}

} // namespace oversized
