#pragma once
// Checks a chosen set of photographs before they are cut into tiles: every photograph must carry
// its exposure data, be large enough and of one size with the others; the set must hold 2 to 100
// photographs that are not copies of one exposure. The accepted set comes back as one description
// per photograph ("Exposure", "Aperture", "Iso", "EV", "FilePath", "Date"), from the darkest
// exposure (highest EV) to the brightest. No Qt here: the check is pure logic over the image
// properties, and the alert it ends with is handed back as text for the caller to show.
#include "platform/foundation/Value.h"
#include "platform/graphics/ImageSource.h"

#include <optional>
#include <string>
#include <vector>

namespace tonkara {

// The one alert a check ends with: its localisation keys and the texts as they are shown.
struct ImportAlert {
    std::string titleKey;   // "Sorry", "Warning", "UnableToReadExifTitle", "DifferentImageSizeTitle"
    std::string messageKey; // "ImageNumberLimitation", "ImageTooSmall", "ImageTooLarge", ...
    std::string title;      // localised (and formatted where the key takes arguments)
    std::string message;
    std::string button;     // the localised "Ok"
    bool refusal = true;    // false: a warning only, the set is accepted
};

struct ImportCheck {
    // The sorted descriptions; nullopt when the set is refused.
    std::optional<platform::Value::Array> descriptions;
    // The refusal, or the aperture-bracketing warning of an accepted set; none otherwise.
    std::optional<ImportAlert> alert;
    bool accepted() const { return descriptions.has_value(); }
};

class ImportValidation {
public:
    static constexpr int minimumImageSide = 512;     // pixels, on either side of the first photograph
    static constexpr int maximumImageCount = 100;
    static constexpr int sizeTolerance = 4;          // pixels a later photograph may differ by
    static constexpr int listedSizeMismatches = 12;  // lines of the size alert before "- etc."

    // The properties of the first image of the file; nullopt when the path is empty or the file
    // cannot be opened as an image.
    static std::optional<platform::ImageProperties> exifForFile(const std::string& path);

    // log2(100 / (t x iso)) + 2 log2(N), the quotient in single precision, the logarithms and their
    // sum in double, the result in single precision. Example: 1/100 s, f/8, ISO 100 gives ~12.644.
    static float calculateEVForTimeExposure(float exposureTime, float aperture, float iso);

    // The f-number of an EXIF "ApertureValue" (an APEX value): 2^(apex / 2).
    static double fNumberFromApertureValue(double apex);

    // Reads the photographs in the given order and answers the sorted descriptions or the refusal.
    // With `disableExifControl` a set of identical exposures is accepted. Reading stops at the first
    // photograph too large for the road (pictureFitsBudget, from its header), without exposure data
    // or too small; size mismatches are collected over the whole set.
    static ImportCheck checkImages(const std::vector<std::string>& paths, bool disableExifControl);

    // checkImages, then its alert shown as an application-modal alert (one at most). Answers the
    // sorted descriptions, or nullopt when the set was refused.
    static std::optional<platform::Value::Array> checkImagesIntegrity(const std::vector<std::string>& paths,
                                                                      bool disableExifControl);

    // The order of accepted descriptions: "EV" descending, then "Exposure" ascending, "Aperture"
    // ascending, "Iso" descending, "FilePath" and "Date" ascending. True when `a` comes first.
    static bool comesBefore(const platform::Value& a, const platform::Value& b);
};

} // namespace tonkara
