/*
 * Produces pictures from resources, files, bitmaps or drawing code, hands pixels back as a bitmap,
 * and draws through the thread's current GraphicsContext. The loading and bitmap paths meet in one
 * form, premultiplied ARGB32, with a recognised colour profile converted to sRGB on the way.
 * Failures come back as an empty Image object, so callers of these factories can use the pointer
 * without a null test. The name cache is the one piece of shared state and is guarded by its own
 * mutex.
 */
#include "platform/ui/Image.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/GraphicsContext.h"
#include <QColorSpace>
#include <QPainter>
#include <cmath>
#include <map>
#include <mutex>

namespace platform::ui {

// Keeps the pixels in whatever format they arrive; unlike the factories below, nothing is
// converted.
Image::Image(QImage image) : image_(std::move(image)) {}

Image::Image(Size size) {
    double w = std::ceil(size.width), h = std::ceil(size.height);
    // Written as a negated test so that NaN fails it too. The upper bound keeps the casts to int
    // in range: 10.2 x 5 gives 11 x 5 pixels, while 0 x 5 stays empty.
    if (!(w >= 1 && h >= 1 && w < 1e5 && h < 1e5)) return;
    image_ = QImage(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels uninitialised, so they must be cleared before anything blends onto
    // them.
    image_.fill(Qt::transparent);
}

std::shared_ptr<Image> Image::named(const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<Image>> cache;
    // Held through the decoding as well, so two threads asking for one name load it once; lookups
    // of other names wait meanwhile.
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    std::string path = platform::Bundle::main().pathForResource(name);
    if (path.empty() && name.find('.') == std::string::npos)
        for (const char* ext : {"png", "tiff", "tif", "jpg", "jpeg"}) {
            path = platform::Bundle::main().pathForResource(name, ext);
            if (!path.empty()) break;
        }
    auto image = path.empty() ? std::make_shared<Image>() : fromFile(path);
    // Misses are stored too, so a resource that appears later is not noticed. Callers share the
    // cached object, and a change made through qimage() shows for all of them.
    cache[name] = image;
    return image;
}

std::shared_ptr<Image> Image::fromFile(const std::string& path) {
    QImage img(QString::fromStdString(path));
    if (img.isNull()) return std::make_shared<Image>();
    if (img.colorSpace().isValid() && img.colorSpace() != QColorSpace(QColorSpace::SRgb))
        img.convertToColorSpace(QColorSpace::SRgb);
    return std::make_shared<Image>(img.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

std::shared_ptr<Image> Image::fromBitmap(const BitmapImageRep& rep, bool bottomRowFirst) {
    const int w = rep.pixelsWide(), h = rep.pixelsHigh(), spp = rep.samplesPerPixel(), bps = rep.bitsPerSample();
    if (w <= 0 || h <= 0 || (bps != 8 && bps != 16) || spp < 1 || spp > 4) return std::make_shared<Image>();
    QImage out(w, h, spp == 2 || spp == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        // With h = 4 and bottomRowFirst, output row 0 reads source row 3.
        int srcRow = bottomRowFirst ? h - 1 - y : y;
        // Fetched per row because QImage pads rows to four bytes: three RGB pixels use 9 bytes of
        // a 12-byte row.
        uchar* dst = out.scanLine(y);
        const int outSpp = out.format() == QImage::Format_RGBA8888 ? 4 : 3;
        for (int x = 0; x < w; ++x) {
            int s[4] = {0, 0, 0, 255};
            // 16-bit samples keep their high byte, so 0xFFFF becomes 255 and 0x1234 becomes 0x12.
            for (int c = 0; c < spp; ++c)
                s[c] = bps == 8 ? rep.row(srcRow)[x * spp + c] : rep.row16(srcRow)[x * spp + c] >> 8;
            int r, g, b, a;
            if (spp <= 2) { r = g = b = s[0]; a = spp == 2 ? s[1] : 255; }
            else { r = s[0]; g = s[1]; b = s[2]; a = spp == 4 ? s[3] : 255; }
            dst[x * outSpp] = uchar(r);
            dst[x * outSpp + 1] = uchar(g);
            dst[x * outSpp + 2] = uchar(b);
            if (outSpp == 4) dst[x * outSpp + 3] = uchar(a);
        }
    }
    if (!rep.colorProfile().empty()) {
        QColorSpace cs = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(rep.colorProfile().data()),
                                                                qsizetype(rep.colorProfile().size())));
        if (cs.isValid() && cs != QColorSpace(QColorSpace::SRgb)) {
            // The profile has to be attached first, since the conversion starts from the image's
            // own colour space. An unreadable profile leaves the numbers as they are.
            out.setColorSpace(cs);
            out.convertToColorSpace(QColorSpace::SRgb);
        }
    }
    return std::make_shared<Image>(out.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

std::shared_ptr<Image> Image::drawn(Size size, const std::function<void(GraphicsContext&)>& draw, bool flipped) {
    auto image = std::make_shared<Image>(size);
    if (!image->isValid()) return image;
    {
        // The inner block ends the painting before the image is returned; the scope, declared
        // last, is undone before its context goes.
        GraphicsContext ctx(image->image_, flipped);
        GraphicsContext::Scope scope(ctx);
        if (draw) draw(ctx);
    }
    return image;
}

std::shared_ptr<BitmapImageRep> Image::bitmap(bool alpha) const {
    if (image_.isNull()) return nullptr;
    QImage src = image_.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    auto rep = BitmapImageRep::make(src.width(), src.height(), alpha ? 4 : 3, 8);
    // Copied row by row to leave out QImage's row padding.
    for (int y = 0; y < src.height(); ++y)
        std::copy_n(src.constScanLine(y), std::size_t(src.width()) * (alpha ? 4 : 3), rep->row(y));
    return rep;
}

void Image::drawInRect(const Rect& dest, const Rect& from, CompositingOperation op, double fraction) const {
    if (auto* c = GraphicsContext::current()) c->drawImage(*this, dest, from, op, fraction);
}

void Image::drawInRect(const Rect& dest) const {
    drawInRect(dest, {}, CompositingOperation::SourceOver, 1);
}

void Image::drawAtPoint(Point p, const Rect& from, CompositingOperation op, double fraction) const {
    if (auto* c = GraphicsContext::current()) c->drawImageAtPoint(*this, p, from, op, fraction);
}

} // namespace platform::ui
