/*
 * Checks whole-file reads and writes, the private temporary folder and the emptying of folders, on
 * real files in a scratch folder. Each test sets up a state on disk, calls the platform function
 * and then looks at the disk itself: contents, permission bits, and the number of entries, which
 * gives away a forgotten temporary file. The temporary folder is steered through XDG_CACHE_HOME,
 * which applies to the whole process.
 */
#include "platform/foundation/FileSystem.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Uses lstat, so a link is judged itself and not its target. The mask drops the file type and
// keeps the permission, set-id and sticky bits.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}
// Counts direct entries, hidden ones included; "." and ".." are not among them.
size_t entries(const std::string& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}
} // namespace

TEST(FileSystem, AtomicWriteReplacesTheFileAndLeavesNothingBehind) {
    ScratchFolder dir;
    std::string path = dir / "project.plist";
    platform::Bytes big(3 << 20);
    for (size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 7);
    ASSERT_TRUE(platform::writeFileAtomically(path, big));
    EXPECT_EQ(platform::readFile(path), big);
    // umask can only be read by setting it, so it is put back at once. With a mask of 022 the new
    // file must have mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(modeOf(path), 0666u & ~mask); // an ordinary new file, not the temporary file's 0600
    chmod(path.c_str(), 0640);

    ASSERT_TRUE(platform::writeFileAtomically(path, std::string("second")));
    auto back = platform::readFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), "second");
    EXPECT_EQ(modeOf(path), 0640u); // the replaced file's mode is kept
    EXPECT_EQ(entries(dir.path()), 1u);

    std::string error;
    EXPECT_FALSE(platform::writeFileAtomically(dir / "missing/sub/file", std::string("x"), &error));
    // The message must name the path that failed.
    EXPECT_NE(error.find("missing/sub/file"), std::string::npos) << error;
    EXPECT_FALSE(platform::readFile(dir / "absent", &error));
    EXPECT_NE(error.find("absent"), std::string::npos) << error;
    EXPECT_FALSE(platform::readFile(dir.path(), &error)); // a folder is not a file
}

TEST(FileSystem, TemporaryFolderIsPrivateAndRefusedWhenUnsafe) {
    ScratchFolder cache;
    // Copied into a string because a later setenv may change the storage that getenv points to.
    std::string saved = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    // Neither "deep" nor "deep/cache" exists yet, so the call has to create the parents too.
    setenv("XDG_CACHE_HOME", (cache / "deep/cache").c_str(), 1);
    std::string expected = cache / "deep/cache/tonkara-hdr-tmp";

    EXPECT_EQ(platform::applicationTemporaryDirectory(), expected);
    EXPECT_EQ(modeOf(expected), 0700u);
    chmod(expected.c_str(), 0755);
    EXPECT_EQ(platform::applicationTemporaryDirectory(), expected);
    EXPECT_EQ(modeOf(expected), 0700u); // a looser mode is tightened

    // A link (even to a private folder of ours) and a plain file are refused.
    fs::remove(expected);
    fs::create_directory(cache / "target");
    fs::create_directory_symlink(cache / "target", expected);
    // The empty string is how a refusal is reported.
    EXPECT_EQ(platform::applicationTemporaryDirectory(), "");
    fs::remove(expected);
    cache.write("deep/cache/tonkara-hdr-tmp", "not a folder");
    EXPECT_EQ(platform::applicationTemporaryDirectory(), "");

    setenv("XDG_CACHE_HOME", saved.c_str(), 1);
}

TEST(FileSystem, EmptyingNeverFollowsLinksOutOfTheFolder) {
    ScratchFolder dir;
    std::string inside = dir / "tmp";
    dir.write("outside/keep.txt", "precious");
    dir.write("outside/sub/also.txt", "precious");
    dir.write("tmp/tile0", "t");
    dir.write("tmp/a/b/c/tile1", "t");
    dir.write("tmp/.hidden", "h");
    fs::create_directory_symlink(dir / "outside", inside + "/linkToFolder");
    fs::create_directory_symlink(dir / "outside", inside + "/a/b/nestedLink");
    fs::create_symlink(dir / "outside/keep.txt", inside + "/linkToFile");
    // Its target does not exist, so a check that follows links would overlook it; the link must go
    // all the same.
    fs::create_symlink(dir / "nowhere", inside + "/dangling");

    std::string error;
    EXPECT_TRUE(platform::emptyDirectory(inside, &error)) << error;
    EXPECT_TRUE(fs::is_directory(inside));
    EXPECT_EQ(entries(inside), 0u);
    EXPECT_TRUE(fs::exists(dir / "outside/keep.txt"));
    EXPECT_TRUE(fs::exists(dir / "outside/sub/also.txt"));

    // The folder given as a link is refused, its target untouched.
    fs::create_directory_symlink(dir / "outside", dir / "linkedTmp");
    EXPECT_FALSE(platform::emptyDirectory(dir / "linkedTmp", &error));
    EXPECT_TRUE(fs::exists(dir / "outside/keep.txt"));
    // A folder that is not there counts as a failure, not as already empty.
    EXPECT_FALSE(platform::emptyDirectory(dir / "absent", &error));
}
