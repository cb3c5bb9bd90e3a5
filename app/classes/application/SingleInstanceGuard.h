#pragma once
// One running copy per user: an exclusive lock on a file named after the bundle identifier in the
// user's runtime folder ($XDG_RUNTIME_DIR, else the user's cache folder). The lock belongs to the
// open file, so it ends with the process however that ends (no stale lock after a crash), and a
// second guard in the same process is refused like a second copy.
#include <string>

namespace tonkara {

class SingleInstanceGuard {
public:
    // `identifier` names the lock file ("<identifier>.lock"); `folder` overrides the runtime folder.
    explicit SingleInstanceGuard(const std::string& identifier, const std::string& folder = {});
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // Takes the lock; true when this is the only copy. Answers the same on later calls.
    bool acquire();
    bool isAcquired() const { return fd_ >= 0; }
    // True when another holder has the lock (acquire() failed because of it).
    bool anotherCopyRuns() const { return anotherCopy_; }
    const std::string& lockPath() const { return path_; }
    // Why the lock could not be taken for a reason other than another copy ("" otherwise).
    const std::string& error() const { return error_; }

    // The folder used when none is given.
    static std::string runtimeFolder();

private:
    std::string path_;
    std::string error_;
    int fd_ = -1;
    bool anotherCopy_ = false;
};

} // namespace tonkara
