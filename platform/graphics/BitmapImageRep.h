#pragma once
// A bitmap image representation: packed rows of interleaved samples (8 or 16 bits, 16-bit samples in
// host order), with the colour profile bytes it is tagged with. Rows are stored in the order the
// producer wrote them; the image store's bitmaps keep the bottom row first.
#include "platform/foundation/Value.h"
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class BitmapImageRep {
public:
    // Allocates zeroed pixels; bytesPerRow 0 means packed (width * samples * bytes per sample).
    // Throws std::invalid_argument unless 1..4 samples of 8 or 16 bits and a row that holds the width.
    BitmapImageRep(int width, int height, int samplesPerPixel, int bitsPerSample, std::size_t bytesPerRow = 0);
    static std::shared_ptr<BitmapImageRep> make(int width, int height, int samplesPerPixel,
                                                int bitsPerSample, std::size_t bytesPerRow = 0);

    int pixelsWide() const { return width_; }
    int pixelsHigh() const { return height_; }
    int samplesPerPixel() const { return samplesPerPixel_; }
    int bitsPerSample() const { return bitsPerSample_; }
    int bitsPerPixel() const { return samplesPerPixel_ * bitsPerSample_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::size_t bytesPerPlane() const { return bytesPerRow_ * static_cast<std::size_t>(height_); }
    bool hasAlpha() const { return samplesPerPixel_ == 2 || samplesPerPixel_ == 4; }

    std::uint8_t* bitmapData() { return data_.data(); }
    const std::uint8_t* bitmapData() const { return data_.data(); }
    std::uint8_t* row(int y) { return data_.data() + bytesPerRow_ * static_cast<std::size_t>(y); }
    const std::uint8_t* row(int y) const { return data_.data() + bytesPerRow_ * static_cast<std::size_t>(y); }
    std::uint16_t* row16(int y) { return reinterpret_cast<std::uint16_t*>(row(y)); }
    const std::uint16_t* row16(int y) const { return reinterpret_cast<const std::uint16_t*>(row(y)); }

    // ICC profile bytes; empty means untagged (treated as sRGB by encoders and the screen).
    const Bytes& colorProfile() const { return profile_; }
    void setColorProfile(Bytes icc) { profile_ = std::move(icc); }
    // The EXIF group of the file it was decoded from (ImageProperties::exif); an empty dictionary
    // for a bitmap that was drawn, not read.
    const Value& exifData() const { return exif_; }
    void setExifData(Value exif) { exif_ = std::move(exif); }

    std::shared_ptr<BitmapImageRep> copy() const;

private:
    int width_, height_, samplesPerPixel_, bitsPerSample_;
    std::size_t bytesPerRow_;
    Bytes data_;
    Bytes profile_;
    Value exif_ = Value::dictionary();
};

} // namespace platform
