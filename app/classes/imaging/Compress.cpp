#include "app/classes/imaging/Compress.h"

#include "platform/foundation/FileSystem.h"

#include <libdeflate.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tonkara {

using platform::Bytes;

namespace {

struct InflatedFileCache {
    std::mutex mutex;                          // serialises enabling and guards the base path
    std::string basePath;
    bool hasBasePath = false;
    std::atomic<SharedCache<SharedBytes>*> cache{nullptr}; // created once, never freed
};

InflatedFileCache& fileCache() {
    static InflatedFileCache* c = new InflatedFileCache; // lives to the end of the process
    return *c;
}

std::string removeAll(std::string text, const std::string& part) {
    if (part.empty()) return text;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

std::string relativeToBase(const std::string& path) {
    auto& c = fileCache();
    std::lock_guard lock(c.mutex);
    return c.hasBasePath ? removeAll(path, c.basePath) : path;
}

std::string cacheKey(const std::string& path) { return Compress::reversedString(relativeToBase(path)); }

// Writes the whole buffer to a file opened with `flags`; a file that could not be written whole
// (disk full, quota) is removed again, so no half tile is left behind.
bool writeWholeFile(const std::string& path, const Bytes& data, int flags) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0) return false;
    // Only a regular file is a tile (and only one may be removed after a failure).
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

bool writePlainFile(const std::string& path, const Bytes& data) { return writeWholeFile(path, data, O_TRUNC); }

// Atomic for readers (a temporary file beside the tile, renamed over it) but not flushed to the disk:
// tile files live in the work folder, which holds no work of the user's that a crash could lose
// (saved projects and exports are flushed where they are written). A flush per tile cost more than
// the cutting and compressing itself.
bool writeReplacingFile(const std::string& path, const Bytes& data) {
    static std::atomic<unsigned long> counter{0};
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string temp = folder + "." + name + "." + std::to_string(::getpid()) + "." +
                             std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    if (!writeWholeFile(temp, data, O_EXCL)) return false;
    if (::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// libdeflate's compressors and decompressors are not to be shared between threads: one of each per
// thread, made on first use.
struct ThreadCodec {
    libdeflate_compressor* compressor = nullptr;
    libdeflate_decompressor* decompressor = nullptr;
    Bytes scratch;   // compressed output before it is cut to size
    ~ThreadCodec() {
        if (compressor) libdeflate_free_compressor(compressor);
        if (decompressor) libdeflate_free_decompressor(decompressor);
    }
};

ThreadCodec& threadCodec() {
    thread_local ThreadCodec codec;
    return codec;
}

// zlib's stream of level 1: what the drop rule measures (see gzipDeflateMeasured).
bool zlibDeflate(const std::uint8_t* data, std::size_t length, Bytes& out) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // Grow by half the input at a time, as a level-1 stream of pixel planes rarely needs more.
    const std::size_t step = std::max<std::size_t>(length / 2, 64);
    Bytes buffer(step);
    std::size_t produced = 0;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(length);
    int rc = Z_OK;
    do {
        if (produced >= buffer.size()) buffer.resize(buffer.size() + step);
        zs.next_out = buffer.data() + produced;
        zs.avail_out = static_cast<uInt>(buffer.size() - produced);
        rc = deflate(&zs, Z_FINISH);
        produced = zs.total_out;
        if (rc == Z_STREAM_ERROR) break;
    } while (zs.avail_out == 0);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return false;
    buffer.resize(produced);
    out = std::move(buffer);
    return true;
}

} // namespace

bool Compress::gzipDeflate(const std::uint8_t* data, std::size_t length, Bytes& out) {
    ThreadCodec& codec = threadCodec();
    if (!codec.compressor) codec.compressor = libdeflate_alloc_compressor(1);
    if (!codec.compressor) return false;
    const std::size_t bound = libdeflate_gzip_compress_bound(codec.compressor, length);
    if (codec.scratch.size() < bound) codec.scratch.resize(bound);
    const std::size_t produced =
        libdeflate_gzip_compress(codec.compressor, data, length, codec.scratch.data(), codec.scratch.size());
    if (produced == 0) return false;
    out.assign(codec.scratch.begin(), codec.scratch.begin() + static_cast<std::ptrdiff_t>(produced));
    return true;
}

bool Compress::gzipDeflateMeasured(const std::uint8_t* data, std::size_t length, Bytes& out) {
    return zlibDeflate(data, length, out);
}

SharedBytes Compress::compressedData(const SharedBytes& data) {
    if (!data || data->empty()) return data;
    Bytes out;
    if (!gzipDeflate(data->data(), data->size(), out)) return nullptr;
    return makeSharedBytes(std::move(out));
}

namespace {

enum class Inflation { Done, NotAStream, TooLong };

Inflation zlibInflateBounded(const std::uint8_t* data, std::size_t length, std::int32_t preferredSize,
                         std::size_t maxLength, Bytes& out) {
    std::size_t size, step;
    if (preferredSize > 0 && static_cast<std::size_t>(preferredSize) > length) {
        size = static_cast<std::size_t>(preferredSize);
        step = size / 2;
    } else {
        size = 2 * length;
        step = length;
    }
    step = std::max<std::size_t>(step, 64);
    // One byte beyond the bound is enough to tell an over-long stream.
    if (maxLength > 0) size = std::min(size, maxLength + 1);
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(length);
    if (inflateInit2(&zs, 15 + 32) != Z_OK) return Inflation::NotAStream;
    Bytes buffer(size);
    bool ok = false, tooLong = false;
    for (;;) {
        if (zs.total_out >= buffer.size()) {
            if (maxLength > 0 && zs.total_out > maxLength) {
                tooLong = true;
                break;
            }
            std::size_t grown = buffer.size() + step;
            if (maxLength > 0) grown = std::min(grown, maxLength + 1);
            buffer.resize(grown);
        }
        zs.next_out = buffer.data() + zs.total_out;
        zs.avail_out = static_cast<uInt>(buffer.size() - zs.total_out);
        int rc = inflate(&zs, Z_SYNC_FLUSH);
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (rc != Z_OK) break;
    }
    std::size_t produced = zs.total_out;
    if (inflateEnd(&zs) != Z_OK) ok = false;
    if (maxLength > 0 && produced > maxLength) return Inflation::TooLong;
    if (tooLong) return Inflation::TooLong;
    if (!ok) return Inflation::NotAStream;
    buffer.resize(produced);
    out = std::move(buffer);
    return Inflation::Done;
}

// The stream's wrapper, as zlib's automatic detection (window bits 47) tells it.
enum class Wrapper { None, Gzip, Zlib };

Wrapper wrapperOf(const std::uint8_t* data, std::size_t length) {
    if (length >= 2 && data[0] == 0x1f && data[1] == 0x8b) return Wrapper::Gzip;
    if (length >= 2 && (data[0] & 0x0f) == Z_DEFLATED && (data[0] >> 4) <= 7 && ((data[0] << 8) | data[1]) % 31 == 0)
        return Wrapper::Zlib;
    return Wrapper::None;
}

// One pass of libdeflate into a buffer of the size zlib's loop starts with (or the bound, or the
// gzip trailer's own length when that is larger and plausible); a stream longer than that buffer
// without a bound goes through zlib's growing loop, so any stream zlib inflates inflates here too.
Inflation inflateBounded(const std::uint8_t* data, std::size_t length, std::int32_t preferredSize,
                         std::size_t maxLength, Bytes& out) {
    const Wrapper wrapper = wrapperOf(data, length);
    if (wrapper == Wrapper::None) return Inflation::NotAStream;
    std::size_t size = preferredSize > 0 && static_cast<std::size_t>(preferredSize) > length
                           ? static_cast<std::size_t>(preferredSize)
                           : 2 * length;
    if (maxLength > 0) {
        size = maxLength;
    } else if (wrapper == Wrapper::Gzip && length >= 18) {
        // Deflate expands at most about 1032 to 1: a larger claimed length is not believed.
        const std::uint8_t* t = data + length - 4;
        const std::size_t claimed = t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<std::size_t>(t[3]) << 24);
        if (claimed > size && claimed / 1032 <= length) size = claimed;
    }
    ThreadCodec& codec = threadCodec();
    if (!codec.decompressor) codec.decompressor = libdeflate_alloc_decompressor();
    if (!codec.decompressor) return zlibInflateBounded(data, length, preferredSize, maxLength, out);
    Bytes buffer(std::max<std::size_t>(size, 1));
    std::size_t consumed = 0, produced = 0;
    const libdeflate_result rc =
        wrapper == Wrapper::Gzip
            ? libdeflate_gzip_decompress_ex(codec.decompressor, data, length, buffer.data(), buffer.size(), &consumed,
                                            &produced)
            : libdeflate_zlib_decompress_ex(codec.decompressor, data, length, buffer.data(), buffer.size(), &consumed,
                                            &produced);
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE)
        return maxLength > 0 ? Inflation::TooLong : zlibInflateBounded(data, length, preferredSize, maxLength, out);
    if (rc != LIBDEFLATE_SUCCESS) return Inflation::NotAStream;
    buffer.resize(produced);
    out = std::move(buffer);
    return Inflation::Done;
}

} // namespace

bool Compress::gzipInflate(const std::uint8_t* data, std::size_t length, std::int32_t preferredSize,
                           std::size_t maxLength, Bytes& out) {
    return inflateBounded(data, length, preferredSize, maxLength, out) == Inflation::Done;
}

SharedBytes Compress::dataWithCompressedData(const SharedBytes& data, std::int32_t preferredSize) {
    if (!data || data->empty()) return data;
    Bytes out;
    if (!gzipInflate(data->data(), data->size(), preferredSize, 0, out)) return data;
    return makeSharedBytes(std::move(out));
}

SharedBytes Compress::dataWithContentsOfCompressedFile(const std::string& path, std::int32_t preferredSize) {
    auto* cache = fileCache().cache.load();
    std::string key;
    if (cache) {
        key = cacheKey(path);
        if (auto hit = cache->get(key)) return *hit;
    }
    auto raw = platform::readFile(path, nullptr, false);
    if (!raw) return nullptr;
    if (raw->empty()) return makeSharedBytes({});
    Bytes out;
    if (!gzipInflate(raw->data(), raw->size(), preferredSize, 0, out)) {
        // Raw bytes are answered but never cached: the cache holds inflated files only, so a strict
        // plane read never mistakes them for pixels.
        return makeSharedBytes(std::move(*raw));
    }
    auto inflated = makeSharedBytes(std::move(out));
    if (cache) cache->set(key, inflated);
    return inflated;
}

SharedBytes Compress::planeWithContentsOfCompressedFile(const std::string& path, std::size_t expectedLength,
                                                        std::string* problem) {
    auto* cache = fileCache().cache.load();
    std::string key;
    if (cache) {
        key = cacheKey(path);
        if (auto hit = cache->get(key)) {
            if (*hit && (*hit)->size() == expectedLength) return *hit;
            cache->remove(key);
        }
    }
    std::string error;
    auto raw = platform::readFile(path, &error, false);
    if (!raw) {
        if (problem && fileExists(path)) *problem = path + ": unreadable (" + error + ")";
        return nullptr;
    }
    Bytes out;
    const Inflation result = raw->empty() ? Inflation::NotAStream
                                          : inflateBounded(raw->data(), raw->size(),
                                                           static_cast<std::int32_t>(expectedLength), expectedLength, out);
    if (result == Inflation::TooLong) {
        if (problem) *problem = path + ": inflates beyond the expected " + std::to_string(expectedLength) + " bytes";
        return nullptr;
    }
    if (result != Inflation::Done) {
        if (problem) *problem = path + ": not a complete gzip or zlib stream";
        return nullptr;
    }
    if (out.size() != expectedLength) {
        if (problem)
            *problem = path + ": " + std::to_string(out.size()) + " bytes, expected " + std::to_string(expectedLength);
        return nullptr;
    }
    auto plane = makeSharedBytes(std::move(out));
    if (cache) cache->set(key, plane);
    return plane;
}

bool Compress::writeCompressedFile(const std::uint8_t* data, std::size_t length, const std::string& path,
                                   bool atomically) {
    Bytes compressed;
    if (length > 0 && !gzipDeflate(data, length, compressed)) {
        forgetCachedFile(path);
        return false;
    }
    return writeRawFile(compressed, path, atomically);
}

bool Compress::writeCompressedFile(const platform::Bytes& data, const std::string& path, bool atomically) {
    return writeCompressedFile(data.data(), data.size(), path, atomically);
}

bool Compress::writeRawFile(const platform::Bytes& compressed, const std::string& path, bool atomically) {
    forgetCachedFile(path);
    bool ok = atomically ? writeReplacingFile(path, compressed) : writePlainFile(path, compressed);
    // A reader that raced with the write may have cached the old contents.
    forgetCachedFile(path);
    return ok;
}

bool Compress::writeCompressedFile(const SharedBytes& data, const std::string& path, bool atomically) {
    static const Bytes empty;
    return writeCompressedFile(data ? *data : empty, path, atomically);
}

void Compress::enableCacheWithSize(std::size_t countLimit, const std::string& basePath) {
    auto& c = fileCache();
    std::lock_guard lock(c.mutex);
    auto* cache = c.cache.load();
    if (!cache) {
        cache = new SharedCache<SharedBytes>(countLimit);
        c.cache.store(cache);
    }
    if (!c.hasBasePath || c.basePath != basePath) {
        c.basePath = basePath;
        c.hasBasePath = true;
        cache->removeAll();
    }
    cache->setCountLimit(countLimit);
}

bool Compress::isCacheEnabled() { return fileCache().cache.load() != nullptr; }

void Compress::cleanCache() {
    if (auto* cache = fileCache().cache.load()) cache->removeAll();
}

void Compress::forgetCachedFile(const std::string& path) {
    if (auto* cache = fileCache().cache.load()) cache->remove(cacheKey(path));
}

void Compress::forgetCachedFilesInFolder(const std::string& folder) {
    auto* cache = fileCache().cache.load();
    if (!cache) return;
    std::string prefix = relativeToBase(folder.empty() || folder.back() == '/' ? folder : folder + "/");
    cache->removeIf([&](const std::string& key) { return reversedString(key).starts_with(prefix); });
}

std::size_t Compress::cachedFileCount() {
    auto* cache = fileCache().cache.load();
    return cache ? cache->count() : 0;
}

std::string Compress::reversedString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        // Step back over UTF-8 continuation bytes so a character stays whole.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        out.append(text, start, end - start);
        end = start;
    }
    return out;
}

} // namespace tonkara
