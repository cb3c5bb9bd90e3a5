/*
 * Lets one holder at a time own a per-user lock file, using a non-blocking flock. The constructor
 * only works out the path; acquire opens the file, checks it, locks it and keeps the descriptor,
 * whose closing in the destructor releases the lock. The file's existence means nothing by itself,
 * only the lock on it does.
 */
#include "app/classes/application/SingleInstanceGuard.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonkara {

namespace {
// A folder of ours: a real folder (not a link) owned by the user.
bool isOwnFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && path[0] == '/' && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid();
}
} // namespace

std::string SingleInstanceGuard::runtimeFolder() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && isOwnFolder(run)) return run;
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        cache = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // An unset or empty HOME falls back to the home folder in the user database.
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::geteuid());
            home = pw && pw->pw_dir ? pw->pw_dir : nullptr;
        }
        if (home) cache = std::string(home) + "/.cache";
    }
    // The result is ignored because the folder usually exists; a real failure surfaces when
    // acquire opens the file.
    if (!cache.empty()) ::mkdir(cache.c_str(), 0700);
    return cache;
}

SingleInstanceGuard::SingleInstanceGuard(const std::string& identifier, const std::string& folder) {
    const std::string dir = folder.empty() ? runtimeFolder() : folder;
    if (!dir.empty()) path_ = dir + "/" + identifier + ".lock";
}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (fd_ >= 0) ::close(fd_); // the lock ends with the descriptor; the file stays for the next copy
}

bool SingleInstanceGuard::acquire() {
    // Opening the file again would create a second open file, whose flock conflicts with the one
    // already held here.
    if (fd_ >= 0) return true;
    anotherCopy_ = false;
    if (path_.empty()) {
        error_ = "No runtime folder for the lock file";
        return false;
    }
    // Never through a link, never someone else's file.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = "Cannot open " + path_ + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // Checked on the descriptor, so the file examined is the very one that gets locked.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        error_ = "The lock file " + path_ + " is not a file of this user";
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            anotherCopy_ = true;
        } else {
            error_ = "Cannot lock " + path_ + ": " + std::strerror(err);
        }
        return false;
    }
    // The holder's process id, for a person looking at the file.
    if (::ftruncate(fd, 0) == 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        [[maybe_unused]] ssize_t n = ::write(fd, pid.data(), pid.size());
    }
    fd_ = fd;
    return true;
}

} // namespace tonkara
