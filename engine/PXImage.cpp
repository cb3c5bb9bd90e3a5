/*
 * Holds a picture as an AppKit-style image, a Core Image-style image or an undecoded file path,
 * and produces the requested form on demand. Each getter tries the form it wants, then conversion
 * from the other form, then the file, and keeps what it obtains. Conversions are handed to the
 * main thread when the caller is elsewhere, and mutex_ has to be released around that wait because
 * the generate methods take it themselves. The setters drop the opposite form, so that a stale
 * conversion is not served.
 */
#include "engine/PXImage.h"
#include "engine/PXDebug.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageSource.h"
#include <cmath>
#include <cstring>

namespace plexa {

// Runs staticClass() during static initialisation rather than at the first use of an image.
// Nothing reads the reference, hence maybe_unused.
[[maybe_unused]] static const PXClass& registeredImage = PXImage::staticClass();

bool PXCoreImage::isInfinite() const {
    // One infinite origin or size component is enough, of either sign.
    return std::isinf(extent.size.width) || std::isinf(extent.size.height) || std::isinf(extent.origin.x) ||
           std::isinf(extent.origin.y);
}

std::shared_ptr<PXImage> PXImage::initWithContentsOfFile(std::string path) {
    auto v = std::make_shared<PXImage>();
    v->fileUrl_ = std::move(path);
    return v;
}

PXImage::~PXImage() {
    // The resets come before the check because deallocControl logs whatever is still set; without
    // them every image that dies holding a picture would be reported.
    nextStepImage_.reset();
    coreImageImage_.reset();
    fileUrl_.reset();
    deallocControl("PXImage", {{"fileUrl", fileUrl_.has_value()},
                               {"nextStepImage", fieldIsSet(nextStepImage_)},
                               {"coreImageImage", fieldIsSet(coreImageImage_)}});
}

namespace {
// Decodes an image file at its own depth (8 or 16 bits); nullptr (logged) when it cannot be read.
std::shared_ptr<const platform::BitmapImageRep> decodeFile(const std::string& path) {
    std::string error;
    auto source = platform::ImageSource::open(path, &error);
    std::shared_ptr<platform::BitmapImageRep> bitmap;
    // Only a depth of exactly 16 bits is kept; any other depth is decoded to 8.
    if (source) bitmap = source->decode(source->properties().bitsPerSample == 16 ? 16 : 8, true, &error);
    if (!bitmap) platform::log("PXImage: cannot load '" + path + "': " + error);
    return bitmap;
}

// One sample of a bitmap as 8 bits.
std::uint8_t sample8(const platform::BitmapImageRep& b, int x, int y, int s) {
    // Samples of a pixel lie side by side: with 4 samples per pixel, sample 1 of pixel 2 is at
    // index 2 * 4 + 1 = 9. A 16-bit sample keeps its high byte, so 0xABCD gives 0xAB.
    int i = x * b.samplesPerPixel() + s;
    return b.bitsPerSample() == 16 ? static_cast<std::uint8_t>(b.row16(y)[i] >> 8) : b.row(y)[i];
}
} // namespace

std::shared_ptr<const PXAppKitImage> PXImage::NSImage() const {
    std::unique_lock<std::mutex> g(mutex_);
    if (nextStepImage_) return nextStepImage_;
    if (coreImageImage_) {
        if (platform::MainThread::isMainThread()) {
            // Converting under the lock is fine here, as the static conversion does not touch
            // mutex_. An infinite or empty extent yields nullptr, which is not remembered, so the
            // next call tries again.
            nextStepImage_ = NSImageFromCIImage(coreImageImage_);
            return nextStepImage_;
        }
        // generateNSImageOnMainThread locks mutex_ on the main thread; waiting for it with the
        // lock held would deadlock.
        g.unlock();
        platform::MainThread::performAndWait([this] { generateNSImageOnMainThread(); });
        g.lock();
        return nextStepImage_;
    }
    if (fileUrl_) {
        // The path is given up before decoding, so a file is tried once: after a failure later
        // calls return nullptr without reading it again. The lock stays held meanwhile, and other
        // callers wait for the result instead of decoding too.
        std::string path = std::move(*fileUrl_);
        fileUrl_.reset();
        if (auto bitmap = decodeFile(path)) {
            auto img = std::make_shared<PXAppKitImage>();
            img->bitmap = bitmap;
            // One point per pixel: a bitmap of 640 by 480 pixels becomes an image of 640 by 480
            // points.
            img->size = {static_cast<double>(bitmap->pixelsWide()), static_cast<double>(bitmap->pixelsHigh())};
            nextStepImage_ = std::move(img);
        }
        return nextStepImage_;
    }
    return nullptr;
}

std::shared_ptr<const PXCoreImage> PXImage::CIImage() const {
    std::unique_lock<std::mutex> g(mutex_);
    if (coreImageImage_) return coreImageImage_;
    if (nextStepImage_) {
        if (platform::MainThread::isMainThread()) {
            coreImageImage_ = CIImageFromNSImage(nextStepImage_);
            return coreImageImage_;
        }
        // Released for the same reason as in NSImage(): the generate method needs the lock on the
        // main thread.
        g.unlock();
        platform::MainThread::performAndWait([this] { generateCIImageOnMainThread(); });
        g.lock();
        return coreImageImage_;
    }
    if (fileUrl_) {
        std::string path = std::move(*fileUrl_);
        fileUrl_.reset();
        if (auto bitmap = decodeFile(path)) {
            auto img = std::make_shared<PXCoreImage>();
            img->pixels = bitmap;
            img->extent = {{0, 0}, {static_cast<double>(bitmap->pixelsWide()), static_cast<double>(bitmap->pixelsHigh())}};
            coreImageImage_ = std::move(img);
        }
        return coreImageImage_;
    }
    return nullptr;
}

// A null image clears both representations; a path still held is then decoded by the next getter.
void PXImage::setNSImage(std::shared_ptr<const PXAppKitImage> image) {
    std::lock_guard<std::mutex> g(mutex_);
    nextStepImage_ = std::move(image);
    coreImageImage_.reset();
}

void PXImage::setCIImage(std::shared_ptr<const PXCoreImage> image) {
    std::lock_guard<std::mutex> g(mutex_);
    coreImageImage_ = std::move(image);
    nextStepImage_.reset();
}

std::optional<std::string> PXImage::fileUrl() const {
    std::lock_guard<std::mutex> g(mutex_);
    return fileUrl_;
}

std::shared_ptr<PXImage> PXImage::copy() const {
    auto c = std::make_shared<PXImage>();
    // Only the source needs locking, since no other thread can see the new object yet.
    std::lock_guard<std::mutex> g(mutex_);
    c->nextStepImage_ = nextStepImage_;
    c->coreImageImage_ = coreImageImage_;
    return c;
}

void PXImage::generateNSImageOnMainThread() const {
    std::shared_ptr<const PXCoreImage> source;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Taking a reference keeps the source alive while the conversion runs without the lock, so
        // other threads are not held up by the pixel work.
        source = coreImageImage_;
    }
    auto made = NSImageFromCIImage(source);
    std::lock_guard<std::mutex> g(mutex_);
    nextStepImage_ = std::move(made);
}

void PXImage::generateCIImageOnMainThread() const {
    std::shared_ptr<const PXAppKitImage> source;
    {
        std::lock_guard<std::mutex> g(mutex_);
        source = nextStepImage_;
    }
    auto made = CIImageFromNSImage(source);
    std::lock_guard<std::mutex> g(mutex_);
    coreImageImage_ = std::move(made);
}

std::shared_ptr<const PXCoreImage> PXImage::CIImageFromNSImage(const std::shared_ptr<const PXAppKitImage>& image) {
    if (!image || !image->bitmap) return nullptr;
    const auto& b = *image->bitmap;
    auto c = std::make_shared<PXCoreImage>();
    c->extent = {{0, 0}, {static_cast<double>(b.pixelsWide()), static_cast<double>(b.pixelsHigh())}};
    if (!image->flipped) {
        // An unflipped image shares its bitmap with the result; no pixels are copied.
        c->pixels = image->bitmap;
        return c;
    }
    // Drawn from the top: mirror the rows so that the picture stands the right way up.
    auto m = platform::BitmapImageRep::make(b.pixelsWide(), b.pixelsHigh(), b.samplesPerPixel(), b.bitsPerSample(),
                                            b.bytesPerRow());
    // With 4 rows, row 0 receives row 3 and row 1 receives row 2.
    for (int y = 0; y < b.pixelsHigh(); ++y) std::memcpy(m->row(y), b.row(b.pixelsHigh() - 1 - y), b.bytesPerRow());
    m->setColorProfile(b.colorProfile());
    c->pixels = std::move(m);
    return c;
}

std::shared_ptr<const PXAppKitImage> PXImage::NSImageFromCIImage(const std::shared_ptr<const PXCoreImage>& image) {
    if (!image || image->isInfinite()) return nullptr;
    // Fractions are cut off: a width of 10.7 gives 10 pixels, and 0.5 gives 0 and therefore no
    // image. The extent's origin plays no part.
    int w = static_cast<int>(image->extent.size.width), h = static_cast<int>(image->extent.size.height);
    if (w <= 0 || h <= 0) return nullptr;
    auto bitmap = platform::BitmapImageRep::make(w, h, 4, 8); // zeroed: transparent
    if (const auto& src = image->pixels) {
        // Only the overlap is copied. For an extent of 100 by 50 over pixels of 80 by 60, cw is 80
        // and ch is 50, and the 20 columns on the right stay transparent.
        const int cw = std::min(w, src->pixelsWide()), ch = std::min(h, src->pixelsHigh());
        const int n = src->samplesPerPixel();
        for (int y = 0; y < ch; ++y) {
            std::uint8_t* out = bitmap->row(y);
            for (int x = 0; x < cw; ++x, out += 4) {
                if (n >= 3) {
                    for (int s = 0; s < 3; ++s) out[s] = sample8(*src, x, y, s);
                } else {
                    // Fewer than three samples means grey, repeated into red, green and blue.
                    // Alpha, if present, is read as the last sample: index 1 for grey with alpha,
                    // index 3 for four samples.
                    out[0] = out[1] = out[2] = sample8(*src, x, y, 0);
                }
                out[3] = src->hasAlpha() ? sample8(*src, x, y, n - 1) : 255;
            }
        }
        bitmap->setColorProfile(src->colorProfile());
    }
    auto img = std::make_shared<PXAppKitImage>();
    img->bitmap = std::move(bitmap);
    img->size = {static_cast<double>(w), static_cast<double>(h)};
    return img;
}

} // namespace plexa
