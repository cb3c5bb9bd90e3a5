/*
 * Reverses, scales and rotates bitmaps, always into a new one unless a rotation has nothing to do.
 * Scaling and rotation view the source pixels as a cv::Mat, let OpenCV write into a Mat of its
 * own, and copy that back through fromMat, which also carries the colour profile over. The
 * usable() check has to come before any of this, because the Mat type is derived from depth and
 * sample count without further tests.
 */
#include "app/classes/imaging/Toolbox.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tonkara {

using platform::BitmapImageRep;

namespace {

// Every depth other than 16 is taken as 8 bits, so callers rule out other depths first.
int cvType(const BitmapImageRep& rep) {
    return rep.bitsPerSample() == 16 ? CV_16UC(rep.samplesPerPixel()) : CV_8UC(rep.samplesPerPixel());
}

// No pixels are copied: the Mat borrows the bitmap's memory, so `rep` must outlive it and the Mat
// must only be read. The cast is there because the Mat constructor takes a non-const pointer.
// Passing bytesPerRow lets padded rows work.
cv::Mat wrap(const BitmapImageRep& rep) {
    return cv::Mat(rep.pixelsHigh(), rep.pixelsWide(), cvType(rep), const_cast<std::uint8_t*>(rep.bitmapData()),
                   rep.bytesPerRow());
}

// The sample count comes from the Mat, not from `like`, so a picture that lost its alpha on the
// way gets three samples. Rows are copied one at a time because the two row strides may differ.
std::shared_ptr<BitmapImageRep> fromMat(const cv::Mat& m, const BitmapImageRep& like) {
    auto out = BitmapImageRep::make(m.cols, m.rows, m.channels(), like.bitsPerSample());
    const std::size_t rowBytes = static_cast<std::size_t>(m.cols) * m.elemSize();
    for (int y = 0; y < m.rows; ++y) std::memcpy(out->row(y), m.ptr(y), rowBytes);
    out->setColorProfile(like.colorProfile());
    return out;
}

bool usable(const std::shared_ptr<BitmapImageRep>& rep) {
    return rep && rep->pixelsWide() > 0 && rep->pixelsHigh() > 0 &&
           (rep->bitsPerSample() == 8 || rep->bitsPerSample() == 16) && rep->samplesPerPixel() >= 1 &&
           rep->samplesPerPixel() <= 4;
}

// Fitting 4000 x 3000 into 1000 x 1000 arrives with s = 0.25 and gives 1000 x 750. The lower bound
// of 1 keeps a very thin picture from rounding to nothing: 2 rows at 0.1 would give 0.
std::shared_ptr<BitmapImageRep> scaled(const BitmapImageRep& rep, platform::Size target, float s) {
    int w, h;
    if (target.width == rep.pixelsWide() && target.height == rep.pixelsHigh()) {
        w = static_cast<int>(target.width), h = static_cast<int>(target.height);
    } else {
        w = std::max(1, static_cast<int>(std::lround(static_cast<float>(rep.pixelsWide()) * s)));
        h = std::max(1, static_cast<int>(std::lround(static_cast<float>(rep.pixelsHigh()) * s)));
    }
    cv::Mat out;
    // Area averaging takes in all source pixels under a target pixel, which avoids moiré when
    // shrinking; cubic interpolation suits enlarging.
    const bool shrinking = w < rep.pixelsWide() || h < rep.pixelsHigh();
    cv::resize(wrap(rep), out, cv::Size(w, h), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_CUBIC);
    return fromMat(out, rep);
}

} // namespace

std::shared_ptr<BitmapImageRep> Toolbox::flipImageRep(const BitmapImageRep& source) {
    const int w = source.pixelsWide(), h = source.pixelsHigh();
    if (w <= 0 || h <= 0) return nullptr;
    const int bits = source.bitsPerSample() == 16 ? 16 : 8;
    auto out = BitmapImageRep::make(w, h, 3, bits);
    out->setColorProfile(source.colorProfile());
    if ((source.bitsPerSample() != 8 && source.bitsPerSample() != 16) || source.samplesPerPixel() != 3) return out;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 3 * (bits / 8);
    // A row shorter than three packed samples per pixel would make the copy below read past its
    // end.
    if (source.bytesPerRow() < rowBytes) return out;
    for (int i = 0; i < h; ++i) std::memcpy(out->row(i), source.row(h - 1 - i), rowBytes);
    return out;
}

std::shared_ptr<BitmapImageRep> Toolbox::imageByScalingProportionallyToSize(const std::shared_ptr<BitmapImageRep>& image,
                                                                            platform::Size size) {
    // Written as !(x > 0) so that a NaN dimension is refused too.
    if (!usable(image) || !(size.width > 0) || !(size.height > 0)) return nullptr;
    float s = std::min(static_cast<float>(size.width) / static_cast<float>(image->pixelsWide()),
                       static_cast<float>(size.height) / static_cast<float>(image->pixelsHigh()));
    return scaled(*image, size, s);
}

std::shared_ptr<BitmapImageRep> Toolbox::imageRepByFitToSize(const std::shared_ptr<BitmapImageRep>& imageRep,
                                                             platform::Size size) {
    if (!usable(imageRep) || !(size.width > 0) || !(size.height > 0)) return nullptr;
    float s = std::min(static_cast<float>(size.height) / static_cast<float>(imageRep->pixelsHigh()),
                       static_cast<float>(size.width) / static_cast<float>(imageRep->pixelsWide()));
    return scaled(*imageRep, size, s);
}

// Angles from -180 to 180 are first folded to the equivalent tilt between 0 and 90, since the box
// is the same: 120, -120 and 60 all give 60. With b = 90 - c, cos(b) stands for the sine of the
// tilt. 400 x 300 at 30 degrees gives 150 + 346.4, so 496 wide, and 259.8 + 200, so 460 high.
platform::BasicSize<int> Toolbox::rotatedBoundingSize(int w, int h, int angle) {
    int c = angle;
    if (angle >= 0 && angle < 90) c = angle;
    else if (angle >= 90 && angle <= 180) c = std::abs(angle - 180);
    else if (angle >= -180 && angle <= -91) c = angle + 180;
    else if (angle >= -90 && angle <= -1) c = -angle;
    const float toRadians = 3.1415925f / 180.0f;
    const float a = static_cast<float>(c) * toRadians, b = static_cast<float>(90 - c) * toRadians;
    int width = static_cast<int>(std::lround(std::cos(b) * h + std::cos(a) * w));
    int height = static_cast<int>(std::lround(std::sin(b) * h + std::sin(a) * w));
    return {width, height};
}

std::shared_ptr<BitmapImageRep> Toolbox::rotateImageByAngle(const std::shared_ptr<BitmapImageRep>& image, int angle) {
    if (angle == 0 || !usable(image)) return image;
    auto box = rotatedBoundingSize(image->pixelsWide(), image->pixelsHigh(), angle);
    if (box.width <= 0 || box.height <= 0) return nullptr;
    cv::Mat source = wrap(*image);
    // The conversion allocates new pixels for `source`, so the caller's bitmap is not written to.
    if (image->samplesPerPixel() == 4) cv::cvtColor(source, source, cv::COLOR_RGBA2RGB);
    cv::Point2f centre(image->pixelsWide() / 2.0f, image->pixelsHigh() / 2.0f);
    cv::Mat m = cv::getRotationMatrix2D(centre, angle, 1.0);
    // The matrix turns about the centre of the source; this shift moves that centre to the centre
    // of the box. For 400 x 300 turned by 90 degrees the box is 300 x 400, and the shift is -50
    // across and +50 down.
    m.at<double>(0, 2) += box.width / 2.0 - centre.x;
    m.at<double>(1, 2) += box.height / 2.0 - centre.y;
    cv::Mat out;
    // Parts of the box that the turned picture does not cover are filled with black, the default
    // border value.
    cv::warpAffine(source, out, m, cv::Size(box.width, box.height), cv::INTER_CUBIC, cv::BORDER_CONSTANT);
    return fromMat(out, *image);
}

} // namespace tonkara
