#pragma once
// An image with a size in points (one point per pixel), drawn upright into flipped and unflipped
// views alike. Image coordinates (for source rectangles) have their origin at the bottom left.
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"
#include <QImage>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

class GraphicsContext;
enum class CompositingOperation;

class Image {
public:
    Image() = default;
    explicit Image(QImage image);
    // A transparent image of `size` (rounded up to whole pixels; empty sizes give an empty image).
    explicit Image(Size size);

    // A picture of the program's resources by name ("Delete.png", "loading", "main_background"):
    // without an extension, png, tiff, tif and jpg are tried. A missing picture is an empty image,
    // which draws nothing; not an error. Results are cached (thread-safe).
    static std::shared_ptr<Image> named(const std::string& name);
    // Decodes a file; an empty image when it cannot be read.
    static std::shared_ptr<Image> fromFile(const std::string& path);
    // A copy of an 8- or 16-bit grey/RGB/RGBA bitmap; `bottomRowFirst` for the image store's
    // bitmaps. A colour profile is converted to sRGB for the screen.
    static std::shared_ptr<Image> fromBitmap(const BitmapImageRep& rep, bool bottomRowFirst = false);
    // An image of `size` drawn by `draw` (a bottom-left origin unless `flipped`). Any thread.
    static std::shared_ptr<Image> drawn(Size size, const std::function<void(GraphicsContext&)>& draw,
                                        bool flipped = false);

    bool isValid() const { return !image_.isNull(); }
    Size size() const { return {double(image_.width()), double(image_.height())}; }
    const QImage& qimage() const { return image_; }
    QImage& qimage() { return image_; }
    // An 8-bit RGBA (alpha = true) or RGB bitmap of the pixels, top row first; null when empty.
    std::shared_ptr<BitmapImageRep> bitmap(bool alpha = true) const;

    // Drawing into the current context (nothing without one); a zero `from` is the whole image.
    void drawInRect(const Rect& dest, const Rect& from, CompositingOperation op, double fraction) const;
    void drawInRect(const Rect& dest) const;
    void drawAtPoint(Point p, const Rect& from, CompositingOperation op, double fraction) const;

private:
    QImage image_;
};

} // namespace platform::ui
