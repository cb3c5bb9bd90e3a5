#include "app/classes/imaging/ExifTool.h"
#include "app/classes/imaging/ExifToolProcess.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tonkara {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPerl = "/usr/bin/perl";
constexpr const char* kToolDirectory = "/usr/bin";

// The open tool every call shares: jobs from several threads take turns on it. One tool, not one
// per thread: a job on a warm tool takes tens of milliseconds, while a tool's start and its first
// write (which loads the writing modules) cost most of a second of processor time each. Never
// destroyed (a job may still run on another thread at the end); ended at exit, without waiting
// long for a job that hangs.
ExifToolProcess& sharedTool() {
    static ExifToolProcess* tool = [] {
        auto* made = new ExifToolProcess(kPerl, {ExifTool::exifToolPath()});
        std::atexit([] { sharedTool().close(std::chrono::milliseconds(500)); });
        return made;
    }();
    return *tool;
}

std::mutex& toolLock() {
    static std::mutex lock;
    return lock;
}

// The tool reads "%d", "%f", "%e"... in a file name as a pattern (a source name "50%done.jpg"
// names another file); control characters have no business in its arguments either. Leading "-" and
// "@" cannot occur, as every path passed is absolute.
bool needsSafeName(const std::string& path) {
    for (unsigned char c : path)
        if (c == '%' || c < 0x20 || c == 0x7f) return true;
    return false;
}

// The extension, kept when it is plain letters and digits: it helps the tool tell the file type.
std::string safeExtension(const std::string& path) {
    const std::string ext = fs::path(path).extension().string();
    if (ext.size() < 2 || ext.size() > 11) return {};
    for (std::size_t i = 1; i < ext.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(ext[i]))) return {};
    return ext;
}

std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? text : line;
}

// A folder of our own (mode 0700, made by mkdtemp), removed with what is in it, links not followed.
class PrivateFolder {
public:
    explicit PrivateFolder(const std::string& base) {
        std::string pattern = base + "/.tonkara-exif-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data())) path_ = buffer.data();
        else error_ = std::strerror(errno);
    }
    ~PrivateFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::string error_;
};

// Where a private folder with a safe name can go: beside the target when that folder's name is safe
// (then the result is renamed into place), else our temporary folder or the system's.
std::string privateFolderBase(const std::string& targetDirectory) {
    if (!needsSafeName(targetDirectory)) return targetDirectory;
    std::string temporary = platform::applicationTemporaryDirectory();
    if (!temporary.empty() && !needsSafeName(temporary)) return temporary;
    std::error_code ec;
    std::string system = fs::temp_directory_path(ec).string();
    if (!ec && !system.empty() && !needsSafeName(system)) return system;
    return "/tmp";
}

// Moves the rewritten file over the real target. Across file systems it is first copied beside
// the target, so the target is replaced in one step and never left half written.
bool placeResult(const std::string& result, const std::string& target, std::string& error) {
    if (::rename(result.c_str(), target.c_str()) == 0) return true;
    if (errno != EXDEV) {
        error = std::strerror(errno);
        return false;
    }
    const std::string directory = fs::path(target).parent_path().string();
    std::string pattern = directory + "/.tonkara-exif-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ::close(fd);
    const std::string sibling = buffer.data();
    std::error_code ec;
    fs::copy_file(result, sibling, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::permissions(sibling, fs::status(result, ec).permissions(), ec);
    if (ec || ::rename(sibling.c_str(), target.c_str()) != 0) {
        error = ec ? ec.message() : std::strerror(errno);
        fs::remove(sibling, ec);
        return false;
    }
    return true;
}

std::string softwareTag() {
    const platform::Bundle& bundle = platform::Bundle::main();
    std::string name = bundle.infoString("CFBundleName");
    std::string version = bundle.infoString("CFBundleShortVersionString");
    if (name.empty()) name = "Tonkara-HDR";
    // Without the bundle no version is known; none is made up.
    return "-Software=" + name + (version.empty() ? std::string() : " " + version);
}

bool readable(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

} // namespace

std::string ExifTool::exifToolDirectory() { return kToolDirectory; }

std::string ExifTool::exifToolPath() { return exifToolDirectory() + "/exiftool"; }

bool ExifTool::isTrustedToolFile(const std::string& path, std::string* reason) {
    auto fail = [&](std::string why) {
        if (reason) *reason = path + ": " + why;
        return false;
    };
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return fail(std::strerror(errno));
    struct stat st;
    if (::stat(resolved, &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (st.st_uid != 0) return fail("not owned by root");
    if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != 0))
        return fail("writable by other users");
    return true;
}

bool ExifTool::unzipExifTool() {
    std::lock_guard lock(toolLock());
    static std::string lastReason;
    std::string reason;
    const bool ok = isTrustedToolFile(exifToolPath(), &reason) && isTrustedToolFile(kPerl, &reason);
    // Said once per new reason: slicing asks for every photograph.
    if (!ok && reason != lastReason) platform::log("ExifTool cannot be used: " + reason);
    lastReason = ok ? std::string() : reason;
    return ok;
}

std::string ExifTool::exifToolversion(std::chrono::milliseconds timeout) {
    if (!unzipExifTool()) return {};
    const platform::TaskResult result = sharedTool().run({"-ver"}, timeout);
    return result.succeeded() ? result.standardOutput : std::string();
}

bool ExifTool::updateImageFile(const std::string& targetPath, const std::string& sourcePath, bool deleteRotationTag,
                               std::chrono::milliseconds timeout) {
    auto fail = [&](const std::string& why) {
        platform::log("ExifTool: metadata of " + sourcePath + " not copied into " + targetPath + ": " + why);
        return false;
    };
    if (!unzipExifTool()) return fail("the metadata tool is not available");

    std::error_code ec;
    const std::string target = fs::absolute(targetPath, ec).lexically_normal().string();
    const std::string source = fs::absolute(sourcePath, ec).lexically_normal().string();
    if (ec) return fail(ec.message());
    // The tool would still stamp the target when it cannot open the source: check first.
    if (!readable(source)) return fail("no readable source file");
    if (!fs::is_regular_file(target, ec)) return fail("no target file");

    std::optional<PrivateFolder> folder;
    std::string runSource = source, runTarget = target;
    if (needsSafeName(source) || needsSafeName(target)) {
        folder.emplace(privateFolderBase(fs::path(target).parent_path().string()));
        if (folder->path().empty()) return fail("cannot make a private folder: " + folder->error());
        if (needsSafeName(source)) {
            runSource = folder->path() + "/source" + safeExtension(source);
            fs::create_symlink(source, runSource, ec);
            if (ec) return fail(ec.message());
        }
        if (needsSafeName(target)) {
            // The tool replaces the file it is given by a new one: run it on a second name of the
            // target and move the result over the real target afterwards.
            runTarget = folder->path() + "/target" + safeExtension(target);
            fs::create_hard_link(target, runTarget, ec);
            if (ec) fs::copy_file(target, runTarget, ec);
            if (ec) return fail(ec.message());
        }
    }

    std::vector<std::string> arguments = {"-v", "-overwrite_original", "-tagsFromFile", runSource};
    if (deleteRotationTag) {
        arguments.push_back("-Orientation=1");
        arguments.push_back("-n");
    }
    arguments.push_back(softwareTag());
    arguments.push_back(runTarget);

    const platform::TaskResult result = sharedTool().run(arguments, timeout);
    if (!result.succeeded())
        return fail(result.launched && result.error.empty() ? firstLine(result.standardError) : result.error);
    if (runTarget != target) {
        std::string error;
        if (!placeResult(runTarget, target, error)) return fail(error);
    }
    return true;
}

} // namespace tonkara
