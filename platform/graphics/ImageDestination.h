#pragma once
// Encoding over OpenImageIO: TIFF (8 or 16 bits; none, LZW or PackBits), JPEG, PNG; the colour
// profile of the bitmap (or the one given) is embedded.
#include "platform/graphics/BitmapImageRep.h"
#include <string>

namespace platform {

enum class ImageFileType { Tiff, Jpeg, Png };

struct ImageDestinationOptions {
    ImageFileType type = ImageFileType::Tiff;
    int tiffCompression = 1;       // 1 none, 5 LZW, 32773 PackBits
    double jpegQuality = 0.9;      // 0..1
    bool rowsBottomFirst = false;  // the bitmap's first row is the picture's bottom row
    Bytes iccProfile;              // overrides the bitmap's profile when not empty
    std::string software;          // "Software" tag when not empty
    int threads = 0;               // encoder threads, 0: one per core
};

// Writes `image` (1 to 4 samples of 8 or 16 bits) to `path` in the format of `options.type`, whatever
// the path's extension. JPEG takes 8 bits (16-bit samples are rounded) and drops alpha. Answers false
// with `error` set on failure; never leaves a partial file under `path` (the file is written beside it
// and renamed), and an earlier file there survives a failed write.
bool writeImage(const BitmapImageRep& image, const std::string& path, const ImageDestinationOptions& options,
                std::string* error = nullptr);

} // namespace platform
