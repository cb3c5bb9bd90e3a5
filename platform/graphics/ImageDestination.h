#pragma once
// Encoding: TIFF (8 or 16 bits; none, LZW or PackBits) through libtiff, its strips compressed in
// parallel and written in order; JPEG and PNG over OpenImageIO, row by row. The colour profile of
// the bitmap (or the one given) is embedded. Rows go in top to bottom a band at a time
// (ImageRowWriter), so a caller rendering by bands never holds the whole picture; writeImage writes
// a whole bitmap as one band.
#include "platform/graphics/BitmapImageRep.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class ImageFileType { Tiff, Jpeg, Png };

struct ImageDestinationOptions {
    ImageFileType type = ImageFileType::Tiff;
    int tiffCompression = 1;       // 1 none, 5 LZW, 32773 PackBits
    double jpegQuality = 0.9;      // 0..1
    bool rowsBottomFirst = false;  // writeImage: the bitmap's first row is the picture's bottom row
    Bytes iccProfile;              // overrides the bitmap's profile when not empty
    std::string software;          // "Software" tag when not empty
    int threads = 0;               // encoder threads, 0: one per core
    // The file is synced to disk before it takes its name. Off only where a later step syncs the
    // finished file itself (an export's work file, rewritten by the metadata tool, then moved).
    bool sync = true;
};

// Writes one picture of width x height pixels, `samples` samples (1 to 4; 2 and 4 end with alpha)
// of `bits` (8 or 16) per pixel, packed, top row first, in the format of `options.type` (whatever
// the path's extension), into a private file beside `path` that takes that name in finish(). Until
// then `path` keeps whatever was there; a failed or unfinished writer removes its file. JPEG takes
// 8 bits (16-bit samples are rounded) and drops alpha. TIFF strips are compressed on the global
// queue (at most `options.threads` workers when set). One thread at a time.
class ImageRowWriter {
public:
    ImageRowWriter();
    ~ImageRowWriter();
    ImageRowWriter(const ImageRowWriter&) = delete;
    ImageRowWriter& operator=(const ImageRowWriter&) = delete;

    // Starts the file; `options.iccProfile` is embedded when not empty. False with `error` set.
    bool open(const std::string& path, int width, int height, int samples, int bits,
              const ImageDestinationOptions& options, std::string* error = nullptr);
    // The next `count` rows of the picture: the first at `first`, each next one `stride` bytes
    // further (negative for rows stored bottom first). False with `error` set once anything failed.
    bool writeRows(const std::uint8_t* first, int count, std::ptrdiff_t stride, std::string* error = nullptr);
    // After the last row: completes the file, syncs it (`options.sync`) and gives it its name.
    // False with `error` set, the file removed and `path` as it was, when any step failed.
    bool finish(std::string* error = nullptr);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes `image` (1 to 4 samples of 8 or 16 bits) to `path` through an ImageRowWriter: never a
// partial file under `path`, and an earlier file there survives a failed write. Answers false with
// `error` set on failure.
bool writeImage(const BitmapImageRep& image, const std::string& path, const ImageDestinationOptions& options,
                std::string* error = nullptr);

} // namespace platform
