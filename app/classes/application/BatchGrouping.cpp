/*
 * Sorts photographs into bracketing sets by their exposure data and capture times. groupFiles
 * reads each file through analyzeFile, drops those without usable data and hands the rest to
 * group, which adds each entry to the newest set or opens another as canAdd decides. Nothing is
 * sorted on that way, so the order of the paths shapes the sets; folderListing delivers them by
 * name. launchSets is a later step that discards sets too small to merge and orders the others by
 * exposure.
 */
#include "app/classes/application/BatchGrouping.h"

#include "app/classes/imaging/ImageSlicer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace tonkara {

namespace fs = std::filesystem;

std::optional<double> BatchGrouping::captureTime(const std::string& dateTimeOriginal, const std::string& subsec,
                                                 double* clockStep) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    // %n stores how many characters were read and does not count as a field. A fully padded date
    // takes 19, so "2024:1:5 9:03:07" fills all six fields but is refused at 16. Text after the
    // nineteenth character is ignored.
    if (std::sscanf(dateTimeOriginal.c_str(), "%4d:%2d:%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                    &second, &consumed) != 6 ||
        consumed != 19)
        return std::nullopt;
    // A second of 60 is let through, as a leap second is written that way.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1900)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
    tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second;
    // A negative value makes mktime find out itself whether summer time applied; the date is read
    // in the local time zone.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;

    // The sub-seconds are the digits after a decimal point, whatever their number.
    double fraction = 0, step = 1;
    // The check for digits comes before std::stod, which throws on a text that is no number.
    const bool digits = !subsec.empty() && subsec.size() <= 9 &&
                        std::all_of(subsec.begin(), subsec.end(), [](unsigned char c) { return std::isdigit(c); });
    if (digits) {
        // The length sets the scale: "25" gives a step of 0.01 and a fraction of 0.25, "050" a
        // step of 0.001 and 0.05. Without usable digits the step stays at one whole second.
        step = std::pow(10.0, -static_cast<double>(subsec.size()));
        fraction = std::stod(subsec) * step;
    }
    if (clockStep) *clockStep = step;
    return static_cast<double>(t) + fraction;
}

std::optional<BatchFileEntry> BatchGrouping::entryForProperties(const std::string& path,
                                                                const platform::ImageProperties& p) {
    if (!p.exposureTime || !p.fNumber || !p.isoSpeed) return std::nullopt;
    // Written as negated comparisons so that NaN is refused along with zero and negative values.
    if (!(*p.exposureTime > 0) || !(*p.fNumber > 0) || !(*p.isoSpeed > 0)) return std::nullopt;
    if (p.pixelWidth < minimumSide || p.pixelHeight < minimumSide) return std::nullopt;
    BatchFileEntry e;
    const std::optional<double> date = captureTime(p.dateTimeOriginal, p.subsecTimeOriginal, &e.clockStep);
    if (!date) return std::nullopt;
    e.filePath = path;
    e.exposure = *p.exposureTime;
    e.aperture = *p.fNumber;
    e.iso = *p.isoSpeed;
    e.width = p.pixelWidth;
    e.height = p.pixelHeight;
    e.orientation = p.orientation;
    e.date = *date;
    // The capture time is taken as the start of the exposure, so canAdd can measure the pause from
    // the end of one shot to the start of the next.
    e.endDate = *date + e.exposure;
    e.ev = ImageSlicer::calculateEVForTimeExposure(static_cast<float>(e.exposure), static_cast<float>(e.aperture),
                                                   static_cast<float>(e.iso));
    return e;
}

std::optional<BatchFileEntry> BatchGrouping::analyzeFile(const std::string& path) {
    const auto properties = ImageSlicer::exif(path);
    if (!properties) return std::nullopt;
    return entryForProperties(path, *properties);
}

// Size, capture time, extension and orientation are compared with every member, the pause only
// with the last one. Entries therefore have to arrive in the order they were taken.
bool BatchGrouping::canAdd(const BatchFileEntry& entry, const BatchSet& set, int maxDelay) {
    if (set.empty()) return true;
    const std::string extension = fs::path(entry.filePath).extension().string();
    for (const BatchFileEntry& member : set) {
        if (member.width != entry.width || member.height != entry.height) return false;
        if (member.date == entry.date) return false;
        // The comparison is exact, so ".JPG" and ".jpg" do not share a set.
        if (fs::path(member.filePath).extension().string() != extension) return false;
        if (member.orientation != entry.orientation) return false;
    }
    const BatchFileEntry& last = set.back();
    const double pause = entry.date - last.endDate;
    // Two capture times each rounded down to their clock's step can make a pause that was 0 look
    // up to one step shorter.
    const double rounding = std::max(entry.clockStep, last.clockStep);
    // With whole-second clocks, a shot at 10 s lasting 1.5 s ends at 11.5 s. The next one, begun
    // at that moment, is recorded as 11 s: the pause is -0.5 s and passes, while -1 s would not.
    if (pause <= -rounding) return false;
    // A negative maxDelay counts as 0.
    return pause <= static_cast<double>(std::max(0, maxDelay));
}

std::vector<BatchSet> BatchGrouping::group(const std::vector<BatchFileEntry>& entries, int maxDelay) {
    // Starting with one empty set keeps sets.back() valid. With no entries that empty set is also
    // the result, and launchSets removes it.
    std::vector<BatchSet> sets(1);
    for (const BatchFileEntry& entry : entries) {
        const BatchSet& current = sets.back();
        // emplace_back may move the sets and leave `current` dangling, so the next line asks for
        // sets.back() again.
        if (current.size() >= maximumSetSize || !canAdd(entry, current, maxDelay)) sets.emplace_back();
        sets.back().push_back(entry);
    }
    return sets;
}

std::vector<BatchSet> BatchGrouping::groupFiles(const std::vector<std::string>& paths, int maxDelay) {
    std::vector<BatchFileEntry> entries;
    for (const std::string& path : paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) continue;
        if (auto entry = analyzeFile(path)) entries.push_back(std::move(*entry));
    }
    return group(entries, maxDelay);
}

std::vector<std::string> BatchGrouping::folderListing(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, and an error on the way ends the listing
    // with the names found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        names.push_back(name);
    }
    // Directory iteration has no defined order, and group depends on one. The names compare as
    // plain text, so "IMG_10" comes before "IMG_9".
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back((fs::path(folder) / name).string());
    return paths;
}

std::vector<BatchSet> BatchGrouping::launchSets(std::vector<BatchSet> sets) {
    sets.erase(std::remove_if(sets.begin(), sets.end(), [](const BatchSet& s) { return s.size() < 2; }), sets.end());
    for (BatchSet& set : sets)
        std::stable_sort(set.begin(), set.end(), [](const BatchFileEntry& a, const BatchFileEntry& b) {
            // The highest ev comes first. The later comparisons only break ties, so shots of equal
            // ev get the same order however they arrived.
            if (a.ev != b.ev) return a.ev > b.ev;
            if (a.exposure != b.exposure) return a.exposure < b.exposure;
            if (a.aperture != b.aperture) return a.aperture < b.aperture;
            if (a.iso != b.iso) return a.iso > b.iso;
            if (a.filePath != b.filePath) return a.filePath < b.filePath;
            return a.date < b.date;
        });
    return sets;
}

std::string BatchGrouping::setName(const BatchSet& set) {
    if (set.empty()) return {};
    std::vector<std::string> paths;
    for (const BatchFileEntry& e : set) paths.push_back(e.filePath);
    // launchSets orders a set by ev, so the first and last names have to be found by sorting the
    // paths. IMG_0001 to IMG_0003 gives "IMG_0001-IMG_0003"; a single file gives its name twice.
    std::sort(paths.begin(), paths.end());
    return fs::path(paths.front()).stem().string() + "-" + fs::path(paths.back()).stem().string();
}

} // namespace tonkara
