#pragma once
// The tile codec: gzip compression (level 1), decompression that detects a gzip or a zlib header,
// compressed-file reads, and the process-wide cache of inflated tile files.
#include "app/classes/imaging/SharedCache.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tonkara {

class Compress {
public:
    // Expected size of a 256 x 256 tile's luminance plane with a 10-pixel border (2 x 276 x 276 bytes).
    static constexpr std::int32_t defaultPreferredSize = 152352;

    // gzip stream of the bytes at level 1. Empty input comes back as the same object; nullptr when
    // the compressor cannot start.
    static SharedBytes compressedData(const SharedBytes& data);
    // The same on a plain buffer; false when the compressor cannot start. The stream is libdeflate's
    // (the same gzip format as zlib's, made faster and a little smaller).
    static bool gzipDeflate(const std::uint8_t* data, std::size_t length, platform::Bytes& out);
    // zlib's level-1 gzip stream: the compressed sizes the colour-plane drop rule compares, so that
    // a bright tile drops the same plane as it always has.
    static bool gzipDeflateMeasured(const std::uint8_t* data, std::size_t length, platform::Bytes& out);

    // Compresses and writes the file (atomically: beside it, then renamed, so a reader never sees half
    // a file; tiles are not flushed to the disk either way). Drops the cached inflated copy of the path
    // first, so a rewritten tile is never read back stale. False on failure (a file that could not be
    // written whole is removed).
    static bool writeCompressedFile(const SharedBytes& data, const std::string& path, bool atomically);
    static bool writeCompressedFile(const platform::Bytes& data, const std::string& path, bool atomically);
    static bool writeCompressedFile(const std::uint8_t* data, std::size_t length, const std::string& path,
                                    bool atomically);
    // Writes bytes that are compressed already, dropping the cached inflated copy first.
    static bool writeRawFile(const platform::Bytes& compressed, const std::string& path, bool atomically);

    // Inflates a gzip or zlib stream into a first buffer of `preferredSize` bytes; when the bytes do
    // not inflate, the input object itself comes back (uncompressed data reads as it is).
    static SharedBytes dataWithCompressedData(const SharedBytes& data,
                                              std::int32_t preferredSize = defaultPreferredSize);
    // Strict inflation: false (out untouched) when the stream does not inflate or would inflate to
    // more than `maxLength` bytes (0: no bound).
    static bool gzipInflate(const std::uint8_t* data, std::size_t length, std::int32_t preferredSize,
                            std::size_t maxLength, platform::Bytes& out);

    // The file's contents inflated, or raw when they do not inflate; nullptr when it cannot be read.
    // Inflated contents go through the inflated-file cache when it is on.
    static SharedBytes dataWithContentsOfCompressedFile(const std::string& path,
                                                        std::int32_t preferredSize = defaultPreferredSize);

    // A tile plane file: its inflated contents when they are exactly `expectedLength` bytes, else
    // nullptr. A missing file sets nothing in `problem`; a file that exists but cannot be read, does
    // not inflate or has the wrong length is described there. Through the inflated-file cache.
    static SharedBytes planeWithContentsOfCompressedFile(const std::string& path, std::size_t expectedLength,
                                                         std::string* problem = nullptr);

    // Turns the inflated-file cache on or sets its count limit (0: no limit); a base path other than
    // the stored one replaces it and empties the cache. Keys are the paths without the base path.
    static void enableCacheWithSize(std::size_t countLimit, const std::string& basePath);
    static bool isCacheEnabled();
    static void cleanCache();
    // Drops the cached copy of one file, or of every file inside a folder.
    static void forgetCachedFile(const std::string& path);
    static void forgetCachedFilesInFolder(const std::string& folder);
    // Number of inflated files held (0 when the cache is off).
    static std::size_t cachedFileCount();

    // The text with its characters in reverse order (UTF-8 sequences kept whole): the cache key maker.
    static std::string reversedString(const std::string& text);
};

} // namespace tonkara
