#pragma once
// Splitting a dual-ISO raw photograph (sensor lines read out in alternating pairs at two ISO speeds:
// rows 4k and 4k + 3 carry one exposure, rows 4k + 1 and 4k + 2 the other) into two ordinary 8-bit
// RGB TIFF exposures of the full raw size, the darker first. Class operations only; no state is
// kept between calls. The raw file is decoded by dcraw, run as an outside program.
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ImageSource.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonkara {

// What deconvolveRichardsonLucy answers.
enum class DeconvolutionStatus {
    NoError = 0,
    NullPointer,       // a plane or the kernel is missing
    InvalidSize,       // height or width below 1, or rows shorter than the width
    InvalidKernelSize, // kernel sides must be odd and at least 1
};

// Flags of deconvolveRichardsonLucy; pixels outside the plane always come from the nearest edge.
enum DeconvolutionFlags : std::uint32_t {
    DeconvolutionNoFlags = 0,
    DeconvolutionEdgeExtend = 1u << 3,
    DeconvolutionDoNotTile = 1u << 4, // run on the calling thread only, no row bands
};

// One exposure of a split: the full-height planes it is recombined from, or the result.
struct DualIsoExposure {
    std::shared_ptr<platform::BitmapImageRep> bitmap; // 8-bit RGB, W x H, top row first
    std::uint64_t luminanceSum = 0;                   // of the full luminance over the written pixels
};

// The two exposures of a split mosaic, in output order: `first` is the darker.
struct DualIsoExposures {
    DualIsoExposure first, second;
    bool secondFamilyFirst = false; // rows 4k + 1, 4k + 2 went to the first output
};

class MagicLanternDualISO {
public:
    // The raw decoder run by the split.
    static const std::string& decoderPath();
    // How long one decoder run may take before it is stopped: generous, a big raw takes a while.
    static constexpr std::chrono::milliseconds defaultDecoderTimeout{std::chrono::minutes(10)};

    // Splits `rawPath` into the two files of `savePaths` ("%@_1.tif", "%@_2.tif" at the caller),
    // the darker exposure at the first path. Synchronous; the parallel steps run on the default
    // global queue. False, with the reason logged, unless there are exactly two paths, the decoder
    // gave a single-channel 16-bit mosaic of even width and at least 4 rows, and both files were
    // written; a file is either written whole or not at all. The decoder works on a copy of the raw
    // file under a name of our own in a private folder inside the application's temporary folder,
    // which is removed on every way out. `decoderProgram` is an absolute path (tests pass a stand-in);
    // it runs with a minimal environment and is stopped after `decoderTimeout`, which fails the split.
    static bool splitDualIsoWithContentsOfFile(const std::string& rawPath, const std::vector<std::string>& savePaths,
                                               const std::string& decoderProgram = decoderPath(),
                                               std::chrono::milliseconds decoderTimeout = defaultDecoderTimeout);

    // The decoder's arguments for `copyPath`: {"-d", "-T", copy} for the first run and
    // {"-6", "-d", "-T", copy} for the second (16 bits per sample).
    static std::vector<std::string> decoderArguments(const std::string& copyPath, bool sixteenBits);
    // Where the decoder writes its TIFF: the copy's path with its extension replaced by ".tiff".
    static std::string decoderOutputPath(const std::string& copyPath);

    // The properties of image 0 of the file; nullopt when it cannot be opened as an image.
    static std::optional<platform::ImageProperties> exif(const std::string& path);

    // Steps after decoding, on a single-channel 16-bit mosaic (RGGB, red at row 0, column 0) of
    // `width` x `height` samples: sample (x, y) is at mosaic[y * rowStride + x * pixelStride].
    // Requires an even width >= 2 and a height >= 4 (throws std::invalid_argument otherwise).
    static DualIsoExposures splitMosaic(const std::uint16_t* mosaic, std::size_t rowStride, std::size_t pixelStride,
                                        int width, int height);

    // Line split: A row 2k <- source row 4k, A row 2k + 1 <- 4k + 3, B row 2k <- 4k + 1,
    // B row 2k + 1 <- 4k + 2, for groups of four rows starting before height - 4 (the last group
    // is left out). A and B hold (height / 2) x width samples; rows not reached are left as they are.
    static void separateLinePairs(const std::uint16_t* mosaic, std::size_t rowStride, std::size_t pixelStride,
                                  int width, int height, std::uint16_t* mosaicA, std::uint16_t* mosaicB);
    // 2 x 2 means of a rows x width plane into `luminance`; its last row and column stay untouched.
    static void halfLuminance(const std::uint16_t* plane, int rows, int width, std::uint16_t* luminance);
    // Demosaics one half mosaic (rows x width) into red, green and blue (clamped to 0..65535). With
    // `swapPairs` (the second line family) each pair of rows is fed swapped and its last two columns
    // are not fed, so that red comes first. The last two rows are not fed either (zeros).
    static void demosaicHalf(const std::uint16_t* mosaic, int rows, int width, bool swapPairs,
                             const std::array<std::uint16_t*, 3>& rgb);
    // Full-height luminance by line doubling and interpolation between half rows (nothing when
    // fullHeight < 5); columns up to width - 2.
    static void fullHeightLuminance(const std::uint16_t* half, int fullHeight, int width, std::uint16_t* full);
    // Full-height colour by line doubling of half rows 0 .. halfRows - 3, all columns.
    static void fullHeightColour(const std::uint16_t* half, int halfRows, int width, std::uint16_t* full);
    // Recombines luminance and colour into `bitmap` (8-bit RGB, width x height): for x < width - 1,
    // Y = l - (r + g + b) / 3 and each channel clamp8(c + Y) (0 below 0, 255 above 65535, else
    // c >> 8). Answers the sum of l over the written pixels; the last column is left black.
    static std::uint64_t recombine(const std::uint16_t* luminance, const std::array<const std::uint16_t*, 3>& rgb,
                                   int height, int width, platform::BitmapImageRep& bitmap);

    // Sharpens a 16-bit plane in place by Richardson-Lucy deconvolution with the 3 x 3 cross of ones
    // (not normalised), 5 iterations, edges extended; results are clamped to 0..65535 and truncated.
    static void highPassRichardsonLucy(std::uint16_t* plane, int height, int width);

    // Richardson-Lucy deconvolution of a float plane into `dest` (both height x width, rows
    // `...RowBytes` apart, separate memory): starting from the observed plane, each iteration
    // multiplies the estimate by (transposed kernel (x) (observed / (kernel (x) estimate))), where
    // (x) is a correlation centred on the kernel's middle tap with edge pixels extended. A zero
    // denominator gives a zero ratio (black stays black, no NaN). Row bands run in parallel on the
    // default global queue unless `flags` has DeconvolutionDoNotTile.
    static DeconvolutionStatus deconvolveRichardsonLucy(const float* source, std::size_t sourceRowBytes, float* dest,
                                                        std::size_t destRowBytes, int height, int width,
                                                        const float* kernel, int kernelHeight, int kernelWidth,
                                                        int iterationCount, std::uint32_t flags);

    // Debugging aid: writes a 16-bit single-channel plane (2 x width bytes per row) as a TIFF,
    // atomically. False with the reason logged when it cannot be written.
    static bool writeBlackAndWhiteImageBuffer(const std::uint16_t* buffer, int width, int height,
                                              const std::string& path);
};

} // namespace tonkara
