/*
 * Turns a list of photograph paths into exposure descriptions sorted for the merge, or into one
 * localised alert that says why the set is refused. checkImages drives the work: for each path it
 * reads the image properties, tests the header's size, extracts a Reading, updates the repeat
 * counters and appends a description. The tests on the whole set follow the loop: sizes first,
 * then the count, then repeated exposures. The first failed test ends the check, so one alert at
 * most comes back. Only checkImagesIntegrity shows that alert.
 */
#include "app/classes/application/ImportValidation.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/imaging/ImageSlicer.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace tonkara {

using platform::Value;

namespace {

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The keys travel with the finished texts, so a caller can tell alerts apart without comparing
// localised wording.
ImportAlert alert(const std::string& titleKey, const std::string& messageKey, std::string title, std::string message,
                  bool refusal = true) {
    return {titleKey, messageKey, std::move(title), std::move(message), platform::localizedStringForKey("Ok"), refusal};
}

ImportAlert plainAlert(const std::string& titleKey, const std::string& messageKey, bool refusal = true) {
    return alert(titleKey, messageKey, platform::localizedStringForKey(titleKey),
                 platform::localizedStringForKey(messageKey), refusal);
}

ImportCheck refused(ImportAlert a) { return {std::nullopt, std::move(a)}; }

// Exposure times and apertures are compared at 1/100000: times 100000 in single precision,
// truncated toward zero (saturated, so that absurd values cannot overflow the conversion).
std::int32_t comparisonKey(double value) {
    // 1/100 s gives 1000. 1/8000 s gives 12.5 and so the key 12, the same as 1/8200 s (about
    // 12.2): very short times that close count as equal.
    const float scaled = static_cast<float>(value) * 100000.0f;
    // NaN is unequal to itself. std::clamp would not bring it into range, and converting it to an
    // integer is undefined.
    if (!(scaled == scaled)) return 0;
    constexpr float lo = static_cast<float>(std::numeric_limits<std::int32_t>::min());
    // The int32 maximum cannot serve as the bound: as a float it rounds up to 2^31, which no
    // longer fits the integer.
    constexpr float hi = 2147483520.0f; // the largest float below 2^31
    return static_cast<std::int32_t>(std::clamp(scaled, lo, hi));
}

// What one photograph contributes to the check; nullopt when a value the check needs is missing.
struct Reading {
    double exposure = 0, aperture = 0, iso = 0;
    int width = 0, height = 0;
    std::string date;
};

// The f-number wins; the APEX aperture value is converted only when the f-number is absent. An
// f-number of 0 counts as present and is passed on, and description() deals with it.
std::optional<Reading> read(const std::optional<platform::ImageProperties>& properties) {
    if (!properties) return std::nullopt;
    Reading r;
    std::optional<double> aperture = properties->fNumber;
    if (!aperture && properties->apertureValue)
        aperture = ImportValidation::fNumberFromApertureValue(*properties->apertureValue);
    if (!properties->exposureTime || !aperture || !properties->isoSpeed || properties->dateTimeOriginal.empty() ||
        properties->pixelWidth <= 0 || properties->pixelHeight <= 0)
        return std::nullopt;
    r.exposure = *properties->exposureTime;
    r.aperture = *aperture;
    r.iso = *properties->isoSpeed;
    r.width = properties->pixelWidth;
    r.height = properties->pixelHeight;
    r.date = properties->dateTimeOriginal;
    // With the fraction appended, frames of a burst taken within one second still get different
    // dates and do not count as repeats.
    if (!properties->subsecTimeOriginal.empty())
        r.date = stringWithFormat("%@.%@", {r.date, properties->subsecTimeOriginal});
    return r;
}

// The dictionary keeps the aperture as it was read, 0 included; the substitute of 1 enters the EV
// alone. comesBefore reads these same keys, so a key renamed here must be renamed there too.
Value description(const std::string& path, const Reading& r) {
    // A lens that reports no f-number (0) gets the aperture term of f/1, as slicing does, so the
    // exposure value stays finite and the photographs still order by exposure time and ISO.
    const float ev = ImportValidation::calculateEVForTimeExposure(
        static_cast<float>(r.exposure), r.aperture > 0 ? static_cast<float>(r.aperture) : 1.0f,
        static_cast<float>(r.iso));
    Value d = Value::dictionary();
    d.set("Exposure", r.exposure);
    d.set("Aperture", r.aperture);
    d.set("Iso", r.iso);
    d.set("EV", ev);
    d.set("FilePath", path);
    d.set("Date", r.date);
    return d;
}

std::string sizeEntry(const std::string& path, const Reading& r) {
    return stringWithFormat("%@ (%dx%d)", {fileName(path), r.width, r.height});
}

} // namespace

std::optional<platform::ImageProperties> ImportValidation::exifForFile(const std::string& path) {
    return ImageSlicer::exif(path);
}

float ImportValidation::calculateEVForTimeExposure(float exposureTime, float aperture, float iso) {
    return ImageSlicer::calculateEVForTimeExposure(exposureTime, aperture, iso);
}

// An APEX value of 6 gives 2^3, that is f/8.
double ImportValidation::fNumberFromApertureValue(double apex) { return std::exp2(apex / 2.0); }

// At f/8 and ISO 100, 1/100 s has an EV of about 12.64 and 1/25 s about 10.64, so the shorter
// exposure comes first. The later keys matter only on exact ties; they make the order independent
// of the order in which the files were chosen.
bool ImportValidation::comesBefore(const Value& a, const Value& b) {
    const float evA = a["EV"].toFloat(), evB = b["EV"].toFloat();
    if (evA != evB) return evA > evB;
    const double expA = a["Exposure"].toDouble(), expB = b["Exposure"].toDouble();
    if (expA != expB) return expA < expB;
    const double apA = a["Aperture"].toDouble(), apB = b["Aperture"].toDouble();
    if (apA != apB) return apA < apB;
    const double isoA = a["Iso"].toDouble(), isoB = b["Iso"].toDouble();
    if (isoA != isoB) return isoA > isoB;
    const std::string pathA = a["FilePath"].toString(), pathB = b["FilePath"].toString();
    if (pathA != pathB) return pathA < pathB;
    return a["Date"].toString() < b["Date"].toString();
}

ImportCheck ImportValidation::checkImages(const std::vector<std::string>& paths, bool disableExifControl) {
    Value::Array result;
    std::vector<std::string> sizes;
    int referenceWidth = 0, referenceHeight = 0;
    std::optional<std::int32_t> previousExposure, previousAperture;
    std::optional<std::string> previousDate;
    int sameExposure = 0, sameAperture = 0, sameDate = 0;

    for (const std::string& path : paths) {
        const auto properties = exifForFile(path);
        // The header's size is checked before anything else: such a photograph cannot be used at all.
        std::string why;
        // Missing properties skip this test and are refused by read() just below, as unreadable
        // exposure data.
        if (properties && !pictureFitsBudget(properties->pixelWidth, properties->pixelHeight, &why)) {
            platform::log("Refusing " + path + ": too large: " + why);
            return refused(alert("Sorry", "ImageTooLarge", platform::localizedStringForKey("Sorry"),
                                 localizedFormat("ImageTooLarge",
                                                 {fileName(path), properties->pixelWidth, properties->pixelHeight})));
        }
        const std::optional<Reading> r = read(properties);
        if (!r)
            return refused(alert("UnableToReadExifTitle", "UnableToReadExifText",
                                 localizedFormat("UnableToReadExifTitle", {fileName(path)}),
                                 platform::localizedStringForKey("UnableToReadExifText")));

        const std::int32_t exposure = comparisonKey(r->exposure), aperture = comparisonKey(r->aperture);
        // Each counter grows when a photograph repeats the value before it. Over n photographs it
        // reaches n - 1 only if all of them agree: keys 1000, 1000, 1000 give 2, while 1000, 1000,
        // 4000 give 1.
        if (previousExposure && *previousExposure == exposure) ++sameExposure;
        else previousExposure = exposure;
        if (previousAperture && *previousAperture == aperture) ++sameAperture;
        else previousAperture = aperture;
        if (previousDate && *previousDate == r->date) ++sameDate;
        else previousDate = r->date;

        // An empty result marks the first photograph. It sets the reference size and always fills
        // sizes[0], so whatever follows in that list is a mismatch.
        if (result.empty()) {
            referenceWidth = r->width;
            referenceHeight = r->height;
            sizes.push_back(sizeEntry(path, *r));
            if (r->height < minimumImageSide || r->width < minimumImageSide)
                return refused(alert("Sorry", "ImageTooSmall", platform::localizedStringForKey("Sorry"),
                                     localizedFormat("ImageTooSmall", {minimumImageSide, minimumImageSide})));
        } else if (std::abs(r->height - referenceHeight) > sizeTolerance ||
                   std::abs(r->width - referenceWidth) > sizeTolerance) {
            sizes.push_back(sizeEntry(path, *r));
        }
        result.push_back(description(path, *r));
    }

    if (sizes.size() > 1) {
        std::string list;
        // Starts at 1 because entry 0 is the reference, which the message names separately. With
        // 14 mismatches the first 12 are listed and "- etc." stands for the other two.
        for (std::size_t i = 1; i < sizes.size() && i <= std::size_t(listedSizeMismatches); ++i)
            list += "- " + sizes[i] + "\n";
        if (sizes.size() - 1 > std::size_t(listedSizeMismatches)) list += "- etc.";
        return refused(alert("DifferentImageSizeTitle", "DifferentImageSizeText",
                             platform::localizedStringForKey("DifferentImageSizeTitle"),
                             localizedFormat("DifferentImageSizeText", {sizes.front(), list})));
    }

    std::stable_sort(result.begin(), result.end(), comesBefore);

    // An empty list of paths also ends here. This must precede the repeat tests: with a single
    // photograph m would be 0, and the untouched counters would equal it.
    if (result.size() < 2 || result.size() > std::size_t(maximumImageCount))
        return refused(alert("Sorry", "ImageNumberLimitation", platform::localizedStringForKey("Sorry"),
                             localizedFormat("ImageNumberLimitation", {maximumImageCount})));

    const int m = static_cast<int>(result.size()) - 1;
    // Refuses only when exposure time, aperture and date all repeat throughout; one differing
    // value anywhere lets the set through.
    if (!disableExifControl && sameExposure == m && sameAperture == m && sameDate == m)
        return refused(plainAlert("Sorry", "SameExposureApertureAndDateNotAllowed"));
    // Constant exposure time with varying aperture and date is accepted with a warning. The
    // descriptions are returned along with the alert, and disableExifControl does not silence it.
    if (sameExposure == m && sameDate != m && sameAperture != m)
        return {std::move(result), plainAlert("Warning", "ApertureBracketingNotRecommanded", false)};
    return {std::move(result), std::nullopt};
}

std::optional<Value::Array> ImportValidation::checkImagesIntegrity(const std::vector<std::string>& paths,
                                                                   bool disableExifControl) {
    ImportCheck check = checkImages(paths, disableExifControl);
    // An alert does not imply refusal: after a warning the descriptions are still returned.
    if (check.alert) runAlertPanel(check.alert->title, check.alert->message, check.alert->button);
    return std::move(check.descriptions);
}

} // namespace tonkara
