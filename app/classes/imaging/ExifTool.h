#pragma once
// Runs the metadata tool (the system's installed ExifTool, a Perl script) to read its version and to
// copy every metadata tag of a photograph into an image the application wrote. Class operations
// only; safe to call from several threads at once. The tool is kept open in its batch mode
// (ExifToolProcess) and shared by all calls, one job at a time; it is started by the first call,
// replaced when it dies or is stopped, and ended when the program ends.
#include <chrono>
#include <string>

namespace tonkara {

class ExifTool {
public:
    // Folder that holds the installed tool's script ("/usr/bin").
    static std::string exifToolDirectory();
    // The script itself, run by "/usr/bin/perl".
    static std::string exifToolPath();

    // Makes sure the installed tool can be run: its script (after links are followed) and the
    // interpreter are regular files owned by root that neither the group nor others may write.
    // Checked on every call, so a tool removed while the program runs is noticed. False (the reason
    // logged) otherwise.
    static bool unzipExifTool();

    // How long one job may take before the tool is stopped: generous, the tool reads and rewrites
    // the whole file, which for a large export takes a while. Counted from the moment the job has
    // the tool (a wait behind another call's job does not count). The tool gets a minimal
    // environment, so no PERL5LIB or PERL5OPT of ours steers the interpreter.
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::minutes(10)};

    // Everything the tool prints for "-ver" (for example "12.57\n"); "" when it cannot run.
    static std::string exifToolversion(std::chrono::milliseconds timeout = defaultTimeout);

    // Copies all metadata of `sourcePath` into `targetPath` in place (no backup left beside it), sets
    // its "Software" tag to the application's name and version and, with `deleteRotationTag`, its
    // orientation to 1 (upright). A TIFF target's EXIF pixel dimensions are then its own width and
    // height, stored as the 32-bit numbers TIFF readers expect. Returns when the tool has finished. On any failure (no tool, no
    // readable source, a tool error) the target is left as it was, the reason is logged and false is
    // answered; callers may go on regardless. A run stopped at `timeout` is such a failure.
    static bool updateImageFile(const std::string& targetPath, const std::string& sourcePath, bool deleteRotationTag,
                                std::chrono::milliseconds timeout = defaultTimeout);

    // True when `path` resolves to a regular file owned by root and not writable by group or others.
    static bool isTrustedToolFile(const std::string& path, std::string* reason = nullptr);
};

} // namespace tonkara
