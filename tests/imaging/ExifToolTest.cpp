/*
 * Checks copying of exposure metadata from one image file to another, and the lookup, version and
 * file checks of the tool that does it, with real files and the real tool. The fixture makes a
 * fresh folder, the write helpers fill it, and the tests then call ExifTool on the results.
 * Outcomes are read back by tags(), which starts a separate run of the tool, by readAll() for byte
 * comparisons and by folderEntries() for leftovers. The tests need perl and the tool in /usr/bin,
 * and the TIFF test also needs tiffcp and tiffinfo there.
 */
#include "app/classes/imaging/ExifTool.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Task.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ImageDestination.h"
#include "platform/graphics/ImageSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tonkara::ExifTool;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string instead of an error, so a comparison of two
// results says something only when the file existed at the first read.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// With a new folder for each test, fixed names such as "source.jpg" cannot clash between tests,
// and exact folder listings can be expected.
class ExifToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/exiftool-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // A small JPEG of one colour.
    std::string writeJpeg(const std::string& name, std::uint8_t red) {
        platform::BitmapImageRep image(24, 16, 3, 8);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                image.row(y)[3 * x] = red;
                image.row(y)[3 * x + 1] = 40;
                image.row(y)[3 * x + 2] = 200;
            }
        platform::ImageDestinationOptions options;
        options.type = platform::ImageFileType::Jpeg;
        const std::string path = folder + "/" + name;
        std::string error;
        // An EXPECT, because the ASSERT macros return without a value and cannot stand in a
        // function that returns a string. The path is returned even when writing failed.
        EXPECT_TRUE(platform::writeImage(image, path, options, &error)) << error;
        return path;
    }
    // A photograph with exposure data, set by the tool itself.
    std::string writePhotograph(const std::string& name) {
        const std::string path = writeJpeg(name, 220);
        // The tool is run directly here, so the input does not depend on updateImageFile. With -n
        // the orientation is taken as the number 6, and -overwrite_original avoids a backup file
        // that would turn up in folderEntries().
        auto result = platform::runTask("/usr/bin/perl",
                                        {ExifTool::exifToolPath(), "-overwrite_original", "-n", "-ExposureTime=0.008",
                                         "-FNumber=5.6", "-ISO=400", "-Orientation=6", "-Model=Test Camera", path});
        EXPECT_TRUE(result.succeeded()) << result.standardError;
        return path;
    }
    // The numeric values of the tags, tab-separated, "-" for a missing one.
    static std::string tags(const std::string& path) {
        // The order of these options fixes the columns that the expected strings spell out. -n
        // keeps the exposure time as 0.008 where the tool would otherwise print 1/125.
        auto result = platform::runTask("/usr/bin/perl", {ExifTool::exifToolPath(), "-T", "-n", "-ExposureTime",
                                                          "-FNumber", "-ISO", "-Orientation", "-Model", "-Software", path});
        EXPECT_TRUE(result.succeeded()) << result.standardError;
        std::string line = result.standardOutput;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order. Expected lists must therefore be in byte order:
        // digits, then "@", then lower-case letters.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string folder;
};

} // namespace

TEST_F(ExifToolTest, FindsTheInstalledToolAndItsVersion) {
    EXPECT_EQ(ExifTool::exifToolDirectory(), "/usr/bin");
    ASSERT_TRUE(ExifTool::unzipExifTool());
    const std::string version = ExifTool::exifToolversion();
    // regex_match has to cover the whole string, so the line break is part of the answer:
    // "12.40\n" passes and "12.40" does not.
    EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\n"))) << "[" << version << "]";
}

TEST_F(ExifToolTest, TrustsOnlyRootOwnedFilesOthersCannotWrite) {
    // Files made here belong to root only when the test runs as root, and the chown below needs
    // root as well.
    if (::geteuid() != 0) GTEST_SKIP() << "needs files owned by root";
    const std::string tool = folder + "/tool";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is examined.
    std::ofstream(tool) << "#!/usr/bin/perl\n";
    ::chmod(tool.c_str(), 0755);
    EXPECT_TRUE(ExifTool::isTrustedToolFile(tool));
    fs::create_symlink(tool, folder + "/link");
    EXPECT_TRUE(ExifTool::isTrustedToolFile(folder + "/link"));
    ::chmod(tool.c_str(), 0757);
    std::string reason;
    // Mode 0757 adds write permission for others to 0755. Asking through the link shows that the
    // file it points to is judged.
    EXPECT_FALSE(ExifTool::isTrustedToolFile(folder + "/link", &reason));
    EXPECT_NE(reason.find("writable"), std::string::npos) << reason;
    ::chown(tool.c_str(), 1000, 1000);
    ::chmod(tool.c_str(), 0755);
    // The mode is back at 0755, so the changed owner is what is left to refuse the file.
    EXPECT_FALSE(ExifTool::isTrustedToolFile(tool));
    // mkdtemp made this folder with mode 0700 and root as owner, so it is refused for being a
    // directory, not for its owner or write bits.
    EXPECT_FALSE(ExifTool::isTrustedToolFile(folder));
    EXPECT_FALSE(ExifTool::isTrustedToolFile(folder + "/missing"));
}

TEST_F(ExifToolTest, CopiesTheExposureDataAndNamesTheApplication) {
    const std::string source = writePhotograph("source.jpg");
    // The 19 characters end three letters into the model, which leaves the Software column out of
    // the check.
    ASSERT_EQ(tags(source).substr(0, 19), "0.008\t5.6\t400\t6\tTes");

    struct Case {
        bool deleteRotationTag;
        std::string expected;
    };
    // Dropping the rotation yields orientation 1, not a missing tag, which would show as "-".
    // Otherwise the source's 6 is carried over.
    const Case cases[] = {
        {true, "0.008\t5.6\t400\t1\tTest Camera\tTonkara-HDR 3.0.1"},
        {false, "0.008\t5.6\t400\t6\tTest Camera\tTonkara-HDR 3.0.1"},
    };
    for (const Case& c : cases) {
        // Written anew for each case, so the tags of the first copy cannot pass for those of the
        // second.
        const std::string target = writeJpeg("target.jpg", 10);
        EXPECT_TRUE(ExifTool::updateImageFile(target, source, c.deleteRotationTag));
        EXPECT_EQ(tags(target), c.expected) << c.deleteRotationTag;
        // Rewritten in place: no backup copy and nothing else left beside it.
        EXPECT_EQ(folderEntries(), (std::vector<std::string>{"source.jpg", "target.jpg"}));
    }
}

// The tool copies the EXIF pixel dimensions as 16-bit numbers, which TIFF readers drop with a
// warning; a TIFF target gets them as 32-bit numbers holding its own size, in either byte order.
TEST_F(ExifToolTest, ATiffTargetGetsItsOwnPixelDimensionsAsTiffReadersExpect) {
    const std::string source = writePhotograph("source.jpg");
    // 256 by 171 differs from the 48 by 32 target, so dimensions taken over from the source would
    // be noticed.
    auto stamp = platform::runTask("/usr/bin/perl", {ExifTool::exifToolPath(), "-overwrite_original",
                                                     "-ExifImageWidth=256", "-ExifImageHeight=171", source});
    ASSERT_TRUE(stamp.succeeded()) << stamp.standardError;
    for (const char* byteOrder : {"-L", "-B"}) {
        SCOPED_TRACE(byteOrder);
        platform::BitmapImageRep image(48, 32, 3, 16);
        platform::ImageDestinationOptions options;
        options.type = platform::ImageFileType::Tiff;
        std::string error;
        const std::string written = folder + "/written.tif", target = folder + "/target.tif";
        ASSERT_TRUE(platform::writeImage(image, written, options, &error)) << error;
        // tiffcp rewrites the file as little-endian for -L and as big-endian for -B, whatever
        // order the image writer used.
        auto order = platform::runTask("/usr/bin/tiffcp", {byteOrder, written, target});
        ASSERT_TRUE(order.succeeded()) << order.standardError;
        fs::remove(written);

        ASSERT_TRUE(ExifTool::updateImageFile(target, source, true));
        auto info = platform::runTask("/usr/bin/tiffinfo", {target});
        EXPECT_TRUE(info.succeeded()) << info.standardError;
        // tiffinfo can succeed and still print a warning about a tag, so its error output is
        // searched too.
        EXPECT_EQ(info.standardError.find("Wrong data type"), std::string::npos) << info.standardError;
        auto dims = platform::runTask("/usr/bin/perl", {ExifTool::exifToolPath(), "-T", "-n", "-ExifImageWidth",
                                                        "-ExifImageHeight", "-Model", target});
        EXPECT_EQ(dims.standardOutput, "48\t32\tTest Camera\n");
        auto read = platform::ImageSource::open(target);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->properties().exif["PixelXDimension"].toInt(), 48);
        EXPECT_EQ(read->properties().exif["PixelYDimension"].toInt(), 32);
        fs::remove(target);
    }
}

TEST_F(ExifToolTest, AMissingSourceLeavesTheTargetUnchanged) {
    const std::string target = writeJpeg("target.jpg", 10);
    const std::string before = readAll(target);
    // The capture has to exist before the call whose messages it should hold.
    platform::LogCapture log;
    EXPECT_FALSE(ExifTool::updateImageFile(target, folder + "/gone.jpg", true));
    EXPECT_EQ(readAll(target), before);
    EXPECT_TRUE(log.contains("gone.jpg"));

    // Nor is a missing target made up.
    EXPECT_FALSE(ExifTool::updateImageFile(folder + "/gone-target.jpg", target, true));
    // The call above had an existing file as its source, so the missing target is what made it
    // fail.
    EXPECT_FALSE(fs::exists(folder + "/gone-target.jpg"));
}

TEST_F(ExifToolTest, HostileFileNamesReachTheToolSafely) {
    // "%d" would name another folder and " -x" must stay part of the name, as must a leading "@".
    const std::string source = writePhotograph("50%done -x.jpg");
    const std::string target = writeJpeg("@out %d%f -n.jpg", 10);
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(ExifTool::updateImageFile(target, source, true));
    EXPECT_EQ(tags(target), "0.008\t5.6\t400\t1\tTest Camera\tTonkara-HDR 3.0.1");
    EXPECT_FALSE(fs::is_symlink(target));
    // The mask compares just the nine permission bits; 0640 is unlikely to come from a newly
    // created file by default.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, static_cast<fs::perms>(0640));
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"50%done -x.jpg", "@out %d%f -n.jpg"}));
    // The source keeps its own orientation.
    EXPECT_EQ(tags(source).rfind("0.008\t5.6\t400\t6\tTest Camera\t", 0), 0u);

    // A folder name that the tool would read as a pattern: the safe copy is made elsewhere and the
    // result still lands in the real target.
    fs::create_directory(folder + "/50%d");
    const std::string nested = folder + "/50%d/out.jpg";
    fs::copy_file(writeJpeg("plain.jpg", 20), nested);
    // Removed again so that the folder listing further down matches exactly.
    fs::remove(folder + "/plain.jpg");
    ASSERT_TRUE(ExifTool::updateImageFile(nested, source, false));
    EXPECT_EQ(tags(nested), "0.008\t5.6\t400\t6\tTest Camera\tTonkara-HDR 3.0.1");
    std::vector<std::string> nestedEntries;
    for (const auto& entry : fs::directory_iterator(folder + "/50%d")) nestedEntries.push_back(entry.path().filename());
    EXPECT_EQ(nestedEntries, std::vector<std::string>{"out.jpg"});

    // Line breaks, which the open tool reads as the end of an argument.
    const std::string broken = writePhotograph("two\nlines\n-x.jpg");
    // Cut at its line breaks, this name would leave "-n" as a line of its own, and the source name
    // would leave "-x.jpg"; both look like options.
    const std::string brokenTarget = writeJpeg("out\n-n\n.jpg", 10);
    ASSERT_TRUE(ExifTool::updateImageFile(brokenTarget, broken, true));
    EXPECT_EQ(tags(brokenTarget), "0.008\t5.6\t400\t1\tTest Camera\tTonkara-HDR 3.0.1");
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"50%d", "50%done -x.jpg", "@out %d%f -n.jpg", "out\n-n\n.jpg",
                                                         "two\nlines\n-x.jpg"}));

    // Relative names that begin like options.
    const std::string cwd = fs::current_path().string();
    // The working directory belongs to the whole process, and a child started earlier keeps its
    // old one. Relative names therefore have to resolve correctly even if the tool is already
    // running elsewhere.
    fs::current_path(folder);
    const std::string plain = writeJpeg("-plain.jpg", 30);
    const bool copied = ExifTool::updateImageFile("-plain.jpg", "50%done -x.jpg", false);
    // Restored before the checks; "plain" is a full path, so tags() finds it from here.
    fs::current_path(cwd);
    EXPECT_TRUE(copied);
    EXPECT_EQ(tags(plain), "0.008\t5.6\t400\t6\tTest Camera\tTonkara-HDR 3.0.1");
}

TEST_F(ExifToolTest, RunsConcurrently) {
    const std::string source = writePhotograph("source %e.jpg");
    std::vector<std::string> targets;
    for (int i = 0; i < 4; ++i) targets.push_back(writeJpeg("thumb%" + std::to_string(i) + ".jpg", 10));
    std::vector<std::thread> threads;
    // Chars, not bools: vector<bool> packs its elements into shared bits, and threads writing
    // neighbouring results would race.
    std::vector<char> results(targets.size(), 0);
    for (std::size_t i = 0; i < targets.size(); ++i)
        threads.emplace_back([&, i] { results[i] = ExifTool::updateImageFile(targets[i], source, true); });
    // The results may be read only after the threads are joined.
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < targets.size(); ++i) {
        EXPECT_TRUE(results[i]) << targets[i];
        EXPECT_EQ(tags(targets[i]), "0.008\t5.6\t400\t1\tTest Camera\tTonkara-HDR 3.0.1");
    }
    // Four targets and one source, so no working file of a parallel run was left behind.
    EXPECT_EQ(folderEntries().size(), 5u);
}

// Perl options of the user's environment never reach the tool (a module that does not exist would
// stop it at start), and a run that outlasts its timeout is stopped and fails without touching the
// target.
TEST_F(ExifToolTest, RunsWithoutTheCallersPerlOptionsAndIsStoppedAtItsTimeout) {
    // Both images are made before PERL5OPT changes, because writePhotograph starts perl itself.
    const std::string source = writePhotograph("source.jpg");
    const std::string target = writeJpeg("target.jpg", 30);
    const char* old = std::getenv("PERL5OPT");
    // Copied because setenv may invalidate the pointer from getenv; afterwards "old" only tells
    // whether the variable was set.
    const std::string kept = old ? old : "";
    ::setenv("PERL5OPT", "-MNoSuchModuleOfTonkara", 1);
    const std::string version = ExifTool::exifToolversion();
    const bool copied = ExifTool::updateImageFile(target, source, true);
    if (old) ::setenv("PERL5OPT", kept.c_str(), 1);
    else ::unsetenv("PERL5OPT");
    EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\n"))) << "[" << version << "]";
    EXPECT_TRUE(copied);

    const std::string other = writeJpeg("other.jpg", 60);
    const std::string before = readAll(other);
    platform::LogCapture log;
    // One millisecond is too short for perl to do the copy, so the timeout is what ends this call.
    EXPECT_FALSE(ExifTool::updateImageFile(other, source, true, std::chrono::milliseconds(1)));
    EXPECT_TRUE(log.contains("did not finish within 1 ms"));
    EXPECT_EQ(readAll(other), before);
    // A version request that times out answers with an empty string.
    EXPECT_EQ(ExifTool::exifToolversion(std::chrono::milliseconds(1)), "");
    // The stopped tool is replaced by the next call.
    EXPECT_TRUE(ExifTool::updateImageFile(other, source, true));
    // "other.jpg" was unchanged after the timeout, so these tags come from the repeated call.
    EXPECT_EQ(tags(other), "0.008\t5.6\t400\t1\tTest Camera\tTonkara-HDR 3.0.1");
}
