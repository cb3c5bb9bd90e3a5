#pragma once
// Decoding and image properties over OpenImageIO: JPEG, TIFF, PNG and camera raw (LibRaw).
#include "platform/graphics/BitmapImageRep.h"
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct ImageProperties {
    int pixelWidth = 0;          // as stored, before orientation
    int pixelHeight = 0;
    int orientation = 1;         // EXIF orientation 1..8
    int bitsPerSample = 8;       // of the stored samples (8 or 16; raw reports 16)
    int channels = 3;
    std::optional<double> exposureTime;   // seconds
    std::optional<double> fNumber;
    std::optional<double> apertureValue;  // EXIF "ApertureValue" (APEX), for files without an f-number
    std::optional<double> isoSpeed;
    std::string dateTimeOriginal;         // "YYYY:MM:DD HH:MM:SS" as in EXIF, "" when absent
    std::string subsecTimeOriginal;       // EXIF "SubsecTimeOriginal" digits, "" when absent
    std::string cameraMake, cameraModel;
    std::string lensModel;                // EXIF "LensModel", "" when absent
    Bytes iccProfile;
    // The EXIF group as a dictionary keyed by the EXIF tag names ("ExposureTime", "FNumber",
    // "ISOSpeedRatings" as a list, "DateTimeOriginal", "PixelXDimension", ...): rationals as reals,
    // integers as integers, texts as texts, several values as a list, undefined bytes as data.
    // An empty dictionary when the file has none.
    Value exif = Value::dictionary();
    // Width and height after the orientation is applied (5..8 swap them).
    int orientedWidth() const { return orientation >= 5 && orientation <= 8 ? pixelHeight : pixelWidth; }
    int orientedHeight() const { return orientation >= 5 && orientation <= 8 ? pixelWidth : pixelHeight; }
};

// Bytes of memory this process can count on: the machine's physical memory, lowered by the
// address-space and data-size limits and by the memory limit of its control group where set.
std::uint64_t usableMemory();

class ImageSource {
public:
    // Opens the file; nullptr with `error` set when it is missing or not an image.
    static std::unique_ptr<ImageSource> open(const std::string& path, std::string* error = nullptr);
    const ImageProperties& properties() const { return properties_; }
    // The whole picture as RGB (grey and CMYK converted, alpha dropped) with 8 or 16 bits per sample,
    // top row first, the EXIF orientation applied when `applyOrientation`; tagged with the file's
    // profile. Decoded straight into the result (no intermediate full-size copy) with up to `threads`
    // threads (0: one per core). nullptr with `error` set on a decoding failure, a truncated file or a
    // depth other than 8 or 16, and before any allocation for a picture "too large" to decode in
    // half of usableMemory() (its header may claim any size). Safe to call from several threads at once.
    std::shared_ptr<BitmapImageRep> decode(int bitsPerSample, bool applyOrientation = true,
                                           std::string* error = nullptr, int threads = 0) const;
    const std::string& path() const { return path_; }
    ~ImageSource();
private:
    ImageSource() = default;
    std::string path_;
    ImageProperties properties_;
};

} // namespace platform
