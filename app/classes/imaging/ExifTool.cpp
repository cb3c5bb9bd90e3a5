#include "app/classes/imaging/ExifTool.h"
#include "app/classes/imaging/ExifToolProcess.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdint>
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


// The tool writes the EXIF pixel dimensions as 16-bit numbers (a SHORT); libtiff, and every reader
// built on it, defines them as 32-bit LONGs and drops a SHORT with a "Wrong data type 3 for
// PixelXDimension" warning at each read. In a classic TIFF both fit the entry's 4-byte value field,
// so the entries are rewritten in place as LONGs holding the picture's own width and height (the
// copied ones describe the metadata source, not this picture). Other files are left alone.
void writeTiffExifPixelDimensions(const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) return;
    unsigned char header[8];
    if (!file.read(reinterpret_cast<char*>(header), 8)) return;
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (!little && !(header[0] == 'M' && header[1] == 'M')) return;
    auto u16 = [little](const unsigned char* p) {
        return static_cast<std::uint16_t>(little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]);
    };
    auto u32 = [little](const unsigned char* p) {
        return little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24
                      : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
    };
    if (u16(header + 2) != 42) return; // BigTIFF: the tool does not write those
    struct Entry { std::uint16_t tag, type; std::uint32_t count; unsigned char value[4]; std::streamoff at; };
    auto readDirectory = [&](std::uint32_t offset, std::vector<Entry>& entries) {
        unsigned char n[2];
        if (!file.seekg(offset) || !file.read(reinterpret_cast<char*>(n), 2)) return false;
        for (int i = 0, count = u16(n); i < count; ++i) {
            unsigned char raw[12];
            const std::streamoff at = static_cast<std::streamoff>(offset) + 2 + 12 * i;
            if (!file.read(reinterpret_cast<char*>(raw), 12)) return false;
            Entry e{u16(raw), u16(raw + 2), u32(raw + 4), {raw[8], raw[9], raw[10], raw[11]}, at};
            entries.push_back(e);
        }
        return true;
    };
    auto entryNumber = [&](const Entry& e) -> std::optional<std::uint32_t> {
        if (e.count != 1) return std::nullopt;
        if (e.type == 3) return u16(e.value);
        if (e.type == 4 || e.type == 13) return u32(e.value);
        return std::nullopt;
    };
    std::vector<Entry> main, exif;
    if (!readDirectory(u32(header + 4), main)) return;
    std::optional<std::uint32_t> width, height, exifOffset;
    for (const Entry& e : main) {
        if (e.tag == 256) width = entryNumber(e);
        else if (e.tag == 257) height = entryNumber(e);
        else if (e.tag == 34665) exifOffset = entryNumber(e);
    }
    if (!width || !height || !exifOffset || !readDirectory(*exifOffset, exif)) return;
    for (const Entry& e : exif) {
        if ((e.tag != 0xa002 && e.tag != 0xa003) || !entryNumber(e)) continue;
        const std::uint32_t v = e.tag == 0xa002 ? *width : *height;
        unsigned char raw[10];
        raw[0] = little ? 4 : 0;
        raw[1] = little ? 0 : 4;
        for (int k = 0; k < 4; ++k) raw[2 + k] = little ? (k == 0) : (k == 3); // count 1
        for (int k = 0; k < 4; ++k) raw[6 + k] = static_cast<unsigned char>(v >> (little ? 8 * k : 8 * (3 - k)));
        file.clear();
        if (!file.seekp(e.at + 2) || !file.write(reinterpret_cast<const char*>(raw), 10)) return;
    }
    file.flush();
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
    writeTiffExifPixelDimensions(target);
    return true;
}

} // namespace tonkara
