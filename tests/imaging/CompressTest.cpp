// The tile codec and the inflated-file cache.
#include "ImagingTestSupport.h"

#include "app/classes/imaging/Compress.h"

#include "platform/foundation/FileSystem.h"

#include <zlib.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace tonkara {
namespace {

using test::TempFolder;

// Repeatable bytes that still compress. The product alone would repeat after 256 bytes; the
// shifted term changes it every 32. At k = 40, 280 ^ 1 = 281, which is stored as 25.
platform::Bytes pattern(std::size_t n) {
    platform::Bytes b(n);
    for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<std::uint8_t>((k * 7) ^ (k >> 5));
    return b;
}

TEST(Compress, EmptyDataComesBackAsTheSameObject) {
    auto empty = makeSharedBytes({});
    // Shared pointers are compared here, so this demands the very same object and not merely equal
    // contents.
    EXPECT_EQ(Compress::compressedData(empty), empty);
    EXPECT_EQ(Compress::dataWithCompressedData(empty), empty);
}

TEST(Compress, GzipRoundTripAndZlibStreamsInflate) {
    auto data = makeSharedBytes(pattern(100000));
    auto gz = Compress::compressedData(data);
    ASSERT_TRUE(gz);
    ASSERT_GE(gz->size(), 2u);
    EXPECT_EQ((*gz)[0], 0x1f);
    EXPECT_EQ((*gz)[1], 0x8b);
    // Preferred sizes below, at and above the real size all inflate fully.
    for (std::int32_t preferred : {0, 10, 100000, 400000})
        EXPECT_EQ(*Compress::dataWithCompressedData(gz, preferred), *data) << preferred;

    // The length goes in as the buffer's capacity and comes back as the number of bytes used, so
    // the buffer is cut to it before reading. The result has a zlib header in place of the gzip
    // one.
    uLongf length = compressBound(data->size());
    platform::Bytes zlibStream(length);
    ASSERT_EQ(compress2(zlibStream.data(), &length, data->data(), data->size(), 9), Z_OK);
    zlibStream.resize(length);
    EXPECT_EQ(*Compress::dataWithCompressedData(makeSharedBytes(zlibStream)), *data);
}

// Points the stream at all of `in` and all of `out`.
void aim(z_stream& zs, const platform::Bytes& in, platform::Bytes& out) {
    // The input pointer is not const in zlib's default declaration, though neither inflate nor
    // deflate writes through it.
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
}

// Inflates in one call, so the result must fit the 1 MiB buffer; a longer one would not reach
// Z_STREAM_END. Adding 32 to the window bits makes zlib detect a gzip or a zlib header by itself.
platform::Bytes zlibInflated(const platform::Bytes& stream) {
    platform::Bytes out(1 << 20);
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, 15 + 32), Z_OK);
    aim(zs, stream, out);
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

platform::Bytes zlibDeflated(const platform::Bytes& data, int level, int windowBits) {
    // The extra 32 bytes leave room for the gzip header and trailer, which are longer than the
    // zlib wrapper that compressBound allows for.
    platform::Bytes out(compressBound(data.size()) + 32);
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    aim(zs, data, out);
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Tiles written now are read by zlib (older builds, other tools), and tiles zlib wrote (folders of
// older builds) read now: both ways, through the file readers as through the buffer ones.
TEST(Compress, TilesReadBothWaysWithZlib) {
    TempFolder temp;
    const platform::Bytes plane = pattern(152352);
    const std::string path = temp.path() + "/0001x0001.l";
    ASSERT_TRUE(Compress::writeCompressedFile(plane, path, false));
    auto written = platform::readFile(path);
    ASSERT_TRUE(written);
    ASSERT_GE(written->size(), 2u);
    EXPECT_EQ((*written)[0], 0x1f) << "a gzip stream";
    EXPECT_EQ(zlibInflated(*written), plane);
    platform::Bytes measured;
    ASSERT_TRUE(Compress::gzipDeflateMeasured(plane.data(), plane.size(), measured));
    // Whole streams are compared, not just their lengths, so header, compressed data and trailer
    // must all agree. Window bits of 31 are 15 plus 16, which asks zlib for a gzip wrapper.
    EXPECT_EQ(measured, zlibDeflated(plane, 1, 31)) << "the drop rule's sizes are zlib's level 1";

    struct Old {
        const char* what;
        platform::Bytes stream;
    } old[] = {{"gzip, level 1", zlibDeflated(plane, 1, 31)},
               {"gzip, level 9", zlibDeflated(plane, 9, 31)},
               {"zlib wrapper", zlibDeflated(plane, 6, 15)}};
    for (const Old& o : old) {
        ASSERT_TRUE(platform::writeFileAtomically(path, o.stream));
        EXPECT_EQ(*Compress::planeWithContentsOfCompressedFile(path, plane.size()), plane) << o.what;
        // One byte short of the real size is refused, so the strict reader does not hand back a
        // shortened plane.
        EXPECT_FALSE(Compress::planeWithContentsOfCompressedFile(path, plane.size() - 1)) << o.what;
        // Preferred sizes below the real one: the reader still inflates the whole stream.
        for (std::int32_t preferred : {0, 10, 152352})
            EXPECT_EQ(*Compress::dataWithCompressedData(makeSharedBytes(o.stream), preferred), plane)
                << o.what << ", preferred " << preferred;
    }
    // A gzip trailer that claims an absurd length is not believed.
    platform::Bytes lying = zlibDeflated(plane, 1, 31);
    // A gzip stream ends with its length, lowest byte first. Setting the last byte to 0x7f turns
    // 152352 into 2130858784, about 2 GiB, so a reader that allocated by the trailer would ask for
    // that much.
    lying[lying.size() - 1] = 0x7f;
    EXPECT_EQ(*Compress::dataWithCompressedData(makeSharedBytes(lying)), lying) << "the length check fails as zlib's";
}

TEST(Compress, BytesThatAreNotAStreamComeBackUnchanged) {
    auto raw = makeSharedBytes(pattern(5000));
    EXPECT_EQ(Compress::dataWithCompressedData(raw), raw);
    auto gz = Compress::compressedData(raw);
    // The header and first half are valid, so inflation starts well and fails later. The caller
    // must then get the input back, not the part inflated so far.
    auto truncated = makeSharedBytes(platform::Bytes(gz->begin(), gz->begin() + gz->size() / 2));
    EXPECT_EQ(Compress::dataWithCompressedData(truncated), truncated);
}

TEST(Compress, StrictPlaneReadRefusesDamageAndBoundsInflation) {
    TempFolder temp;
    const std::string path = temp.path() + "/0001x0001.r";
    std::string problem;
    // A missing file and a damaged one both give no plane; the problem text, left empty here, is
    // what tells them apart.
    EXPECT_FALSE(Compress::planeWithContentsOfCompressedFile(path, 10, &problem));
    EXPECT_TRUE(problem.empty()) << "a missing plane is not damage";

    ASSERT_TRUE(Compress::writeCompressedFile(pattern(1000), path, false));
    EXPECT_EQ(*Compress::planeWithContentsOfCompressedFile(path, 1000), pattern(1000));
    // The plane holds 1000 bytes, so one too few, one too many and far too few are tried. The text
    // is cleared each time, so a message cannot be left over from the previous size.
    for (std::size_t expected : {999u, 1001u, 10u}) {
        problem.clear();
        EXPECT_FALSE(Compress::planeWithContentsOfCompressedFile(path, expected, &problem)) << expected;
        EXPECT_NE(problem.find("expected"), std::string::npos) << problem;
    }
    // A stream inflating to gigabytes is cut off at the expected size, not allocated.
    platform::Bytes zeros(64u << 20, 0);
    ASSERT_TRUE(Compress::writeCompressedFile(zeros, path, true));
    problem.clear();
    EXPECT_FALSE(Compress::planeWithContentsOfCompressedFile(path, 4096, &problem));
    EXPECT_FALSE(problem.empty());

    ASSERT_TRUE(platform::writeFileAtomically(path, pattern(1000)));
    problem.clear();
    EXPECT_FALSE(Compress::planeWithContentsOfCompressedFile(path, 1000, &problem)) << "raw bytes are not pixels";
    EXPECT_NE(problem.find("not a complete"), std::string::npos);
    // The same file that the strict reader has just refused is passed through here unchanged,
    // since this reader falls back to the stored bytes.
    EXPECT_EQ(*Compress::dataWithContentsOfCompressedFile(path), pattern(1000)) << "the general reader takes raw bytes";
    EXPECT_FALSE(Compress::dataWithContentsOfCompressedFile(temp.path() + "/absent"));
}

// A tile that cannot be written whole is a failure and leaves no file behind, atomically or not; a
// failed rewrite keeps the old tile when atomic.
TEST(Compress, FailedWritesAreReportedAndLeaveNoHalfFile) {
    TempFolder temp;
    const std::string path = temp.path() + "/0001x0001.g";
    EXPECT_FALSE(Compress::writeCompressedFile(pattern(1000), temp.path() + "/missing/0001x0001.g", true));
    EXPECT_FALSE(Compress::writeCompressedFile(pattern(1000), temp.path() + "/missing/0001x0001.g", false));
    // Written while there is still room, so that the failing atomic rewrite below has an old tile
    // to preserve.
    ASSERT_TRUE(Compress::writeCompressedFile(pattern(1000), path, true));

    // A file size limit stands in for a full disk: writes beyond it fail with EFBIG.
    platform::Bytes noise(200000);
    std::uint32_t seed = 1;
    // The top byte of a linear congruential generator hardly compresses, so the written tile stays
    // far above the 4096 byte limit. A fixed seed makes the bytes the same on each run.
    for (auto& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write itself returns an error.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowering the soft limit alone lets the process raise it again afterwards; a lowered hard
    // limit could not be restored without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are kept and checked after the limit is lifted, because it holds for the whole
    // process and would also hit other files written meanwhile.
    const bool atomic = Compress::writeCompressedFile(noise, path, true);
    const bool plain = Compress::writeCompressedFile(noise, temp.path() + "/0002x0001.g", false);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(atomic);
    EXPECT_FALSE(plain);
    EXPECT_FALSE(std::filesystem::exists(temp.path() + "/0002x0001.g"));
    EXPECT_EQ(*Compress::planeWithContentsOfCompressedFile(path, 1000), pattern(1000)) << "the old tile stays";
    // Names beginning with a dot are taken as temporary files, so the failed atomic write must
    // have removed its own.
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
        EXPECT_EQ(entry.path().filename().string()[0] == '.', false) << "temporary file left: " << entry.path();
}

TEST(Compress, InflatedFileCacheKeysBasePathAndRewrites) {
    TempFolder temp;
    const std::string a = temp.sub("project/01") + "/0001x0001.l";
    ASSERT_TRUE(Compress::writeCompressedFile(pattern(300), a, false));
    Compress::enableCacheWithSize(10, temp.path() + "/project");
    auto first = Compress::dataWithContentsOfCompressedFile(a);
    EXPECT_EQ(Compress::dataWithContentsOfCompressedFile(a), first) << "the same object from the cache";
    // The strict reader shares the cache with the general one, and the identical object shows that
    // no second read took place.
    EXPECT_EQ(Compress::planeWithContentsOfCompressedFile(a, 300), first);

    Compress::enableCacheWithSize(20, temp.path() + "/project");
    EXPECT_EQ(Compress::dataWithContentsOfCompressedFile(a), first) << "same base path: kept";
    Compress::enableCacheWithSize(20, temp.path() + "/other");
    // A changed limit left the entry in place above; a changed base path drops it.
    EXPECT_EQ(Compress::cachedFileCount(), 0u) << "another base path empties it";

    // Puts the file back into the cache, which also holds files outside the base path. Without
    // this read, the rewrite below would have no stale entry to replace.
    auto cached = Compress::dataWithContentsOfCompressedFile(a);
    // One byte longer than before, so an outdated cache entry would show by its size of 300.
    ASSERT_TRUE(Compress::writeCompressedFile(pattern(301), a, true));
    EXPECT_EQ(Compress::dataWithContentsOfCompressedFile(a)->size(), 301u) << "a rewritten file is read anew";

    Compress::dataWithContentsOfCompressedFile(a);
    ASSERT_GT(Compress::cachedFileCount(), 0u);
    Compress::forgetCachedFilesInFolder(temp.path() + "/project/01");
    EXPECT_EQ(Compress::cachedFileCount(), 0u);

    // Five files pass through a cache limited to two, so older entries have to make way for new
    // ones.
    Compress::enableCacheWithSize(2, temp.path());
    for (int k = 0; k < 5; ++k) {
        std::string p = temp.path() + "/f" + std::to_string(k);
        ASSERT_TRUE(Compress::writeCompressedFile(pattern(10), p, false));
        Compress::dataWithContentsOfCompressedFile(p);
    }
    EXPECT_EQ(Compress::cachedFileCount(), 2u) << "the count limit holds";
    // The cache belongs to the process and not to a test, so it is emptied before the next test
    // runs.
    Compress::cleanCache();
    EXPECT_EQ(Compress::cachedFileCount(), 0u);
}

TEST(Compress, ReversedStringKeepsCharactersWhole) {
    EXPECT_EQ(Compress::reversedString("01/0001x0002.l"), "l.2000x1000/10");
    // The accented letter takes two bytes in UTF-8. Reversing byte by byte would swap them and
    // leave an invalid sequence.
    EXPECT_EQ(Compress::reversedString("aé"), "éa");
    EXPECT_EQ(Compress::reversedString(""), "");
}

} // namespace
} // namespace tonkara
