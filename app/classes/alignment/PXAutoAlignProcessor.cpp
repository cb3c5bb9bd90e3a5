/*
 * Measures how far a photograph is shifted against the reference at one of nine places in the
 * frame. Packed 8-bit RGB data is cropped to single-channel squares and matched in both
 * directions, and the two answers must nearly cancel before their combined offset is returned.
 * cropRectForPoint fixes the places and matchGeometry derives the search and template squares from
 * them, so matchWindow reports the same squares the matching reads. A failed match travels as a
 * record with mass 0, which the caller must test before using its coordinates.
 */
#include "app/classes/alignment/PXAutoAlignProcessor.h"

#include "app/classes/alignment/DynamicAnalyzer.h"
#include "app/classes/imaging/ImageBuffer.h"
#include "app/classes/alignment/ImageSlicerProjectionValue.h"

#include "engine/PXOutlet.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/BitmapImageRep.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace tonkara {

using platform::Point;
using platform::Rect;
using platform::Size;
using plexa::PXClass;
using plexa::PXOutlet;

PX_REGISTER_CLASS(PXAutoAlignProcessor)

namespace {

// Truncation toward zero that stays defined for huge or NaN values (they fail every limit test).
long long truncated(float v) {
    // The negated comparison also sends NaN here, since converting it to an integer would be
    // undefined. The maximum is returned rather than the minimum because std::llabs of the minimum
    // would overflow.
    if (!(std::fabs(v) < 1e15f)) return std::numeric_limits<long long>::max();
    return static_cast<long long>(std::trunc(v));
}

// Where the match at one location reads: the search area (a square of the location's crop) and
// the template (the area's middle three quarters), both on whole pixels.
struct MatchGeometry {
    Rect area, templ;
    double margin = 0;  // the template's inset in the area
};

// For a 1000 x 800 image at location 8, the area has side 160 and origin (420, 320); the template
// has side 120, margin 20 and origin (440, 340).
std::optional<MatchGeometry> matchGeometry(unsigned location, Size size) {
    if (location > centerLocation) return std::nullopt;
    const Rect crop = PXAutoAlignProcessor::cropRectForPoint(location, size, 0.2f);
    const double s = crop.size.width;
    const double t = std::round(0.75 * s);
    // This happens when the crop side rounds to 0, as it does for an image whose shorter side is 2
    // pixels.
    if (t < 1) return std::nullopt;
    // The margin stays fractional when s - t is odd: a side of 5 gives a template of 4 and a
    // margin of 0.5, while the origins are rounded to whole pixels.
    const double margin = (s - t) * 0.5;
    return MatchGeometry{{{std::round(crop.origin.x), std::round(crop.origin.y)}, {s, s}},
                         {{std::round(crop.origin.x + margin), std::round(crop.origin.y + margin)}, {t, t}},
                         margin};
}

} // namespace

// Answers the position of the template's first pixel within the image, not yet an offset: the
// caller still has to subtract the template's inset. Mass is 1 for a usable match and 0 otherwise.
_NSMPoint matchTemplateLocation(const cv::Mat& image, const cv::Mat& templ) {
    if (templ.empty() || image.empty() || templ.rows > image.rows || templ.cols > image.cols) return {0, 0, 0};
    cv::Mat scores;
    // Squared differences score a perfect match as 0, so the best position is the minimum. A side
    // of 160 and a template of 120 leave positions 0 to 40 on each axis, and 40 is turned down
    // below.
    cv::matchTemplate(image, templ, scores, cv::TM_SQDIFF);
    cv::Point minLoc;
    cv::minMaxLoc(scores, nullptr, nullptr, &minLoc, nullptr);
    // A minimum against the far edge means the true position may lie beyond the search area.
    if (minLoc.x == image.cols - templ.cols || minLoc.y == image.rows - templ.rows) return {0, 0, 0};
    return {static_cast<float>(minLoc.x), static_cast<float>(minLoc.y), 1};
}

// Tries each position of the template by brute force. Both buffers must be tightly packed, one
// byte per pixel, as row starts are computed from the widths alone. The answer is the best
// position as (column, row), or (-1, -1) when the template does not fit or no score beats the
// starting limit.
Point squaredDifferenceSearch(const std::uint8_t* image, const std::uint8_t* templ, std::vector<std::uint8_t>* map,
                              Size* mapSize, double imageWidth, double imageHeight, double templWidth,
                              double templHeight) {
    const long long W = static_cast<long long>(imageWidth), H = static_cast<long long>(imageHeight);
    const long long w = static_cast<long long>(templWidth), h = static_cast<long long>(templHeight);
    const bool withMap = map && mapSize;
    // The size is written before the fit test, so it is set even when the search gives up and
    // leaves the map untouched.
    if (withMap) *mapSize = Size{static_cast<double>(W - w + 1), static_cast<double>(H - h + 1)};
    if (H - h < 0 || W - w < 0 || w <= 0 || h <= 0) return {-1, -1};
    if (withMap) map->assign(static_cast<std::size_t>((W - w + 1) * (H - h + 1)), 0);
    // The limit equals a mean squared difference of 255 per pixel: a 2 x 2 template must score
    // below 1020 to be reported at all.
    std::uint64_t best = 255ull * static_cast<std::uint64_t>(w * h);
    Point found{-1, -1};
    for (long long i = 0; i <= H - h; ++i)
        for (long long j = 0; j <= W - w; ++j) {
            std::uint64_t score = 0;
            for (long long r = 0; r < h; ++r) {
                const std::uint8_t* a = image + (i + r) * W + j;
                const std::uint8_t* b = templ + r * w;
                for (long long c = 0; c < w; ++c) {
                    const int d = int(a[c]) - int(b[c]);
                    score += static_cast<std::uint64_t>(d * d);
                }
            }
            // The strict comparison keeps the first of several equal positions in row order.
            if (score < best) {
                best = score;
                found = {static_cast<double>(j), static_cast<double>(i)};
            }
            // The map has one entry per position, W - w + 1 to a row: with W = 5 and w = 3, row 1
            // and column 2 land at index 5.
            if (withMap) {
                const float mean = static_cast<float>(score) / static_cast<float>(w * h);
                (*map)[static_cast<std::size_t>(i * (W - w + 1) + j)] =
                    static_cast<std::uint8_t>(static_cast<std::uint64_t>(mean) & 0xff);
            }
        }
    return found;
}

PXAutoAlignProcessor::PXAutoAlignProcessor() { declareOutlets(); }

PXAutoAlignProcessor::~PXAutoAlignProcessor() { detachOutlets(); }

void PXAutoAlignProcessor::declareOutlets() {
    setProperties({PXOutlet::outlet(PXOutlet::Property, "ImageSlicerRef", ImageSlicerProjectionValue::staticClass()),
                   PXOutlet::outlet(PXOutlet::Property, "DynamicAnalyzer", DynamicAnalyzer::staticClass()),
                   PXOutlet::outlet(PXOutlet::Property, "ImageSlicerRefRepData", PXClass::NSData())});
    setInputs({PXOutlet::outlet(PXOutlet::ConsumableInput, "DataInfo", PXClass::NSDictionary())});
    setOutputs({PXOutlet::outlet(PXOutlet::Output, "Return", PXClass::NSDictionary())});
}

void PXAutoAlignProcessor::reportProgress(int step) {
    // Without a delegate the step is dropped silently.
    if (PXAutoAlignProcessorDelegate* d = alignProcessorDelegate()) d->alignProcessProgress(step);
}

std::string PXAutoAlignProcessor::opencvVersion() { return cv::getVersionString(); }

// The square's side follows the shorter image side: 100 x 60 with a factor of 0.2 gives 12, so
// index 0 starts at (0, 48), index 4 at (88, 24) and index 8 at (44, 24). Centred origins can fall
// on half pixels, which matchGeometry rounds.
Rect PXAutoAlignProcessor::cropRectForPoint(unsigned index, Size imageSize, float proportionalCropFactor) {
    const double W = imageSize.width, H = imageSize.height;
    const double s = std::round(std::min(W, H) * proportionalCropFactor);
    double x = 0, y = 0;
    switch (index) {
    case 0: x = 0, y = H - s; break;
    case 1: x = W - s, y = H - s; break;
    case 2: x = 0, y = 0; break;
    case 3: x = W - s, y = 0; break;
    case 4: x = W - s, y = (H - s) / 2; break;
    case 5: x = 0, y = (H - s) / 2; break;
    case 6: x = (W - s) / 2, y = H - s; break;
    case 7: x = (W - s) / 2, y = 0; break;
    case 8: x = (W - s) / 2, y = (H - s) / 2; break;
    default: return {{notFoundCoordinate, notFoundCoordinate}, {0, 0}};
    }
    return {{x, y}, {s, s}};
}

Rect PXAutoAlignProcessor::matchWindow(unsigned location, Size size) {
    const std::optional<MatchGeometry> geometry = matchGeometry(location, size);
    if (!geometry) return {};
    // The union covers both squares even though their origins are rounded separately.
    return platform::unionRect(geometry->area, geometry->templ);
}

_NSMPoint PXAutoAlignProcessor::locateOffsetForImageBuffer(std::span<const std::uint8_t> image,
                                                           std::span<const std::uint8_t> reference, Size size,
                                                           unsigned location) {
    const long long W = static_cast<long long>(size.width), H = static_cast<long long>(size.height);
    // Checked before the byte count is formed, where a negative product would turn into a huge
    // unsigned value.
    if (W <= 0 || H <= 0 || location > centerLocation) return notFoundMassPoint();
    // The reference data comes from another render: it must be of this very size.
    const std::size_t bytes = static_cast<std::size_t>(W * H * 3);
    if (image.size() != bytes || reference.size() != bytes) return notFoundMassPoint();

    const std::optional<MatchGeometry> geometry = matchGeometry(location, size);
    if (!geometry) return notFoundMassPoint();
    const Rect &areaRect = geometry->area, &templRect = geometry->templ;
    const double margin = geometry->margin;
    const int side = static_cast<int>(areaRect.size.width), templSide = static_cast<int>(templRect.size.width);

    std::vector<std::uint8_t> refTempl(static_cast<std::size_t>(templSide) * templSide);
    std::vector<std::uint8_t> imageTempl(refTempl.size());
    std::vector<std::uint8_t> refArea(static_cast<std::size_t>(side) * side);
    std::vector<std::uint8_t> imageArea(refArea.size());
    ImageBuffer::crop8Bits1DBufferRGBTo1DBlackAndWhiteDestination(reference.data(), size, refTempl.data(), templRect);
    ImageBuffer::crop8Bits1DBufferRGBTo1DBlackAndWhiteDestination(image.data(), size, imageTempl.data(), templRect);
    ImageBuffer::crop8Bits1DBufferRGBTo1DBlackAndWhiteDestination(reference.data(), size, refArea.data(), areaRect);
    ImageBuffer::crop8Bits1DBufferRGBTo1DBlackAndWhiteDestination(image.data(), size, imageArea.data(), areaRect);
    // These matrices only wrap the vectors and copy nothing, so the vectors must stay alive and
    // unresized until both matches are done.
    const cv::Mat refTemplMat(templSide, templSide, CV_8UC1, refTempl.data());
    const cv::Mat imageTemplMat(templSide, templSide, CV_8UC1, imageTempl.data());
    const cv::Mat refAreaMat(side, side, CV_8UC1, refArea.data());
    const cv::Mat imageAreaMat(side, side, CV_8UC1, imageArea.data());

    _NSMPoint r1, r2;
    {
        using namespace platform::dispatch;
        Group group;
        Queue& queue = Queue::global(Priority::Default);
        // The image's template is sought in the reference here and the reference's template in the
        // image below, so a true shift shows up with opposite signs.
        group.async(queue, [&] { r1 = matchTemplateLocation(refAreaMat, imageTemplMat); });
        group.async(queue, [&] { r2 = matchTemplateLocation(imageAreaMat, refTemplMat); });
        // The blocks write r1 and r2 and read the matrices by reference, so nothing may be read or
        // left behind before both have finished.
        group.wait();
    }
    const float mx = static_cast<float>(margin), my = mx;
    // An unshifted template is found at its inset, so subtracting the margin turns that position
    // into 0. Failed matches are shifted too, but the mass test below discards them.
    r1.x -= mx, r2.x -= mx, r1.y -= my, r2.y -= my;
    if (!hasMass(r1) || !hasMass(r2)) return notFoundMassPoint();
    // The two one-way answers must be opposite, within 2 pixels.
    if (std::llabs(truncated(r1.x + r2.x)) > 2 || std::llabs(truncated(r1.y + r2.y)) > 2) return notFoundMassPoint();
    // With r1.x = 3 and r2.x = -4 the sum of -1 is accepted and the offset is 3.5. The margin
    // cancels out in this difference; it only matters for the opposite-sign test above.
    return {(r1.x - r2.x) * 0.5f, (r1.y - r2.y) * 0.5f, 1};
}

_NSMPoint PXAutoAlignProcessor::locateOffsetForImage(const platform::BitmapImageRep& image,
                                                     const platform::BitmapImageRep& reference, unsigned location) {
    auto packed = [](const platform::BitmapImageRep& rep, const platform::BitmapImageRep& sizeOf) {
        std::vector<std::uint8_t> bytes;
        // An unsuitable format or size yields an empty vector, which locateOffsetForImageBuffer
        // then rejects by its byte count.
        if (rep.bitsPerSample() != 8 || rep.samplesPerPixel() != 3 || rep.pixelsWide() != sizeOf.pixelsWide() ||
            rep.pixelsHigh() != sizeOf.pixelsHigh())
            return bytes;
        const std::size_t row = static_cast<std::size_t>(rep.pixelsWide()) * 3;
        bytes.resize(row * static_cast<std::size_t>(rep.pixelsHigh()));
        // Rows are copied singly because bytesPerRow may include padding, while the matching
        // expects exactly three bytes per pixel.
        for (int y = 0; y < rep.pixelsHigh(); ++y)
            std::copy_n(rep.bitmapData() + static_cast<std::size_t>(y) * rep.bytesPerRow(), row, bytes.data() + y * row);
        return bytes;
    };
    // The image is measured against itself, so only its format can fail; the reference must also
    // share the image's size.
    const std::vector<std::uint8_t> a = packed(image, image), b = packed(reference, image);
    return locateOffsetForImageBuffer(a, b, {double(image.pixelsWide()), double(image.pixelsHigh())}, location);
}

} // namespace tonkara
