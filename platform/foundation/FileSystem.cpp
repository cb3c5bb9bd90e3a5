/*
 * Reads whole files, replaces files by way of a temporary sibling and a rename, and creates and
 * empties folders, all with plain POSIX calls. Failures come back as false, nullopt or an empty
 * path, with the reason in the caller's optional error string or, for the temporary folder, in the
 * log. Both public writers end in one routine that works on raw bytes. Reading, checking the
 * temporary folder and starting to empty a folder share a pattern: open first, then inspect the
 * open descriptor, so the answer concerns what was opened and not whatever the path names later.
 */
#include "platform/foundation/FileSystem.h"

#include "platform/foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Takes the errno value as an argument so that a caller can save it before cleanup calls such as
// close and unlink overwrite it.
void setError(std::string* error, const std::string& what, const std::string& path, int err) {
    if (error) *error = what + " " + path + ": " + std::strerror(err);
}

// Closes a descriptor on every path out of a function.
struct Fd {
    // A negative value, as a failed open returns, is skipped by the destructor, so a result can be
    // wrapped first and checked afterwards.
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same number twice, and by then the number may belong to another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Loops because write may take fewer bytes than offered: after 4 of 10 bytes, p moves on by 4 and
// 6 remain. A call interrupted by a signal is repeated; any other failure leaves errno for the
// caller. Zero bytes succeed without a write.
bool writeAll(int fd, const std::uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The process's umask, read without changing it (umask(2) would, briefly, for every thread).
mode_t currentUmask() {
    // The value is octal text, so "Umask: 0027" is read as 027. If the file cannot be opened or
    // has no such line, 022 is assumed.
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 022;
        bool found = false;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask);
    }
    return 022;
}

// The order matters: write, set the mode, flush, close, and only then rename. Until the rename the
// old file is untouched, so a failure before it costs only the temporary file.
bool writeBytesAtomically(const std::string& path, const std::uint8_t* data, size_t size, std::string* error) {
    auto slash = path.rfind('/');
    // "a/b.txt" splits into "a" and "b.txt", "/b.txt" into "/" and "b.txt", and a bare "b.txt"
    // belongs to the current folder. A path ending in a slash leaves no name and is refused below.
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
        if (error) *error = "No file name in " + path;
        return false;
    }
    // "/tmp/a" gives "/tmp/.a.XXXXXX"; mkostemp overwrites the X's in place, so `temp` afterwards
    // holds the real name. The file must sit in the target's folder because rename cannot move
    // between file systems.
    std::string temp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, "Cannot create a temporary file beside", path, errno);
        return false;
    }
    // Keep the mode of the file being replaced; a new file gets the usual 0666 less the umask.
    struct stat old;
    // mkostemp creates the file as 0600, so the mode has to be set explicitly. With a umask of 022
    // a new file gets 0644.
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    bool ok = true;
    int err = 0;
    const char* what = "Cannot write";
    if (!writeAll(fd, data, size)) {
        ok = false, err = errno;
    } else if (::fchmod(fd, mode) != 0) {
        ok = false, err = errno, what = "Cannot set the mode of";
    } else if (::fsync(fd) != 0) {
        // Without this flush a crash after the rename could leave the new name on a file whose
        // data never reached the disk.
        ok = false, err = errno, what = "Cannot flush";
    }
    // The descriptor is closed whatever happened before, but a close error is reported only when
    // no earlier step failed, so the first cause is kept.
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno, what = "Cannot replace";
    if (!ok) {
        ::unlink(temp.c_str());
        setError(error, what, path, err);
        return false;
    }
    // The rename itself survives a crash once the folder is flushed.
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here is ignored: the new file is already in place, so the write still counts as
    // done.
    if (d.fd >= 0) ::fsync(d.fd);
    return true;
}

// Uses XDG_CACHE_HOME only when it is an absolute path, then HOME, then the home folder in the
// password database for the effective user. The answer is empty when none of these gives a folder.
std::string userCacheFolder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(geteuid());
        if (!pw || !pw->pw_dir) return {};
        home = pw->pw_dir;
    }
    return std::string(home) + "/.cache";
}

// mkdir -p for the folders above the private one (ordinary modes; they are the user's own).
bool makeParents(const std::string& path) {
    // Cuts the path at each slash and at its end: "/home/u/.cache" makes "/home", "/home/u" and
    // "/home/u/.cache" in turn. Starting at 1 skips the empty prefix before a leading slash.
    // Folders that exist already are left as they are.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Empties the folder open at `dirFd` (on device `dev`); never follows a link, never crosses into
// another file system mounted inside. Takes ownership of `dirFd`.
bool emptyAt(int dirFd, dev_t dev, const std::string& shownPath, std::string* error,
             const std::vector<std::string>& keep = {}) {
    // On success the stream owns dirFd, which stays usable for the calls below until closedir; on
    // failure it must be closed by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        setError(error, "Cannot list", shownPath, errno);
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    while (dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Applies to the top folder alone, since the recursive call passes no `keep` list.
        if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
        std::string shown = shownPath + "/" + name;
        struct stat st;
        // An entry that vanished in the meantime (ENOENT) counts as removed, here and in the calls
        // below. Other failures are noted and the loop goes on, so as much as possible is removed
        // and `error` holds the last failure.
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) ok = false, setError(error, "Cannot inspect", shown, errno);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != dev) {
                ok = false;
                if (error) *error = "Not removing " + shown + ": another file system is mounted there";
                continue;
            }
            // Opens relative to dirFd rather than by full path, so renaming a parent folder
            // meanwhile cannot lead the walk elsewhere.
            int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                // Replaced by a link since the look: remove the link itself.
                if (errno == ELOOP || errno == ENOTDIR) {
                    if (::unlinkat(dirFd, name, 0) != 0 && errno != ENOENT)
                        ok = false, setError(error, "Cannot remove", shown, errno);
                } else if (errno != ENOENT) {
                    ok = false, setError(error, "Cannot open", shown, errno);
                }
                continue;
            }
            // The call closes `sub` itself. If something inside could not be removed, removing the
            // folder fails as well and its message replaces the inner one.
            if (!emptyAt(sub, dev, shown, error)) ok = false;
            if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
                ok = false, setError(error, "Cannot remove", shown, errno);
        } else if (::unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) {
            ok = false, setError(error, "Cannot remove", shown, errno);
        }
    }
    ::closedir(dir); // closes dirFd
    return ok;
}

} // namespace

std::optional<Bytes> readFile(const std::string& path, std::string* error, bool followLinks) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW)));
    if (fd.fd < 0) {
        // With links followed, ELOOP means too many links in the path, so the system's own text is
        // used there.
        if (errno == ELOOP && !followLinks && error) *error = "Cannot open " + path + ": it is a link";
        else setError(error, "Cannot open", path, errno);
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) {
        setError(error, "Cannot inspect", path, errno);
        return std::nullopt;
    }
    // Opening a folder for reading succeeds, so it is turned away here with the usual EISDIR text.
    if (S_ISDIR(st.st_mode)) {
        setError(error, "Cannot read", path, EISDIR);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        if (error) *error = "Cannot read " + path + ": not a regular file";
        return std::nullopt;
    }
    // Regular files never block; reads go on as usual.
    ::fcntl(fd.fd, F_SETFL, ::fcntl(fd.fd, F_GETFL) & ~O_NONBLOCK);
    Bytes data;
    // The size is only a hint for the allocation. The loop reads until read answers 0, so a file
    // that grows, or one that reports size 0 yet has content, is still read to its end.
    data.reserve(static_cast<size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            setError(error, "Cannot read", path, errno);
            return std::nullopt;
        }
        if (n == 0) break;
        data.insert(data.end(), buf, buf + n);
    }
    return data;
}

bool writeFileAtomically(const std::string& path, const Bytes& data, std::string* error) {
    return writeBytesAtomically(path, data.data(), data.size(), error);
}

bool writeFileAtomically(const std::string& path, const std::string& data, std::string* error) {
    return writeBytesAtomically(path, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), error);
}

std::string applicationTemporaryDirectory() {
    std::string base = userCacheFolder();
    if (base.empty()) {
        log("No cache folder for the application's temporary files: HOME is not set");
        return {};
    }
    std::string path = base + "/tonkara-hdr-tmp";
    if (!makeParents(base)) {
        logf("Cannot create %s: %s", base.c_str(), std::strerror(errno));
        return {};
    }
    // An existing entry of any kind passes here; the checks below decide whether it can be used.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        logf("Cannot create %s: %s", path.c_str(), std::strerror(errno));
        return {};
    }
    // Checked on the open folder itself, so a swap between the check and the use is seen.
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0) {
        if (errno == ELOOP)
            logf("Refusing the temporary folder %s: it is a symbolic link", path.c_str());
        else if (errno == ENOTDIR)
            logf("Refusing the temporary folder %s: it is not a folder", path.c_str());
        else
            logf("Cannot open the temporary folder %s: %s", path.c_str(), std::strerror(errno));
        return {};
    }
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) {
        logf("Cannot inspect the temporary folder %s: %s", path.c_str(), std::strerror(errno));
        return {};
    }
    // The owner is compared before the mode is touched, so another user's folder is refused and
    // not altered.
    if (st.st_uid != ::geteuid()) {
        logf("Refusing the temporary folder %s: it belongs to another user", path.c_str());
        return {};
    }
    // An existing folder with mode 0755, say, is tightened to 0700 instead of being refused.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.fd, 0700) != 0) {
        logf("Cannot make the temporary folder %s private: %s", path.c_str(), std::strerror(errno));
        return {};
    }
    return path;
}

bool emptyDirectory(const std::string& folder, std::string* error, const std::vector<std::string>& keep) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) {
            if (error) *error = "Not emptying " + folder + ": it is a symbolic link";
        } else {
            setError(error, "Cannot open", folder, errno);
        }
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        setError(error, "Cannot inspect", folder, errno);
        ::close(fd);
        return false;
    }
    // The device of the top folder becomes the boundary for the whole walk. emptyAt takes over
    // `fd`, so it is not closed here, and the folder itself stays.
    return emptyAt(fd, st.st_dev, folder, error, keep);
}

} // namespace platform
