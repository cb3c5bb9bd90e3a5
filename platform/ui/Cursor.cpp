/*
 * Builds cursors from Qt shapes or a picture and records the last one set, in one variable shared
 * by all windows.
 */
#include "platform/ui/Cursor.h"
#include "platform/ui/Image.h"
#include <QPixmap>
#include <QWidget>
#include <cmath>

namespace platform::ui {

namespace {
std::optional<Cursor>& currentCursor() {
    static std::optional<Cursor> c;
    return c;
}
} // namespace

Cursor Cursor::arrow() { return Cursor(Qt::ArrowCursor); }
Cursor Cursor::pointingHand() { return Cursor(Qt::PointingHandCursor); }
Cursor Cursor::crosshair() { return Cursor(Qt::CrossCursor); }
Cursor Cursor::IBeam() { return Cursor(Qt::IBeamCursor); }

Cursor::Cursor(const std::shared_ptr<Image>& image, Point hot) : cursor_(Qt::ArrowCursor) {
    // The arrow from the initializer stays and image_ remains null, so the result equals arrow().
    if (!image || !image->isValid()) return;
    image_ = image;
    int hx = std::isfinite(hot.x) ? int(std::lround(hot.x)) : 0;
    int hy = std::isfinite(hot.y) ? int(std::lround(hot.y)) : 0;
    cursor_ = QCursor(QPixmap::fromImage(image->qimage()), hx, hy);
}

bool Cursor::operator==(const Cursor& o) const {
    // Two images with equal pixels still differ, and a picture never equals a standard shape.
    if (image_ || o.image_) return image_ == o.image_;
    return cursor_.shape() == o.cursor_.shape();
}

void Cursor::setOn(QWidget* window) const {
    if (window) window->setCursor(cursor_);
    // Recorded even when `window` is null.
    currentCursor() = *this;
}

std::optional<Cursor> Cursor::current() { return currentCursor(); }

} // namespace platform::ui
