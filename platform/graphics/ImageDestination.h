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
};

// Writes `image` to `path`. Answers false with `error` set on failure; never leaves a partial file
// under `path` (the file is written beside it and renamed).
bool writeImage(const BitmapImageRep& image, const std::string& path, const ImageDestinationOptions& options,
                std::string* error = nullptr);

} // namespace platform
