// The split from file to files: the decoder's command lines and outputs (with a stand-in decoder
// and with the real dcraw on a small DNG the test writes), the temporary files, the written
// exposures and the import's descriptions and metadata.
#include "app/classes/dualiso/DualIsoImport.h"
#include "app/classes/dualiso/MagicLanternDualISO.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/ImageDestination.h"
#include "platform/graphics/ImageSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using tonkara::MagicLanternDualISO;

namespace {

// The environment variable chooses where the test folders go; without it they go to the system's
// temporary directory.
std::string testRoot() {
    const char* root = std::getenv("TONKARA_DUALISOTEST_ROOT");
    return root ? root : fs::temp_directory_path().string();
}

// A file that cannot be opened gives an empty string, so a missing log fails the comparison in the
// test instead of throwing.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Value of the synthetic dual-ISO scene at (x, y): an RGGB colour field whose rows 4k, 4k + 3 are
// a quarter as bright as rows 4k + 1, 4k + 2.
std::uint16_t sceneValue(int x, int y) {
    // Indexed by (y & 1) + (x & 1): 0 is red, 1 green, 2 blue. Pixel (0, 0) is red at gain 1,
    // 3000; (0, 1) is green at gain 4, 20000; (1, 1) is blue at gain 4, 10000. The largest value,
    // 20000, fits in 16 bits.
    static const int colour[3] = {3000, 5000, 2500};
    const int phase = y % 4;
    // Equal gains come in pairs of neighbouring rows (1 and 2 bright, 3 and 4 dark), so each
    // brightness covers a red-green row and a green-blue row, and thus all three colours.
    const int gain = (phase == 0 || phase == 3) ? 1 : 4;
    return static_cast<std::uint16_t>(colour[(y & 1) + (x & 1)] * gain);
}

// A minimal DNG (a TIFF with one uncompressed 16-bit CFA image, RGGB, DNG version 1.4) written
// from the format's own tags; enough for a raw decoder to read a mosaic.
void writeDng(const std::string& path, int W, int H, const std::function<std::uint16_t(int, int)>& value) {
    // One directory entry, 12 bytes in the file. The last field holds the data itself when it fits
    // in 4 bytes, and otherwise its offset in the file.
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const std::string make = "Tonkara", model = "Dual Test";
    // Packs one or two 16-bit values into the value field, the first in the low half, since the
    // file is little-endian. shortValue(2, 2) gives 0x00020002.
    auto shortValue = [](std::uint16_t a, std::uint16_t b = 0) { return std::uint32_t(a) | (std::uint32_t(b) << 16); };
    // The first byte goes lowest, so it comes first in the file: bytes4(0, 1, 1, 2) is 0x02010100
    // and is written as 00 01 01 02.
    auto bytes4 = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return std::uint32_t(a) | (std::uint32_t(b) << 8) | (std::uint32_t(c) << 16) | (std::uint32_t(d) << 24);
    };
    // Entries in ascending tag order; the offsets of the strings and pixels are set below.
    std::vector<Entry> entries = {
        {254, 4, 1, 0},                                       // NewSubfileType: the main image
        {256, 4, 1, std::uint32_t(W)},                        // ImageWidth
        {257, 4, 1, std::uint32_t(H)},                        // ImageLength
        {258, 3, 1, shortValue(16)},                          // BitsPerSample
        {259, 3, 1, shortValue(1)},                           // Compression: none
        {262, 3, 1, shortValue(32803)},                       // PhotometricInterpretation: CFA
        {271, 2, std::uint32_t(make.size() + 1), 0},          // Make
        {272, 2, std::uint32_t(model.size() + 1), 0},         // Model
        {273, 4, 1, 0},                                       // StripOffsets
        {277, 3, 1, shortValue(1)},                           // SamplesPerPixel
        {278, 4, 1, std::uint32_t(H)},                        // RowsPerStrip
        {279, 4, 1, std::uint32_t(W) * std::uint32_t(H) * 2}, // StripByteCounts
        {33421, 3, 2, shortValue(2, 2)},                      // CFARepeatPatternDim
        {33422, 1, 4, bytes4(0, 1, 1, 2)},                    // CFAPattern: R G / G B
        {50706, 1, 4, bytes4(1, 4, 0, 0)},                    // DNGVersion 1.4
    };
    // TIFF wants data at even offsets, so lengths are rounded up to even. With their final zero
    // the strings take 8 and 10 bytes, both already even.
    auto padded = [](std::size_t n) { return std::uint32_t((n + 1) / 2 * 2); };
    const std::uint32_t directoryOffset = 8;
    // The directory is a 2-byte count, 12 bytes per entry and a 4-byte link to the next one. With
    // 15 entries the make starts at 8 + 2 + 180 + 4 = 194, the model at 202 and the pixels at 212.
    const std::uint32_t makeOffset = directoryOffset + 2 + std::uint32_t(entries.size()) * 12 + 4;
    const std::uint32_t modelOffset = makeOffset + padded(make.size() + 1);
    const std::uint32_t pixelOffset = modelOffset + padded(model.size() + 1);
    // Both strings are longer than 4 bytes, so their entries hold offsets, as StripOffsets does by
    // its meaning. The offsets depend on the number of entries, so they are filled in once the
    // table is complete.
    for (auto& e : entries) {
        if (e.tag == 271) e.value = makeOffset;
        if (e.tag == 272) e.value = modelOffset;
        if (e.tag == 273) e.value = pixelOffset;
    }
    // II marks little-endian byte order and 42 is TIFF's fixed number; put16 and put32 below write
    // the low byte first to match.
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
    auto put16 = [&](std::uint16_t v) { out.push_back(v & 0xff), out.push_back(v >> 8); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xffff), put16(v >> 16); };
    put32(directoryOffset);
    put16(static_cast<std::uint16_t>(entries.size()));
    for (const auto& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        put32(e.value);
    }
    put32(0); // no further directory
    // Writes the strings in the order their offsets were computed, with the same padding as
    // padded(). The block starts at an even offset, so testing the size of the whole file gives
    // the same result.
    for (const std::string& s : {make, model}) {
        for (char c : s) out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
        if (out.size() % 2) out.push_back(0);
    }
    // Checks that the bytes written agree with the computed layout before the pixels follow. A
    // failed ASSERT returns from this helper only, so the calling test would go on without the
    // file.
    ASSERT_EQ(out.size(), pixelOffset);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) put16(value(x, y));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// A 16-bit single-channel TIFF of the scene, as the decoder's document mode writes one.
void writeMosaicTiff(const std::string& path, int W, int H, int channels = 1) {
    // Each channel gets the same sample. More than one channel makes a file of the right size that
    // is not a single-channel mosaic, which a failure test uses.
    platform::BitmapImageRep image(W, H, channels, 16);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < channels; ++c) image.row16(y)[x * channels + c] = sceneValue(x, y);
    platform::ImageDestinationOptions options;
    ASSERT_TRUE(platform::writeImage(image, path, options));
}

// An executable stand-in for the decoder: logs its arguments (and TZ) one run per line, then puts
// `tiff` (if any) where the decoder writes its output.
std::string writeStandIn(const std::string& folder, const std::string& name, const std::string& tiff) {
    // The log sits beside the script as name.log. It appears only when the script runs, so its
    // absence shows that the decoder was never started.
    const std::string script = folder + "/" + name;
    const std::string log = folder + "/" + name + ".log";
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "{ printf 'run'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; printf ' TZ=%s\\n' \"$TZ\"; } >> '" << log
        << "'\n"
        << "for last; do :; done\n";
    // The loop written above leaves the last argument in last, and ${last%.*} drops its extension:
    // source.CR2 becomes source.tiff beside it, the path decoderOutputPath gives. With an empty
    // tiff the script ends normally without any output.
    if (!tiff.empty()) out << "cp '" << tiff << "' \"${last%.*}.tiff\"\n";
    // Closed before use, so the whole script is on file and no longer open for writing when it is
    // executed.
    out.close();
    ::chmod(script.c_str(), 0755);
    return script;
}

// Lists entries of the application's temporary directory that begin with dualiso-, the prefix of
// the folder a split works in. The error code makes a missing directory count as nothing left.
std::vector<std::string> splitFoldersLeft() {
    std::vector<std::string> left;
    const std::string tmp = platform::applicationTemporaryDirectory();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp, ec))
        if (e.path().filename().string().rfind("dualiso-", 0) == 0) left.push_back(e.path().string());
    return left;
}

// Averages the 8-bit samples over all pixels and channels, reading three per pixel. It returns -1
// when the file cannot be opened or decoded, so callers also check that the level is above 0.
// Width and height are set only on success.
double meanLevel(const std::string& path, int* width = nullptr, int* height = nullptr) {
    auto source = platform::ImageSource::open(path);
    if (!source) return -1;
    auto image = source->decode(8, false);
    if (!image) return -1;
    if (width) *width = image->pixelsWide();
    if (height) *height = image->pixelsHigh();
    double sum = 0;
    for (int y = 0; y < image->pixelsHigh(); ++y)
        for (int x = 0; x < image->pixelsWide() * 3; ++x) sum += image->row(y)[x];
    return sum / (3.0 * image->pixelsWide() * image->pixelsHigh());
}

class DualIsoFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test has a folder named after itself. It is emptied before the test and not removed
        // after it, so files from an earlier run cannot satisfy or upset a check.
        folder = testRoot() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    std::string folder;
};

TEST(DualIsoDecoder, ArgumentListsAndOutputName) {
    EXPECT_EQ(MagicLanternDualISO::decoderPath(), "/usr/bin/dcraw");
    // The two runs differ only in -6, which makes dcraw write 16-bit samples; -d asks for the
    // mosaic without interpolation and -T for a TIFF.
    EXPECT_EQ(MagicLanternDualISO::decoderArguments("/t/source.CR2", false),
              (std::vector<std::string>{"-d", "-T", "/t/source.CR2"}));
    EXPECT_EQ(MagicLanternDualISO::decoderArguments("/t/source.CR2", true),
              (std::vector<std::string>{"-6", "-d", "-T", "/t/source.CR2"}));
    EXPECT_EQ(MagicLanternDualISO::decoderOutputPath("/t/source.CR2"), "/t/source.tiff");
    // Only the last extension is replaced; the dot in the folder name stays.
    EXPECT_EQ(MagicLanternDualISO::decoderOutputPath("/a.b/source.raw"), "/a.b/source.tiff");
}

TEST_F(DualIsoFiles, NotExactlyTwoOutputsTouchesNothing) {
    const std::string raw = folder + "/photo.CR2";
    writeDng(raw, 32, 32, sceneValue);
    const std::string standIn = writeStandIn(folder, "decoder", "");
    // One path too few, one too many, and none at all. The raw file and the decoder are both
    // usable, so the number of paths is the only reason to refuse.
    for (const auto& paths : {std::vector<std::string>{folder + "/1.tif"},
                              std::vector<std::string>{folder + "/1.tif", folder + "/2.tif", folder + "/3.tif"},
                              std::vector<std::string>{}}) {
        EXPECT_FALSE(MagicLanternDualISO::splitDualIsoWithContentsOfFile(raw, paths, standIn));
    }
    EXPECT_FALSE(fs::exists(folder + "/decoder.log")); // never run
    EXPECT_TRUE(splitFoldersLeft().empty());
    EXPECT_FALSE(fs::exists(folder + "/1.tif"));
}

// With a stand-in decoder: two runs with the documented arguments on a copy named by us (the
// user's odd file name never reaches the command line), TZ=UTC, the exposures written darker
// first, and no temporary file left.
TEST_F(DualIsoFiles, SplitsTheDecodersMosaicIntoTwoExposures) {
    const int W = 64, H = 48;
    const std::string mosaic = folder + "/mosaic.tif";
    writeMosaicTiff(mosaic, W, H);
    // The name starts like an option and contains a format sign and spaces, any of which could be
    // misread on a command line.
    const std::string raw = folder + "/-o %d photo.CR2";
    writeDng(raw, W, H, sceneValue);
    const std::string standIn = writeStandIn(folder, "decoder", mosaic);
    const std::string first = folder + "/photo_1.tif", second = folder + "/photo_2.tif";
    ASSERT_TRUE(MagicLanternDualISO::splitDualIsoWithContentsOfFile(raw, {first, second}, standIn));

    const std::string log = readText(folder + "/decoder.log");
    const std::string tmp = platform::applicationTemporaryDirectory();
    std::istringstream lines(log);
    std::string run1, run2, extra;
    std::getline(lines, run1);
    std::getline(lines, run2);
    EXPECT_FALSE(std::getline(lines, extra));
    const std::string prefix = "[" + tmp + "/dualiso-";
    // rfind with position 0 matches only at the start, so this fixes the order of the arguments
    // and the folder of the copy. The random part of the folder name is left open.
    EXPECT_EQ(run1.rfind("run [-d] [-T] " + prefix, 0), 0u) << run1;
    EXPECT_EQ(run2.rfind("run [-6] [-d] [-T] " + prefix, 0), 0u) << run2;
    for (const std::string& run : {run1, run2}) {
        // The copy is always called source but keeps the extension of the original.
        EXPECT_NE(run.find("/source.CR2] TZ=UTC"), std::string::npos) << run;
        // photo occurs in the raw file's name and in both output names, so none of them was passed
        // to the decoder.
        EXPECT_EQ(run.find("photo"), std::string::npos) << run;
    }
    EXPECT_TRUE(splitFoldersLeft().empty());

    int w = 0, h = 0;
    const double dark = meanLevel(first, &w, &h);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    const double bright = meanLevel(second);
    EXPECT_GT(dark, 0);
    // The bright rows of the scene are 4 times the dark ones; 2.5 leaves room for what the split
    // does to the levels while still telling the exposures apart.
    EXPECT_GT(bright, 2.5 * dark);
    auto properties = platform::ImageSource::open(first)->properties();
    // The exposures are 8-bit colour images, although the mosaic given to the split has one 16-bit
    // channel.
    EXPECT_EQ(properties.channels, 3);
    EXPECT_EQ(properties.bitsPerSample, 8);
}

TEST_F(DualIsoFiles, DecoderWithoutUsableOutputFailsAndLeavesNothing) {
    const std::string raw = folder + "/photo.CR2";
    writeDng(raw, 32, 32, sceneValue);
    const std::string rgb = folder + "/rgb.tif";
    writeMosaicTiff(rgb, 32, 32, 3);
    const std::string odd = folder + "/odd.tif";
    writeMosaicTiff(odd, 31, 32);
    struct Case {
        const char* name;
        std::string output;
        const char* logged;
    };
    // No output, three channels, and a width of 31: each fails at a different check, told apart by
    // its message.
    for (const Case& c : {Case{"silent", "", "made no image"}, Case{"colour", rgb, "not a single-channel"},
                          Case{"oddwidth", odd, "of even width"}}) {
        const std::string standIn = writeStandIn(folder, c.name, c.output);
        const std::string first = folder + "/" + c.name + "_1.tif", second = folder + "/" + c.name + "_2.tif";
        // A new capture for each case, so that a message from one cannot pass for another.
        platform::LogCapture capture;
        EXPECT_FALSE(MagicLanternDualISO::splitDualIsoWithContentsOfFile(raw, {first, second}, standIn)) << c.name;
        EXPECT_TRUE(capture.contains(c.logged)) << c.name;
        EXPECT_FALSE(fs::exists(first));
        EXPECT_FALSE(fs::exists(second));
        EXPECT_TRUE(splitFoldersLeft().empty()) << c.name;
    }
    platform::LogCapture capture;
    EXPECT_FALSE(MagicLanternDualISO::splitDualIsoWithContentsOfFile(folder + "/missing.CR2",
                                                                     {folder + "/m_1.tif", folder + "/m_2.tif"},
                                                                     writeStandIn(folder, "unused", "")));
    EXPECT_TRUE(capture.contains("cannot copy"));
    EXPECT_FALSE(fs::exists(folder + "/unused.log"));
    EXPECT_TRUE(splitFoldersLeft().empty());
}

// The decoder runs with a minimal environment (no PERL5OPT, LD_PRELOAD and the like of ours) and
// is stopped at its timeout: a decoder that hangs fails the split, which leaves nothing behind.
TEST_F(DualIsoFiles, DecoderGetsAMinimalEnvironmentAndIsStoppedAtItsTimeout) {
    const std::string raw = folder + "/photo.CR2";
    writeDng(raw, 32, 32, sceneValue);
    const std::string mosaic = folder + "/mosaic.tif";
    writeMosaicTiff(mosaic, 32, 32);
    const std::string log = folder + "/slow.log";
    const std::string script = folder + "/slow";
    {
        std::ofstream out(script);
        // The script logs its environment and delivers a good mosaic before it hangs, so only the
        // timeout can make the split fail. exec puts sleep in the shell's place, so stopping the
        // decoder's process stops the sleep itself and not just a parent shell.
        out << "#!/bin/sh\n"
            << "printf 'PERL5OPT=[%s] LD_PRELOAD=[%s] TZ=[%s]\\n' \"$PERL5OPT\" \"$LD_PRELOAD\" \"$TZ\" >> '" << log << "'\n"
            << "for last; do :; done\n"
            << "cp '" << mosaic << "' \"${last%.*}.tiff\"\n"
            << "exec sleep 30\n";
    }
    ::chmod(script.c_str(), 0755);
    const char* old = std::getenv("PERL5OPT");
    // Copied because the pointer from getenv may no longer be valid once the variable is changed.
    const std::string kept = old ? old : "";
    ::setenv("PERL5OPT", "-MNoSuchModule", 1);
    const std::string first = folder + "/slow_1.tif", second = folder + "/slow_2.tif";
    platform::LogCapture capture;
    const auto start = std::chrono::steady_clock::now();
    // The timeout of 300 ms is far shorter than the script's 30 seconds of sleep.
    const bool split =
        MagicLanternDualISO::splitDualIsoWithContentsOfFile(raw, {first, second}, script, std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - start;
    // Restored before the first expectation, and removed if it was not set before, so later tests
    // in the same process see the environment they started with.
    if (old) ::setenv("PERL5OPT", kept.c_str(), 1);
    else ::unsetenv("PERL5OPT");
    EXPECT_FALSE(split);
    // Well below the 30 seconds the script would sleep, so waiting for its end would fail, yet
    // with ample room for a slow machine.
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_TRUE(capture.contains("did not finish within 300 ms"));
    EXPECT_EQ(readText(log), "PERL5OPT=[] LD_PRELOAD=[] TZ=[UTC]\n"); // one run only: the first was stopped
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(splitFoldersLeft().empty());
}

// The real decoder on a DNG made here: its document-mode mosaic goes through the whole split.
TEST_F(DualIsoFiles, RealDecoderSplitsADngMosaic) {
    if (!fs::exists(MagicLanternDualISO::decoderPath())) GTEST_SKIP() << "dcraw is not installed";
    const int W = 96, H = 64;
    const std::string raw = folder + "/scene.dng";
    writeDng(raw, W, H, sceneValue);
    const std::string first = folder + "/scene_1.tif", second = folder + "/scene_2.tif";
    // Without a third argument the split uses its default decoder, which is why the test is
    // skipped where dcraw is not installed.
    ASSERT_TRUE(MagicLanternDualISO::splitDualIsoWithContentsOfFile(raw, {first, second}));
    int w = 0, h = 0;
    const double dark = meanLevel(first, &w, &h);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    EXPECT_GT(dark, 0);
    EXPECT_GT(meanLevel(second), dark);
    EXPECT_TRUE(splitFoldersLeft().empty());
}

TEST(DualIsoImportDescriptions, SecondGetsIso1600AndItsExposureValue) {
    platform::Value raw = platform::Value::dictionary();
    raw.set("Exposure", 0.01);
    raw.set("Aperture", 8.0);
    raw.set("Iso", 100.0);
    // Agrees with the other values: log2(100 / (0.01 x 100)) + 2 log2(8) = 6.643856 + 6.
    raw.set("EV", 12.643856f);
    raw.set("FilePath", std::string("/photos/a.CR2"));
    raw.set("Date", std::string("2024:05:01 10:00:00"));
    const auto d = tonkara::DualIsoImport::exposureDescriptions(raw, "/w/a_1.tif", "/w/a_2.tif");
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]["FilePath"].toString(), "/w/a_1.tif");
    EXPECT_EQ(d[0]["Iso"].toDouble(), 100.0);
    // The first exposure keeps the raw file's own ISO and EV; only its path changes.
    EXPECT_FLOAT_EQ(d[0]["EV"].toFloat(), 12.643856f);
    EXPECT_EQ(d[1]["FilePath"].toString(), "/w/a_2.tif");
    EXPECT_EQ(d[1]["Iso"].toDouble(), 1600.0);
    // log2(100 / (0.01 x 1600)) + 2 log2(8) = log2(6.25) + 6
    EXPECT_NEAR(d[1]["EV"].toDouble(), std::log2(6.25) + 6.0, 1e-5);
    // Whatever the split does not alter is carried over to the second description as well.
    EXPECT_EQ(d[1]["Date"].toString(), "2024:05:01 10:00:00");
    EXPECT_EQ(d[1]["Exposure"].toDouble(), 0.01);

    raw.set("Aperture", 0.0); // no f-number: the aperture term of f/1 keeps the value finite
    const auto noAperture = tonkara::DualIsoImport::exposureDescriptions(raw, "/w/a_1.tif", "/w/a_2.tif");
    // With the aperture term at 0, about 2.64 remains. Taking log2 of an aperture of 0 would give
    // minus infinity.
    EXPECT_NEAR(noAperture[1]["EV"].toDouble(), std::log2(6.25), 1e-5);
}

// A split that fails leaves nothing to load: no descriptions, no files.
TEST_F(DualIsoFiles, AFailedImportDescribesNothing) {
    platform::Value description = platform::Value::dictionary();
    description.set("Exposure", 0.01);
    description.set("Aperture", 4.0);
    description.set("Iso", 100.0);
    description.set("FilePath", folder + "/missing.CR2");
    platform::LogCapture capture;
    // The outputs are named in a folder that does not exist yet, and the raw file is missing, so
    // the import fails before any exposure can be written.
    const auto result = tonkara::DualIsoImport::splitDualIsoImages(description, folder + "/w/m_1.tif",
                                                                   folder + "/w/m_2.tif", writeStandIn(folder, "unused", ""));
    EXPECT_FALSE(result.split);
    EXPECT_TRUE(result.descriptions.empty());
    EXPECT_FALSE(fs::exists(folder + "/w/m_1.tif"));
    EXPECT_FALSE(fs::exists(folder + "/w/m_2.tif"));
}

// The import with the real decoder and metadata tool: the folder of the outputs is made, both
// carry the raw file's metadata.
TEST_F(DualIsoFiles, ImportSplitsAndCopiesTheRawMetadata) {
    if (!fs::exists(MagicLanternDualISO::decoderPath())) GTEST_SKIP() << "dcraw is not installed";
    const std::string raw = folder + "/scene.dng";
    writeDng(raw, 64, 48, sceneValue);
    platform::Value description = platform::Value::dictionary();
    description.set("Exposure", 0.01);
    description.set("Aperture", 4.0);
    description.set("Iso", 100.0);
    // Rounded from log2(100 / (0.01 x 100)) + 2 log2(4) = 6.64 + 4.
    description.set("EV", 10.64f);
    description.set("FilePath", raw);
    const std::string work = folder + "/work/tonkara-hdr";
    const auto result = tonkara::DualIsoImport::splitDualIsoImages(description, work + "/scene_1.tif", work + "/scene_2.tif");
    ASSERT_TRUE(result.split);
    ASSERT_EQ(result.descriptions.size(), 2u);
    for (const std::string& path : {work + "/scene_1.tif", work + "/scene_2.tif"}) {
        auto source = platform::ImageSource::open(path);
        ASSERT_TRUE(source) << path;
        // Make and model are the strings writeDng stored in tags 271 and 272. The test supplies
        // them nowhere else, not even in the description, so finding them here shows that they
        // came from the raw file.
        EXPECT_EQ(source->properties().cameraMake, "Tonkara") << path;
        EXPECT_EQ(source->properties().cameraModel, "Dual Test") << path;
    }
}

} // namespace
