#pragma once
// Cutting a plain list of files into bracketed sets for batch processing: runs of consecutive shots
// of one size, orientation and file type, taken close together in time, at most 100 per set. Each
// file's exposure data and capture time are read once through the image-properties reader; files
// that are no usable photograph (not an image, missing exposure data or capture time, 1024 pixels
// or less on a side) are skipped without a word and never split a run. No Qt; any one thread.
#include "platform/graphics/ImageSource.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tonkara {

// One accepted photograph.
struct BatchFileEntry {
    std::string filePath;
    double exposure = 0;    // seconds ("ExposureTime")
    double aperture = 0;    // f-number ("FNumber")
    double iso = 0;         // the first "ISOSpeedRatings"
    int width = 0, height = 0;   // as stored ("PixelWidth", "PixelHeight")
    int orientation = 1;         // EXIF orientation; the reader gives 1 where the tag is absent
    double date = 0;        // capture time, seconds since the Unix epoch (local time of the machine)
    double endDate = 0;     // date + exposure
    double clockStep = 1;   // the capture time's resolution: 1 s, or 10^-digits of its sub-seconds
    float ev = 0;           // exposure value of exposure, aperture and ISO
};

using BatchSet = std::vector<BatchFileEntry>;

class BatchGrouping {
public:
    static constexpr std::size_t maximumSetSize = 100;
    static constexpr int minimumSide = 1025;   // pixels, both sides

    // The capture time of EXIF's "DateTimeOriginal" ("YYYY:MM:DD HH:MM:SS") and
    // "SubsecTimeOriginal" (the digits of a decimal fraction: "5" is 0.5 s, "05" 0.05 s; empty or
    // not digits: none) in the machine's local time, as seconds since the Unix epoch; nullopt
    // when the date is not in that layout. `clockStep` receives the resolution of the time.
    static std::optional<double> captureTime(const std::string& dateTimeOriginal, const std::string& subsec,
                                             double* clockStep = nullptr);
    // The entry of a file's properties; nullopt when they make no usable photograph.
    static std::optional<BatchFileEntry> entryForProperties(const std::string& path,
                                                            const platform::ImageProperties& properties);
    // Reads the file's properties (one read); nullopt when it is not a usable photograph.
    static std::optional<BatchFileEntry> analyzeFile(const std::string& path);

    // Whether `entry` may join `set`: an empty set takes anything; otherwise every member must
    // have its size, orientation and extension (letter case counts) and another capture time, and
    // the pause after the last member's end must lie within 0 (less the clock's step, the rounding
    // of two capture times) and `maxDelay` seconds. A shot that starts before the last one ended
    // by a clock step or more is out of sequence and starts a set of its own. A negative delay
    // reads as 0.
    static bool canAdd(const BatchFileEntry& entry, const BatchSet& set, int maxDelay);
    // One pass over the entries in the given order. The first set may be empty.
    static std::vector<BatchSet> group(const std::vector<BatchFileEntry>& entries, int maxDelay);
    // Reads and groups the files at `paths` in the given order, skipping folders and unusable
    // files (checkBatchProcessingIntegrity).
    static std::vector<BatchSet> groupFiles(const std::vector<std::string>& paths, int maxDelay);

    // A folder's direct entries without hidden ones, sorted by name (byte order): the file system
    // lists them in no order of its own, and the grouping needs shooting order.
    static std::vector<std::string> folderListing(const std::string& folder);
    // The sets a launch keeps (two photographs or more), each in the run's order: "EV" descending
    // (the darkest first), then exposure ascending, aperture ascending, ISO descending, path and
    // capture time ascending.
    static std::vector<BatchSet> launchSets(std::vector<BatchSet> sets);
    // "first-last": the first and last file names, without extension, in path order.
    static std::string setName(const BatchSet& set);
};

} // namespace tonkara
